/*
 * Keeps one record object per identifier and collects unsaved inserts, updates and deletes until
 * they are saved or dropped. A record starts as a fault, and its first read fills it from the
 * parent context or, without one, from the store coordinator. Edits go through the relationship
 * upkeep, which changes both ends, into the change sets that save() hands to the coordinator or
 * the parent. m_ guards this state and nested calls take it again on the same thread, so it must
 * allow re-entry. A child's lock is taken before its parent's, and observers are called once m_ is
 * released.
 */
#include "platform/persistence/ManagedObjectContext.h"

#include <algorithm>
#include <atomic>

#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/Assert.h"
#include "platform/persistence/PersistenceError.h"

namespace platform::persistence {

using foundation::Error;
using foundation::Result;
using foundation::Value;

namespace {

// The counter is atomic because contexts may be made on several threads at once; the first label
// ends in 1, the second in 2.
std::string defaultLabel() {
    static std::atomic<int> counter{0};
    return "platform.persistence.context." + std::to_string(++counter);
}

}  // namespace

// The label matters for a private queue alone: a main-queue context shares the main queue and
// ignores it.
ManagedObjectContext::ManagedObjectContext(ConcurrencyType type, std::string label) : type_(type) {
    queue_ = type == ConcurrencyType::MainQueue
                 ? dispatch::Queue::main()
                 : dispatch::Queue::serial(label.empty() ? defaultLabel() : std::move(label));
}

// A context must be owned by a shared_ptr from the start: perform() uses shared_from_this(), and
// records and queued reports hold weak references to it.
std::shared_ptr<ManagedObjectContext> ManagedObjectContext::make(ConcurrencyType type, std::string label) {
    return std::shared_ptr<ManagedObjectContext>(new ManagedObjectContext(type, std::move(label)));
}

ManagedObjectContext::~ManagedObjectContext() = default;

void ManagedObjectContext::setPersistentStoreCoordinator(std::shared_ptr<PersistentStoreCoordinator> coordinator) {
    std::lock_guard lock(m_);
    coordinator_ = std::move(coordinator);
}

std::shared_ptr<PersistentStoreCoordinator> ManagedObjectContext::persistentStoreCoordinator() const {
    return storeCoordinator();
}

// Looks here first, then up the chain of parents, so a child context finds the store of its
// nearest ancestor that has one. The chain must not loop, or this would recurse without end. Null
// means that no context in the chain has a coordinator.
std::shared_ptr<PersistentStoreCoordinator> ManagedObjectContext::storeCoordinator() const {
    std::lock_guard lock(m_);
    if (coordinator_) return coordinator_;
    return parent_ ? parent_->storeCoordinator() : nullptr;
}

void ManagedObjectContext::setParentContext(std::shared_ptr<ManagedObjectContext> parent) {
    std::lock_guard lock(m_);
    parent_ = std::move(parent);
}

std::shared_ptr<ManagedObjectContext> ManagedObjectContext::parentContext() const {
    std::lock_guard lock(m_);
    return parent_;
}

// The model belongs to the coordinator, and the reference held here ends on return. The pointer is
// therefore good just as long as something else keeps the coordinator alive.
const ObjectModel* ManagedObjectContext::model() const {
    auto c = storeCoordinator();
    return c ? &c->model() : nullptr;
}

// The queued block holds a strong reference, so the context lives at least until the task has run.
void ManagedObjectContext::perform(dispatch::Task task) {
    auto self = shared_from_this();
    queue_->async([self, task = std::move(task)] { task(); });
}

// Runs the task in place when the caller is already on the context's queue. Waiting there for a
// block on the same serial queue would never end, as that block could not start before the caller
// returns. For a main-queue context, a thread that is running a run loop counts as being on the
// queue too.
void ManagedObjectContext::performAndWait(const dispatch::Task& task) {
    bool here = type_ == ConcurrencyType::MainQueue
                    ? (dispatch::Queue::isMainQueue() || dispatch::RunLoop::isRunningOnThisThread())
                    : dispatch::Queue::current() == queue_;
    if (here) return task();
    queue_->sync(task);
}

// --- Registration and faults ------------------------------------------------------------------

std::shared_ptr<ManagedObject> ManagedObjectContext::registerObject(const ObjectID& id, Row* values) {
    // One search serves both purposes: it finds a known record, and otherwise gives the place for
    // the insertion below. The caller holds m_. For a known record `values` is left untouched, so
    // fresh values never overwrite a record here; executeFetchRequest() decides about that itself.
    auto it = registered_.lower_bound(id);
    if (it != registered_.end() && it->first == id) return it->second;
    auto coordinator = storeCoordinator();
    if (!coordinator) return nullptr;
    auto entity = coordinator->model().entityAt(id.entity);
    if (!entity) return nullptr;
    auto o = coordinator->model().makeObject(*entity);
    // The link back is weak: the context owns its records, and a strong link would keep both alive
    // for ever.
    o->context_ = weak_from_this();
    o->entity_ = entity;
    o->id_ = id;
    if (values) {
        o->row_ = std::move(*values);
        o->loaded_ = true;
    } else {
        // The identifier must be set by hand, since turnIntoFault() resets the values, the flags
        // and the version but not the row's id.
        o->row_.id = id;
        turnIntoFault(*o);
    }
    registered_.emplace_hint(it, id, o);
    return o;
}

// Drops the values but keeps the object and its identity, so pointers held by the program stay
// good and the next read loads anew. The arrays are sized to the entity rather than emptied,
// because other methods index them by attribute and relationship index. Change marks go too, so
// the caller must also take the record out of updated_ or deleted_ if its edits are to be
// forgotten.
void ManagedObjectContext::turnIntoFault(ManagedObject& o) {
    o.loaded_ = false;
    o.missing_ = false;
    o.row_.attributes.assign(o.entity_->attributes().size(), Value());
    o.row_.relationships.assign(o.entity_->relationships().size(), {});
    o.row_.manyLoaded.assign(o.entity_->relationships().size(), false);
    o.row_.version = 0;
    o.row_.clearChanges();
}

// Fills a fault with attributes and to-one links; to-many lists wait for loadMany(). An inserted
// record is skipped because its values exist nowhere but here.
void ManagedObjectContext::fireFault(ManagedObject& o) {
    if (o.loaded_ || inserted_.count(o.id_)) return;
    // Set before the read, so that a record that turns out to be missing is not looked for again
    // at each access. It then counts as loaded with null values, and missing_ tells the
    // difference.
    o.loaded_ = true;
    if (parent_) {
        std::lock_guard parentLock(parent_->m_);
        // The parent registers the record too and fires its own fault first, so a read climbs
        // through all the parents until one holds the values or reaches the store. What the child
        // sees thus includes the parent's unsaved edits.
        auto p = parent_->objectWithID(o.id_);
        if (p) {
            parent_->fireFault(*p);
            o.row_.attributes = p->row_.attributes;
            o.missing_ = p->missing_;
            for (auto& rel : o.entity_->relationships())
                if (!rel.toMany)
                    o.row_.relationships[static_cast<std::size_t>(rel.index)] =
                        p->row_.relationships[static_cast<std::size_t>(rel.index)];
        }
        return;
    }
    auto coordinator = storeCoordinator();
    if (!coordinator) {
        o.missing_ = true;
        return;
    }
    auto row = coordinator->loadRow(o.id_);
    if (!row || !row.value()) {
        o.missing_ = true;
        return;
    }
    o.row_ = std::move(*row.value());
}

void ManagedObjectContext::loadMany(ManagedObject& o, const RelationshipDescription& rel) {
    // Must come first: firing the fault replaces the whole row, which would wipe out a list loaded
    // before it.
    fireFault(o);
    auto i = static_cast<std::size_t>(rel.index);
    // A new record's list is complete as it stands; there is nothing in the store to add to it.
    if (o.row_.manyLoaded[i] || inserted_.count(o.id_)) return;
    o.row_.manyLoaded[i] = true;
    if (o.missing_) return;
    if (parent_) {
        std::lock_guard parentLock(parent_->m_);
        if (auto p = parent_->objectWithID(o.id_)) {
            parent_->loadMany(*p, rel);
            // Copied, not shared: the child may edit its list without touching the parent's until
            // save() pushes it up.
            o.row_.relationships[i] = p->row_.relationships[i];
        }
        return;
    }
    if (auto coordinator = storeCoordinator()) {
        auto members = coordinator->loadToMany(o.id_, rel);
        if (members) o.row_.relationships[i] = std::move(members.value());
    }
}

void ManagedObjectContext::markUpdated(ManagedObject& o) {
    // A new record is saved whole and a deleted one is saved as a deletion, so neither may also
    // stand in updated_. This keeps a record in one change set at a time.
    if (inserted_.count(o.id_) || deleted_.count(o.id_)) return;
    updated_.insert(o.id_);
    noteEdit(o.id_, Edit::Updated);
}

void ManagedObjectContext::attributeChanged(ManagedObject& o, int index) {
    if (o.new_) return;  // a new record is written whole
    auto& changed = o.row_.changedAttributes;
    if (changed.empty()) changed.assign(o.entity_->attributes().size(), false);
    changed[static_cast<std::size_t>(index)] = true;
    // Both mark arrays are sized together even though one of them has no mark yet. Two empty
    // arrays mean that it is not known what changed, and save() and copyIntoStore() then treat the
    // whole record as changed.
    if (o.row_.changedRelationships.empty())
        o.row_.changedRelationships.assign(o.entity_->relationships().size(), false);
    markUpdated(o);
}

void ManagedObjectContext::relationshipChanged(ManagedObject& o, int index) {
    if (o.new_) return;  // a new record is written whole
    auto& changed = o.row_.changedRelationships;
    if (changed.empty()) changed.assign(o.entity_->relationships().size(), false);
    changed[static_cast<std::size_t>(index)] = true;
    // Sized for the same reason as in attributeChanged(): once one kind of change is known, the
    // other must read as "none" and not as "unknown".
    if (o.row_.changedAttributes.empty()) o.row_.changedAttributes.assign(o.entity_->attributes().size(), false);
    markUpdated(o);
}

const RelationshipDescription* ManagedObjectContext::relationship(const ManagedObject& o, std::string_view name,
                                                                  bool toMany) const {
    // A relationship of the other kind is treated like an unknown name: asking for a to-many one
    // as to-one gives null, so callers must check the answer before using it.
    auto rel = o.entity_->relationshipNamed(name);
    PLATFORM_DEBUG_ASSERT(rel && rel->toMany == toMany, "No " + std::string(toMany ? "to-many" : "to-one") +
                                                            " relationship '" + std::string(name) + "' in entity " +
                                                            o.entity_->name());
    return rel && rel->toMany == toMany ? rel : nullptr;
}

// --- Relationship upkeep ----------------------------------------------------------------------

void ManagedObjectContext::setInverse(ManagedObject& member, const RelationshipDescription& rel, ManagedObject& owner,
                                      bool add) {
    // `rel` is the relationship of `owner` that holds `member`; its inverse lives on `member`.
    if (!rel.inverse) return;
    // Example: if `rel` is a department's list of employees, `member` is the employee and `inv` is
    // the employee's single department. This method changes the member's side; the owner's own
    // list or slot is the caller's work.
    auto& inv = *rel.inverse;
    auto i = static_cast<std::size_t>(inv.index);
    if (inv.toMany) {
        // The list is loaded before it is edited. Otherwise a later loadMany() would read the
        // stored list over the edit and lose it.
        loadMany(member, inv);
        auto& list = member.row_.relationships[i];
        auto it = std::find(list.begin(), list.end(), owner.id_);
        // The search keeps an owner from standing twice in the list when a link is made again, for
        // example when a member is just moved to another place.
        if (add && it == list.end()) list.push_back(owner.id_);
        if (!add && it != list.end()) list.erase(it);
    } else {
        fireFault(member);
        auto& slot = member.row_.relationships[i];
        if (add) {
            // The member leaves its previous owner.
            if (!slot.empty() && slot.front() != owner.id_) {
                // Example: employee E stands in D1 and is added to D2. E's slot holds D1, so D1 is
                // looked up and E is taken out of its list; then the slot becomes D2. Without this
                // step both departments would list E.
                if (auto previous = objectWithID(slot.front())) {
                    loadMany(*previous, rel);
                    auto& list = previous->row_.relationships[static_cast<std::size_t>(rel.index)];
                    if (rel.toMany)
                        list.erase(std::remove(list.begin(), list.end(), member.id_), list.end());
                    else
                        list.clear();
                    // The previous owner was not named by the caller, yet its side changed as
                    // well, so it must be counted as updated to be saved and reported.
                    relationshipChanged(*previous, rel.index);
                }
            }
            slot = {owner.id_};
        } else if (!slot.empty() && slot.front() == owner.id_) {
            // Cleared just when it still names this owner, so that cutting an old link cannot
            // remove a newer link to someone else.
            slot.clear();
        }
    }
    relationshipChanged(member, inv.index);
}

void ManagedObjectContext::linkToOne(ManagedObject& o, const RelationshipDescription& rel, ManagedObject* target) {
    fireFault(o);
    auto& slot = o.row_.relationships[static_cast<std::size_t>(rel.index)];
    // Setting the same target again, or null on an empty slot, stops here, so the record does not
    // become updated for nothing.
    if (target ? (!slot.empty() && slot.front() == target->id_) : slot.empty()) return;
    // The old target lets go before the new one is linked. Example: o points to T1 and is set to
    // T2. T1's inverse drops o, the slot becomes T2, then T2's inverse takes o, and if that
    // inverse is to-one, T2 leaves its previous owner.
    if (!slot.empty())
        if (auto old = objectWithID(slot.front())) setInverse(*old, rel, o, false);
    slot.clear();
    if (target) {
        slot.push_back(target->id_);
        setInverse(*target, rel, o, true);
    }
    relationshipChanged(o, rel.index);
}

void ManagedObjectContext::addMember(ManagedObject& o, const RelationshipDescription& rel, ManagedObject& member,
                                     std::size_t index) {
    loadMany(o, rel);
    auto& list = o.row_.relationships[static_cast<std::size_t>(rel.index)];
    auto it = std::find(list.begin(), list.end(), member.id_);
    if (it != list.end()) {
        auto at = static_cast<std::size_t>(it - list.begin());
        list.erase(it);
        // `index` counts places in the list as it was before the member was taken out. Example:
        // moving A to 2 in [A, B, C]: A stood at 0, the list shrinks to [B, C], the index drops to
        // 1, and the result is [B, A, C], with A still ahead of the C that stood at 2. The value
        // -1 stands for the end.
        if (at < index && index != static_cast<std::size_t>(-1)) --index;
    }
    // The clamp turns -1 and any index past the end into an append; inserting beyond end() would
    // be undefined.
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(std::min(index, list.size())), member.id_);
    setInverse(member, rel, o, true);
    relationshipChanged(o, rel.index);
}

