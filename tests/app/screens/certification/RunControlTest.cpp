// Run control of the service-test screen: the checks before a run, the run of a fresh copy, the
// root statuses, the timed alerts, the stopping notice and the manager's callbacks.
#include <thread>

#include "tests/app/screens/certification/RunScreensFixture.h"
#include "app/screens/certification/DMTestCaseHeaderTableViewCell.h"
#include "framework/store/TestResult.h"
#include "framework/store/TestUtilities.h"
#include "tests/support/Outcome.h"

namespace {

using certificationtest::HeaderPtr;
using certificationtest::RunScreensFixture;
using trelmo::DMGlobalData;

// Compared with the alert letter for letter, including the two blanks after the first sentence.
constexpr const char* kNoTestsMessage =
    "In order to run a test, you must add test cases to the queue.  Add test cases by tapping the plus button.";

// Adds nothing to the shared fixture and only gives these tests a suite name of their own.
class RunControlTest : public RunScreensFixture {};

// Start must refuse a missing test as well as a root with no steps, and show its alert properly
// even when called off the main queue.
TEST_F(RunControlTest, StartWithoutTestCasesAsksForThemFromAnyThread) {
    struct Case {
        const char* name;
        bool rootStored;
        bool fromWorker;
    };
    // The cases without a test come first: once a root has been opened, the screen goes on showing
    // it.
    const Case cases[] = {
        {"no test, main queue", false, false},
        {"no test, worker", false, true},
        {"only a root, main queue", true, false},
        {"only a root, worker", true, true},
    };
    showScreen();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.rootStored) {
            HeaderPtr root;
            onMain([&] {
                root = node("Root", 0, nullptr, 9, 2);
                store().save();
            });
            open(root);
        }
        if (c.fromWorker) {
            std::thread worker([&] { screen->domoraStartButtonTapped(); });
            // The worker has returned before the alert is looked for, so the wait below covers
            // only the work it passed to the main queue.
            worker.join();
        } else {
            onMain([&] { screen->domoraStartButtonTapped(); });
        }
        ASSERT_TRUE(pumpUntil([&] { return alertOn(screen) != nullptr; }, "the alert"));
        EXPECT_EQ(shownAlertTitle(), "No Test Cases Added");
        EXPECT_EQ(shownAlertMessage(), kNoTestsMessage);
        // A refusal must come before anything is set up, so there is neither a scheduled run nor a
        // manager.
        EXPECT_TRUE(screen->scheduled.empty());
        EXPECT_FALSE(screen->dmTestManager);
        // Closed so that the next case waits for its own alert and does not find this one.
        ASSERT_TRUE(tapAlert("OK"));
    }
}

TEST_F(RunControlTest, StartFromAWorkerReadsTheTestOnTheMainQueue) {
    showScreen();
    open(storeTree(2));
    // With the switch off only the steps' own configuration counts, and storeTree leaves that
    // complete by default, so the run is allowed.
    DMGlobalData::sharedInstance().setGlobalSettingsEnabled(false);
    std::thread worker([&] { screen->domoraStartButtonTapped(); });
    worker.join();
    // Checked before the main queue is pumped. A start made directly on the worker would already
    // be recorded by now.
    EXPECT_TRUE(screen->scheduled.empty()) << "nothing read or started on the worker";
    ASSERT_TRUE(pumpUntil([&] { return !screen->scheduled.empty(); }, "the run started on the main queue"));
    EXPECT_EQ(screen->scheduled.size(), 1u);
}

