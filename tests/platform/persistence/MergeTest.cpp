#include "platform/dispatch/Queue.h"
#include "platform/persistence/FetchedResultsController.h"
#include "tests/platform/persistence/PersistenceFixture.h"

namespace persistencetest {
namespace {

using platform::foundation::Notification;
using platform::foundation::NotificationCenter;
using platform::foundation::ObserverToken;

struct MergeRecorder : p::FetchedResultsControllerDelegate {
    std::vector<std::string> changes;
    int batches = 0;
    void controllerWillChangeContent(p::FetchedResultsController&) override { ++batches; }
    void controllerDidChangeObject(p::FetchedResultsController&, const std::shared_ptr<p::ManagedObject>& object,
                                   std::optional<p::IndexPath> from, p::FetchedResultsChangeType type,
                                   std::optional<p::IndexPath> to) override {
        static const char* kinds[] = {"insert", "delete", "move", "update"};
        changes.push_back(std::string(kinds[static_cast<int>(type)]) + " " + object->value("name").textOr("?") + " " +
                          (from ? std::to_string(from->row) : "-") + ">" + (to ? std::to_string(to->row) : "-"));
    }
};

// Saves of any other context are merged into the main-queue context on the main queue.
class MergeTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        main = newContext(p::ConcurrencyType::MainQueue);
        std::weak_ptr<p::ManagedObjectContext> weakMain = main;
        observer = ObserverToken(NotificationCenter::defaultCenter(),
                                 NotificationCenter::defaultCenter().addObserver(
                                     p::kContextDidSaveNotification, nullptr, [weakMain](const Notification& n) {
                                         auto target = weakMain.lock();
                                         if (!target || n.sender == target.get()) return;
                                         platform::dispatch::Queue::main()->async(
                                             [target, n] { target->mergeChangesFromContextDidSaveNotification(n); });
                                     }));
    }
    // The main context's nodes by name, fetched, their changes told to `recorder`.
    std::shared_ptr<p::FetchedResultsController> listByName(const std::shared_ptr<MergeRecorder>& recorder) {
        p::FetchRequest request("Node");
        request.sortDescriptors = {{"name", true}};
        auto controller = p::FetchedResultsController::make(request, main);
        controller->setDelegate(recorder);
        EXPECT_TRUE(succeeded(controller->performFetch()));
        return controller;
    }
    std::shared_ptr<p::ManagedObjectContext> main;
    ObserverToken observer;
};

TEST_F(MergeTest, BackgroundInsertsAndUpdatesReachTheMainContextAfterTheMerge) {
    auto existing = node(main, "old");
    ASSERT_TRUE(succeeded(main->save()));
    ASSERT_EQ(main->objectRegisteredForID(existing->objectID())->value("name"), Value("old"));

    auto background = newContext();
    p::ObjectID insertedID;
    background->performAndWait([&] {
        background->existingObjectWithID(existing->objectID()).value()->setValue("name", "new");
        insertedID = node(background, "added")->objectID();
        ASSERT_TRUE(succeeded(background->save()));
    });

    // Until the main queue runs the merge, the main context shows what it had.
    EXPECT_EQ(existing->value("name"), Value("old"));
    EXPECT_EQ(main->objectRegisteredForID(insertedID), nullptr);
    testsupport::pumpMainUntil([&] { return main->objectRegisteredForID(insertedID) != nullptr; }, "merge");
    EXPECT_EQ(existing->value("name"), Value("new"));
    EXPECT_EQ(main->objectRegisteredForID(insertedID)->value("name"), Value("added"));
}

TEST_F(MergeTest, FetchedResultsControllerSeesInsertionsAndDeletionsSavedElsewhere) {
    node(main, "b");
    ASSERT_TRUE(succeeded(main->save()));
    auto recorder = std::make_shared<MergeRecorder>();
    auto controller = listByName(recorder);
    ASSERT_EQ(controller->numberOfObjects(), 1u);

    auto other = newContext();
    p::ObjectID insertedID;
    other->performAndWait([&] {
        insertedID = node(other, "a")->objectID();
        node(other, "c");
        ASSERT_TRUE(succeeded(other->save()));
    });
    testsupport::pumpMainUntil([&] { return controller->numberOfObjects() == 3; }, "insertions");
    EXPECT_EQ(recorder->changes, (std::vector<std::string>{"insert a ->0", "insert c ->2"}));
    EXPECT_EQ(controller->objectAtIndexPath({0, 0})->objectID(), insertedID);
    EXPECT_EQ(controller->objectAtIndexPath({0, 3}), nullptr);

    recorder->changes.clear();
    other->performAndWait([&] {
        other->deleteObject(other->objectWithID(insertedID));
        ASSERT_TRUE(succeeded(other->save()));
    });
    testsupport::pumpMainUntil([&] { return controller->numberOfObjects() == 2; }, "deletion");
    ASSERT_EQ(recorder->changes.size(), 1u);
    EXPECT_EQ(recorder->changes[0].substr(0, 6), "delete");
    EXPECT_EQ(recorder->changes[0].substr(recorder->changes[0].size() - 3), "0>-");
    EXPECT_EQ(names(controller->fetchedObjects()), (std::vector<std::string>{"b", "c"}));
    EXPECT_EQ(recorder->batches, 2);
}

// A listed record with new values is reported as updated at its place, whether its own context
// saved it or a merge brought it; records that change places are reported as moves only, and an
// unsaved edit reports nothing.
TEST_F(MergeTest, FetchedResultsControllerReportsUpdatedRecords) {
    auto b = node(main, "b");
    auto c = node(main, "c");
    ASSERT_TRUE(succeeded(main->save()));
    auto recorder = std::make_shared<MergeRecorder>();
    auto controller = listByName(recorder);

    c->setValue("name", "c2");
    EXPECT_TRUE(recorder->changes.empty());
    ASSERT_TRUE(succeeded(main->save()));
    EXPECT_EQ(recorder->changes, (std::vector<std::string>{"update c2 1>-"}));

    recorder->changes.clear();
    auto other = newContext();
    other->performAndWait([&] {
        other->existingObjectWithID(b->objectID()).value()->setValue("name", "b2");
        ASSERT_TRUE(succeeded(other->save()));
    });
    testsupport::pumpMainUntil([&] { return !recorder->changes.empty(); }, "the merge");
    EXPECT_EQ(recorder->changes, (std::vector<std::string>{"update b2 0>-"}));

    recorder->changes.clear();
    b->setValue("name", "d");
    ASSERT_TRUE(succeeded(main->save()));
    EXPECT_EQ(recorder->changes, (std::vector<std::string>{"move c2 1>0", "move d 0>1"}));
}

TEST_F(MergeTest, AContextNeverMergesItsOwnSave) {
    auto n = node(main, "mine");
    ASSERT_TRUE(succeeded(main->save()));
    n->setValue("name", "unsaved edit");
    Notification own{p::kContextDidSaveNotification,
                     main.get(),
                     {{"updated", Value::array({coordinator->uriForObjectID(n->objectID())})}}};
    main->mergeChangesFromContextDidSaveNotification(own);
    EXPECT_EQ(n->value("name"), Value("unsaved edit"));
    EXPECT_TRUE(main->hasChanges());
}

}  // namespace
}  // namespace persistencetest
