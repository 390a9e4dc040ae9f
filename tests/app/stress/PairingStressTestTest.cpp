// The pairing iteration against simulated lightbulbs: the browser's finds, the pairing, the read
// and the removal come from the home framework's queue, with their times scripted on the virtual
// clock, while the iteration waits on its worker.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/stress/Model.h"
#include "app/stress/PairingStressTest.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/Text.h"
#include "platform/home/DXAccessory.h"
#include "platform/home/DXAccessoryBrowser.h"
#include "platform/home/DXHome.h"
#include "tests/app/stress/IterationFixture.h"

namespace {

using namespace std::chrono_literals;
using enginetest::Duration;
using platform::foundation::Value;
using platform::home::AccessorySimulator;
using platform::home::SimOperation;
using platform::home::SimScript;
using stresstest::answer;
using stresstest::busy;
using stresstest::noAnswer;
using vetrix::PairingStressTest;
using vetrix::StressIterationRecord;

// "Stress Bulb <n>" (n from 1 to 9): the default lightbulb under a name, setup code and
// discovery identifiers of its own.
std::string stressBulbFile(int n) {
    // Starts from the default lightbulb's own file, so a change there reaches these bulbs too. A
    // missing or malformed file makes parse throw, which fails the test that asked for it.
    std::ifstream in(platform::foundation::Folders::resources() / "accessories" / "lightbulb.json");
    auto file = nlohmann::json::parse(in);
    // n has to stay one digit: it becomes the last character of fixed-width texts, so 3 gives the
    // code 101-48-803 and the id ending in 7E:03.
    const std::string digit = std::to_string(n);
    file["name"] = "Stress Bulb " + digit;
    file["setupCode"] = "101-48-80" + digit;
    file["discovery"]["txt"]["id"] = "1A:2B:3C:4D:7E:0" + digit;
    // The setup ID stands in two places of the file, and both have to carry the same new value.
    file["discovery"]["setupPayload"]["setupID"] = "SB0" + digit;
    file["discovery"]["nfc"]["setupID"] = "SB0" + digit;
    return file.dump();
}

// "Mute Bulb": no Information service and a light that can only be written, so nothing to read.
std::string muteBulbFile() {
    // Built on bulb 9, which is loaded beside it in useBulbs(), so the name, setup code and
    // identifiers taken over from that bulb are all replaced below. The two would otherwise be one
    // accessory twice.
    auto file = nlohmann::json::parse(stressBulbFile(9));
    file["name"] = "Mute Bulb";
    file["setupCode"] = "101-48-810";
    file["discovery"]["txt"]["id"] = "1A:2B:3C:4D:7E:10";
    file["discovery"]["setupPayload"]["setupID"] = "SB10";
    file["discovery"]["nfc"]["setupID"] = "SB10";
    // Without this the accessory would still offer readable characteristics, and the read after
    // pairing would have something to read.
    file["informationService"] = false;
    // Replaces the whole list of the first service, so none of the lightbulb's readable
    // characteristics is left. json::array keeps the outer braces a list holding one object.
    file["services"][0]["characteristics"] =
        nlohmann::json::array({{{"type", "PowerState"}, {"value", false}, {"properties", {"writable"}}}});
    return file.dump();
}

// Runs pairing iterations and keeps the last reply in one shared member. A test calls makeTest(),
// then run(), then looks at `replied`, `report` and times(). makeTest() replaces the report and
// sets the store up again, and run() clears the reply, so a loop over cases checks one iteration
// at a time.
class PairingStressIteration : public stresstest::IterationFixture {
protected:
    // The default lightbulb, Stress Bulbs 1 to 9 ("bulb-<n>") and the Mute Bulb ("mute").
    void useBulbs() {
        std::vector<std::pair<std::string, std::string>> files;
        for (int n = 1; n <= 9; ++n) files.emplace_back("bulb-" + std::to_string(n), stressBulbFile(n));
        files.emplace_back("mute", muteBulbFile());
        useAccessories({"lightbulb"}, files);
        // The Mute Bulb's file is the one most heavily edited, so its load is checked by itself.
        // codeOf() later dereferences its description without looking.
        ASSERT_TRUE(AccessorySimulator::shared().description("mute")) << "the Mute Bulb did not load";
    }