void ManagedObjectContext::removeMember(ManagedObject& o, const RelationshipDescription& rel,
                                        const ObjectID& memberID) {
    loadMany(o, rel);
    auto& list = o.row_.relationships[static_cast<std::size_t>(rel.index)];
    auto it = std::find(list.begin(), list.end(), memberID);
    // No member, no change: a record that is not in the list leaves both ends unmarked.
    if (it == list.end()) return;
    list.erase(it);
    if (auto member = objectWithID(memberID)) setInverse(*member, rel, o, false);
    relationshipChanged(o, rel.index);
}

// --- Records ----------------------------------------------------------------------------------

std::shared_ptr<ManagedObject> ManagedObjectContext::insertNewObject(std::string_view entityName) {
    std::lock_guard lock(m_);
    auto coordinator = storeCoordinator();
    if (!coordinator) return nullptr;
    auto entity = coordinator->model().entityNamed(entityName);
    PLATFORM_DEBUG_ASSERT(entity, "No entity " + std::string(entityName) + " in the model");
    if (!entity) return nullptr;
    // The identifier is permanent from the beginning: save() keeps it, so links made before the
    // save need no rewriting afterwards.
    auto id = coordinator->newObjectID(*entity);
    if (id.isNull()) return nullptr;
    auto o = registerObject(id);
    // A new record counts as loaded, and below its to-many lists do too, so that no read goes
    // looking in the store for it. Its attributes are null and its relationships empty, as
    // registerObject() has just set them.
    o->loaded_ = true;
    o->new_ = true;
    o->row_.manyLoaded.assign(entity->relationships().size(), true);
    inserted_.insert(inserted_.end(), id);  // keys grow: almost always the last
    noteEdit(id, Edit::Inserted);
    return o;
}

