#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/foundation/Result.h"
#include "platform/persistence/FetchRequest.h"
#include "platform/persistence/ObjectID.h"
#include "platform/persistence/ObjectModel.h"
#include "platform/persistence/StoredRow.h"

namespace platform::persistence {

enum class StoreType { SQLite, InMemory };

// A deep copy of records with new keys: the sources, in order, and the records their followed
// relationships hold, each once.  A link of a copy to a record that is not copied is left out,
// so that no record outside the copy changes.  A copy's values are its source's, then
// `copiedValues` (an attribute takes another of the source's attributes), then `values` (every
// copy of an entity), then `recordValues` (the copy of one source record).
struct StoreCopy {
    std::vector<ObjectID> sources;
    std::function<bool(const RelationshipDescription&)> follows;  // every relationship when empty
    std::map<std::string, std::map<std::string, std::string>, std::less<>> copiedValues;  // entity: to <- from
    std::map<std::string, std::map<std::string, foundation::Value>, std::less<>> values;  // entity: attribute
    std::map<ObjectID, std::map<std::string, foundation::Value>> recordValues;  // source: attribute
};

struct StoreOptions {
    bool migrateStoresAutomatically = false;
    bool inferMappingModelAutomatically = false;
};

// Binds the model to one store: an SQLite file (WAL journal with synchronous=NORMAL: a commit
// survives a crash of the program, a power loss may take the last commits but leaves the file
// sound; one transaction per save, every value bound) or an in-memory database.  Thread-safe: all store access is serialised by the
// coordinator.  Several coordinators (and other programs) may use one file: keys are reserved in
// the store, and an update of a record changed since the saving context read it is refused.
//
// Storage: one table per entity with its attributes and to-one relationships; one table per
// to-many relationship holding (owner, position, member).  A store made for another shape of the
// model is refused unless migration is allowed, which adds the missing tables and columns.
class PersistentStoreCoordinator {
public:
    explicit PersistentStoreCoordinator(std::shared_ptr<const ObjectModel> model);
    ~PersistentStoreCoordinator();
    PersistentStoreCoordinator(const PersistentStoreCoordinator&) = delete;
    PersistentStoreCoordinator& operator=(const PersistentStoreCoordinator&) = delete;

    const ObjectModel& model() const { return *model_; }
    std::shared_ptr<const ObjectModel> sharedModel() const { return model_; }

    // Adds the store; `path` is ignored for the in-memory type.  One store at a time.
    [[nodiscard]] foundation::Result<void> addStore(StoreType type, const std::filesystem::path& path,
                                                    StoreOptions options = {});
    bool hasStore() const;
    std::optional<StoreType> storeType() const;
    std::filesystem::path storePath() const;
    [[nodiscard]] foundation::Result<void> removeStore();

    // File operations on SQLite store files (with their journal files).
    [[nodiscard]] static foundation::Result<void> destroyStore(const std::filesystem::path& path);
    // Replaces the store at `destination` by a consistent copy of the store at `source`.
    [[nodiscard]] static foundation::Result<void> replaceStore(const std::filesystem::path& destination,
                                                               const std::filesystem::path& source);

    // Identifier texts, for notifications: "trelmo-store://<store uuid>/<Entity>/<pk>".
    std::string uriForObjectID(const ObjectID& id) const;
    std::optional<ObjectID> objectIDForURI(std::string_view uri) const;
    // The identifier texts of `ids`, in order.
    foundation::Array urisForObjectIDs(const std::set<ObjectID>& ids) const;

    // --- Used by contexts ---------------------------------------------------------------------
    // A key of `entity` that no other connection to the store hands out (null without a store).
    ObjectID newObjectID(const EntityDescription& entity);

    using Row = StoredRow;
    struct ChangeSet {
        std::vector<const Row*> inserted;
        std::vector<const Row*> updated;
        std::vector<ObjectID> deleted;
        bool empty() const { return inserted.empty() && updated.empty() && deleted.empty(); }
    };

    // The record's attributes and to-one relationships; nothing when it is not in the store.
    foundation::Result<std::optional<Row>> loadRow(const ObjectID& id);
    foundation::Result<std::vector<ObjectID>> loadToMany(const ObjectID& id, const RelationshipDescription& rel);
    // The same for many records of one entity at once (keys absent from the store are left out).
    foundation::Result<std::map<std::int64_t, Row>> loadRows(const EntityDescription& entity,
                                                             const std::vector<std::int64_t>& keys);
    foundation::Result<std::map<std::int64_t, std::vector<ObjectID>>> loadToMany(const EntityDescription& entity,
                                                                                 const RelationshipDescription& rel,
                                                                                 const std::vector<std::int64_t>& keys);
    // Writes the change set in one transaction; on failure nothing of it is stored.  Updates write
    // the changed values only; an update of a record whose stored version is not the row's fails
    // the save with kErrorMergeConflict, userInfo "conflictList" holding the records' identifier
    // texts.
    [[nodiscard]] foundation::Result<void> save(const ChangeSet& changes);
    // Runs the fetch; `pending` changes of the asking context take part in it (written inside a
    // savepoint that is rolled back after the query).
    foundation::Result<std::vector<Row>> fetchRows(const FetchRequest& request, const ChangeSet* pending);
    foundation::Result<std::vector<foundation::Dictionary>> fetchDictionaries(const FetchRequest& request,
                                                                              const ChangeSet* pending);
    foundation::Result<std::uint64_t> count(const FetchRequest& request, const ChangeSet* pending);
    // Writes `copy` inside the store in one transaction (nothing on failure), reading the sources'
    // stored values; `edited` rows (a context's unsaved attribute changes of records it holds)
    // replace the stored attributes of their copies.  Answers every copy by its source.
    [[nodiscard]] foundation::Result<std::map<ObjectID, ObjectID>> copyRecords(const StoreCopy& copy,
                                                                               const std::vector<const Row*>& edited);
    // Deletes every record the requests match, and the records their Cascade relationships hold,
    // in one transaction (nothing on failure); answers their identifiers, each once, those the
    // requests matched first.
    foundation::Result<std::vector<ObjectID>> batchDelete(const FetchRequest& request);
    foundation::Result<std::vector<ObjectID>> batchDelete(const std::vector<FetchRequest>& requests);

    // Copies the journal's commits into the store file, syncs it and empties the journal (a file
    // store; nothing to do in memory).  Fails while another connection holds an older snapshot.
    [[nodiscard]] foundation::Result<void> checkpoint();
    // For checks and tools: runs `PRAGMA integrity_check` and answers its first line ("ok").
    foundation::Result<std::string> integrityCheck();
    // Transactions committed to the open store since it was added (for benchmarks and tools).
    std::uint64_t commitCount() const;
    // Prepared statements kept for reuse (bounded).
    std::size_t cachedStatementCount() const;

    struct Store;  // the open store (opaque)

private:
    std::shared_ptr<const ObjectModel> model_;
    mutable std::recursive_mutex m_;
    std::unique_ptr<Store> store_;
};

}  // namespace platform::persistence