    // The iteration count stays at prepare()'s default of 0, which is why replies carry the number
    // 0 and the console says "Running test#0". The two names are the store's keys, so times() has
    // to be asked with the same spelling.
    std::shared_ptr<PairingStressTest> makeTest(std::vector<double> limits, double timeout = 3, double delay = 0) {
        return prepare(PairingStressTest::make(), std::move(limits), {"Pair Accessory", "Unpair Accessory"}, timeout,
                       delay);
    }

    // Runs the iteration on a worker; the platform time it took.
    Duration run(const std::shared_ptr<PairingStressTest>& test, const std::string& name, const std::string& code) {
        // `replied` is captured by reference and reset before the worker starts, so `calls` counts
        // the replies of this run alone. The elapsed time is returned after the framework's queue
        // has been drained.
        return runIteration([&] { test->runWithAccessoryName(name, home, code, replyInto(replied)); });
    }

    static std::string codeOf(const std::string& stem) {
        // The stem has to belong to a loaded accessory, as the optional description is
        // dereferenced unchecked.
        return AccessorySimulator::shared().description(stem)->setupCode;
    }
    // Record keys are compared in the order they were added, not alphabetically, so these three
    // come first and a tail lists its keys in the order the iteration writes them.
    static std::vector<std::string> withFirstKeys(const std::vector<std::string>& tail) {
        std::vector<std::string> all = {"date", "testNum", "accessoryName"};
        all.insert(all.end(), tail.begin(), tail.end());
        return all;
    }
    // Compares names exactly, case included, and looks at the home's list and not at the
    // simulator's pairing state.
    bool inHome(const std::string& name) const {
        for (const auto& a : home->accessories()) {
            if (a->name() == name) return true;
        }
        return false;
    }
    // Every report's record is a snapshot of the record as it grew: its keys lead the reply's.
    void expectReportsAreSnapshots() const {
        const auto sorted = replied.record.sorted();
        for (const auto& r : report->reports()) {
            const auto keys = r.record.sorted();
            // The length has to be checked first: std::equal with three iterators reads as many
            // keys from the reply as the report has, and would run past the end of a shorter
            // reply.
            ASSERT_LE(keys.size(), sorted.size()) << r.what;
            EXPECT_TRUE(std::equal(keys.begin(), keys.end(), sorted.begin())) << r.what;
        }
    }

    // A member and not a local, so that run() can fill it and expectReportsAreSnapshots() can read
    // it.
    stresstest::Replied replied;
};

// Paired in 1.5 s, read in 0.25 s, removed in 0.5 s, found again at once: the record, the reply
// and the store hold exactly those times, with the pauses between the operations or none.
TEST_F(PairingStressIteration, ACleanIteration) {
    useAccessories({"lightbulb"}, {});
    auto& sim = AccessorySimulator::shared();
    sim.setScript("lightbulb", SimOperation::Pair, answer(1500ms));
    sim.setScript("lightbulb", SimOperation::Read, answer(250ms));
    sim.setScript("lightbulb", SimOperation::Remove, answer(500ms));
    // The count covers searches beyond this test's own, so the test compares it with its value
    // before the runs and not with zero.
    const auto searchesBefore = platform::home::DXAccessoryBrowser::searchesNotStopped();
    struct Case {
        double delay;
        Duration took;
    };
    // 1.5 s + 0.25 s + 0.5 s is 2250ms, and finding the accessory adds nothing. A delay of 2 s
    // brings three pauses, 6 s more, for 8250ms in all.
    const Case cases[] = {{0, 2250ms}, {2, 2250ms + 3 * 2s}};
    int runs = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.delay);
        // The threshold of 5 s is above both measured times, so the report has to stay empty.
        auto test = makeTest({5}, 3, c.delay);
        EXPECT_EQ(run(test, "Vetrix Lightbulb", codeOf("lightbulb")), c.took);
        ++runs;