// Does not ask the store whether the record exists: an unregistered identifier gives a fault, and
// a missing record shows itself when the fault fires. Null comes back without a coordinator or for
// an unknown entity. Use existingObjectWithID() to be sure of the record.
std::shared_ptr<ManagedObject> ManagedObjectContext::objectWithID(const ObjectID& id) {
    std::lock_guard lock(m_);
    return registerObject(id);
}

// A plain look at what is registered; unlike objectWithID() it makes no record and reads nothing.
std::shared_ptr<ManagedObject> ManagedObjectContext::objectRegisteredForID(const ObjectID& id) const {
    std::lock_guard lock(m_);
    auto it = registered_.find(id);
    return it == registered_.end() ? nullptr : it->second;
}

Result<std::shared_ptr<ManagedObject>> ManagedObjectContext::existingObjectWithID(const ObjectID& id) {
    std::lock_guard lock(m_);
    auto o = registerObject(id);
    if (!o) return persistenceError(kErrorObjectNotFound, "No record for this identifier");
    fireFault(*o);
    if (o->missing_) {
        // The record was perhaps registered just by this call; it is taken out so that a later
        // lookup asks the store again instead of finding the record marked as missing.
        registered_.erase(id);
        return persistenceError(kErrorObjectNotFound, "The record was deleted");
    }
    return o;
}

void ManagedObjectContext::deleteObject(const std::shared_ptr<ManagedObject>& object) {
    // Shared by the whole cascade, so that records whose rules point at one another are visited
    // once and the recursion ends.
    std::set<ObjectID> done;
    deleteObject(object, done);
}