// The switch picks which configuration is checked, and the other one must then have no say.
TEST_F(RunControlTest, RunsOnlyWhenTheGlobalSettingsOrTheStepsAreConfigured) {
    struct Case {
        const char* name;
        bool globalOn;
        std::int32_t appType;
        bool configured;
        bool stepsNeedConfiguration;
        bool runs;
    };
    // With the switch on, the type must be 2 and the globals filled, and unset steps do not
    // matter. With it off, type and globals are ignored and only the steps decide, so type 0 with
    // empty globals still runs.
    const Case cases[] = {
        {"on, type 2, configured, steps unset", true, 2, true, true, true},
        {"on, type 2, setup code empty", true, 2, false, false, false},
        {"on, type 0, configured", true, 0, true, false, false},
        {"off, steps unset", false, 2, true, true, false},
        {"off, steps set, globals empty", false, 2, false, false, true},
        {"off, type 0, steps set", false, 0, false, false, true},
    };
    showScreen();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto& global = DMGlobalData::sharedInstance();
        global.setGlobalSettingsEnabled(c.globalOn);
        global.setAppType(c.appType);
        configureGlobals(c.configured);
        // Empties the accessory as well for the cases with the switch off, so that a run there can
        // owe nothing to a global value left by an earlier case.
        if (!c.configured && !c.globalOn) global.setGlobalAccessory(std::string());
        auto root = storeTree(2, c.stepsNeedConfiguration);
        open(root);
        // The record outlives a case, so without this the count below would include the runs of
        // the cases before it.
        screen->scheduled.clear();
        onMain([&] { screen->domoraStartButtonTapped(); });
        drain();
        EXPECT_EQ(screen->scheduled.size(), c.runs ? 1u : 0u);
        if (c.runs) {
            EXPECT_FALSE(alertOn(screen));
            // The settings are locked for as long as a run lasts, and a refused start has to
            // unlock them again.
            EXPECT_FALSE(settingsUsable()) << "until the run completes";
        } else {
            EXPECT_EQ(shownAlertTitle(), "Needs Configuration");
            EXPECT_EQ(shownAlertMessage(), "Missing configuration for test.");
            EXPECT_TRUE(settingsUsable()) << "usable again after a refusal";
            // A run works on a copy with a new identifier, so an unchanged one shows that the
            // refusal came before the copying.
            EXPECT_EQ(screen->rootIdentifier(), root->rootIdentifier()) << "nothing copied";
            ASSERT_TRUE(tapAlert("OK"));
        }
        // The runs recorded here do not get as far as completing, so the button is switched on
        // again by hand for the next case.
        onMain([&] { screen->headerView->settingsButton->setUserInteractionEnabled(true); });
    }
}

TEST_F(RunControlTest, FinishedRootsRunOnAFreshCopyOthersAreLeftAlone) {
    struct Case {
        std::int64_t status;
        bool copies;
    };
    // Only 0, 1, 2, 9, 13 and 16 start a new run on a copy. The rest, among them the unknown 42,
    // must be left as they are.
    const Case cases[] = {{0, true},   {1, true},   {2, true},   {9, true},   {13, true},  {16, true},
                          {3, false},  {6, false},  {7, false},  {8, false},  {10, false}, {11, false},
                          {12, false}, {17, false}, {42, false}};
    // The configuration is complete for all the cases, so the root's status alone decides whether
    // a run starts.
    auto& global = DMGlobalData::sharedInstance();
    global.setGlobalSettingsEnabled(true);
    global.setAppType(2);
    configureGlobals(true);
    showScreen();
    for (const auto& c : cases) {
        SCOPED_TRACE("root status " + std::to_string(c.status));
        auto root = storeTree(c.status);
        onMain([&] {
            // A count other than 0, so that the 0 found on the copy shows it was reset and not
            // simply carried over.
            root->setFailCount(4);
            store().save();
        });
        open(root);
        // The move mode is set on purpose, so that the default mode found after the start proves
        // the run ended the editing.
        onMain([&] { screen->setTestEditingMode(vetrix::TestViewController::kModeMove); });
        screen->scheduled.clear();
        onMain([&] { screen->runTest(nullptr); });
        drain();
        if (!c.copies) {
            EXPECT_TRUE(screen->scheduled.empty());
            EXPECT_EQ(screen->rootIdentifier(), root->rootIdentifier());
            EXPECT_FALSE(settingsUsable()) << "stays off until a run of this screen completes";
            continue;
        }
        ASSERT_EQ(screen->scheduled.size(), 1u);
        const auto& s = screen->scheduled.front();
        EXPECT_NE(s.rootIdentifier, *root->rootIdentifier());
        EXPECT_EQ(screen->rootIdentifier(), s.rootIdentifier) << "the screen shows the copy";
        // By the time the run is scheduled, the copy already has status 3, whatever status the
        // original had.
        EXPECT_EQ(s.status, 3);
        EXPECT_EQ(s.failCount, 0);
        EXPECT_EQ(s.results, 0u);
        EXPECT_EQ(screen->testEditingMode(), vetrix::TestViewController::kModeDefault);
        EXPECT_EQ(screen->lastIndex(), 3) << "root, group and step copied";
        EXPECT_TRUE(screen->dmTestManager);
        // Looked up again by identifier, because the screen has moved on to the copy. The original
        // has to keep its status and stay in the store.
        auto old = rootNamed(*root->rootIdentifier());
        ASSERT_TRUE(old) << "the earlier tree is kept";
        EXPECT_EQ(statusOf(old), c.status);
    }
}