        EXPECT_EQ(replied.calls, 1);
        // The reply hands over the count as it was set, 0, while the record's "testNum" below is
        // one higher.
        EXPECT_EQ(replied.number, 0);
        EXPECT_TRUE(replied.success);
        const StressIterationRecord& r = replied.record;
        EXPECT_EQ(r.sorted(), withFirstKeys({"targetAccessory", "pairTime", "unpairTime", "success"}));
        EXPECT_EQ(r["accessoryName"], Value("Vetrix Lightbulb"));
        EXPECT_EQ(r["testNum"], Value(1));
        EXPECT_TRUE(r["date"].text());
        EXPECT_EQ(r["targetAccessory"], Value("Found"));
        // The pauses do not enter the measured times: pairTime is 1.5 with a delay of 0 and with
        // one of 2.
        EXPECT_EQ(r["pairTime"], Value(1.5));
        EXPECT_EQ(r["unpairTime"], Value(0.5));
        EXPECT_EQ(r["success"], Value("YES"));
        EXPECT_TRUE(report->whats().empty());
        EXPECT_EQ(times("Pair Accessory"), std::vector<double>{1.5});
        EXPECT_EQ(times("Unpair Accessory"), std::vector<double>{0.5});
        // 1.5 + 0.5: the 0.25 s of the read is part of the platform time but not of the combined
        // time.
        EXPECT_EQ(times("Combined Iteration Times"), std::vector<double>{2.0});
        EXPECT_EQ(times("Per Operation Times"), (std::vector<double>{1.5, 0.5}));
        // Found again, ready for the next iteration; no search left open.
        EXPECT_FALSE(test->lookingForAccessory());
        EXPECT_TRUE(test->foundAccessory());
        // The simulator and the home are asked separately, since a removal has to show on both
        // sides.
        EXPECT_FALSE(sim.isPaired("lightbulb"));
        EXPECT_FALSE(inHome("Vetrix Lightbulb"));
        EXPECT_EQ(platform::home::DXAccessoryBrowser::searchesNotStopped(), searchesBefore);
    }
    // The console log is not cleared between the cases, and both run as iteration 0, so the same
    // line is expected once for each run.
    EXPECT_EQ(stressConsole(), std::vector<std::string>(runs, "Running test#0"));
}