void ManagedObjectContext::deleteObject(const std::shared_ptr<ManagedObject>& object, std::set<ObjectID>& done) {
    if (!object || !done.insert(object->id_).second) return;
    std::lock_guard lock(m_);
    auto it = registered_.find(object->id_);
    // Takes just the very object registered here: a record of another context, or one dropped by
    // reset() or a merge, is ignored, as is one already deleted.
    if (it == registered_.end() || it->second != object || deleted_.count(object->id_)) return;
    ManagedObject& o = *object;
    // Records that the delete rules take along, gathered before the links are cut.
    std::vector<ObjectID> cascade;
    for (auto& rel : o.entity_->relationships()) {
        if (rel.deleteRule != DeleteRule::Cascade) continue;
        if (rel.toMany)
            loadMany(o, rel);
        else
            fireFault(o);
        auto& members = o.row_.relationships[static_cast<std::size_t>(rel.index)];
        cascade.insert(cascade.end(), members.begin(), members.end());
    }
    // Cut every relationship at both ends, so that no record keeps pointing at this one.
    for (auto& rel : o.entity_->relationships()) {
        if (rel.toMany) {
            loadMany(o, rel);
            // A copy, because removeMember() erases from the record's own list while this loop
            // runs over it.
            auto members = o.row_.relationships[static_cast<std::size_t>(rel.index)];
            for (auto& m : members) removeMember(o, rel, m);
        } else {
            linkToOne(o, rel, nullptr);
        }
    }
    // A record that was never saved leaves no trace, as there is nothing in the store to delete.
    // It goes out of registered_ at once, whereas a saved record stays registered until the
    // deletion is saved.
    if (inserted_.erase(o.id_)) {
        registered_.erase(o.id_);
        editedInserted_.erase(o.id_);  // came and went between two reports: nothing to tell
    } else {
        // Cutting the links above has marked this record as updated, so that mark and its pending
        // report are taken back before it is counted as deleted.
        updated_.erase(o.id_);
        deleted_[o.id_] = object;
        editedUpdated_.erase(o.id_);
        noteEdit(o.id_, Edit::Deleted);
    }
    // Done last, when the links are already cut, so the members no longer point at this record.
    // Those that an outer call has handled are skipped.
    for (auto& id : cascade)
        if (!done.count(id))
            if (auto member = objectWithID(id)) deleteObject(member, done);
}

// --- Fetching ---------------------------------------------------------------------------------

PersistentStoreCoordinator::ChangeSet ManagedObjectContext::pendingChanges() {
    // The rows are the records' own: valid while the lock is held and nothing changes them.
    PersistentStoreCoordinator::ChangeSet changes;
    // Each identifier in inserted_ and updated_ must be registered, as at() throws otherwise. Code
    // that drops a record from registered_ therefore has to drop it from these sets too.
    changes.inserted.reserve(inserted_.size());
    changes.updated.reserve(updated_.size());
    for (auto& id : inserted_) changes.inserted.push_back(&registered_.at(id)->row_);
    for (auto& id : updated_) {
        auto& o = *registered_.at(id);
        // An updated record may still be a fault; its row must hold real values before it is
        // handed on.
        fireFault(o);
        changes.updated.push_back(&o.row_);
    }
    for (auto& [id, o] : deleted_) changes.deleted.push_back(id);
    return changes;
}

Result<std::vector<std::shared_ptr<ManagedObject>>> ManagedObjectContext::executeFetchRequest(
    const FetchRequest& request) {
    std::lock_guard lock(m_);
    auto coordinator = storeCoordinator();
    if (!coordinator) return persistenceError(kErrorNoStore, "The context has no store coordinator");
    // The unsaved changes go along with the request, so the coordinator can weigh them in, not
    // just the stored rows. The pointers inside stay good because m_ is held until the fetch is
    // over.
    auto pending = pendingChanges();
    auto rows = coordinator->fetchRows(request, &pending);
    if (!rows) return rows.error();
    std::vector<std::shared_ptr<ManagedObject>> out;
    out.reserve(rows->size());
    for (auto& row : rows.value()) {
        if (!registered_.count(row.id)) {
            // Not known yet: made straight from the fetched values.
            if (auto o = registerObject(row.id, &row)) out.push_back(std::move(o));
            continue;
        }
        auto o = registerObject(row.id);
        bool changed = inserted_.count(row.id) || updated_.count(row.id) || deleted_.count(row.id);
        // A record with unsaved changes keeps its own values whatever the request says. An
        // unchanged one takes the fetched row if it was a fault or the request asks for a refresh;
        // otherwise it keeps what it had read before.
        if (!changed && (!o->loaded_ || request.shouldRefreshRefetchedObjects)) {
            o->row_ = std::move(row);
            o->loaded_ = true;
            o->missing_ = false;
        }
        out.push_back(std::move(o));
    }
    return out;
}

// The answers are plain dictionaries: no record is registered, so this leaves the context's
// objects as they are.
Result<std::vector<foundation::Dictionary>> ManagedObjectContext::executeDictionaryFetch(const FetchRequest& request) {
    std::lock_guard lock(m_);
    auto coordinator = storeCoordinator();
    if (!coordinator) return persistenceError(kErrorNoStore, "The context has no store coordinator");
    auto pending = pendingChanges();
    return coordinator->fetchDictionaries(request, &pending);
}

Result<std::uint64_t> ManagedObjectContext::countForFetchRequest(const FetchRequest& request) {
    std::lock_guard lock(m_);
    auto coordinator = storeCoordinator();
    if (!coordinator) return persistenceError(kErrorNoStore, "The context has no store coordinator");
    auto pending = pendingChanges();
    return coordinator->count(request, &pending);
}

// --- Store-level copies -----------------------------------------------------------------------

Result<std::vector<ObjectID>> ManagedObjectContext::copyIntoStore(const StoreCopy& copy) {
    std::vector<ObjectID> answer;
    foundation::Dictionary info;
    {
        std::lock_guard lock(m_);
        // Tests the context's own coordinator and not storeCoordinator(): a child context is
        // refused even if an ancestor has a store.
        if (!coordinator_) return persistenceError(kErrorNoStore, "Only a context on a store writes copies to it");
        // Unsaved attribute changes are laid over the copies inside the store; anything else
        // unsaved (new or deleted records, changed links) needs the copy made from the values here.
        bool inStore = inserted_.empty() && deleted_.empty();
        std::vector<const Row*> edited;
        for (auto& id : updated_) {
            auto& o = *registered_.at(id);
            fireFault(o);
            // Two empty mark arrays mean that it is not known what changed, so the shorter way,
            // which takes over attribute edits alone, cannot be used.
            if (o.row_.changedAttributes.empty() && o.row_.changedRelationships.empty()) inStore = false;
            for (std::size_t r = 0; r < o.row_.changedRelationships.size(); ++r)
                if (o.row_.changedRelationships[r]) inStore = false;
            edited.push_back(&o.row_);
        }
        auto copies = TRY(inStore ? coordinator_->copyRecords(copy, edited) : copyFromContext(copy));
        std::set<ObjectID> inserted;
        for (auto& [source, made] : copies) inserted.insert(made);
        // The answer follows the order of copy.sources, so the caller can match copies to sources
        // by position; records copied along by following links are not in it.
        for (auto& id : copy.sources) answer.push_back(copies.at(id));
        info["inserted"] = coordinator_->urisForObjectIDs(inserted);
    }
    // Sent after the lock is released, so that a receiver may call back into this context from any
    // thread. Other contexts can merge it like a save. The copies are not registered here; they
    // turn up when fetched or looked up.
    foundation::NotificationCenter::defaultCenter().post(kContextDidSaveNotification, this, std::move(info));
    notifyChanged();
    return answer;
}

