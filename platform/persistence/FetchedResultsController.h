#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "platform/foundation/Result.h"
#include "platform/persistence/FetchRequest.h"
#include "platform/persistence/ManagedObject.h"

namespace platform::persistence {

class ManagedObjectContext;
class FetchedResultsController;

struct IndexPath {
    std::size_t section = 0;
    std::size_t row = 0;
    auto operator<=>(const IndexPath&) const = default;
};

enum class FetchedResultsChangeType { Insert, Delete, Move, Update };

class FetchedResultsControllerDelegate {
public:
    virtual ~FetchedResultsControllerDelegate() = default;
    virtual void controllerWillChangeContent(FetchedResultsController&) {}
    virtual void controllerDidChangeObject(FetchedResultsController&, const std::shared_ptr<ManagedObject>& object,
                                           std::optional<IndexPath> indexPath, FetchedResultsChangeType type,
                                           std::optional<IndexPath> newIndexPath) = 0;
    virtual void controllerDidChangeContent(FetchedResultsController&) {}
};

// The results of one fetch request (one section) kept current: after every change of its context
// (a merge of another context's save, a save, a rollback, a reset) it fetches again and tells its
// delegate what was deleted, inserted and moved, on the thread that made the change.  Among
// records of equal sort values it keeps the order of those it holds and puts one new to it first
// (a node saved at index 1 shows right after the root, before the node that held index 1).
class FetchedResultsController : public std::enable_shared_from_this<FetchedResultsController> {
public:
    static std::shared_ptr<FetchedResultsController> make(FetchRequest request,
                                                          std::shared_ptr<ManagedObjectContext> context);
    ~FetchedResultsController();

    [[nodiscard]] foundation::Result<void> performFetch();
    const FetchRequest& fetchRequest() const { return request_; }
    std::shared_ptr<ManagedObjectContext> managedObjectContext() const { return context_; }
    void setDelegate(std::weak_ptr<FetchedResultsControllerDelegate> delegate);

    std::vector<std::shared_ptr<ManagedObject>> fetchedObjects() const;
    std::size_t numberOfObjects() const;
    // Section 0 only; nullptr outside the results.
    std::shared_ptr<ManagedObject> objectAtIndexPath(const IndexPath& indexPath) const;
    std::optional<IndexPath> indexPathForObject(const std::shared_ptr<ManagedObject>& object) const;

private:
    FetchedResultsController(FetchRequest request, std::shared_ptr<ManagedObjectContext> context);
    void contextDidChange(const std::set<ObjectID>& updated);
    void keepOrderAmongEquals(const std::vector<std::shared_ptr<ManagedObject>>& held,
                              std::vector<std::shared_ptr<ManagedObject>>& fetched) const;

    FetchRequest request_;
    std::shared_ptr<ManagedObjectContext> context_;
    std::weak_ptr<FetchedResultsControllerDelegate> delegate_;
    mutable std::mutex m_;
    std::vector<std::shared_ptr<ManagedObject>> objects_;
    std::optional<std::uint64_t> observer_;
};

}  // namespace platform::persistence