// Each way an iteration over an offered accessory can go wrong: the record, the reports, the
// outcome, the store, and the platform time it took.  Time-out 3 s, thresholds 1 and 2 s.
TEST_F(PairingStressIteration, FailureTable) {
    // The cases use different accessories because some leave theirs changed: bulb-6 is still
    // paired after its failed removal, and bulb-8 is off the network. A shared accessory would
    // carry that into the next case.
    useBulbs();
    struct Late {
        const char* key;  // written by the completion that comes after its wait ran out ...
        double value;     // ... 10 s after the request
    };
    struct Case {
        const char* what;
        std::string stem;  // the accessory scripted
        std::string name;  // the name looked for
        std::vector<std::pair<SimOperation, SimScript>> scripts;
        double delay;
        std::optional<Duration> offlineAfter;  // the accessory leaves the network this long after the start
        // A key written twice is listed twice. In the removal error case "failureReason" comes
        // once from the failed removal and once from the search that finds nothing afterwards.
        std::vector<std::string> sortedTail;   // after "date", "testNum", "accessoryName"
        // Looking up a key that was written twice gives the later value, so bulb-9 shows the
        // reason of the last search and not that of the read. Keys left out here are still checked
        // by name through sortedTail.
        std::vector<std::pair<std::string, Value>> entries;
        std::vector<std::string> reports;
        // A failed or timed-out operation leaves its list empty. In this table the combined time
        // needs both pairing and removal: 0.25 + 0.25 gives 0.5 even where the read failed, but
        // bulb-6, whose removal failed, has none.
        std::vector<double> pairTimes, unpairTimes, combinedTimes;
        // A wait that runs out costs the full 3 s. For bulb-7 that is 250ms to pair, 250ms to
        // read, 3 s for the removal and 3 s for the search after it, 6500ms in all.
        Duration took;
        std::optional<Late> late;
    };
    // 250ms lies below both thresholds, so the operations that are not a case's subject add no
    // threshold report.
    const auto quick = answer(250ms);
    // The text under which the record shows the error of busy(), the same for pairing, reading and
    // removal.
    const Value busyText("The accessory is busy.: 17");
    const Value notFoundAgain("Could not find accessory after unpairing");
    // clang-format off
    const Case cases[] = {
        {"a name that differs only in case is not found", "bulb-1", "stress bulb 1", {}, 0, std::nullopt,
         {"targetAccessory", "success", "failureReason"},
         {{"targetAccessory", Value("Cannot find accessory")}, {"success", Value("NO")},
          {"failureReason", Value("Could not find accessory to pair")}},
         {"failure Pair Accessory"}, {}, {}, {}, 3s, std::nullopt},
        {"pairing error, then the threshold check of its time", "bulb-2", "Stress Bulb 2",
         {{SimOperation::Pair, answer(1500ms, busy())}}, 0, std::nullopt,
         {"targetAccessory", "pairTime", "pairError", "failureReason"},
         {{"targetAccessory", Value("Found")}, {"pairTime", Value(1.5)}, {"pairError", busyText},
          {"failureReason", Value("Received error when pairing")}},
         {"failure Pair Accessory", "threshold 1 Pair Accessory"}, {}, {}, {}, 1500ms, std::nullopt},
        {"pairing time-out; the late completion writes pairTime and adds nothing", "bulb-3", "Stress Bulb 3",
         {{SimOperation::Pair, answer(10s)}}, 0, std::nullopt,
         {"targetAccessory"}, {{"targetAccessory", Value("Found")}},
         {"timeout Pair Accessory"}, {}, {}, {}, 3s, Late{"pairTime", 10.0}},
        {"read error", "bulb-4", "Stress Bulb 4",
         {{SimOperation::Pair, quick}, {SimOperation::Read, answer(250ms, busy())}, {SimOperation::Remove, quick}},
         0, std::nullopt,
         {"targetAccessory", "pairTime", "readError", "failureReason", "unpairTime", "success"},
         {{"readError", busyText}, {"failureReason", Value("Failed to read after pairing")}, {"success", Value("NO")}},
         {"failure Read Value"}, {0.25}, {0.25}, {0.5}, 750ms, std::nullopt},
        {"read time-out", "bulb-5", "Stress Bulb 5",
         {{SimOperation::Pair, quick}, {SimOperation::Read, noAnswer()}, {SimOperation::Remove, quick}},
         0, std::nullopt,
         {"targetAccessory", "pairTime", "readError", "unpairTime", "success"},
         {{"readError", Value("Timed out verifying read after pairing")}, {"success", Value("NO")}},
         {"failure Read Value"}, {0.25}, {0.25}, {0.5}, 3500ms, std::nullopt},
        {"nothing readable: the read waits out its time-out", "mute", "Mute Bulb",
         {{SimOperation::Pair, quick}, {SimOperation::Remove, quick}}, 0, std::nullopt,
         {"targetAccessory", "pairTime", "readError", "unpairTime", "success"},
         {{"readError", Value("Timed out verifying read after pairing")}, {"success", Value("NO")}},
         {"failure Read Value"}, {0.25}, {0.25}, {0.5}, 3500ms, std::nullopt},
        {"removal error: still paired, so not found again", "bulb-6", "Stress Bulb 6",
         {{SimOperation::Pair, quick}, {SimOperation::Read, quick}, {SimOperation::Remove, answer(250ms, busy())}},
         0, std::nullopt,
         {"targetAccessory", "pairTime", "unpairTime", "unpairError", "failureReason", "success", "failureReason"},
         {{"unpairError", busyText}, {"failureReason", notFoundAgain}, {"success", Value("NO")}},
         {"failure Unpair Accessory", "failure Unpair Accessory"}, {0.25}, {}, {}, 3750ms, std::nullopt},
        {"removal time-out; the late completion writes unpairTime and adds nothing", "bulb-7", "Stress Bulb 7",
         {{SimOperation::Pair, quick}, {SimOperation::Read, quick}, {SimOperation::Remove, answer(10s)}},
         0, std::nullopt,
         {"targetAccessory", "pairTime", "success", "failureReason"},
         {{"failureReason", notFoundAgain}, {"success", Value("NO")}},
         {"timeout Unpair Accessory", "failure Unpair Accessory"}, {0.25}, {}, {}, 6500ms, Late{"unpairTime", 10.0}},
        {"not offered again after the removal", "bulb-8", "Stress Bulb 8",
         {{SimOperation::Pair, quick}, {SimOperation::Read, quick}, {SimOperation::Remove, quick}}, 1, 3250ms,
         {"targetAccessory", "pairTime", "unpairTime", "success", "failureReason"},
         {{"failureReason", notFoundAgain}, {"success", Value("NO")}},
         {"failure Unpair Accessory"}, {0.25}, {0.25}, {0.5}, 6750ms, std::nullopt},
        {"read error, then not offered again: the later reason shows", "bulb-9", "Stress Bulb 9",
         {{SimOperation::Pair, quick}, {SimOperation::Read, answer(250ms, busy())}, {SimOperation::Remove, quick}},
         1, 3250ms,
         {"targetAccessory", "pairTime", "readError", "failureReason", "unpairTime", "success", "failureReason"},
         {{"readError", busyText}, {"failureReason", notFoundAgain}, {"success", Value("NO")}},
         {"failure Read Value", "failure Unpair Accessory"}, {0.25}, {0.25}, {0.5}, 6750ms, std::nullopt},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto& sim = AccessorySimulator::shared();
        // Scripts go in before the run, as the simulated accessory has to know its answers when
        // the requests arrive.
        for (const auto& [operation, script] : c.scripts) sim.setScript(c.stem, operation, script);
        // 3250ms is chosen to fall before the last search. With a delay of 1 s, the three 250ms
        // operations and three pauses end at 3750ms, where that search begins, and it then waits
        // out its 3 s until 6750ms. Leaving the network at the start would instead spoil the first
        // search.
        if (c.offlineAfter) {
            // Queued before run(), so the time counts from the iteration's start. The stem is
            // copied into the block, which runs later on another queue.
            platform::dispatch::Queue::global()->after(
                *c.offlineAfter, [stem = c.stem] { AccessorySimulator::shared().setReachable(stem, false); });
        }
        // A pairing that takes 1.5 s reaches the threshold of 1 and not that of 2, hence the
        // single "threshold 1 Pair Accessory" for bulb-2, reported although the pairing itself
        // failed.
        auto test = makeTest({1, 2}, 3, c.delay);

        // The code given is the accessory's own, so a failure comes from the script or the search
        // and not from the code.
        EXPECT_EQ(run(test, c.name, codeOf(c.stem)), c.took);

        const StressIterationRecord& r = replied.record;
        EXPECT_EQ(replied.calls, 1);
        EXPECT_FALSE(replied.success);
        EXPECT_EQ(r.sorted(), withFirstKeys(c.sortedTail));
        EXPECT_EQ(r["accessoryName"], Value(c.name));
        for (const auto& [key, value] : c.entries) EXPECT_EQ(r[key], value) << key;
        EXPECT_EQ(report->whats(), c.reports);
        expectReportsAreSnapshots();
        EXPECT_EQ(times("Pair Accessory"), c.pairTimes);
        EXPECT_EQ(times("Unpair Accessory"), c.unpairTimes);
        EXPECT_EQ(times("Combined Iteration Times"), c.combinedTimes);

        if (c.late) {
            // 10 s is enough for both late cases. The pairing was requested at 0 s and the run
            // ended at 3 s, leaving 7 s. The removal was requested at 0.5 s and the run ended at
            // 6.5 s, leaving 4 s.
            ASSERT_TRUE(clock->fastForwardBy(10s)) << clock->lastProblem();
            // The completion arrives on the framework's queue, so that has to be empty before the
            // record is read.
            drainFrameworkQueue();
            // Taken from the test again, because `replied.record` is a copy made at the reply and
            // cannot show what was written afterwards.
            const auto now = test->record();
            // The value is the full 10 s since the request, not the 3 s the iteration waited.
            EXPECT_EQ(now[c.late->key], Value(c.late->value));
            EXPECT_EQ(now.sorted().back(), c.late->key);
            // 10 s is past both thresholds, yet a completion this late gets no threshold report
            // either.
            EXPECT_EQ(report->whats(), c.reports) << "a late completion without an error reports nothing";
            EXPECT_EQ(times("Pair Accessory"), c.pairTimes);
            EXPECT_EQ(times("Unpair Accessory"), c.unpairTimes);
            EXPECT_EQ(times("Combined Iteration Times"), c.combinedTimes);
        }
    }
}