// Walks from the sources along the followed relationships, gives each record found a new key,
// rewrites the links to the new keys and saves all copies as inserts in one call. An error before
// that call leaves the store's records as they were. The caller holds m_ and has checked
// coordinator_.
Result<std::map<ObjectID, ObjectID>> ManagedObjectContext::copyFromContext(const StoreCopy& copy) {
    auto& coordinator = *coordinator_;
    const auto& model = coordinator.model();
    auto follows = [&](const RelationshipDescription& rel) { return !copy.follows || copy.follows(rel); };
    struct Item {
        ObjectID source;
        StoredRow row;
        bool missing = false;
    };
    std::vector<Item> items;
    std::map<ObjectID, std::size_t> at;
    // A record enters the walk once, whichever way it is reached. Cycles therefore end: with A
    // linking to B and B back to A, the second A is refused.
    auto enqueue = [&](const ObjectID& id) {
        if (at.emplace(id, items.size()).second) items.push_back({id, {}, false});
    };
    for (auto& id : copy.sources) {
        if (!model.entityAt(id.entity)) return persistenceError(kErrorObjectNotFound, "A record to copy is unknown");
        enqueue(id);
    }
    // The walk, one level at a time, so that the records of each level are read together.
    for (std::size_t level = 0; level < items.size();) {
        // Example: sources A and B that both link to C. The first round covers items 0 to 1 and
        // adds C, the second covers item 2 and adds nothing, and then level equals the size and
        // the walk stops.
        const std::size_t end = items.size();
        // Values: what this context holds (loaded or changed), else the store's.
        std::map<int, std::vector<std::int64_t>> unread;
        for (std::size_t k = level; k < end; ++k) {
            auto& item = items[k];
            auto entity = model.entityAt(item.source.entity);
            item.row.id = item.source;
            item.row.relationships.assign(entity->relationships().size(), {});
            item.row.manyLoaded.assign(entity->relationships().size(), false);
            auto it = registered_.find(item.source);
            // A registered record that is still a fault has no values to copy, so it is read from
            // the store with the unregistered ones.
            if (it != registered_.end() && (it->second->loaded_ || inserted_.count(item.source))) {
                auto& o = *it->second;
                item.missing = o.missing_;
                item.row.attributes = o.row_.attributes;
                for (auto& rel : entity->relationships())
                    if (!rel.toMany)
                        item.row.relationships[static_cast<std::size_t>(rel.index)] =
                            o.row_.relationships[static_cast<std::size_t>(rel.index)];
            } else {
                unread[item.source.entity].push_back(item.source.pk);
            }
        }
        // One read per entity for the level, in place of one per record.
        for (auto& [entityIndex, keys] : unread) {
            auto rows = TRY(coordinator.loadRows(*model.entityAt(entityIndex), keys));
            for (auto key : keys) {
                // The read answers by key alone, so the identifier is put together again with the
                // store of the level's first record. This relies on the records of a level sharing
                // one store, since at() throws for an identifier it does not know.
                auto& item = items[at.at(ObjectID{entityIndex, key, items[level].source.store})];
                auto row = rows.find(key);
                if (row == rows.end()) {
                    item.missing = true;
                    continue;
                }
                item.row.attributes = std::move(row->second.attributes);
                for (std::size_t r = 0; r < item.row.relationships.size(); ++r)
                    if (!row->second.relationships[r].empty())
                        item.row.relationships[r] = std::move(row->second.relationships[r]);
            }
        }
        // Followed to-many relationships: the context's lists where it has them, else the store's.
        std::map<std::pair<int, int>, std::vector<std::int64_t>> unreadMany;
        for (std::size_t k = level; k < end; ++k) {
            auto& item = items[k];
            if (item.missing) continue;
            auto entity = model.entityAt(item.source.entity);
            auto it = registered_.find(item.source);
            for (auto& rel : entity->relationships()) {
                if (!rel.toMany || !follows(rel)) continue;
                auto r = static_cast<std::size_t>(rel.index);
                // Unsaved edits to a list count for the copy; a list that was not loaded here has
                // none and can come from the store.
                if (it != registered_.end() && (inserted_.count(item.source) || it->second->row_.manyLoaded[r]))
                    item.row.relationships[r] = it->second->row_.relationships[r];
                else
                    unreadMany[{item.source.entity, rel.index}].push_back(item.source.pk);
            }
        }
        for (auto& [key, owners] : unreadMany) {
            auto entity = model.entityAt(key.first);
            auto& rel = entity->relationships()[static_cast<std::size_t>(key.second)];
            auto lists = TRY(coordinator.loadToMany(*entity, rel, owners));
            for (auto owner : owners) {
                auto list = lists.find(owner);
                if (list == lists.end()) continue;
                auto& item = items[at.at(ObjectID{key.first, owner, items[level].source.store})];
                item.row.relationships[static_cast<std::size_t>(rel.index)] = std::move(list->second);
            }
        }
        // The next level: what the followed relationships hold.
        for (std::size_t k = level; k < end; ++k) {
            if (items[k].missing) continue;
            auto entity = model.entityAt(items[k].source.entity);
            // To-one links are followed as well as to-many ones, as long as the copy's rule
            // accepts them. What is added here lies beyond `end` and is handled in the next round.
            for (auto& rel : entity->relationships())
                if (follows(rel))
                    for (auto& member : items[k].row.relationships[static_cast<std::size_t>(rel.index)])
                        enqueue(member);
        }
        level = end;
    }
    for (std::size_t i = 0; i < copy.sources.size(); ++i)
        if (items[i].missing) return persistenceError(kErrorObjectNotFound, "A record to copy is not in the store");

    // New keys in walk order, then the links rewritten to the copies and the copies' values set.
    std::map<ObjectID, ObjectID> copyOf;
    for (auto& item : items) {
        // A record missing at this point was reached through a link and was not itself a source.
        // It gets no copy, and links to it fall away below.
        if (item.missing) continue;
        auto id = coordinator.newObjectID(*model.entityAt(item.source.entity));
        if (id.isNull()) return persistenceError(kErrorNoStore, "No key for a copy");
        copyOf.emplace(item.source, id);
    }
    auto set = [&](const EntityDescription& e, StoredRow& row, const std::string& name,
                   const Value& value) -> Result<void> {
        auto a = e.attributeNamed(name);
        if (!a) return persistenceError(kErrorPredicate, "No attribute " + name + " in entity " + e.name());
        row.attributes[static_cast<std::size_t>(a->index)] = value;
        return {};
    };
    // Begun after all keys are known, because a link may point to a record that comes later in the
    // walk, or back to an earlier one. The change set points into `items`, which must not grow
    // from here on.
    PersistentStoreCoordinator::ChangeSet changes;
    for (auto& item : items) {
        if (item.missing) continue;
        auto& e = *model.entityAt(item.source.entity);
        auto& row = item.row;
        row.id = copyOf.at(item.source);
        row.version = 0;
        row.clearChanges();
        for (auto& members : row.relationships) {
            std::vector<ObjectID> kept;
            for (auto& m : members)
                if (auto c = copyOf.find(m); c != copyOf.end()) kept.push_back(c->second);
            members = std::move(kept);
        }
        // The lists now are the whole truth about the copy, including those that were not followed
        // and hold nothing.
        row.manyLoaded.assign(row.relationships.size(), true);
        // Taken before any value is overwritten, so the copied values come from the source record
        // as it was. A request to set a from b and b from a swaps them correctly.
        auto source = row.attributes;
        if (auto copied = copy.copiedValues.find(e.name()); copied != copy.copiedValues.end())
            for (auto& [to, from] : copied->second) {
                auto a = e.attributeNamed(from);
                if (!a) return persistenceError(kErrorPredicate, "No attribute " + from + " in entity " + e.name());
                TRY(set(e, row, to, source[static_cast<std::size_t>(a->index)]));
            }
        // The order decides who wins when an attribute is named more than once: values copied from
        // another attribute come first, constants for the entity replace them, and values for the
        // single source record replace both.
        if (auto constant = copy.values.find(e.name()); constant != copy.values.end())
            for (auto& [name, value] : constant->second) TRY(set(e, row, name, value));
        if (auto own = copy.recordValues.find(item.source); own != copy.recordValues.end())
            for (auto& [name, value] : own->second) TRY(set(e, row, name, value));
        changes.inserted.push_back(&row);
    }
    TRY(coordinator.save(changes));
    return copyOf;
}

