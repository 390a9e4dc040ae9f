#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/dispatch/Queue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Result.h"
#include "platform/persistence/FetchRequest.h"
#include "platform/persistence/ManagedObject.h"
#include "platform/persistence/PersistentStoreCoordinator.h"

namespace platform::persistence {

enum class ConcurrencyType { MainQueue, PrivateQueue };

// Posted on the saving thread after every successful save of a context that writes to the store.
// Sender: the context.  userInfo: "inserted", "updated", "deleted": arrays of identifier texts
// (PersistentStoreCoordinator::uriForObjectID).
inline constexpr const char* kContextDidSaveNotification = "ManagedObjectContextDidSaveNotification";

// What a context's objects-did-change observers are told.  The context's own edits list the records
// inserted, updated and deleted since the last report; a merge lists the records it refreshed,
// brought in or dropped; saves, rollbacks and resets list nothing.
struct ObjectsDidChange {
    std::vector<std::shared_ptr<ManagedObject>> inserted;
    std::vector<std::shared_ptr<ManagedObject>> updated;
    std::vector<std::shared_ptr<ManagedObject>> deleted;
    bool empty() const { return inserted.empty() && updated.empty() && deleted.empty(); }
};

// A scratch pad of records over a coordinator (or over a parent context, whose records its saves
// update).  Tracks inserted, updated and deleted records until they are saved or rolled back.
// Fetches see the context's own unsaved changes.  A context belongs to its queue: the main queue
// for MainQueue contexts, a private serial queue otherwise; perform() and performAndWait() run
// work there.  Its state is also guarded by a lock, so a stray call from another thread cannot
// corrupt it.
class ManagedObjectContext : public std::enable_shared_from_this<ManagedObjectContext> {
public:
    static std::shared_ptr<ManagedObjectContext> make(ConcurrencyType type, std::string label = "");
    ~ManagedObjectContext();

    ConcurrencyType concurrencyType() const { return type_; }
    void setPersistentStoreCoordinator(std::shared_ptr<PersistentStoreCoordinator> coordinator);
    std::shared_ptr<PersistentStoreCoordinator> persistentStoreCoordinator() const;
    void setParentContext(std::shared_ptr<ManagedObjectContext> parent);
    std::shared_ptr<ManagedObjectContext> parentContext() const;
    void setStalenessInterval(double seconds) { staleness_ = seconds; }
    double stalenessInterval() const { return staleness_; }
    const ObjectModel* model() const;

    // Runs `task` on the context's queue, later / now (inline when already there).
    void perform(dispatch::Task task);
    void performAndWait(const dispatch::Task& task);

    // Records.
    std::shared_ptr<ManagedObject> insertNewObject(std::string_view entityName);
    // The registered record for `id`, else a fault for it (not checked against the store).
    std::shared_ptr<ManagedObject> objectWithID(const ObjectID& id);
    std::shared_ptr<ManagedObject> objectRegisteredForID(const ObjectID& id) const;
    // The record for `id`, loaded; an error when the store has no such record.
    foundation::Result<std::shared_ptr<ManagedObject>> existingObjectWithID(const ObjectID& id);
    // Marks the record deleted, and the records its Cascade relationships hold; relationships are
    // cut at both ends.
    void deleteObject(const std::shared_ptr<ManagedObject>& object);

    foundation::Result<std::vector<std::shared_ptr<ManagedObject>>> executeFetchRequest(const FetchRequest& request);
    foundation::Result<std::vector<foundation::Dictionary>> executeDictionaryFetch(const FetchRequest& request);
    foundation::Result<std::uint64_t> countForFetchRequest(const FetchRequest& request);

    // Changes.
    bool hasChanges() const;
    std::vector<std::shared_ptr<ManagedObject>> insertedObjects() const;
    std::vector<std::shared_ptr<ManagedObject>> updatedObjects() const;
    std::vector<std::shared_ptr<ManagedObject>> deletedObjects() const;
    std::vector<std::shared_ptr<ManagedObject>> registeredObjects() const;
    // Writes the changes (to the store, or into the parent).  On failure the changes stay.  A
    // record changed in the store since this context read or merged it fails the save with
    // kErrorMergeConflict (userInfo "conflictList": the records' identifier texts).
    [[nodiscard]] foundation::Result<void> save();
    void rollback();
    void reset();
    // Tells the observers of the edits made since the last report now, rather than on the
    // context's next queue turn.  A save does this first.
    void processPendingChanges();
    // Turns the record back into a fault; without `merge` its unsaved changes are dropped.
    void refreshObject(const std::shared_ptr<ManagedObject>& object, bool mergeChanges);