// An accessory in the home and not offered is removed, and the iteration ends there: no
// "success" entry, the outcome is the removal's, and the combined time is the removal's alone.
TEST_F(PairingStressIteration, AnAccessoryLeftInTheHomeIsRemoved) {
    useBulbs();
    struct Case {
        const char* what;
        std::string stem, name;
        SimScript removal;
        bool outcome;
        std::vector<std::string> sortedTail;
        std::vector<std::string> reports;
        std::vector<double> unpairTimes, combinedTimes;
        // The first search takes its full 3 s and the removal 0.5 s. A removed accessory is found
        // again at once, for 3500ms. One that is still in the home costs another 3 s, for 6500ms.
        Duration took;  // a search that waits out its time-out, the removal, the search again
    };
    // clang-format off
    const Case cases[] = {
        {"the removal succeeds", "bulb-1", "Stress Bulb 1", answer(500ms), true,
         {"targetAccessory", "unpairTime"}, {}, {0.5}, {0.5}, 3500ms},
        {"the removal fails", "bulb-2", "Stress Bulb 2", answer(500ms, busy()), false,
         {"targetAccessory", "unpairTime", "unpairError", "failureReason"}, {"failure Unpair Accessory"}, {}, {},
         6500ms},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Pairing comes before the iteration, so that the browser does not offer the accessory and
        // the search by name comes up empty.
        ASSERT_TRUE(pair(c.stem));
        AccessorySimulator::shared().setScript(c.stem, SimOperation::Remove, c.removal);
        // With no thresholds, the sole report that can be expected is the failed removal's.
        auto test = makeTest({}, 3, 0);

        EXPECT_EQ(run(test, c.name, codeOf(c.stem)), c.took);

        const StressIterationRecord& r = replied.record;
        EXPECT_EQ(replied.success, c.outcome);
        EXPECT_EQ(r.sorted(), withFirstKeys(c.sortedTail));
        // This entry tells how the search went, so it says "Cannot find" although the accessory is
        // in the home and gets removed.
        EXPECT_EQ(r["targetAccessory"], Value("Cannot find accessory"));
        EXPECT_FALSE(r.contains("success"));
        EXPECT_EQ(report->whats(), c.reports);
        EXPECT_TRUE(times("Pair Accessory").empty());
        EXPECT_EQ(times("Unpair Accessory"), c.unpairTimes);
        EXPECT_EQ(times("Combined Iteration Times"), c.combinedTimes);
        // The outcome and the home have to agree: a reply of success means the accessory is gone,
        // and a failure means it is still there.
        EXPECT_EQ(inHome(c.name), !c.outcome);
    }
}

