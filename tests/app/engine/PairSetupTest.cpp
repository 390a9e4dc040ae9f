// Pair setup end to end on the default simulated accessories, under the manual clock.
#include <algorithm>

#include "app/engine/EngineOperations.h"
#include "platform/dispatch/Semaphore.h"
#include "tests/app/engine/PairingFixture.h"

namespace enginetest {
namespace {

using platform::foundation::Error;
using platform::home::DXAccessoryBrowser;
using platform::home::SimOperation;
using platform::home::SimScript;
using trelmo::Response;

// The name the engine looks for. The simulator knows the same accessory by its stem, "lightbulb".
constexpr char kLamp[] = "Vetrix Lightbulb";
constexpr char kReady[] = "Accessory is paired and reachable.";

class PairSetupTest : public PairingFixture {
protected:
    // What one run of pair setup gave: its response, the home and accessory that the engine hands
    // back through reference parameters, and the virtual time it took.
    struct Paired {
        Response response;
        std::shared_ptr<DXHome> home;
        std::shared_ptr<DXAccessory> accessory;
        Duration took{0};
    };

    // The core operation on a worker, with the lamp's own setup code unless told otherwise.
    Paired pair(std::optional<std::string> name = std::string(kLamp), std::optional<std::string> code = std::nullopt,
                std::optional<std::string> home = std::string(kTestHomeName), Value timeout = Value(30),
                bool removeAccessory = true) {
        // An absent code is replaced here, so this helper cannot pass an absent code on to the
        // engine. An absent name or home does go through as it is.
        if (!code) code = setupCode("lightbulb");
        Paired p;
        auto run = runOnWorker([&] {
            return engine().pairSetup(name, code, home, timeout, p.home, p.accessory, removeAccessory);
        });
        // An expectation, because GoogleTest's assertions return without a value and cannot be
        // used in a function that returns one. If the run did not end, the response stays as it
        // was default-made.
        EXPECT_TRUE(run.result) << "pair setup did not end";
        if (run.result) p.response = *run.result;
        p.took = run.elapsed;
        // The framework queue goes first, so that whatever its callbacks put on the main queue is
        // drained too before a test reads the console.
        drainFrameworkQueue();
        drainMainQueue();
        return p;
    }

    // For failures whose text is both the response's value and the error's "desc". A failed add
    // does not fit this, since its value and its "desc" differ; that test checks them one by one.
    static void expectTestCaseError(const Response& r, const std::string& text) {
        EXPECT_EQ(r.response(), Value(text));
        ASSERT_TRUE(r.error());
        EXPECT_EQ(r.error()->domain, "DomoraCert");
        EXPECT_EQ(r.error()->code, 1);
        EXPECT_EQ(r.error()->userInfo.at("desc"), Value(text));
    }

    void SetUp() override {
        PairingFixture::SetUp();
        AccessorySimulator::shared().setReachable("switch", false);
        // The count covers the whole process, so a test looks at the change since this point and
        // not at the number itself.
        searchesBefore = DXAccessoryBrowser::searchesNotStopped();
    }

    // A new engine and an empty test home, as at the start of a test.
    void freshCase() {
        // Scripts go first, so that one left from the last row cannot disturb the removal below.
        AccessorySimulator::shared().clearScripts();
        AccessorySimulator::shared().setReachable("lightbulb", true);
        if (auto home = testHome()) {
            // The home is emptied while the old engine still exists; the new one then starts with
            // neither accessories nor records.
            EXPECT_TRUE(runOnWorker([&] { return engine().removeAllAccessoryFromHome(home, Value(5)); }).result);
        }
        vetrix::VTDDomora::discardSharedInstanceForTesting();
        // The replaced engine had the test screen, so the new one must be given it before the next
        // pairing writes to the console.
        engine().setTestVC(screen);
        // Lines still waiting on the main queue would otherwise arrive after the clear and show up
        // in the next row.
        drainMainQueue();
        screen->clear();
        log.clear();
        AccessorySimulator::shared().setReachable("switch", false);
    }

    // Whether pair setup left a search running: started and never stopped, whether or not its
    // browser is still held (the stand-in drops the finds of a browser nobody holds, so what it
    // reports cannot tell).  Then, for the next case, the count as it is now.
    bool aBrowserStillSearches() {
        // Calling this moves the mark, so call it once per case. If the count goes from 0 to 1,
        // the first call answers true and a second call straight after answers false.
        const std::int64_t now = DXAccessoryBrowser::searchesNotStopped();
        const bool left = now != searchesBefore;
        searchesBefore = now;
        return left;
    }

