/*
 * Keeps the result list of one fetch request in step with its context and reports the differences
 * to a delegate. performFetch fills the list and, the first time it succeeds, registers an
 * observer on the context. Each later change runs the whole request again, settles the order of
 * equal records, swaps the list in and compares old with new. The mutex guards the list and the
 * delegate pointer; fetches in response to changes, reading of sort values and delegate calls
 * happen outside it.
 */
#include "platform/persistence/FetchedResultsController.h"

#include <algorithm>
#include <map>

#include "platform/persistence/ManagedObjectContext.h"
#include "platform/persistence/Predicate.h"

namespace platform::persistence {

FetchedResultsController::FetchedResultsController(FetchRequest request, std::shared_ptr<ManagedObjectContext> context)
    : request_(std::move(request)), context_(std::move(context)) {}

std::shared_ptr<FetchedResultsController> FetchedResultsController::make(
    FetchRequest request, std::shared_ptr<ManagedObjectContext> context) {
    // The constructor is private, out of reach of make_shared. Shared ownership is required
    // because performFetch calls weak_from_this.
    return std::shared_ptr<FetchedResultsController>(
        new FetchedResultsController(std::move(request), std::move(context)));
}

FetchedResultsController::~FetchedResultsController() {
    if (observer_ && context_) context_->removeObjectsDidChangeObserver(*observer_);
}

void FetchedResultsController::setDelegate(std::weak_ptr<FetchedResultsControllerDelegate> delegate) {
    std::lock_guard lock(m_);
    delegate_ = std::move(delegate);
}

// Replaces the list without telling the delegate; only later context changes are reported. When
// the fetch fails, the held list stays as it was and no observer is added.
foundation::Result<void> FetchedResultsController::performFetch() {
    if (!context_) return foundation::Error::withDescription("platform.persistence", 6, "No context");
    auto result = context_->executeFetchRequest(request_);
    if (!result) return result.error();
    std::lock_guard lock(m_);
    objects_ = std::move(result.value());
    if (!observer_) {
        // A strong pointer here would form a cycle, since the controller owns the context and the
        // context holds this closure; the destructor would then never run.
        std::weak_ptr<FetchedResultsController> weak = weak_from_this();
        observer_ = context_->addObjectsDidChangeObserver([weak](const ObjectsDidChange& change) {
            auto self = weak.lock();
            if (!self) return;
            // Only IDs of updated objects are passed on; insertions and deletions are found by
            // comparing the lists.
            std::set<ObjectID> updated;
            for (const auto& o : change.updated) updated.insert(o->objectID());
            self->contextDidChange(updated);
        });
    }
    return {};
}

namespace {

// The value of a key path through to-one relationships (null where a link is missing).
foundation::Value sortValue(const ManagedObject& object, const std::vector<std::string>& path) {
    const ManagedObject* o = &object;
    std::shared_ptr<ManagedObject> hold;
    // Follows every part but the last: for "parent.index" it steps to parent, then reads index
    // from it. hold owns the object that the raw pointer o refers to.
    for (std::size_t i = 0; i + 1 < path.size(); ++i) {
        auto rel = o->entity().relationshipNamed(path[i]);
        if (!rel || rel->toMany) return {};
        hold = o->object(path[i]);
        if (!hold) return {};
        o = hold.get();
    }
    if (path.empty() || !o->entity().attributeNamed(path.back())) return {};
    return o->value(path.back());
}

}  // namespace

void FetchedResultsController::keepOrderAmongEquals(const std::vector<std::shared_ptr<ManagedObject>>& held,
                                                    std::vector<std::shared_ptr<ManagedObject>>& fetched) const {
    if (held.empty() || fetched.size() < 2) return;
    // Position of each held record by ID; a record missing from this map is new to the controller.
    std::map<ObjectID, std::size_t> heldAt;
    for (std::size_t i = 0; i < held.size(); ++i) heldAt[held[i]->objectID()] = i;
    std::vector<std::vector<std::string>> paths;
    for (auto& sd : request_.sortDescriptors) paths.push_back(splitKeyPath(sd.key));
    std::vector<std::vector<foundation::Value>> keys;
    keys.reserve(fetched.size());
    for (auto& o : fetched) {
        // One key per record, holding its values in descriptor order. Without sort descriptors all
        // keys are empty and equal, so the whole list counts as a single run.
        std::vector<foundation::Value> k;
        for (auto& path : paths) k.push_back(sortValue(*o, path));
        keys.push_back(std::move(k));
    }
    // The fetch is sorted: records of equal sort values stand together.  In each such run the
    // records new to the controller come first (in fetch order), then those it held, in the order
    // it held them.
    for (std::size_t begin = 0; begin < fetched.size();) {
        std::size_t end = begin + 1;
        while (end < fetched.size() && keys[end] == keys[begin]) ++end;
        if (end - begin > 1) {
            std::stable_sort(fetched.begin() + static_cast<std::ptrdiff_t>(begin),
                             fetched.begin() + static_cast<std::ptrdiff_t>(end),
                             [&](const std::shared_ptr<ManagedObject>& a, const std::shared_ptr<ManagedObject>& b) {
                                 auto ia = heldAt.find(a->objectID()), ib = heldAt.find(b->objectID());
                                 bool newA = ia == heldAt.end(), newB = ib == heldAt.end();
                                 // Two new records compare as equal, so the stable sort leaves
                                 // them in fetch order. With held [R, A] and fetched [R, A, N],
                                 // where A and N share a sort value, the run [A, N] becomes [N, A]
                                 // and the list [R, N, A].
                                 if (newA || newB) return newA && !newB;
                                 return ia->second < ib->second;
                             });
        }
        begin = end;
    }
}

void FetchedResultsController::contextDidChange(const std::set<ObjectID>& updated) {
    auto result = context_->executeFetchRequest(request_);
    // A failed fetch keeps the old list, and the delegate hears nothing of this change.
    if (!result) return;
    std::vector<std::shared_ptr<ManagedObject>> before;
    std::shared_ptr<FetchedResultsControllerDelegate> delegate;
    {
        std::lock_guard lock(m_);
        before = objects_;
    }
    // Reading the records' values takes their context's lock: not under this one.
    keepOrderAmongEquals(before, result.value());
    {
        std::lock_guard lock(m_);
        // Copied, not moved, because the comparison below still reads the result.
        objects_ = result.value();
        delegate = delegate_.lock();
    }
    const auto& after = result.value();
    // Rows are looked up by ID, so a record is matched even if the two lists hold different object
    // pointers for it.
    std::map<ObjectID, std::size_t> oldIndex, newIndex;
    for (std::size_t i = 0; i < before.size(); ++i) oldIndex[before[i]->objectID()] = i;
    for (std::size_t i = 0; i < after.size(); ++i) newIndex[after[i]->objectID()] = i;
    struct Change {
        std::shared_ptr<ManagedObject> object;
        // Delete and Update carry only a row in the old list, Insert only one in the new list, and
        // Move has both.
        std::optional<IndexPath> from, to;
        FetchedResultsChangeType type;
    };
    std::vector<Change> changes;
    for (std::size_t i = 0; i < before.size(); ++i)
        if (!newIndex.count(before[i]->objectID()))
            changes.push_back({before[i], IndexPath{0, i}, std::nullopt, FetchedResultsChangeType::Delete});
    for (std::size_t i = 0; i < after.size(); ++i) {
        auto it = oldIndex.find(after[i]->objectID());
        if (it == oldIndex.end())
            changes.push_back({after[i], std::nullopt, IndexPath{0, i}, FetchedResultsChangeType::Insert});
    }
    // Moves: members of both lists whose order among the kept members changed.
    std::vector<std::shared_ptr<ManagedObject>> keptBefore, keptAfter;
    for (auto& o : before)
        if (newIndex.count(o->objectID())) keptBefore.push_back(o);
    for (auto& o : after)
        if (oldIndex.count(o->objectID())) keptAfter.push_back(o);
    // Comparing only the kept records stops mere shifts from counting as moves: [A, B, C] becoming
    // [B, C] gives one Delete, though B goes from row 1 to row 0. A real reordering reports each
    // position that differs, so [A, B, C] becoming [C, A, B] gives three Moves.
    for (std::size_t i = 0; i < keptAfter.size(); ++i)
        if (keptAfter[i]->objectID() != keptBefore[i]->objectID()) {
            auto& id = keptAfter[i]->objectID();
            changes.push_back(
                {keptAfter[i], IndexPath{0, oldIndex[id]}, IndexPath{0, newIndex[id]}, FetchedResultsChangeType::Move});
        }
    // Updates: listed records with new values that neither came, went nor moved, at the place they
    // were.
    std::set<ObjectID> moved;
    for (auto& c : changes)
        if (c.type == FetchedResultsChangeType::Move) moved.insert(c.object->objectID());
    for (std::size_t i = 0; i < before.size(); ++i) {
        const auto& id = before[i]->objectID();
        // A record that moved and also has new values is reported as a Move alone.
        if (updated.count(id) && newIndex.count(id) && !moved.count(id))
            changes.push_back({after[newIndex[id]], IndexPath{0, i}, std::nullopt, FetchedResultsChangeType::Update});
    }
    // The new list is already in place here, so a delegate that queries the controller, even in
    // controllerWillChangeContent, sees the new rows.
    if (changes.empty() || !delegate) return;
    delegate->controllerWillChangeContent(*this);
    for (auto& c : changes) delegate->controllerDidChangeObject(*this, c.object, c.from, c.type, c.to);
    delegate->controllerDidChangeContent(*this);
}

std::vector<std::shared_ptr<ManagedObject>> FetchedResultsController::fetchedObjects() const {
    std::lock_guard lock(m_);
    return objects_;
}

std::size_t FetchedResultsController::numberOfObjects() const {
    std::lock_guard lock(m_);
    return objects_.size();
}

std::shared_ptr<ManagedObject> FetchedResultsController::objectAtIndexPath(const IndexPath& indexPath) const {
    std::lock_guard lock(m_);
    // The row is unsigned, so this one comparison also covers an empty list.
    if (indexPath.section != 0 || indexPath.row >= objects_.size()) return nullptr;
    return objects_[indexPath.row];
}

std::optional<IndexPath> FetchedResultsController::indexPathForObject(
    const std::shared_ptr<ManagedObject>& object) const {
    std::lock_guard lock(m_);
    // Matches by ID, not by pointer; a null object finds nothing.
    for (std::size_t i = 0; i < objects_.size(); ++i)
        if (object && objects_[i]->objectID() == object->objectID()) return IndexPath{0, i};
    return std::nullopt;
}

}  // namespace platform::persistence