// One button does different things depending on the root's status. This covers a running root
// without a manager and a paused one with its manager still alive.
TEST_F(RunControlTest, RunningRootIsStoppedOnlyThroughAWalkingManagerAndPausedOneResumes) {
    auto& global = DMGlobalData::sharedInstance();
    global.setGlobalSettingsEnabled(true);
    global.setAppType(2);
    configureGlobals(true);
    showScreen();

    // Status 4 with no run in this screen: nothing.
    auto stale = storeTree(4);
    open(stale);
    onMain([&] { screen->runTest(nullptr); });
    EXPECT_FALSE(screen->dmTestManager);
    EXPECT_EQ(statusOf(rootNamed(*stale->rootIdentifier())), 4);

    // A real run whose first step blocks until the test lets it go.
    auto gate = testsupport::Outcome<void>::make();
    // Counts the steps started. It is atomic and shared because the run increments it on its own
    // thread while the test reads it, and the executor may outlive this scope.
    auto entered = std::make_shared<std::atomic<int>>(0);
    // Without this a run is only recorded. Here it has to reach the manager so that the steps are
    // really walked.
    screen->passToManager = true;
    screen->executor = [gate, entered](vetrix::DMTestManager&, const HeaderPtr&) {
        entered->fetch_add(1);
        gate->wait();
    };
    auto root = storeTree(0, false, 2);
    open(root);
    onMain([&] { screen->runTest(nullptr); });
    ASSERT_TRUE(testsupport::waitFor([&] { return entered->load() == 1; })) << "the first step started";
    // The run works on a copy, so every later status is read from the copy and not from the root
    // stored above.
    const auto copy = screen->scheduled.back().rootIdentifier;
    ASSERT_TRUE(pumpUntil([&] { return statusOf(rootNamed(copy)) == 4; }, "the copy running"));

    // Paused while the step runs: the root shows 5; play resumes the walk, which runs the second step.
    screen->dmTestManager->pauseCurrentlyRunningTest();
    // Opened only after the pause was asked for. The other way round, the walk could enter the
    // second step before the pause took hold.
    gate->set();
    ASSERT_TRUE(pumpUntil([&] { return statusOf(rootNamed(copy)) == 5; }, "the copy paused"));
    EXPECT_EQ(entered->load(), 1) << "held before the next step";
    // Lets the screen take in the copy's new status first, so that the next press is handled as a
    // press on a paused root.
    onMain([&] { screen->refreshData(); });
    onMain([&] { screen->runTest(nullptr); });
    ASSERT_TRUE(testsupport::waitFor([&] { return entered->load() == 2; })) << "resumed into the second step";
    ASSERT_TRUE(pumpUntil([&] { return settingsUsable(); }, "the run's completion"));
    EXPECT_EQ(screen->scheduled.size(), 1u) << "neither pause nor resume copies the test";
}

