// Unpairing and renaming through the engine, over the simulated accessories and the platform clock.
#include <algorithm>

#include "platform/dispatch/Semaphore.h"
#include "tests/app/engine/PairingFixture.h"

namespace enginetest {
namespace {

using platform::foundation::Error;
using platform::home::SimOperation;
using platform::home::SimScript;
using vetrix::VTDDomora;

// Start of the response text expected for a refused lamp removal; the expectation appends the
// error's description to it. The home name is spelled out here, so it has to stay equal to
// kTestHomeName, from which the other expectations build theirs.
constexpr char kLampRemovalError[] =
    "Domora: Error removing accessory with name: Vetrix Lightbulb from home: ZOV Test Home with error: ";

class AccessoryRemovalTest : public PairingFixture {
protected:
    // The first assertion guards the dereferences after it. Because this is a helper, a failed
    // assertion leaves only this function and the calling test goes on.
    static void expectCompletionTimeout(const trelmo::Response& r) {
        ASSERT_TRUE(r.error());
        EXPECT_EQ(r.error()->domain, "com.norvale.domoracert");
        EXPECT_EQ(r.error()->code, 0);
        EXPECT_EQ(r.error()->localizedDescription(), "Timed out waiting for completion handler");
    }
};

TEST_F(AccessoryRemovalTest, ASuccessfulRemovalDropsEveryNameOfTheAccessory) {
    struct Case {
        const char* what;
        bool engineIsHomeDelegate;  // only then does the home's report end the wait early
        Duration took;
    };
    // The removal succeeds in both cases and only the wait differs. A home that reports to the
    // engine releases the wait at once, giving 0 s; without that report the wait runs its full 8 s
    // and the result is still a pass.
    const Case cases[] = {
        {"the engine hears the home", true, 0s},
        {"the home has another delegate", false, 8s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto home = testHome();
        ASSERT_TRUE(home);
        // Both branches build a weak_ptr of the same type, which the conditional operator needs.
        // The empty one leaves the home without the engine as its delegate.
        home->setDelegate(c.engineIsHomeDelegate ? std::weak_ptr<platform::home::DXHomeDelegate>(engine().deviceTarget())
                                                 : std::weak_ptr<platform::home::DXHomeDelegate>());
        auto lamp = pairDirectly(home, "lightbulb");
        ASSERT_TRUE(lamp);
        // Two names lead to the lamp's identifier and one to another. Dropping entries by
        // identifier leaves just "Fan", while dropping a single name would leave "Lamp" or "Light"
        // behind.
        engine().setAccessoryName2UniqueID(
            {{"Lamp", lamp->uniqueIdentifier()}, {"Light", lamp->uniqueIdentifier()}, {"Fan", "another"}});
        // Cleared first, so that an end time found after the call must have been set by this
        // removal.
        engine().setRemoveAccessoryEndTime(std::nullopt);

        // The removal blocks while it waits and its completion comes through the main queue, so it
        // runs on a worker and leaves that queue free.
        auto run = runOnWorker([&] { return engine().removeAccessory(lamp, home); });
        ASSERT_TRUE(run.result);
        EXPECT_TRUE(run.result->didPass()) << run.result->description();
        EXPECT_TRUE(run.result->response().isNull());
        // The comparison has no tolerance, so any extra wait added to the removal path shows up
        // here.
        EXPECT_EQ(run.elapsed, c.took) << seconds(run.elapsed);
        EXPECT_EQ(engine().accessoryName2UniqueID(), (std::map<std::string, std::string>{{"Fan", "another"}}));
        EXPECT_TRUE(engine().removeAccessoryEndTime());
        EXPECT_TRUE(accessoryNames(home).empty());
        EXPECT_TRUE(log.contains("Domora: Successfully removed accessory with name: Vetrix Lightbulb from home: " +
                                 std::string(kTestHomeName)));
    }
}

// The home's report ends the 8-s wait; the completion, which decides the result, still needs the
// main queue, and a main queue busy beyond the 8 s must not turn the removal into a time-out.
TEST_F(AccessoryRemovalTest, AReportedRemovalWaitsForItsCompletionBehindABusyMainQueue) {
    auto home = testHome();
    ASSERT_TRUE(home);
    home->setDelegate(engine().deviceTarget());
    auto lamp = pairDirectly(home, "lightbulb");
    ASSERT_TRUE(lamp);
    engine().setAccessoryName2UniqueID({{"Lamp", lamp->uniqueIdentifier()}});
    engine().setRemoveAccessoryEndTime(std::nullopt);

    // The delayed block and this test share ownership of the hold, so the block still has a live
    // object to release even if the test has already returned when the 20 s are over.
    auto hold = std::make_shared<MainQueueHold>();
    // The release is scheduled on the global queue because the main queue is the one being held: a
    // block queued there could not run to free it.
    platform::dispatch::Queue::global()->after(20s, [hold] { hold->release(); });
    auto run = runOnWorker([&] { return engine().removeAccessory(lamp, home); });
    hold->release();  // should the removal have given up before the 20 s
    ASSERT_TRUE(run.result);
    EXPECT_TRUE(run.result->didPass()) << run.result->description();
    // The home's report ends the 8-s wait early, and the call then stays until the main queue is
    // freed at 20 s. A result of 8 s would mean that the limit also covered the wait for the
    // completion.
    EXPECT_EQ(run.elapsed, 20s) << seconds(run.elapsed);
    EXPECT_TRUE(engine().accessoryName2UniqueID().empty());
    EXPECT_TRUE(engine().removeAccessoryEndTime());
}

// Each case first checks that the failed call changed nothing, then lets more time pass to see
// what a late completion does to the same record and end time.
TEST_F(AccessoryRemovalTest, AFailedOrMissingCompletionFailsAndLeavesTheRecord) {
    struct Case {
        const char* what;
        SimScript removal;
        Duration took;
        bool frameworkError;  // else the completion time-out
    };
    const Error refused("platform.home", 77, {{Error::kLocalizedDescriptionKey, Value("Refused by the accessory.")}});
    // With a limit of 8 s, the refusal after 2 s arrives in time and is answered as it is. A
    // completion that never comes and one due at 20 s both end at 8 s with the completion
    // time-out.
    const Case cases[] = {
        {"the framework's error", SimScript{2s, refused, true, 1}, 2s, true},
        {"no completion at all", SimScript{0s, std::nullopt, false, 1}, 8s, false},
        {"a completion after 20 s", SimScript{20s, std::nullopt, true, 1}, 8s, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto home = testHome();
        home->setDelegate(engine().deviceTarget());
        auto lamp = pairDirectly(home, "lightbulb");
        ASSERT_TRUE(lamp);
        const std::map<std::string, std::string> record{{"Lamp", lamp->uniqueIdentifier()}};
        engine().setAccessoryName2UniqueID(record);
        // The end time must be empty beforehand, because the test later expects a failed removal
        // to leave it empty and a late success to fill it.
        engine().setRemoveAccessoryEndTime(std::nullopt);
        AccessorySimulator::shared().setScript("lightbulb", SimOperation::Remove, c.removal);

        auto run = runOnWorker([&] { return engine().removeAccessory(lamp, home); });
        ASSERT_TRUE(run.result);
        EXPECT_EQ(run.elapsed, c.took) << seconds(run.elapsed);
        if (c.frameworkError) {
            ASSERT_TRUE(run.result->error());
            EXPECT_EQ(*run.result->error(), refused);
            // The error itself is passed through unchanged, while the response carries the
            // readable text: the prefix followed by the described error.
            EXPECT_EQ(run.result->response(), Value(kLampRemovalError + trelmo::Response::describeError(refused)));
        } else {
            expectCompletionTimeout(*run.result);
        }
        EXPECT_EQ(engine().accessoryName2UniqueID(), record);
        EXPECT_FALSE(engine().removeAccessoryEndTime());

        // Whatever comes later touches only what it holds: a late success still prunes the record.
        ASSERT_TRUE(runOnWorker([] { (void)platform::dispatch::Semaphore::make()->waitFor(30s); }).result);
        // Only the third case completes without an error. Its call gave up at 8 s and the 30-s
        // pause carries the clock to 38 s, past the completion at 20 s, so there the record is
        // emptied and the end time set although the caller was told of a time-out.
        const bool removedLate = c.removal.completes && !c.removal.error;
        EXPECT_EQ(engine().accessoryName2UniqueID().empty(), removedLate);
        EXPECT_EQ(engine().removeAccessoryEndTime().has_value(), removedLate);
        // The scripts are cleared before the clean-up removal, so that it does not run under the
        // refusal or the silence of this case.
        AccessorySimulator::shared().clearScripts();
        // Without a late success the lamp is removed here, so that the next pass can pair it
        // again.
        if (!removedLate) {
            ASSERT_TRUE(runOnWorker([&] { return engine().removeAccessory(lamp, home); }).result);
        }
    }
}

TEST_F(AccessoryRemovalTest, RemovingEverythingWalksTheHomeAndPauses) {
    struct Case {
        const char* what;
        std::vector<std::string> paired;
        // Passed to the engine as the limit for a removal's completion. With 0 the answer is the
        // completion time-out, yet the pause still follows and the accessories are still removed.
        std::int64_t timeout;
        bool timesOut;
    };
    // Pairing a bridge adds several accessories at once, so the two mixed cases place that group
    // at the end and at the start of the list being walked.
    const Case cases[] = {
        {"an empty home", {}, 5, false},
        {"a lamp, then a bridge with two bridged accessories", {"lightbulb", "bridge"}, 5, false},
        {"a bridge with two bridged accessories, then a lamp", {"bridge", "lightbulb"}, 5, false},
        {"time-out 0", {"lightbulb", "bridge", "switch"}, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        log.clear();
        auto home = testHome();
        for (const auto& id : c.paired) ASSERT_TRUE(pairDirectly(home, id));
        // Another controller's delegate: no report of a removal ends the pause early.
        home->setDelegate({});

        auto run = runOnWorker([&] { return engine().removeAllAccessoryFromHome(home, Value(c.timeout)); });
        ASSERT_TRUE(run.result);
        if (c.timesOut) {
            expectCompletionTimeout(*run.result);
        } else {
            EXPECT_TRUE(run.result->didPass()) << run.result->description();
            EXPECT_TRUE(run.result->response().isNull());
        }
        // The pause happens once for the whole walk and not once per accessory: the empty home and
        // the home with three pairings both take 8 s.
        EXPECT_EQ(run.elapsed, 8s) << seconds(run.elapsed);
        // With time-out 0 the call does not wait for completions, so the remaining work is drained
        // before the home is inspected. The framework's queue goes first because its callbacks put
        // further work on the main queue.
        drainFrameworkQueue();
        drainMainQueue();
        EXPECT_TRUE(accessoryNames(home).empty()) << testing::PrintToString(accessoryNames(home));
        for (const auto& id : c.paired) EXPECT_FALSE(AccessorySimulator::shared().isPaired(id)) << id;
        // This holds for time-out 0 too: giving up on a completion is not logged as a removal
        // error.
        EXPECT_FALSE(log.contains("Domora: Error removing accessory")) << log.text();
    }
}

// Failures do not stop the walk; the answer is the last one, text and error.
TEST_F(AccessoryRemovalTest, RemovingEverythingAnswersTheLastFailure) {
    auto home = testHome();
    // Keeps the accessories in pairing order (0 the lamp, 1 the switch, 2 the fan), so their names
    // can still be read after the walk.
    std::vector<std::shared_ptr<platform::home::DXAccessory>> paired;
    for (const char* id : {"lightbulb", "switch", "fan"}) {
        paired.push_back(pairDirectly(home, id));
        ASSERT_TRUE(paired.back()) << id;
    }
    home->setDelegate({});
    // The two errors differ in code and text, so the answer shows which of them survived: 78 from
    // the fan, not 77 from the lamp.
    const Error first("platform.home", 77, {{Error::kLocalizedDescriptionKey, Value("Refused by the lamp.")}});
    const Error last("platform.home", 78, {{Error::kLocalizedDescriptionKey, Value("Refused by the fan.")}});
    AccessorySimulator::shared().setScript("lightbulb", SimOperation::Remove, SimScript{1s, first, true, 1});
    AccessorySimulator::shared().setScript("fan", SimOperation::Remove, SimScript{1s, last, true, 1});

    auto run = runOnWorker([&] { return engine().removeAllAccessoryFromHome(home, Value(5)); });
    ASSERT_TRUE(run.result);
    ASSERT_TRUE(run.result->error());
    EXPECT_EQ(*run.result->error(), last);
    EXPECT_EQ(run.result->response(),
              Value("Domora: Error removing accessory with name: " + paired[2]->name() + " from home: " +
                    std::string(kTestHomeName) + " with error: " + trelmo::Response::describeError(last)));
    EXPECT_EQ(run.elapsed, 1s + 1s + 8s) << seconds(run.elapsed);  // the two refusals, then the pause
    drainFrameworkQueue();
    // The switch sits between the two refusals, so its removal shows that the walk went on after
    // the first failure.
    EXPECT_FALSE(AccessorySimulator::shared().isPaired("switch"));
    EXPECT_EQ(accessoryNames(home), (std::vector<std::string>{paired[0]->name(), paired[2]->name()}));
}

TEST_F(AccessoryRemovalTest, TheRemovalPauseIsTheCurrentRemovalSemaphore) {
    auto home = testHome();
    auto before = engine().removeAccessorySemaphore();
    // A null home leaves nothing to walk: the call passes and what remains is the pause.
    auto run = runOnWorker([&] { return engine().removeAllAccessoryFromHome(nullptr, Value(5)); });
    ASSERT_TRUE(run.result);
    EXPECT_TRUE(run.result->didPass());
    EXPECT_GE(run.elapsed, 8s);
    // The pause puts a new semaphore into the slot that the home's removal report signals, which
    // is how such a report can end the pause early.
    EXPECT_NE(engine().removeAccessorySemaphore(), before);
}

class RenamingTest : public PairingFixture {};

TEST_F(RenamingTest, TheVerdictFollowsTheExpectedOutcome) {
    struct Case {
        const char* what;
        bool expectSuccess;
        bool refused;
        // The complete screen output in order, so an added, missing or moved line fails the case.
        std::vector<std::string> lines;
        // Follows the rename's outcome and not the verdict: a refusal returns a response even when
        // it was expected and passes, and an unexpected success returns none although it fails.
        bool returnsResponse;
    };
    const Case cases[] = {
        {"success expected, renamed", true, false,
         {"=> Verifying renaming accessory", "=> Expected: SUCCESS", "=> Actual: SUCCESS", "=> PASS"}, false},
        {"success expected, refused", true, true,
         {"=> Verifying renaming accessory", "=> Expected: SUCCESS", "Refused by the accessory.", "=> Actual: FAILURE",
          "=> FAIL", ">>>>>> TC001 FAIL <<<<<<\r\r"},
         true},
        {"failure expected, renamed", false, false,
         {"=> Verifying renaming accessory", "=> Expected: FAILURE", "=> Actual: SUCCESS", "=> FAIL",
          ">>>>>> TC001 FAIL <<<<<<\r\r"},
         false},
        {"failure expected, refused", false, true,
         {"=> Verifying renaming accessory", "=> Expected: FAILURE", "Refused by the accessory.", "=> Actual: FAILURE",
          "=> PASS"},
         true},
    };
    auto home = testHome();
    auto lamp = pairDirectly(home, "lightbulb");
    ASSERT_TRUE(lamp);
    const Error refused("platform.home", 77, {{Error::kLocalizedDescriptionKey, Value("Refused by the accessory.")}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Screen lines travel through the main queue. Draining before the clear keeps late lines
        // of the previous case from appearing in this one.
        drainMainQueue();
        screen->clear();
        AccessorySimulator::shared().clearScripts();
        if (c.refused) AccessorySimulator::shared().setScript("lightbulb", SimOperation::Rename, {1s, refused, true, 1});
        // Read afresh in each pass, because the lamp is shared by the cases and an earlier one may
        // have renamed it.
        const std::string before = lamp->name();
        const std::string wanted = std::string("Lamp ") + c.what;

        auto run = runOnWorker([&] { return engine().renameAccessory(lamp, wanted, "TC001", c.expectSuccess); });
        ASSERT_TRUE(run.result);
        drainMainQueue();
        EXPECT_EQ(screen->lines(), c.lines);
        EXPECT_EQ(lamp->name(), c.refused ? before : wanted);
        // There are two levels of optional: the outer one says that the call ended, the inner one
        // whether the engine had an answer. This assertion guards the double dereference below.
        ASSERT_EQ(run.result->has_value(), c.returnsResponse);
        if (c.returnsResponse) {
            const auto& r = **run.result;
            // The answer is the engine's own fixed text and error. The framework's error, code 77,
            // shows only through its text among the screen lines.
            EXPECT_EQ(r.response(), Value("Error renaming accessory"));
            ASSERT_TRUE(r.error());
            EXPECT_EQ(r.error()->domain, "DomoraCert");
            EXPECT_EQ(r.error()->code, 1);
        }
    }
}

TEST_F(RenamingTest, ByIdentifierFailsWithoutACheckpointWhenHomeOrAccessoryIsMissing) {
    struct Case {
        const char* what;
        bool knownHome;
        bool knownAccessory;
        std::string failure;
    };
    const Case cases[] = {
        {"no such home", false, true, "Failed to find home."},
        {"no such accessory", true, false, "Failed to find accessory"},
    };
    auto home = testHome();
    auto lamp = pairDirectly(home, "lightbulb");
    ASSERT_TRUE(lamp);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        drainMainQueue();
        screen->clear();
        // Exactly one of the two identifiers is unknown in each case, so the failure text can be
        // tied to one lookup.
        const std::string homeUUID = c.knownHome ? home->uniqueIdentifier() : "00000000-0000-0000-0000-000000000000";
        const std::string lampUUID = c.knownAccessory ? lamp->uniqueIdentifier() : "00000000-0000-0000-0000-000000000001";
        auto run = runOnWorker([&] { return engine().renameAccessory(lampUUID, "Renamed", homeUUID, "TC002", true); });
        ASSERT_TRUE(run.result);
        ASSERT_TRUE(run.result->has_value());
        const auto& r = **run.result;
        EXPECT_EQ(r.response(), Value(c.failure));
        ASSERT_TRUE(r.error());
        EXPECT_EQ(r.error()->code, 1);
        drainMainQueue();
        // The lookup fails before any checkpoint is opened, so there is no "Verifying" line, and
        // the verdict reads ERROR where a failed checkpoint would give FAIL.
        EXPECT_EQ(screen->lines(), (std::vector<std::string>{c.failure, ">>>>>> TC002 ERROR <<<<<<\r\r"}));
        EXPECT_TRUE(log.contains(c.failure));
        EXPECT_EQ(lamp->name(), "Vetrix Lightbulb");
    }
}

TEST_F(RenamingTest, ByIdentifierRenamesTheAccessoryFound) {
    auto home = testHome();
    auto lamp = pairDirectly(home, "lightbulb");
    ASSERT_TRUE(lamp);
    auto run = runOnWorker(
        [&] { return engine().renameAccessory(lamp->uniqueIdentifier(), "Desk Lamp", home->uniqueIdentifier(), "TC003", true); });
    ASSERT_TRUE(run.result);
    // A rename that ends as expected has no response: the call finished, but the optional it
    // returned is empty.
    EXPECT_FALSE(run.result->has_value());
    EXPECT_EQ(lamp->name(), "Desk Lamp");
    EXPECT_TRUE(log.contains("Domora: Successfully renamed accessory to Desk Lamp"));
}

}  // namespace
}  // namespace enginetest