// --- Changes ----------------------------------------------------------------------------------

bool ManagedObjectContext::hasChanges() const {
    std::lock_guard lock(m_);
    return !inserted_.empty() || !updated_.empty() || !deleted_.empty();
}

// The answer is a separate list that keeps its records alive, so the caller may edit or save the
// context while going through it.
std::vector<std::shared_ptr<ManagedObject>> ManagedObjectContext::insertedObjects() const {
    std::lock_guard lock(m_);
    std::vector<std::shared_ptr<ManagedObject>> out;
    for (auto& id : inserted_) out.push_back(registered_.at(id));
    return out;
}

std::vector<std::shared_ptr<ManagedObject>> ManagedObjectContext::updatedObjects() const {
    std::lock_guard lock(m_);
    std::vector<std::shared_ptr<ManagedObject>> out;
    for (auto& id : updated_) out.push_back(registered_.at(id));
    return out;
}

// Deleted records are held by deleted_ itself, so they can still be shown until the deletion is
// saved or rolled back.
std::vector<std::shared_ptr<ManagedObject>> ManagedObjectContext::deletedObjects() const {
    std::lock_guard lock(m_);
    std::vector<std::shared_ptr<ManagedObject>> out;
    for (auto& [id, o] : deleted_) out.push_back(o);
    return out;
}

// Includes faults, and records whose deletion has not been saved yet.
std::vector<std::shared_ptr<ManagedObject>> ManagedObjectContext::registeredObjects() const {
    std::lock_guard lock(m_);
    std::vector<std::shared_ptr<ManagedObject>> out;
    for (auto& [id, o] : registered_) out.push_back(o);
    return out;
}

