/*
 * Checks how a save in one context reaches another: through a merge that refreshes objects,
 * updates a sorted list and informs change observers. The fixture hears each save notification and
 * queues the merge on the main queue, so saves made in a background context show up in `main` once
 * a test runs that queue. Some tests hand the notification to the merge directly instead, to see
 * its effect at once. Two recorders turn the callbacks into short strings, so that a test can
 * compare the exact kind, order and row of the changes.
 */
#include <algorithm>

#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/persistence/FetchedResultsController.h"
#include "tests/platform/persistence/PersistenceFixture.h"

namespace persistencetest {
namespace {

using platform::foundation::Notification;
using platform::foundation::NotificationCenter;
using platform::foundation::ObserverToken;

// Writes each change as kind, name and rows, with "-" for a missing path: "insert a ->0" has no
// old row, and "move d 0>1" has both.
struct MergeRecorder : p::FetchedResultsControllerDelegate {
    std::vector<std::string> changes;
    // Counts the announcements that a group of changes begins, which shows whether several changes
    // came together.
    int batches = 0;
    void controllerWillChangeContent(p::FetchedResultsController&) override { ++batches; }
    void controllerDidChangeObject(p::FetchedResultsController&, const std::shared_ptr<p::ManagedObject>& object,
                                   std::optional<p::IndexPath> from, p::FetchedResultsChangeType type,
                                   std::optional<p::IndexPath> to) override {
        // The enumerator's number picks the word, so this list has to stay in the order of
        // FetchedResultsChangeType.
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
        // The callback holds the context weakly, so being registered with the shared notification
        // center does not keep it alive. A null sender below means that saves of all contexts are
        // heard.
        std::weak_ptr<p::ManagedObjectContext> weakMain = main;
        observer = ObserverToken(NotificationCenter::defaultCenter(),
                                 NotificationCenter::defaultCenter().addObserver(
                                     p::kContextDidSaveNotification, nullptr, [weakMain](const Notification& n) {
                                         auto target = weakMain.lock();
                                         // Drops the notification if the main context is gone or
                                         // made the save itself.
                                         if (!target || n.sender == target.get()) return;
                                         // The merge runs later, so the block takes its own copy
                                         // of the notification and a strong reference that keeps
                                         // the context alive until then.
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
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
        // function that has to return the controller.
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
    // Waits for the block, so insertedID is set and the save is done when the next statement runs.
    background->performAndWait([&] {
        background->existingObjectWithID(existing->objectID()).value()->setValue("name", "new");
        // The identifier is taken before the save and still finds the record after the merge, so
        // saving does not replace it.
        insertedID = node(background, "added")->objectID();
        ASSERT_TRUE(succeeded(background->save()));
    });

    // Until the main queue runs the merge, the main context shows what it had.
    EXPECT_EQ(existing->value("name"), Value("old"));
    // The save has already queued the merge, but the main queue does not run until the pump below.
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
    // Rows count in the finished list a, b, c: a lands before b at 0 and c after it at 2.
    EXPECT_EQ(recorder->changes, (std::vector<std::string>{"insert a ->0", "insert c ->2"}));
    EXPECT_EQ(controller->objectAtIndexPath({0, 0})->objectID(), insertedID);
    // Rows run from 0 to 2 here; one past the end answers null.
    EXPECT_EQ(controller->objectAtIndexPath({0, 3}), nullptr);

    recorder->changes.clear();
    other->performAndWait([&] {
        other->deleteObject(other->objectWithID(insertedID));
        ASSERT_TRUE(succeeded(other->save()));
    });
    testsupport::pumpMainUntil([&] { return controller->numberOfObjects() == 2; }, "deletion");
    ASSERT_EQ(recorder->changes.size(), 1u);
    // Checks the kind and the rows and leaves the name of the deleted record open.
    EXPECT_EQ(recorder->changes[0].substr(0, 6), "delete");
    EXPECT_EQ(recorder->changes[0].substr(recorder->changes[0].size() - 3), "0>-");
    EXPECT_EQ(names(controller->fetchedObjects()), (std::vector<std::string>{"b", "c"}));
    // One group for both insertions and one for the deletion. The counter is not cleared in
    // between, unlike the changes.
    EXPECT_EQ(recorder->batches, 2);
}

// What the main context's change observers hear: "+a ~b -c" for inserted, updated and deleted
// records by name, "(none)" for a report without records.
struct ChangeLog {
    std::vector<std::string> reports;
    void operator()(const p::ObjectsDidChange& change) {
        std::string line;
        auto add = [&](char mark, const std::vector<std::shared_ptr<p::ManagedObject>>& objects) {
            std::vector<std::string> listed;
            for (auto& o : objects) listed.push_back(mark + o->value("name").textOr("?"));
            // Names are sorted within each mark, so a report reads the same whatever order the
            // records arrive in. The marks themselves keep the order +, ~, -.
            std::sort(listed.begin(), listed.end());
            for (auto& n : listed) line += (line.empty() ? "" : " ") + n;
        };
        add('+', change.inserted);
        add('~', change.updated);
        add('-', change.deleted);
        reports.push_back(line.empty() ? "(none)" : line);
    }
};

TEST_F(MergeTest, ObserversHearTheContextsOwnEditsOncePerMainQueueTurn) {
    auto kept = node(main, "kept"), renamed = node(main, "renamed"), touched = node(main, "touched"),
         gone = node(main, "gone");
    ASSERT_TRUE(succeeded(main->save()));
    // The observer captures the shared pointer, so it writes to the very log that the test reads
    // and clears.
    auto log = std::make_shared<ChangeLog>();
    auto token = main->addObjectsDidChangeObserver([log](const p::ObjectsDidChange& c) { (*log)(c); });
    auto turn = [&] {
        // Reports what is pending right away, then empties the main queue, so an extra report from
        // the queued turn would show up in the log.
        main->processPendingChanges();  // what the queued turn does; the queued one then finds nothing
        while (platform::dispatch::RunLoop::runOnce() > 0) {
        }
    };

    // Several edits in one turn make one report with their records; a record inserted and deleted
    // again before the report is not in it; setting a value a record holds is no edit.
    node(main, "added");
    // Inserted and deleted before any report, so the observers never hear of this record.
    main->deleteObject(node(main, "fleeting"));
    renamed->setValue("name", "renamed twice");
    // A second edit of the same record in the same turn; it still appears once in the report.
    renamed->setValue("index", std::int64_t{4});
    // Marks the record as updated without giving it a new value, in contrast to the next line,
    // where setting the same name counts for nothing.
    touched->touchValue("index");
    kept->setValue("name", "kept");
    main->deleteObject(gone);
    EXPECT_TRUE(log->reports.empty()) << "told on the next turn, not at once";
    testsupport::pumpMainUntil([&] { return !log->reports.empty(); }, "the edit report");
    turn();
    EXPECT_EQ(log->reports, (std::vector<std::string>{"+added ~renamed twice ~touched -gone"}));
    EXPECT_TRUE(touched->isUpdated()) << "a touched record is saved";

    // A save tells the edits still waiting first, then itself; a rollback drops the waiting ones.
    log->reports.clear();
    kept->setValue("index", std::int64_t{7});
    ASSERT_TRUE(succeeded(main->save()));
    kept->setValue("index", std::int64_t{8});
    main->rollback();
    turn();
    // "~kept" is the edit to 7, told by the save before its own report, the first "(none)". The
    // second comes from the rollback: the edit to 8 never appears as "~kept".
    EXPECT_EQ(log->reports, (std::vector<std::string>{"~kept", "(none)", "(none)"}));

    // A merge lists what it refreshed and dropped.
    log->reports.clear();
    auto other = newContext();
    other->performAndWait([&] {
        other->existingObjectWithID(kept->objectID()).value()->setValue("name", "kept elsewhere");
        other->deleteObject(other->objectWithID(touched->objectID()));
        ASSERT_TRUE(succeeded(other->save()));
    });
    // Called directly, so the report is there on return. The merge that the fixture queued for the
    // same save has not run yet, as nothing pumps the main queue here, and the log holds one
    // report.
    main->mergeChangesFromContextDidSaveNotification(
        Notification{p::kContextDidSaveNotification, other.get(),
                     {{"updated", Value::array({coordinator->uriForObjectID(kept->objectID())})},
                      {"deleted", Value::array({coordinator->uriForObjectID(touched->objectID())})}}});
    ASSERT_EQ(log->reports.size(), 1u);
    // The refreshed record already has its new name when observers are told, and the deleted one
    // still answers its old name.
    EXPECT_EQ(log->reports[0], "~kept elsewhere -touched");
    main->removeObjectsDidChangeObserver(token);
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
    // The new name still sorts after "b", so the record stays at row 1; an update has an old row
    // and no target.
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
    // The list was b2, c2, and renaming b2 to d turns it into c2, d. Both rows change, so both
    // records are reported as moved, though just one was edited, and d gets no update besides.
    EXPECT_EQ(recorder->changes, (std::vector<std::string>{"move c2 1>0", "move d 0>1"}));
}

// Passes the context its own notification directly, going around the sender check in the fixture's
// observer, so the merge itself has to recognise the sender.
TEST_F(MergeTest, AContextNeverMergesItsOwnSave) {
    auto n = node(main, "mine");
    ASSERT_TRUE(succeeded(main->save()));
    n->setValue("name", "unsaved edit");
    Notification own{p::kContextDidSaveNotification,
                     main.get(),
                     {{"updated", Value::array({coordinator->uriForObjectID(n->objectID())})}}};
    main->mergeChangesFromContextDidSaveNotification(own);
    // The store still holds "mine"; a merge that reloaded the record could lose the pending edit.
    EXPECT_EQ(n->value("name"), Value("unsaved edit"));
    EXPECT_TRUE(main->hasChanges());
}

}  // namespace
}  // namespace persistencetest