    std::int64_t searchesBefore = 0;
};

TEST_F(PairSetupTest, AFreshPairingRecordsTheAccessoryAndAnswersReady) {
    const Paired p = pair();
    EXPECT_TRUE(p.response.didPass()) << p.response.description();
    EXPECT_EQ(p.response.response(), Value(kReady));
    ASSERT_TRUE(p.home);
    EXPECT_EQ(p.home->name(), kTestHomeName);
    ASSERT_TRUE(p.accessory);
    EXPECT_EQ(p.accessory->home(), p.home);
    // Compared by address: the delegate has to be the shared engine itself.
    EXPECT_EQ(p.accessory->delegate().get(), &engine());
    // The whole map is compared, so a second or left-over record would fail the test as well.
    EXPECT_EQ(engine().accessoryName2UniqueID(),
              (std::map<std::string, std::string>{{kLamp, p.accessory->uniqueIdentifier()}}));
    EXPECT_EQ(engine().accessoryDomoraName(), kLamp);
    EXPECT_EQ(engine().accessoryManufacturer(), "Norvale Labs");
    EXPECT_EQ(engine().accessoryName(), kLamp);
    EXPECT_TRUE(engine().addAccessorySuccess());
    EXPECT_TRUE(AccessorySimulator::shared().isPaired("lightbulb"));
    for (const char* line : {"Searching for unpaired accessory 'Vetrix Lightbulb'...", "Found accessory 'Vetrix Lightbulb'",
                             "Accessory 'Vetrix Lightbulb' added to home 'ZOV Test Home'"}) {
        EXPECT_TRUE(consoleHas(line)) << line;
    }
    EXPECT_TRUE(log.contains("Domora: Successfully added accessory with name: Vetrix Lightbulb to home: ZOV Test Home"));
    EXPECT_FALSE(aBrowserStillSearches());
}

TEST_F(PairSetupTest, APairingOfThisRunIsReusedAndTheFirstOfARunPairsAgain) {
    struct Case {
        const char* what;
        bool firstOfRun;
        bool sameAccessory;
    };
    const Case cases[] = {
        {"reused within the run", false, true},
        {"first pairing of a run", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Paired first = pair();
        ASSERT_TRUE(first.response.didPass()) << first.response.description();
        screen->clear();
        // Set after the first pairing, because a pairing leaves this flag off, as the check
        // further down shows. With the flag on, the engine removes the lamp and pairs it anew, so
        // its identifier changes; with it off, the known lamp is reused without a search.
        engine().setIsFirstParing(c.firstOfRun);

        const Paired again = pair();
        EXPECT_EQ(again.response.response(), Value(kReady)) << again.response.description();
        ASSERT_TRUE(again.accessory);
        // Compares two truth values: the identifiers must be equal in the reuse row and different
        // in the other.
        EXPECT_EQ(again.accessory->uniqueIdentifier() == first.accessory->uniqueIdentifier(), c.sameAccessory);
        EXPECT_EQ(engine().accessoryName2UniqueID(),
                  (std::map<std::string, std::string>{{kLamp, again.accessory->uniqueIdentifier()}}));
        EXPECT_FALSE(engine().isFirstParing());
        EXPECT_EQ(consoleHas("Accessory 'Vetrix Lightbulb' exists in home 'ZOV Test Home'"), c.sameAccessory);
        EXPECT_EQ(consoleHas("Searching for unpaired accessory 'Vetrix Lightbulb'..."), !c.sameAccessory);
        EXPECT_EQ(accessoryNames(again.home), std::vector<std::string>{kLamp});
        // The next case starts from an empty home.
        ASSERT_TRUE(runOnWorker([&] { return engine().removeAccessory(again.accessory, again.home); }).result);
    }
}

TEST_F(PairSetupTest, AFirstPairingWhoseRemovalNeverCompletesFails) {
    const Paired first = pair();
    ASSERT_TRUE(first.response.didPass());
    // Makes the engine remove the paired lamp before it pairs again, which is the step the script
    // below blocks.
    engine().setIsFirstParing(true);
    // The `false` withholds the completion, so the engine has to give up on the removal by itself.
    // The test expects that to take at least 8 s.
    AccessorySimulator::shared().setScript("lightbulb", SimOperation::Remove, {0s, std::nullopt, false, 1});
    const Paired again = pair();
    ASSERT_TRUE(again.response.error());
    // This error comes with another domain and with code 0, unlike the other failures in these
    // tests, which carry "DomoraCert" and 1.
    EXPECT_EQ(again.response.error()->domain, "com.norvale.domoracert");
    EXPECT_EQ(again.response.error()->code, 0);
    EXPECT_GE(again.took, 8s);
    EXPECT_FALSE(aBrowserStillSearches());
}

TEST_F(PairSetupTest, AStaleAccessoryEmptiesTheHomeOrCannotBeResolved) {
    struct Case {
        const char* what;
        bool removeAccessory;
    };
    const Case cases[] = {{"remove YES", true}, {"remove NO", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        screen->clear();
        auto home = testHome();
        // Paired by someone else: the engine's record knows neither.
        auto stale = pairDirectly(home, "lightbulb");
        // A second accessory shows how far the removal goes: with the argument on, the outlet
        // disappears too and the lamp alone is left; with it off, both stay.
        ASSERT_TRUE(pairDirectly(home, "outlet"));
        // The record names a fan and not the lamp, so the engine finds the lamp in the home but
        // has no identifier for it. A new pairing replaces this entry, while the failing case
        // leaves the record at its one entry.
        engine().setAccessoryName2UniqueID({{"Vetrix Fan", "an accessory of an earlier run"}});

        const Paired p = pair(kLamp, std::nullopt, kTestHomeName, Value(30), c.removeAccessory);
        if (c.removeAccessory) {
            EXPECT_EQ(p.response.response(), Value(kReady)) << p.response.description();
            ASSERT_TRUE(p.accessory);
            EXPECT_NE(p.accessory->uniqueIdentifier(), stale->uniqueIdentifier());
            EXPECT_EQ(accessoryNames(home), std::vector<std::string>{kLamp});
            EXPECT_EQ(engine().accessoryName2UniqueID(),
                      (std::map<std::string, std::string>{{kLamp, p.accessory->uniqueIdentifier()}}));
        } else {
            expectTestCaseError(p.response, "Could not find accessory with name: 'Vetrix Lightbulb'.");
            EXPECT_TRUE(consoleHas("Accessory 'Vetrix Lightbulb' exists in home 'ZOV Test Home'"));
            EXPECT_TRUE(consoleHas("Unable to find accessory 'Vetrix Lightbulb'"));
            EXPECT_EQ(accessoryNames(home).size(), 2u);
            EXPECT_EQ(engine().accessoryName2UniqueID().size(), 1u);
        }
        EXPECT_FALSE(aBrowserStillSearches());
        // Empties the home for the next case, which pairs the same two accessories again.
        ASSERT_TRUE(runOnWorker([&] { return engine().removeAllAccessoryFromHome(home, Value(5)); }).result);
    }
}

TEST_F(PairSetupTest, AFailedAddGivesItsTextAndTheTimeoutWaitingError) {
    struct Case {
        const char* what;
        std::string code;
        std::optional<SimScript> pairing;
        std::string valueStart;
    };
    // A pairing error with code 23 gets its own wording from the engine, including the advice to
    // check the accessory against the spec. The wrong setup code gets the general wording.
    const Error cancelled("platform.home", 23, {{Error::kLocalizedDescriptionKey, Value("Cancelled.")}});
    const Case cases[] = {
        {"wrong setup code", "999-99-999", std::nullopt,
         "Error adding accessory with name: Vetrix Lightbulb to home: ZOV Test Home with error: "},
        {"code 23", "", SimScript{0s, cancelled, true, 1},
         "ErrorCode 23 return from pair accessory for Vetrix Lightbulb error = "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        screen->clear();
        AccessorySimulator::shared().setReachable("switch", false);
        if (c.pairing) AccessorySimulator::shared().setScript("lightbulb", SimOperation::Pair, *c.pairing);
        const Paired p = pair(kLamp, c.code.empty() ? std::nullopt : std::optional<std::string>(c.code));
        const auto text = p.response.response().text();
        ASSERT_TRUE(text);
        // Just the start is compared, since the error's own description follows it.
        EXPECT_EQ(text->rfind(c.valueStart, 0), 0u) << *text;
        if (c.pairing) {
            EXPECT_NE(text->find("Please check that the accessory is in compliance with the spec."), std::string::npos);
        }
        ASSERT_TRUE(p.response.error());
        EXPECT_EQ(p.response.error()->domain, "DomoraCert");
        EXPECT_EQ(p.response.error()->code, 1);
        // The value tells what went wrong with the add, while the error has the same "desc" as an
        // add that was not answered in time. Code that wants the cause has to read the value.
        EXPECT_EQ(p.response.error()->userInfo.at("desc"), Value("timeout waiting"));
        EXPECT_TRUE(consoleHas("ERROR adding accessory 'Vetrix Lightbulb' to home 'ZOV Test Home'"));
        EXPECT_FALSE(AccessorySimulator::shared().isPaired("lightbulb"));
        EXPECT_FALSE(aBrowserStillSearches());
        AccessorySimulator::shared().clearScripts();
    }
}

TEST_F(PairSetupTest, TheAddWaitsTheTimeOutsWholeSeconds) {
    struct Case {
        const char* what;
        Value timeout;
        Duration pairingTakes;
        bool paired;
        Duration took;  // the browse (a second, none with time-out 0), then the add
    };
    // The fraction of the time-out is dropped, so 12.7 waits 12 s. An answer at 11 s is in time
    // and the run takes 1 + 11 = 12 s. An answer at 12.5 s would fit 12.7 but comes after 12, so
    // the run gives up at 1 + 12 = 13 s.
    const Case cases[] = {
        {"0 does not wait", Value(0), 1s, false, 0s},
        {"absent is 0", Value(), 1s, false, 0s},
        {"12.7 waits 12, answer at 11 s", Value(12.7), 11s, true, 12s},
        {"12.7 waits 12, answer at 12.5 s", Value(12.7), 12500ms, false, 13s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        freshCase();
        ASSERT_TRUE(testHome());  // so that the home itself needs no wait
        AccessorySimulator::shared().setScript("lightbulb", SimOperation::Pair, {c.pairingTakes, std::nullopt, true, 1});

        const Paired p = pair(kLamp, std::nullopt, kTestHomeName, c.timeout);
        EXPECT_EQ(p.took, c.took) << seconds(p.took);
        if (c.paired) {
            EXPECT_EQ(p.response.response(), Value(kReady)) << p.response.description();
            continue;
        }
        // The value is null because the add had not answered yet, so there was no error text to
        // pass on.
        EXPECT_TRUE(p.response.response().isNull()) << p.response.description();
        ASSERT_TRUE(p.response.error());
        EXPECT_EQ(p.response.error()->userInfo.at("desc"), Value("timeout waiting"));
        EXPECT_FALSE(aBrowserStillSearches());
        // The add completes after the wait gave up: it records the pairing and touches nothing freed.
        ASSERT_TRUE(runOnWorker([] { (void)platform::dispatch::Semaphore::make()->waitFor(20s); }).result);
        EXPECT_TRUE(engine().addAccessorySuccess());
        EXPECT_TRUE(engine().pairedUniqueIDForName(kLamp));
        EXPECT_TRUE(AccessorySimulator::shared().isPaired("lightbulb"));
    }
}

TEST_F(PairSetupTest, OtherFailuresOfTheCoreOperation) {
    struct Case {
        const char* what;
        std::optional<std::string> name;
        std::optional<std::string> home;
        bool lampUnreachable;
        std::string failure;
        std::vector<std::string> console;
    };
    // An absent home name appears in the message as "(null)". The unreachable row needs the lamp
    // to be paired first, so that the engine finds it in the home and fails on its state and not
    // on the search.
    const Case cases[] = {
        {"home not found", kLamp, std::nullopt, false, "Home not found: (null)", {"Home not found: (null)"}},
        {"no accessory of that name", "Vetrix Nothing", kTestHomeName, false,
         "Could not find accessory with name: Vetrix Nothing", {"Unable to find accessory 'Vetrix Nothing'"}},
        {"paired, then unreachable", kLamp, kTestHomeName, true,
         "Accessory Vetrix Lightbulb is not reachable. Please make sure it is in a good state.",
         {"Accessory 'Vetrix Lightbulb' not reachable"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        freshCase();
        if (c.lampUnreachable) {
            ASSERT_TRUE(pair().response.didPass());
            // Done after the pairing that just passed; freshCase makes the lamp reachable again
            // for the next row.
            AccessorySimulator::shared().setReachable("lightbulb", false);
        }
        const Paired p = pair(c.name, std::nullopt, c.home, Value(180));
        expectTestCaseError(p.response, c.failure);
        // No home name: no home is asked for, so nothing is waited for.
        if (!c.home) {
            EXPECT_EQ(p.took, 0s) << seconds(p.took);
        }
        for (const auto& line : c.console) EXPECT_TRUE(consoleHas(line)) << line;
        EXPECT_FALSE(aBrowserStillSearches());
    }
}

TEST_F(PairSetupTest, TheGlobalDefaultsReplaceTheArgumentsWhileSwitchedOn) {
    struct Case {
        const char* what;
        bool switchOn;
        std::optional<std::string> globalAccessory;
        std::string failure;  // empty: pairs
    };
    const Case cases[] = {
        {"switch on", true, kLamp, ""},
        {"switch on, empty global name", true, "", "Could not find accessory with name: "},
        {"switch off", false, kLamp, "Could not find accessory with name: Vetrix Nothing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        freshCase();
        auto& globals = trelmo::DMGlobalData::sharedInstance();
        globals.setGlobalSettingsEnabled(c.switchOn);
        globals.setGlobalAccessory(c.globalAccessory);
        globals.setGlobalPassword(setupCode("lightbulb"));
        globals.setGlobalHomeName(std::string(kTestHomeName));
        globals.setGlobalTimeout(Value(30));

        // The name, code and home here are not the lamp's, so a successful pairing proves that the
        // global values were used in their place.
        const Paired p = pair("Vetrix Nothing", std::string("000-00-000"), std::string("Elsewhere"), Value(2));
        // Switched off right after the run, because the settings are shared by the process and an
        // assertion below may leave the test early.
        globals.setGlobalSettingsEnabled(false);
        if (c.failure.empty()) {
            EXPECT_EQ(p.response.response(), Value(kReady)) << p.response.description();
            ASSERT_TRUE(p.home);
            EXPECT_EQ(p.home->name(), kTestHomeName);
            EXPECT_EQ(engine().accessoryName(), kLamp);
        } else {
            expectTestCaseError(p.response, c.failure);
        }
        globals.setGlobalPassword(std::nullopt);
    }
}

// Tests of the operations built round pair setup. They share the fixture's set-up and helpers but
// call the engine directly, since pair runs the core operation alone.
class PairWrapperTest : public PairSetupTest {};

TEST_F(PairWrapperTest, TheCheckpointFramesThePairingAndAnyFailureBecomesOne) {
    struct Case {
        const char* what;
        std::string code;
        bool passes;
        Duration took;  // a second of browsing, then 3 s after a pairing
        std::vector<std::string> checkpoint;
    };
    const Case cases[] = {
        {"paired", "", true, 4s,
         {"=> Pair with accessory", "=> Expected: SUCCESS", "=> Actual: SUCCESS", "=> PASS"}},
        {"wrong setup code", "999-99-999", false, 1s,
         {"=> Pair with accessory", "=> Expected: SUCCESS", "=> Actual: FAILURE", "=> FAIL",
          ">>>>>> TC010 FAIL <<<<<<\r\r"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        freshCase();
        // An end time left from an earlier removal. The wrapper has to clear it whether the
        // pairing passes or fails.
        engine().setRemoveAccessoryEndTime(platform::foundation::Date{1});
        ASSERT_TRUE(testHome());
        // These are variables and not literals because the wrapper takes its inputs by reference
        // and can write the global defaults back into them.
        std::optional<std::string> name = std::string(kLamp);
        std::optional<std::string> code = c.code.empty() ? setupCode("lightbulb") : c.code;
        std::optional<std::string> homeName = std::string(kTestHomeName);
        Value timeout(30);
        std::shared_ptr<DXHome> home;
        std::shared_ptr<DXAccessory> accessory;
        auto run = runOnWorker(
            [&] { return engine().beginPairSetup(name, code, homeName, timeout, home, accessory, "TC010"); });
        ASSERT_TRUE(run.result);
        drainMainQueue();
        EXPECT_EQ(run.elapsed, c.took) << seconds(run.elapsed);
        EXPECT_FALSE(engine().removeAccessoryEndTime());
        auto lines = screen->lines();
        // Keeps the checkpoint's own lines, which start with "=> " or ">>>>>> ", and drops the
        // progress lines of the pairing between them.
        lines.erase(std::remove_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("=> ", 0) != 0 && l.rfind(">>>>>> ", 0) != 0; }),
                    lines.end());
        EXPECT_EQ(lines, c.checkpoint);
        if (c.passes) {
            EXPECT_TRUE(run.result->didPass()) << run.result->description();
            // The core operation answers a pass with the ready text; the wrapper's pass carries no
            // value.
            EXPECT_TRUE(run.result->response().isNull());
            EXPECT_TRUE(accessory);
        } else {
            expectTestCaseError(*run.result, "Failed to pair with accessory");
            // The caller gets one general text for the failure, so the cause can be found only in
            // the log.
            EXPECT_TRUE(log.contains("Failed to pair with accessory. Error: Error Domain=DomoraCert Code=1"));
        }
    }
}

TEST_F(PairWrapperTest, TheGlobalsReplaceTheInputsAsTheyAreAndAreWrittenBack) {
    auto& globals = trelmo::DMGlobalData::sharedInstance();
    globals.setGlobalSettingsEnabled(true);
    globals.setGlobalAccessory(std::string(kLamp));
    globals.setGlobalPassword(setupCode("lightbulb"));
    globals.setGlobalHomeName(std::string(kTestHomeName));
    globals.setGlobalTimeout(Value());  // absent stays absent: the add does not wait
    std::optional<std::string> name = std::string("Vetrix Nothing");
    std::optional<std::string> code = std::string("000-00-000");
    std::optional<std::string> homeName = std::string("Elsewhere");
    Value timeout(30);
    std::shared_ptr<DXHome> home;
    std::shared_ptr<DXAccessory> accessory;
    auto run = runOnWorker([&] { return engine().beginPairSetup(name, code, homeName, timeout, home, accessory, "TC011"); });
    // Put back before the assertions, so that a failing one cannot leave the global settings on
    // for later tests.
    globals.setGlobalSettingsEnabled(false);
    globals.setGlobalPassword(std::nullopt);
    ASSERT_TRUE(run.result);
    // The caller's variables now hold the global values, the null time-out included. That time-out
    // is also why the run has to fail, although name, code and home are right.
    EXPECT_EQ(name, kLamp);
    EXPECT_EQ(homeName, kTestHomeName);
    EXPECT_TRUE(timeout.isNull());
    expectTestCaseError(*run.result, "Failed to pair with accessory");
}

TEST_F(PairWrapperTest, PairUnpairRepairPairsTwiceUnlessTheFirstFails) {
    struct Case {
        const char* what;
        std::string code;
        // A checkpoint is written for each pairing tried: two when the lamp is paired, removed and
        // paired again, one when the first pairing fails and the rest is not tried.
        int checkpoints;
        bool passes;
    };
    const Case cases[] = {
        {"both pairings", "", 2, true},
        {"the first fails", "999-99-999", 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        freshCase();
        const std::string code = c.code.empty() ? setupCode("lightbulb") : c.code;
        // By name, as the test-run manager calls it.
        auto run = runOnWorker([&] {
            // The arguments follow the parts of the operation's name: accessory, password, home,
            // time-out and test-case name. The star takes the response out of what invoke returns,
            // so the name has to be one the table of operations knows.
            return *vetrix::EngineOperations::shared().invoke(
                "pairUnpairRepair:password:toHome:withTimeout:tcName:", engine(),
                {Value(kLamp), Value(code), Value(kTestHomeName), Value(30), Value("TC012")});
        });
        ASSERT_TRUE(run.result);
        // The operation's response is itself optional, so it is checked apart from whether the run
        // ended, before the next line reads it.
        ASSERT_TRUE(run.result->has_value());
        EXPECT_EQ((*run.result)->didPass(), c.passes);
        drainMainQueue();
        const auto lines = screen->lines();
        // Counts whole lines equal to this text, one at the head of each checkpoint, so other
        // mentions of the pairing do not add to it.
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "=> Pair with accessory"), c.checkpoints);
    }
}

}  // namespace
}  // namespace enginetest