// Writes to the store when the context has its own coordinator, and otherwise pushes into the
// parent. On an error the change sets stay as they are, so the edits are still pending and the
// save can be tried again.
Result<void> ManagedObjectContext::save() {
    // The observers hear of the edits before they hear of the save.
    processPendingChanges();
    foundation::Dictionary info;
    {
        std::lock_guard lock(m_);
        if (inserted_.empty() && updated_.empty() && deleted_.empty()) return {};
        if (parent_ && !coordinator_) {
            // Push the changes into the parent; its own save writes them to the store.
            std::lock_guard parentLock(parent_->m_);
            // A new record is copied whole; an updated one brings what this context changed
            // (everything when that is not known), which the parent then counts as its change.
            auto copyInto = [&](ManagedObject& from, ManagedObject& to, bool whole) {
                fireFault(from);
                parent_->fireFault(to);
                // Example: if just attribute 2 is marked, it alone is copied and the parent keeps
                // its own values for the rest, edits included.
                bool all = whole || (from.row_.changedAttributes.empty() && from.row_.changedRelationships.empty());
                for (std::size_t i = 0; i < from.row_.attributes.size(); ++i) {
                    if (!all && !from.row_.attributeChanged(i)) continue;
                    to.row_.attributes[i] = from.row_.attributes[i];
                    if (!whole) parent_->attributeChanged(to, static_cast<int>(i));
                }
                for (std::size_t i = 0; i < from.row_.relationships.size(); ++i) {
                    // A to-many list that was not loaded here is empty for want of reading, not
                    // for want of members; copying it would empty the parent's list.
                    if (from.entity_->relationships()[i].toMany && !from.row_.manyLoaded[i]) continue;
                    if (!all && !from.row_.relationshipChanged(i)) continue;
                    to.row_.relationships[i] = from.row_.relationships[i];
                    to.row_.manyLoaded[i] = true;
                    if (!whole) parent_->relationshipChanged(to, static_cast<int>(i));
                }
                // Covers a record that was touched without a marked value. If the record is still
                // new in the parent, this and the two calls above do nothing more, as the parent
                // will write it whole.
                if (!whole) parent_->markUpdated(to);
            };
            for (auto& id : inserted_) {
                auto to = parent_->registerObject(id);
                to->loaded_ = true;
                to->new_ = true;
                // The parent must not look in the store for this record's lists, since no save has
                // put it there yet.
                to->row_.manyLoaded.assign(to->row_.relationships.size(), true);
                parent_->inserted_.insert(id);
                copyInto(*registered_.at(id), *to, true);
            }
            for (auto& id : updated_) {
                auto to = parent_->registerObject(id);
                copyInto(*registered_.at(id), *to, false);
            }
            for (auto& [id, o] : deleted_) {
                // New in the parent and deleted in the child: the store has not heard of the
                // record, so the parent just forgets it. Otherwise the deletion waits in the
                // parent for its own save.
                if (parent_->inserted_.erase(id))
                    parent_->registered_.erase(id);
                else if (auto to = parent_->registerObject(id)) {
                    parent_->updated_.erase(id);
                    parent_->deleted_[id] = to;
                }
            }
        } else {
            auto coordinator = storeCoordinator();
            if (!coordinator) return persistenceError(kErrorNoStore, "The context has no store coordinator");
            auto changes = pendingChanges();
            // Has to succeed before any bookkeeping changes; returning from here keeps all edits
            // pending.
            TRY(coordinator->save(changes));
            std::set<ObjectID> deletedIDs;
            for (auto& [id, o] : deleted_) deletedIDs.insert(id);
            info["inserted"] = coordinator->urisForObjectIDs(inserted_);
            info["updated"] = coordinator->urisForObjectIDs(updated_);
            info["deleted"] = coordinator->urisForObjectIDs(deletedIDs);
        }
        // The store (or the parent) now holds these values: they are this context's last read.
        for (auto& id : inserted_) {
            auto& o = *registered_.at(id);
            // From now on edits are marked one by one, since attributeChanged() and
            // relationshipChanged() ignore records that are still new.
            o.new_ = false;
            o.row_.version = coordinator_ ? 1 : 0;
            o.row_.clearChanges();
        }
        for (auto& id : updated_) {
            auto& row = registered_.at(id)->row_;
            // Keeps the version in step without reading the row again: 3 becomes 4. A version of 0
            // means unknown and stays 0, as do the versions in a child context, which has no store
            // of its own.
            if (coordinator_ && row.version > 0)
                ++row.version;
            else
                row.version = 0;
            row.clearChanges();
        }
        // Deleted records leave the register here, when the deletion is done; until now a rollback
        // could bring them back.
        for (auto& [id, o] : deleted_) registered_.erase(id);
        inserted_.clear();
        updated_.clear();
        deleted_.clear();
        forgetEdits();
    }
    // `info` is filled by the store branch alone, so a push into the parent sends no save
    // notification; the parent's own save does that later.
    if (!info.empty())
        foundation::NotificationCenter::defaultCenter().post(kContextDidSaveNotification, this, std::move(info));
    // The parent's records were changed from outside, so its observers are told as well, after
    // both locks are released.
    if (parent_ && !coordinator_) parent_->notifyChanged();
    notifyChanged();
    return {};
}

void ManagedObjectContext::rollback() {
    {
        std::lock_guard lock(m_);
        for (auto& id : inserted_) {
            auto it = registered_.find(id);
            if (it != registered_.end()) {
                // The program may still hold the record; without its context it can no longer be
                // taken for a live one.
                it->second->context_.reset();
                registered_.erase(it);
            }
        }
        for (auto& id : updated_) turnIntoFault(*registered_.at(id));
        // A deleted record is still registered, so making it a fault and clearing deleted_ is
        // enough to bring it back. Its values and links are read again when asked for.
        for (auto& [id, o] : deleted_) turnIntoFault(*o);
        inserted_.clear();
        updated_.clear();
        deleted_.clear();
        forgetEdits();
    }
    notifyChanged();
}

void ManagedObjectContext::reset() {
    {
        std::lock_guard lock(m_);
        // Cut before the register is cleared: records held elsewhere outlive it and must not refer
        // to a context that no longer knows them.
        for (auto& [id, o] : registered_) o->context_.reset();
        registered_.clear();
        inserted_.clear();
        updated_.clear();
        deleted_.clear();
        forgetEdits();
    }
    notifyChanged();
}

void ManagedObjectContext::refreshObject(const std::shared_ptr<ManagedObject>& object, bool mergeChanges) {
    if (!object) return;
    std::lock_guard lock(m_);
    auto it = registered_.find(object->id_);
    // A new record has nowhere to be read from again, so refreshing it would lose its values.
    if (it == registered_.end() || it->second != object || inserted_.count(object->id_)) return;
    bool changed = updated_.count(object->id_) || deleted_.count(object->id_);
    // With mergeChanges set, a record with unsaved changes is left just as it is. Without it the
    // edits are thrown away, and a pending deletion of the record is taken back too.
    if (mergeChanges && changed) return;  // keeps its own changes
    updated_.erase(object->id_);
    deleted_.erase(object->id_);
    turnIntoFault(*object);
}

void ManagedObjectContext::mergeChangesFromContextDidSaveNotification(const foundation::Notification& notification) {
    // This context's own save has already brought its records up to date.
    if (notification.sender == this) return;
    auto coordinator = storeCoordinator();
    if (!coordinator) return;
    // Turns the URIs under one key into identifiers. A key that is absent gives an empty list, and
    // entries that are not text or do not resolve are passed over.
    auto ids = [&](const char* key) {
        std::vector<ObjectID> out;
        auto it = notification.userInfo.find(key);
        if (it != notification.userInfo.end() && it->second.array())
            for (auto& uri : *it->second.array())
                if (auto t = uri.text())
                    if (auto id = coordinator->objectIDForURI(*t)) out.push_back(*id);
        return out;
    };
    ObjectsDidChange change;
    {
        std::lock_guard lock(m_);
        for (auto& id : ids("updated")) {
            auto it = registered_.find(id);
            // Records not registered here hold no old values, so there is nothing to refresh.
            // Those deleted or new in this context keep their own state.
            if (it == registered_.end() || deleted_.count(id) || inserted_.count(id)) continue;
            // Without local edits the record can simply be read again later. With edits, turning
            // it into a fault would lose them, so the new stored values are laid around the edits.
            if (!updated_.count(id))
                turnIntoFault(*it->second);
            else if (coordinator_)
                refreshKeepingChanges(*it->second, *coordinator);
            change.updated.push_back(it->second);
        }
        for (auto& id : ids("inserted"))
            if (!registered_.count(id))
                if (auto o = registerObject(id)) change.inserted.push_back(o);
        dropDeleted(ids("deleted"), change);
    }
    notifyChanged(change);
}

