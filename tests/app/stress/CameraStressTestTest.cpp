// The camera stream iteration against simulated cameras: the stream's started and stopped events
// come from the home framework's queue, on the virtual clock, while the iteration waits on its
// worker.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/stress/CameraStressTest.h"
#include "platform/dispatch/Queue.h"
#include "platform/home/DXAccessory.h"
#include "platform/home/DXCameraProfile.h"
#include "tests/app/engine/CameraFiles.h"
#include "tests/app/stress/IterationFixture.h"
#include "tests/support/QueueHold.h"

namespace {

using namespace std::chrono_literals;
using enginetest::Duration;
using platform::foundation::Error;
using platform::foundation::Value;
using platform::home::AccessorySimulator;
using platform::home::SimOperation;
using platform::home::SimScript;
using stresstest::answer;
using stresstest::noAnswer;
using vetrix::CameraStressTest;
using vetrix::StressIterationRecord;

Error streamError(std::int64_t code, const std::string& text) {
    return Error::withDescription(platform::home::DXErrorDomain, code, text);
}

class CameraStressIteration : public stresstest::IterationFixture {
protected:
    std::shared_ptr<CameraStressTest> makeTest(std::vector<double> limits, double timeout, double delay,
                                               std::int32_t count = 0) {
        return prepare(CameraStressTest::make(), std::move(limits), {"Start Stream", "Stop Stream"}, timeout, delay,
                       count);
    }

    // Runs the iteration on a worker; the platform time it took.
    Duration run(const std::shared_ptr<CameraStressTest>& test,
                 const std::shared_ptr<platform::home::DXCameraProfile>& profile, stresstest::Replied& into) {
        return runIteration([&] { test->runWithProfile(profile, replyInto(into)); });
    }

    // The camera profile of the simulated camera `stem`, paired into the home.
    std::shared_ptr<platform::home::DXCameraProfile> profileOf(const std::string& stem) {
        auto camera = pair(stem);
        if (!camera || camera->cameraProfiles().empty()) {
            ADD_FAILURE() << stem << " is no camera in the home";
            return nullptr;
        }
        return camera->cameraProfiles().front();
    }

    static std::vector<std::string> withFirstKeys(const std::vector<std::string>& tail) {
        std::vector<std::string> all = {"date", "testNum", "accessory"};
        all.insert(all.end(), tail.begin(), tail.end());
        return all;
    }