// The same blocked run as in the test above, but with a press while the root is still running,
// which has to end it.
TEST_F(RunControlTest, PlayOnARunningRootAsksTheWalkingManagerToStop) {
    auto& global = DMGlobalData::sharedInstance();
    global.setGlobalSettingsEnabled(true);
    global.setAppType(2);
    configureGlobals(true);
    showScreen();
    auto gate = testsupport::Outcome<void>::make();
    auto entered = std::make_shared<std::atomic<int>>(0);
    screen->passToManager = true;
    screen->executor = [gate, entered](vetrix::DMTestManager&, const HeaderPtr&) {
        entered->fetch_add(1);
        gate->wait();
    };
    auto root = storeTree(9, false, 2);
    open(root);
    onMain([&] { screen->runTest(nullptr); });
    ASSERT_TRUE(testsupport::waitFor([&] { return entered->load() == 1; }));
    const auto copy = screen->scheduled.back().rootIdentifier;
    ASSERT_TRUE(pumpUntil([&] { return statusOf(rootNamed(copy)) == 4; }, "the copy running"));
    onMain([&] { screen->refreshData(); });
    onMain([&] { screen->runTest(nullptr); });
    // The first step is still held by the gate, so this status can only come from the press itself
    // and not from the walk ending.
    EXPECT_EQ(statusOf(rootNamed(copy)), 17) << "marked stopping at once";
    gate->set();
    // Stopping waits for the step in progress: the root leaves 17 for 9 only once the gate lets
    // that step finish.
    ASSERT_TRUE(pumpUntil([&] { return statusOf(rootNamed(copy)) == 9; }, "the copy stopped"));
    EXPECT_EQ(entered->load(), 1) << "the second step never ran";
}

// The countdown must update its own alert and close it at the end, but leave alone any alert that
// has taken its place.
TEST_F(RunControlTest, TimedAlertCountsDownAndClosesOnlyItself) {
    struct Case {
        const char* name;
        std::int64_t timeout;
        std::vector<std::string> counters;  // before the first tick, then after each tick
        bool closeEarly;
    };
    // Five seconds give five texts, with the singular at 1. A timeout of 0 still shows one text,
    // also singular, and closes on the first tick.
    const Case cases[] = {
        {"five seconds", 5, {"( 5 ) seconds.", "( 4 ) seconds.", "( 3 ) seconds.", "( 2 ) seconds.", "( 1 ) second."}, false},
        {"one second", 1, {"( 1 ) second."}, false},
        {"no time", 0, {"( 0 ) second."}, false},
        {"closed early, another alert shown", 5, {"( 5 ) seconds."}, true},
    };
    showScreen();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        onMain([&] { screen->presentAlertWithTitle("Title", "Message", c.timeout); });
        drain();
        EXPECT_EQ(shownAlertTitle(), "Title");
        if (c.closeEarly) {
            EXPECT_EQ(shownAlertMessage(), "Message This alert will auto dismiss in ( 5 ) seconds.");
            ASSERT_TRUE(tapAlert("OK"));
            onMain([&] { screen->alertUserTestNeedsConfiguration(); });
            // Six ticks go past the five of the closed alert, so its countdown surely ends while
            // the other alert is showing.
            for (int i = 0; i < 6; ++i) {
                advance(1);
                drain();
            }
            EXPECT_EQ(shownAlertTitle(), "Needs Configuration") << "the count ran out on a closed alert";
            ASSERT_TRUE(tapAlert("OK"));
            continue;
        }
        for (std::size_t tick = 0; tick < c.counters.size(); ++tick) {
            EXPECT_EQ(shownAlertMessage(), "Message This alert will auto dismiss in " + c.counters[tick]);
            advance(1);
            // After the last text there is no next one to wait for: the tick just made should
            // close the alert, which is checked after the loop.
            if (tick + 1 < c.counters.size()) {
                ASSERT_TRUE(pumpUntil([&] { return shownAlertMessage().value_or("").find(c.counters[tick + 1]) !=
                                                   std::string::npos; },
                                      "the next count"));
            }
        }
        EXPECT_TRUE(pumpUntil([&] { return !alertOn(screen); }, "the alert to close itself"));
    }
}

// The notice can be opened before any step has been reported, so it needs a general wording as
// well as one with the step's name.
TEST_F(RunControlTest, StoppingNoticeNamesTheStepTheWorkerReported) {
    showScreen();
    onMain([&] { screen->domoraStoppingButtonTapped(); });
    drain();
    EXPECT_EQ(shownAlertTitle(), "Stopping Test");
    EXPECT_EQ(shownAlertMessage(), "The application will complete the current test case before stopping. This alert "
                                   "will auto dismiss in ( 5 ) seconds.");
    ASSERT_TRUE(tapAlert("OK"));

    // The name is reported from a worker, as during a run. The join makes sure it has arrived
    // before the main queue reads it.
    std::thread worker([&] { screen->testStartedNextStepNamed("Pair Accessory"); });
    worker.join();
    onMain([&] { screen->domoraStoppingButtonTapped(); });
    drain();
    EXPECT_EQ(shownAlertMessage(), "The application will complete Pair Accessory before stopping. This alert will "
                                   "auto dismiss in ( 5 ) seconds.");
}