// A search whose wait ran out stays open: a find of the name that comes after it still lands,
// a find of another name does not.
TEST_F(PairingStressIteration, AFindAfterTheSearchRanOutStillLands) {
    useAccessories({"lightbulb"}, {});
    auto test = makeTest({}, 3, 0);
    // No simulated accessory has this name, so the iteration ends when the 3 s search does. The
    // code is never put to use, as there is nothing to pair.
    EXPECT_EQ(run(test, "Porch Lamp", "101-48-999"), 3s);
    EXPECT_FALSE(replied.success);
    EXPECT_TRUE(test->lookingForAccessory());
    EXPECT_FALSE(test->foundAccessory());

    const auto description = AccessorySimulator::shared().description("lightbulb");
    ASSERT_TRUE(description);
    // Both accessories come from the same description with fresh identifiers, so the name is what
    // tells the wanted one from the other.
    const auto other =
        platform::home::DXAccessory::make(*description, platform::foundation::text::uuidString(), "Vetrix Lightbulb");
    const auto porch =
        platform::home::DXAccessory::make(*description, platform::foundation::text::uuidString(), "Porch Lamp");
    // The wrong name is tried first, while the search is still open. After the right one has
    // landed the test no longer looks, and a find being ignored would prove nothing about names.
    test->accessoryBrowserDidFindNewAccessory(nullptr, other);
    EXPECT_TRUE(test->lookingForAccessory());
    EXPECT_FALSE(test->foundAccessory());
    test->accessoryBrowserDidFindNewAccessory(nullptr, porch);
    EXPECT_FALSE(test->lookingForAccessory());
    // Compares pointers: the test has to keep the very accessory it was handed.
    EXPECT_EQ(test->foundAccessory(), porch);
}