void ManagedObjectContext::refreshKeepingChanges(ManagedObject& o, PersistentStoreCoordinator& coordinator) {
    auto stored = coordinator.loadRow(o.id_);
    if (!stored || !stored.value()) return;  // gone from the store: the next save reports it
    auto& fresh = *stored.value();
    auto& row = o.row_;
    // Example: attribute 0 was edited here and attribute 1 elsewhere. The edit to 0 stays, and 1
    // takes the stored value.
    for (std::size_t i = 0; i < row.attributes.size(); ++i)
        if (!row.attributeChanged(i)) row.attributes[i] = std::move(fresh.attributes[i]);
    for (auto& rel : o.entity_->relationships()) {
        auto i = static_cast<std::size_t>(rel.index);
        if (row.relationshipChanged(i)) continue;
        if (rel.toMany) {
            row.relationships[i].clear();
            row.manyLoaded[i] = false;  // read anew when asked for
        } else {
            row.relationships[i] = std::move(fresh.relationships[i]);
        }
    }
    // The row now rests on the values just read, so it carries their version into the next save
    // and not the older one.
    row.version = fresh.version;
    o.loaded_ = true;
    o.missing_ = false;
}

void ManagedObjectContext::mergeDeletedObjectIDs(const std::vector<ObjectID>& ids) {
    ObjectsDidChange change;
    {
        std::lock_guard lock(m_);
        dropDeleted(ids, change);
    }
    notifyChanged(change);
}

// Takes records deleted elsewhere out of the context, together with any pending changes to them,
// and adds them to `change` for the observers. The caller holds m_ and reports after releasing it.
// Identifiers that are not registered here are skipped.
void ManagedObjectContext::dropDeleted(const std::vector<ObjectID>& ids, ObjectsDidChange& change) {
    for (auto& id : ids) {
        auto it = registered_.find(id);
        if (it == registered_.end()) continue;
        auto o = it->second;
        // Records that pointed at the deleted one hold a stale link: read them anew.
        for (auto& [otherID, other] : registered_)
            if (other != o && other->loaded_ && !inserted_.count(otherID) && !updated_.count(otherID))
                for (auto& members : other->row_.relationships)
                    if (std::find(members.begin(), members.end(), id) != members.end()) {
                        // Changes just the record and not the register, so the loop and `it` stay
                        // valid. New and updated records are passed over, since a fault would
                        // throw away their unsaved values.
                        turnIntoFault(*other);
                        break;
                    }
        o->context_.reset();
        o->missing_ = true;
        registered_.erase(it);
        inserted_.erase(id);
        updated_.erase(id);
        deleted_.erase(id);
        editedInserted_.erase(id);
        editedUpdated_.erase(id);
        editedDeleted_.erase(id);
        // `o` has kept the record alive since before it was erased from the register, so the
        // observers still get the object, now without a context and marked as missing.
        change.deleted.push_back(std::move(o));
    }
}

std::uint64_t ManagedObjectContext::addObjectsDidChangeObserver(ChangeObserver observer) {
    std::lock_guard lock(observersMutex_);
    observers_[nextObserver_] = std::move(observer);
    // Gives back the token under which the observer was just stored, then moves on, so that tokens
    // are not used twice. Keep it for removeObjectsDidChangeObserver().
    return nextObserver_++;
}

std::uint64_t ManagedObjectContext::addObjectsDidChangeObserver(std::function<void()> observer) {
    return addObjectsDidChangeObserver(
        ChangeObserver([observer = std::move(observer)](const ObjectsDidChange&) { observer(); }));
}

void ManagedObjectContext::noteEdit(const ObjectID& id, Edit kind) {
    {
        std::lock_guard lock(observersMutex_);
        // Edits made before the first observer is added are therefore not reported to it later.
        if (observers_.empty()) return;  // nobody to tell: nothing to keep
    }
    (kind == Edit::Inserted ? editedInserted_ : kind == Edit::Updated ? editedUpdated_ : editedDeleted_).insert(id);
    // Many edits in a row lead to one report: the first queues it, and the others just join the
    // sets.
    if (editReportQueued_) return;
    editReportQueued_ = true;
    // Weak, so that a waiting report does not keep alive a context that nobody uses any more.
    std::weak_ptr<ManagedObjectContext> weak = weak_from_this();
    queue_->async([weak] {
        if (auto context = weak.lock()) context->processPendingChanges();
    });
}

// Leaves editReportQueued_ alone: a report already queued will still run, find nothing to tell and
// clear the flag itself.
void ManagedObjectContext::forgetEdits() {
    editedInserted_.clear();
    editedUpdated_.clear();
    editedDeleted_.clear();
}

// Gathers the edits under the lock and tells the observers after it. It runs from the queue and
// also at the start of save(); whichever comes second finds the sets empty and stays silent.
void ManagedObjectContext::processPendingChanges() {
    ObjectsDidChange change;
    {
        std::lock_guard lock(m_);
        editReportQueued_ = false;
        // Only what still stands: an edit undone by a save, rollback or merge since is not told.
        for (auto& id : editedInserted_)
            if (inserted_.count(id)) change.inserted.push_back(registered_.at(id));
        for (auto& id : editedUpdated_)
            if (updated_.count(id)) change.updated.push_back(registered_.at(id));
        for (auto& id : editedDeleted_)
            if (auto it = deleted_.find(id); it != deleted_.end()) change.deleted.push_back(it->second);
        forgetEdits();
    }
    if (!change.empty()) notifyChanged(change);
}

void ManagedObjectContext::removeObjectsDidChangeObserver(std::uint64_t token) {
    std::lock_guard lock(observersMutex_);
    observers_.erase(token);
}

void ManagedObjectContext::notifyChanged(const ObjectsDidChange& change) {
    // Called from a copy without the lock, so an observer may add or remove observers, itself
    // included, without a deadlock or a broken loop. One removed during the round can still get
    // this last call.
    std::vector<ChangeObserver> copy;
    {
        std::lock_guard lock(observersMutex_);
        for (auto& [token, fn] : observers_) copy.push_back(fn);
    }
    for (auto& fn : copy) fn(change);
}

}  // namespace platform::persistence