    // The console lines from the `from`th on, each starting with its expected text.
    void expectConsole(std::size_t from, const std::vector<std::string>& starts) const {
        const auto lines = stressConsole();
        ASSERT_EQ(lines.size(), from + starts.size()) << ::testing::PrintToString(lines);
        for (std::size_t i = 0; i < starts.size(); ++i)
            EXPECT_EQ(lines[from + i].rfind(starts[i], 0), 0u) << lines[from + i] << " for " << starts[i];
    }
};

// Started in 2 s (the camera's own start time), stopped 0.5 s after the stop request, a pause of
// 1 s after each: the record, the reply, the store and the console.
TEST_F(CameraStressIteration, ACleanIteration) {
    useAccessories({}, {{"cam-1", enginetest::cameraFile(1, {{"startSeconds", 2}})}});
    auto profile = profileOf("cam-1");
    ASSERT_TRUE(profile);
    AccessorySimulator::shared().setScript("cam-1", SimOperation::StopStream, answer(500ms));
    stresstest::Replied replied;
    auto test = makeTest({5}, 3, 1, 4);

    EXPECT_EQ(run(test, profile, replied), 4500ms);

    EXPECT_EQ(replied.calls, 1);
    EXPECT_EQ(replied.number, 4);
    EXPECT_TRUE(replied.success);
    const StressIterationRecord& r = replied.record;
    EXPECT_EQ(r.sorted(), withFirstKeys({"startTime", "stopTime", "success"}));
    EXPECT_EQ(r["accessory"], Value("Test Camera 1"));
    EXPECT_EQ(r["testNum"], Value(5));
    EXPECT_TRUE(r["date"].text());
    EXPECT_EQ(r["startTime"], Value(2.0));
    EXPECT_EQ(r["stopTime"], Value(0.5)) << "timed from the stop request";
    EXPECT_EQ(r["success"], Value("YES"));
    EXPECT_TRUE(report->whats().empty());
    EXPECT_EQ(times("Start Stream"), std::vector<double>{2.0});
    EXPECT_EQ(times("Stop Stream"), std::vector<double>{0.5});
    EXPECT_EQ(times("Combined Iteration Times"), std::vector<double>{2.5});
    EXPECT_EQ(stressConsole(), (std::vector<std::string>{"Running test#4", "Starting stream #4", "Stream Started",
                                                         "Stopping stream #4", "Stream Stopped: (null)"}));
    EXPECT_EQ(profile->streamControl()->delegate(), test);
}

// Each way a stream iteration can go wrong, one camera each (started in 2 s unless it cannot
// stream); time-out 3 s, a pause of 1 s after each step.
TEST_F(CameraStressIteration, FailureTable) {
    struct Case {
        const char* what;
        nlohmann::json camera;
        std::vector<std::pair<SimOperation, SimScript>> scripts;
        std::optional<Duration> powerLossAfter;  // from the start of the iteration
        std::vector<double> limits;
        std::vector<std::string> sortedTail;  // after "date", "testNum", "accessory"
        std::vector<std::pair<std::string, Value>> entries;
        std::vector<std::string> reports;
        bool outcome;
        std::vector<double> startTimes, stopTimes, combinedTimes;
        std::vector<std::string> console;  // after "Running test#0", "Starting stream #0"
        Duration took;
    };
    const nlohmann::json inTwoSeconds = {{"startSeconds", 2}};
    const std::string unreachable =
        R"(Stream Stopped: Error Domain=DXErrorDomain Code=4 "The accessory is not reachable.")";
    // clang-format off
    const Case cases[] = {
        {"the stream stops by itself while starting", inTwoSeconds, {}, 1s, {0.5},
         {"startTime", "startError", "failureReason", "success"},
         {{"startTime", Value(1.0)}, {"startError", Value("DXErrorDomain code 4")},
          {"failureReason", Value("Stopped stream unexpectedly.")}, {"success", Value("NO")}},
         {"failure Start Stream", "threshold 0.5 Start Stream"}, false, {}, {}, {},
         {unreachable, "Stream #0 did not start"}, 3s},
        {"the start is never confirmed: the stop is requested, not awaited, and its event changes nothing",
         inTwoSeconds, {{SimOperation::StartStream, noAnswer()}, {SimOperation::StopStream, answer(500ms)}},
         std::nullopt, {0.5}, {}, {}, {"timeout Start Stream"}, false, {}, {}, {},
         {"Stopping stream #0", "Stream Stopped: (null)"}, 5s},
        {"the stop ends cancelled (code 23)", inTwoSeconds,
         {{SimOperation::StopStream, answer(500ms, streamError(platform::home::DXErrorOperationCancelled, "cancelled"))}},
         std::nullopt, {}, {"startTime", "stopTime", "stopError", "success", "failureReason"},
         {{"stopTime", Value(0.5)}, {"stopError", Value("DXErrorDomain code 23")}, {"success", Value("NO")},
          {"failureReason", Value("Operation Cancelled")}},
         {}, false, {2.0}, {}, {},
         {"Stream Started", "Stopping stream #0", "Stream Stopped: Error Domain=DXErrorDomain Code=23"}, 4500ms},
        {"the stop ends with another error", inTwoSeconds,
         {{SimOperation::StopStream, answer(500ms, streamError(platform::home::DXErrorCommunicationFailure, "lost"))}},
         std::nullopt, {}, {"startTime", "stopTime", "stopError", "success", "failureReason"},
         {{"stopError", Value("DXErrorDomain code 18")}, {"success", Value("NO")},
          {"failureReason", Value("Unexpected error")}},
         {"failure Stop Stream"}, false, {2.0}, {}, {},
         {"Stream Started", "Stopping stream #0", "Stream Stopped: Error Domain=DXErrorDomain Code=18"}, 4500ms},
        {"the stop is never confirmed", inTwoSeconds, {{SimOperation::StopStream, noAnswer()}}, std::nullopt, {},
         {"startTime"}, {}, {"timeout Stop Stream"}, false, {2.0}, {}, {},
         {"Stream Started", "Stopping stream #0"}, 7s},
        {"the stop is confirmed after its wait ran out, before the reply: the outcome, no times", inTwoSeconds,
         {{SimOperation::StopStream, answer(3500ms)}}, std::nullopt, {}, {"startTime", "stopTime", "success"},
         {{"stopTime", Value(3.5)}, {"success", Value("YES")}}, {"timeout Stop Stream"}, true, {2.0}, {}, {},
         {"Stream Started", "Stopping stream #0", "Stream Stopped: (null)"}, 7s},
        {"a camera that cannot stream", {{"noStreamControl", true}}, {}, std::nullopt, {}, {}, {},
         {"timeout Start Stream"}, false, {}, {}, {}, {"Stream #0 did not start"}, 5s},
        {"the times reach thresholds", inTwoSeconds, {{SimOperation::StopStream, answer(1500ms)}}, std::nullopt,
         {1, 2}, {"startTime", "stopTime", "success"}, {{"startTime", Value(2.0)}, {"stopTime", Value(1.5)}},
         {"threshold 2 Start Stream", "threshold 1 Stop Stream"}, true, {2.0}, {1.5}, {3.5},
         {"Stream Started", "Stopping stream #0", "Stream Stopped: (null)"}, 5500ms},
    };
    // clang-format on
    std::vector<std::pair<std::string, std::string>> files;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const int n = static_cast<int>(i) + 2;
        files.emplace_back("cam-" + std::to_string(n), enginetest::cameraFile(n, cases[i].camera));
    }
    useAccessories({}, files);

    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        const std::string stem = files[i].first;
        auto profile = profileOf(stem);
        ASSERT_TRUE(profile);
        for (const auto& [operation, script] : c.scripts)
            AccessorySimulator::shared().setScript(stem, operation, script);
        if (c.powerLossAfter) {
            platform::dispatch::Queue::global()->after(*c.powerLossAfter,
                                                       [stem] { AccessorySimulator::shared().powerCycle(stem); });
        }
        const std::size_t consoleBefore = stressConsole().size();
        stresstest::Replied replied;
        auto test = makeTest(c.limits, 3, 1);