    // Writes `copy` (see StoreCopy) to the store in one transaction, with new keys, from the values
    // this context holds (its unsaved changes included); the context's own changes stay unsaved.
    // The copies are announced by the did-save notification (as "inserted").  Answers the copies
    // of the sources, in order; on failure nothing is stored.  A context on a store only (not a
    // child context).  The copy runs inside the store unless the context holds unsaved new or
    // deleted records or changed links; then it is made from the records' values here.
    [[nodiscard]] foundation::Result<std::vector<ObjectID>> copyIntoStore(const StoreCopy& copy);

    // Takes in the changes of another context's save: updated records that this context holds
    // unchanged are refreshed; those it changed take the stored values of everything else (and
    // the stored version, so that its save does not conflict); deleted ones are dropped, inserted
    // ones become known.
    void mergeChangesFromContextDidSaveNotification(const foundation::Notification& notification);
    // Takes in deletions done directly in the store (batch delete).
    void mergeDeletedObjectIDs(const std::vector<ObjectID>& ids);

    // Observers told after this context's set of records or their values changed.  A merge, a
    // save, a rollback or a reset tells them at once, on the thread that made the change.  The
    // context's own edits (inserts, value and relationship changes, deletes) are gathered and told
    // once per turn of the context's queue (the main queue for a MainQueue context), with their
    // records, and only while someone observes.  Called without locks.
    using ChangeObserver = std::function<void(const ObjectsDidChange&)>;
    std::uint64_t addObjectsDidChangeObserver(ChangeObserver observer);
    // An observer that does not look at what changed.
    std::uint64_t addObjectsDidChangeObserver(std::function<void()> observer);
    void removeObjectsDidChangeObserver(std::uint64_t token);

private:
    friend class ManagedObject;
    ManagedObjectContext(ConcurrencyType type, std::string label);

    using Row = PersistentStoreCoordinator::Row;
    using Lock = std::unique_lock<std::recursive_mutex>;

    // The registered record for `id`, else a new one: a fault, or loaded with `values` (taken).
    std::shared_ptr<ManagedObject> registerObject(const ObjectID& id, Row* values = nullptr);
    void deleteObject(const std::shared_ptr<ManagedObject>& object, std::set<ObjectID>& done);
    void fireFault(ManagedObject& o);
    void loadMany(ManagedObject& o, const RelationshipDescription& rel);
    void markUpdated(ManagedObject& o);
    void attributeChanged(ManagedObject& o, int index);
    void relationshipChanged(ManagedObject& o, int index);
    void refreshKeepingChanges(ManagedObject& o, PersistentStoreCoordinator& coordinator);
    void turnIntoFault(ManagedObject& o);
    // Relationship primitives with inverse upkeep.
    void linkToOne(ManagedObject& o, const RelationshipDescription& rel, ManagedObject* target);
    void removeMember(ManagedObject& o, const RelationshipDescription& rel, const ObjectID& member);
    void addMember(ManagedObject& o, const RelationshipDescription& rel, ManagedObject& member, std::size_t index);
    void setInverse(ManagedObject& member, const RelationshipDescription& rel, ManagedObject& owner, bool add);
    const RelationshipDescription* relationship(const ManagedObject& o, std::string_view name, bool toMany) const;
    PersistentStoreCoordinator::ChangeSet pendingChanges();
    std::shared_ptr<PersistentStoreCoordinator> storeCoordinator() const;  // own or the root parent's
    void notifyChanged(const ObjectsDidChange& change = {});
    // Edits waiting for their report (under m_).
    enum class Edit { Inserted, Updated, Deleted };
    void noteEdit(const ObjectID& id, Edit kind);
    void forgetEdits();
    // Drops records deleted in the store (under m_), listing them in `change`.
    void dropDeleted(const std::vector<ObjectID>& ids, ObjectsDidChange& change);
    foundation::Result<std::map<ObjectID, ObjectID>> copyFromContext(const StoreCopy& copy);

    ConcurrencyType type_;
    std::shared_ptr<dispatch::Queue> queue_;
    mutable std::recursive_mutex m_;
    std::shared_ptr<PersistentStoreCoordinator> coordinator_;
    std::shared_ptr<ManagedObjectContext> parent_;
    double staleness_ = -1;
    std::map<ObjectID, std::shared_ptr<ManagedObject>> registered_;
    std::set<ObjectID> inserted_;
    std::set<ObjectID> updated_;
    std::map<ObjectID, std::shared_ptr<ManagedObject>> deleted_;
    std::mutex observersMutex_;
    std::map<std::uint64_t, ChangeObserver> observers_;
    std::uint64_t nextObserver_ = 1;
    std::set<ObjectID> editedInserted_, editedUpdated_, editedDeleted_;
    bool editReportQueued_ = false;
};

}  // namespace platform::persistence
