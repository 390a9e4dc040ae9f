#include "platform/persistence/FetchedResultsController.h"

#include <map>

#include "platform/persistence/ManagedObjectContext.h"

namespace platform::persistence {

FetchedResultsController::FetchedResultsController(FetchRequest request, std::shared_ptr<ManagedObjectContext> context)
    : request_(std::move(request)), context_(std::move(context)) {}

std::shared_ptr<FetchedResultsController> FetchedResultsController::make(
    FetchRequest request, std::shared_ptr<ManagedObjectContext> context) {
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

foundation::Result<void> FetchedResultsController::performFetch() {
    if (!context_) return foundation::Error::withDescription("platform.persistence", 6, "No context");
    auto result = context_->executeFetchRequest(request_);
    if (!result) return result.error();
    std::lock_guard lock(m_);
    objects_ = std::move(result.value());
    if (!observer_) {
        std::weak_ptr<FetchedResultsController> weak = weak_from_this();
        observer_ = context_->addObjectsDidChangeObserver([weak] {
            if (auto self = weak.lock()) self->contextDidChange();
        });
    }
    return {};
}

void FetchedResultsController::contextDidChange() {
    auto result = context_->executeFetchRequest(request_);
    if (!result) return;
    std::vector<std::shared_ptr<ManagedObject>> before;
    std::shared_ptr<FetchedResultsControllerDelegate> delegate;
    {
        std::lock_guard lock(m_);
        before = std::move(objects_);
        objects_ = result.value();
        delegate = delegate_.lock();
    }
    const auto& after = result.value();
    std::map<ObjectID, std::size_t> oldIndex, newIndex;
    for (std::size_t i = 0; i < before.size(); ++i) oldIndex[before[i]->objectID()] = i;
    for (std::size_t i = 0; i < after.size(); ++i) newIndex[after[i]->objectID()] = i;
    struct Change {
        std::shared_ptr<ManagedObject> object;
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
    for (std::size_t i = 0; i < keptAfter.size(); ++i)
        if (keptAfter[i]->objectID() != keptBefore[i]->objectID()) {
            auto& id = keptAfter[i]->objectID();
            changes.push_back(
                {keptAfter[i], IndexPath{0, oldIndex[id]}, IndexPath{0, newIndex[id]}, FetchedResultsChangeType::Move});
        }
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
    if (indexPath.section != 0 || indexPath.row >= objects_.size()) return nullptr;
    return objects_[indexPath.row];
}

std::optional<IndexPath> FetchedResultsController::indexPathForObject(
    const std::shared_ptr<ManagedObject>& object) const {
    std::lock_guard lock(m_);
    for (std::size_t i = 0; i < objects_.size(); ++i)
        if (object && objects_[i]->objectID() == object->objectID()) return IndexPath{0, i};
    return std::nullopt;
}

}  // namespace platform::persistence