        EXPECT_EQ(run(test, profile, replied), c.took);

        const StressIterationRecord& r = replied.record;
        EXPECT_EQ(replied.calls, 1);
        EXPECT_EQ(replied.success, c.outcome);
        EXPECT_EQ(r.sorted(), withFirstKeys(c.sortedTail));
        for (const auto& [key, value] : c.entries) EXPECT_EQ(r[key], value) << key;
        EXPECT_EQ(report->whats(), c.reports);
        EXPECT_EQ(times("Start Stream"), c.startTimes);
        EXPECT_EQ(times("Stop Stream"), c.stopTimes);
        EXPECT_EQ(times("Combined Iteration Times"), c.combinedTimes);
        std::vector<std::string> console = {"Running test#0", "Starting stream #0"};
        console.insert(console.end(), c.console.begin(), c.console.end());
        expectConsole(consoleBefore, console);
        // Whatever came after the reply left the record as the reply had it.
        EXPECT_EQ(test->record(), replied.record);
    }
}

// The previous iteration's stream ends late: its stopped event reaches the next iteration, whose
// test is the stream control's delegate by then, and counts there as a stream that stopped
// before the stop step.  The earlier test hears nothing more.
TEST_F(CameraStressIteration, AStoppedEventOfThePreviousIterationCountsInTheNext) {
    useAccessories({}, {{"cam-1", enginetest::cameraFile(1, {{"startSeconds", 1.5}})}});
    auto profile = profileOf("cam-1");
    ASSERT_TRUE(profile);
    auto& sim = AccessorySimulator::shared();
    sim.setScript("cam-1", SimOperation::StopStream, SimScript{0s, std::nullopt, false, 1});

    stresstest::Replied first, second;
    auto earlier = makeTest({}, 3, 1, 0);
    EXPECT_EQ(run(earlier, profile, first), 6500ms);  // started in 1.5 s, the stop awaited 3 s
    EXPECT_EQ(report->whats(), std::vector<std::string>{"timeout Stop Stream"});
    const auto earlierRecord = earlier->record();

    // The camera reports the stream's end, held on the framework's queue until the next
    // iteration has asked for its own start.
    auto hold = std::make_unique<testsupport::QueueHold>(AccessorySimulator::queue());
    sim.endCameraStream("cam-1", streamError(platform::home::DXErrorCommunicationFailure, "lost"));
    const std::size_t consoleBefore = stressConsole().size();
    auto next = makeTest({}, 3, 1, 1);
    atQuietMoments = [&hold] {
        if (!hold) return false;
        hold.reset();
        return true;
    };

    // The start is asked for again at 1 s, before the camera confirms it: the stop supersedes it.
    EXPECT_EQ(run(next, profile, second), 2s);

    EXPECT_EQ(profile->streamControl()->delegate(), next);
    EXPECT_FALSE(second.success);
    EXPECT_EQ(second.number, 1);
    EXPECT_EQ(second.record.sorted(), withFirstKeys({"startTime", "startError", "failureReason", "success"}));
    EXPECT_EQ(second.record["startTime"], Value(0.0));
    EXPECT_EQ(second.record["startError"], Value("DXErrorDomain code 18"));
    EXPECT_EQ(second.record["failureReason"], Value("Stopped stream unexpectedly."));
    EXPECT_EQ(report->whats(), std::vector<std::string>{"failure Start Stream"});
    EXPECT_TRUE(times("Start Stream").empty());
    expectConsole(consoleBefore,
                  {"Running test#1", "Starting stream #1", "Stream Stopped: Error Domain=DXErrorDomain Code=18",
                   "Stopping stream #1", "Stream Stopped: (null)"});
    EXPECT_EQ(earlier->record(), earlierRecord);
}

}  // namespace
