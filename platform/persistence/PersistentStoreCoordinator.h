#pragma once

#include <filesystem>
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

struct StoreOptions {
    bool migrateStoresAutomatically = false;
    bool inferMappingModelAutomatically = false;
};

// Binds the model to one store: an SQLite file (WAL journal, one transaction per save, every
// value bound) or an in-memory database.  Thread-safe: all store access is serialised by the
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
    foundation::Result<std::map<std::int64_t, std::vector<ObjectID>>> loadToMany(
        const EntityDescription& entity, const RelationshipDescription& rel, const std::vector<std::int64_t>& keys);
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
    // Deletes every record the requests match, and the records their Cascade relationships hold,
    // in one transaction (nothing on failure); answers their identifiers, each once, those the
    // requests matched first.
    foundation::Result<std::vector<ObjectID>> batchDelete(const FetchRequest& request);
    foundation::Result<std::vector<ObjectID>> batchDelete(const std::vector<FetchRequest>& requests);

    // For checks and tools: runs `PRAGMA integrity_check` and answers its first line ("ok").
    foundation::Result<std::string> integrityCheck();
    // Prepared statements kept for reuse (bounded).
    std::size_t cachedStatementCount() const;

    struct Store;  // the open store (opaque)

private:
    std::shared_ptr<const ObjectModel> model_;
    mutable std::recursive_mutex m_;
    std::unique_ptr<Store> store_;
};

}  // namespace platform::persistence