// The setup code goes to the pairing request only: no record, report, stress-log line, console
// line or system-log line of a pairing run holds it, in any form, nor a wrong code given.
TEST_F(PairingStressIteration, TheSetupCodeIsWrittenNowhere) {
    useAccessories({"lightbulb"}, {});
    const std::string code = codeOf("lightbulb");
    const std::string wrong = "123-45-678";
    auto& sim = AccessorySimulator::shared();
    struct Case {
        const char* what;
        std::string code;
        SimScript read;
    };
    // The three runs take different paths, so that error texts are searched for the code as well
    // as the record of an iteration that went well.
    const Case cases[] = {
        {"clean", code, answer(0s)},
        {"a wrong code", wrong, answer(0s)},
        {"a read error", code, answer(0s, busy())},
    };
    std::vector<std::string> texts;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Set again for each case, as the script of the case before would otherwise still apply.
        sim.setScript("lightbulb", SimOperation::Read, c.read);
        auto test = makeTest({0}, 3, 0);  // every measured time reaches the threshold: reports
        (void)run(test, "Vetrix Lightbulb", c.code);
        texts.push_back(replied.record.description());
        // The test's own record is searched too, since a completion after the reply may add to it
        // without changing the copy in `replied`.
        texts.push_back(test->record().description());
        for (const auto& r : report->reports()) texts.push_back(r.record.description());
        // Without a report the loop above would have searched nothing and the check would pass for
        // no reason.
        EXPECT_FALSE(report->whats().empty());
    }
    // A marker line: finding it below proves that the text read back is the stress log itself, and
    // not an empty or different file.
    vetrix::Model::sharedInstance().writeStressLog("end of the pairing runs");
    std::ifstream in(vetrix::Model::sharedInstance().getPathToLogs(), std::ios::binary);
    std::stringstream stressLog;
    stressLog << in.rdbuf();
    texts.push_back(stressLog.str());
    // Has to come before the next push_back, while the stress log is still the last text.
    ASSERT_NE(texts.back().find("end of the pairing runs"), std::string::npos);
    ASSERT_TRUE(log.contains("Running test#0")) << "the console log is among the captured lines";
    texts.push_back(log.text());
    for (const auto& line : consoleLines()) texts.push_back(line);

    // Both codes are searched with and without their dashes, so 123-45-678 also as 12345678. The
    // undashed form of the lightbulb's code is written out here and has to be kept in step with
    // the code in lightbulb.json.
    for (const std::string& secret : {code, std::string("10148001"), wrong, std::string("12345678")}) {
        for (const auto& text : texts) EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in " << text;
    }
}

}  // namespace