TEST_F(RunControlTest, StopShowsStoppingAndTheManagersCallbacksReturnTheHeader) {
    showScreen();
    // Joins the names of all the visible buttons, so "play" means that play is showing and the
    // other two are hidden. Two visible at once would give a joined word and fail.
    auto header = [&] {
        std::string shown;
        onMain([&] {
            auto& h = *screen->headerView;
            shown = std::string(h.playButton->isHidden() ? "" : "play") + (h.stopButton->isHidden() ? "" : "stop") +
                    (h.stoppingButton->isHidden() ? "" : "stopping");
        });
        return shown;
    };
    // No run exists, so nothing will report back and the header stays on "stopping" until the
    // callback below.
    onMain([&] { screen->stopTest(); });
    EXPECT_EQ(header(), "stopping") << "without a manager the stop only switches the header";

    std::thread worker([&] { screen->testStopped(); });
    worker.join();
    // The callback came from a worker and the header may change only on the main queue, so the
    // test pumps until the change arrives.
    ASSERT_TRUE(pumpUntil([&] { return header() == "play"; }, "the start view"));

    const platform::foundation::Array results{vetrix::DMTestManager::testCaseResultEntry("TCH001", "pass", "", "TCH001")};
    onMain([&] {
        // Switched off first, as during a run, so that finding it usable afterwards proves the
        // callback unlocked it.
        screen->headerView->settingsButton->setUserInteractionEnabled(false);
        screen->testCompletedWithResults(results);
    });
    EXPECT_TRUE(settingsUsable());
    EXPECT_EQ(screen->testCaseResults, results);
}

}  // namespace

namespace {

// A run's end shows each step's result on its row: the tree list reports no change of a status,
// so the screen draws the rows again when the manager reports.
TEST_F(RunControlTest, CompletedRunShowsTheStepsResultOnItsRow) {
    auto& global = DMGlobalData::sharedInstance();
    global.setGlobalSettingsEnabled(true);
    global.setAppType(2);
    configureGlobals(true);
    showScreen();
    screen->passToManager = true;
    // Stands in for a step's real work and leaves what a passed step leaves: a stored record, the
    // result on the step's test and an entry in the manager's list, saved at the end.
    screen->executor = [](vetrix::DMTestManager& manager, const HeaderPtr& step) {
        auto record = trelmo::TestUtilities::addResultToTest(step);
        record->setResult(0);
        step->test()->setResult(0);
        manager.addTestCaseResult(vetrix::DMTestManager::testCaseResultEntry("TCH001", "pass", "", "TCH001"));
        trelmo::DataManager::sharedInstance().saveContext();
    };
    auto root = storeTree(2);
    open(root);
    // Returns the title of the result button showing in the table, or nothing if every row hides
    // it. It asks the table afresh each time, because the run replaces the tree with a copy.
    auto button = [&] {
        std::optional<std::string> title;
        onMain([&] {
            auto table = screen->testTableView.lock();
            for (std::int64_t r = 0; r < table->numberOfRowsInSection(0); ++r) {
                auto cell = std::dynamic_pointer_cast<vetrix::DMTestCaseHeaderTableViewCell>(
                    table->cellForRowAtIndexPath(platform::ui::IndexPath{0, r}));
                // Rows of another cell class, or with a button already released, count as having
                // none.
                auto b = cell ? cell->resultButton.lock() : nullptr;
                if (b && !b->isHidden()) title = b->titleForState(platform::ui::ControlState::Normal);
            }
        });
        return title;
    };
    EXPECT_EQ(button(), std::nullopt) << "no result before the run";
    onMain([&] { screen->runTest(nullptr); });
    // The settings become usable when the completion is reported, which is also when the rows are
    // drawn again. Looking earlier could still find the old ones.
    ASSERT_TRUE(pumpUntil([&] { return settingsUsable(); }, "the run's completion"));
    EXPECT_EQ(button(), "Pass");
}

}  // namespace
