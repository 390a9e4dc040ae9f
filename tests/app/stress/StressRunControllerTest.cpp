// The stress run controllers' loop on the virtual clock: refused starts, count runs and their
// order of events, pause and resume, Close during a run, the guard time and late replies, and the
// choice of characteristic.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/engine/Utilities.h"
#include "app/stress/AccessoryStressController.h"
#include "app/stress/CameraStreamStressController.h"
#include "app/stress/PairingStressController.h"
#include "app/stress/StressTestReporter.h"
#include "platform/dispatch/Clock.h"
#include "platform/home/DXTypeConstants.h"
#include "tests/app/engine/CameraFiles.h"
#include "tests/app/stress/ControllerFixture.h"

namespace {

using namespace std::chrono_literals;
using platform::home::DXCharacteristicTypeBrightness;
using platform::home::DXCharacteristicTypeHue;
using platform::home::DXCharacteristicTypeName;
using platform::home::DXCharacteristicTypePowerState;
using platform::home::DXCharacteristicTypeSaturation;
using stresstest::DelegateEvent;
using stresstest::Step;
using stresstest::takes;
using vetrix::AccessoryStressController;
using vetrix::CameraStreamStressController;
using vetrix::PairingStressController;
using vetrix::StressTestReporter;

class StressRunLoop : public stresstest::ControllerFixture {};

// Every way a start is refused: it answers false, sets nothing up and writes nothing.
TEST_F(StressRunLoop, RefusedStarts) {
    useAccessories({"lightbulb"}, {{"flat-cam", enginetest::cameraFile(1, {{"noStreamControl", true}})}});
    bulb = pair("lightbulb");
    const auto brightness = characteristicOf(bulb, DXCharacteristicTypeBrightness);
    const auto name = characteristicOf(bulb, DXCharacteristicTypeName);  // read-only
    auto flatCamera = pair("flat-cam");
    ASSERT_TRUE(brightness && name && flatCamera);

    // A fresh set of the three, each with all it needs; a row then takes one thing away.
    const auto ready = [&] {
        for (vetrix::StressRunController* c :
             std::vector<vetrix::StressRunController*>{PairingStressController::shared().get(),
                                                       CameraStreamStressController::shared().get(),
                                                       AccessoryStressController::shared().get()}) {
            c->setTimeout(60);
            c->setDurationMode(false);
        }
        auto pairing = PairingStressController::shared();
        pairing->setAcc(bulb);
        pairing->setHome(home);
        pairing->setAccName(bulb->name());
        pairing->setSetupCode("123-45-678");
        pairing->setNumIterations(1);
        auto camera = CameraStreamStressController::shared();
        camera->setAcc(flatCamera);
        camera->setNumIterations(1);
        auto chars = AccessoryStressController::shared();
        chars->setAcc(bulb);
        chars->setCharacteristics({brightness});
        chars->setNumIterations(1);
    };
    struct Row {
        const char* what;
        std::function<bool()> start;
    };
    const auto pairing = [] { return PairingStressController::shared(); };
    const auto chars = [] { return AccessoryStressController::shared(); };
    const std::vector<Row> rows = {
        {"pairing without an accessory", [&] { pairing()->setAcc(nullptr); return pairing()->startRunning(); }},
        {"pairing without a home", [&] { pairing()->setHome(nullptr); return pairing()->startRunning(); }},
        {"pairing without a setup code", [&] { pairing()->setSetupCode(""); return pairing()->startRunning(); }},
        {"camera without an accessory",
         [&] {
             CameraStreamStressController::shared()->setAcc(nullptr);
             return CameraStreamStressController::shared()->startRunning();
         }},
        {"camera without a profile that streams", [&] { return CameraStreamStressController::shared()->startRunning(); }},
        {"by characteristic with none picked",
         [&] { chars()->setCharacteristics({}); return chars()->startRunningWithState(true); }},
        {"by accessory without an accessory", [&] { chars()->setAcc(nullptr); return chars()->startRunningWithState(false); }},
        {"nothing both readable and writable",
         [&] { chars()->setCharacteristics({name}); return chars()->startRunningWithState(true); }},
        {"time-out 0", [&] { chars()->setTimeout(0); return chars()->startRunningWithState(true); }},
        {"count 0", [&] { chars()->setNumIterations(0); return chars()->startRunningWithState(true); }},
        {"duration 0",
         [&] {
             chars()->setDurationMode(true);
             chars()->setTimeDuration(0);
             chars()->setNumIterations(5);
             return chars()->startRunningWithState(true);
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        StressTestReporter::shared().setupWithThresholds({}, {"Earlier"});
        ready();
        EXPECT_FALSE(row.start());
        EXPECT_EQ(StressTestReporter::shared().currentKeys(), std::vector<std::string>{"Earlier"});
        EXPECT_TRUE(stressLog().empty()) << logText();
        EXPECT_FALSE(log.contains("Starting "));
        EXPECT_FALSE(AccessoryStressController::shared()->loopActive());
    }
}

// A negative count starts and ends at once: testsCompleted, the analysis and the closing lines.
TEST_F(StressRunLoop, ANegativeCountEndsBeforeItsFirstIteration) {
    auto c = characteristicController({bulbCharacteristic(DXCharacteristicTypeBrightness)}, -4);
    c->setTestMakerForTesting(scripted([](std::int32_t) { return Step{}; }));
    ASSERT_TRUE(c->startRunningWithState(true));
    awaitLoopEnd(*c);
    EXPECT_EQ(delegate->count("finished"), 0u);
    EXPECT_EQ(delegate->count("completed"), 1u);
    EXPECT_EQ(countLog("Stopping Accessory Stress"), 1u) << logText();
    EXPECT_EQ(countLog("{completed = 0; success = nan; total = -4}"), 1u) << logText();
}

// Three iterations: three testFinished, then testsCompleted; then the analysis, the stop text
// and the status line, in that order.
TEST_F(StressRunLoop, ACountRunOfThree) {
    auto c = characteristicController({bulbCharacteristic(DXCharacteristicTypeBrightness)}, 3);
    c->setTestMakerForTesting(scripted([](std::int32_t n) { return takes(1.0, n != 1); }));
    ASSERT_TRUE(c->startRunningWithState(true));
    awaitLoopEnd(*c);

    const auto events = delegate->events();
    ASSERT_EQ(events.size(), 4u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(events[i].what, "finished");
    EXPECT_EQ(events[3].what, "completed");

    const auto lines = stressLog();
    // The settings line, the start text, then nothing more until the run completed.
    ASSERT_EQ(events[3].logLines, 2u) << logText();
    EXPECT_EQ(lines[1], "Starting Accessory Stress");
    ASSERT_EQ(lines.size(), 2u + 4u + 2u) << logText();
    const char* analysed[] = {"Write Value - ", "Read Value - ", "Per Operation Times - ", "Combined Iteration Times - "};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(lines[2 + i].rfind(analysed[i], 0), 0u) << lines[2 + i];
    EXPECT_EQ(lines[6], "Stopping Accessory Stress");
    EXPECT_EQ(lines[7], "{completed = 3; success = 66.667; total = 3}");
    EXPECT_FALSE(c->running());
    EXPECT_TRUE(log.contains("Starting Accessory Stress"));
}

// A pause in iteration 5 of 10: it finishes and is counted, no testsCompleted; the resume writes
// the start text again, runs 6 to 10 and completes, with one settings line in all.
TEST_F(StressRunLoop, PauseInIterationFiveThenResume) {
    auto c = characteristicController({bulbCharacteristic(DXCharacteristicTypeBrightness)}, 10);
    std::vector<std::int32_t> ran;
    std::mutex m;
    c->setTestMakerForTesting(scripted([&](std::int32_t n) {
        {
            std::lock_guard lock(m);
            ran.push_back(n);
        }
        Step step;
        if (n == 4) step.first = [c] { c->abortRun(); };
        return step;
    }));
    ASSERT_TRUE(c->startRunningWithState(true));
    awaitLoopEnd(*c);
    EXPECT_EQ(delegate->count("finished"), 5u);
    EXPECT_EQ(delegate->count("completed"), 0u);
    EXPECT_EQ(stressLog().back(), "{completed = 5; success = 100.000; total = 10}") << logText();

    c->resumeRun();
    awaitLoopEnd(*c);
    EXPECT_EQ(ran, (std::vector<std::int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(delegate->count("finished"), 10u);
    EXPECT_EQ(delegate->count("completed"), 1u);
    EXPECT_EQ(countLog("Starting Accessory Stress"), 2u) << logText();
    EXPECT_EQ(countLogStartingWith("{characteristics = "), 1u) << logText();
    EXPECT_EQ(stressLog().back(), "{completed = 10; success = 100.000; total = 10}");
}

// A resume while the paused iteration still runs cancels the pause: the loop goes on, one loop.
TEST_F(StressRunLoop, AResumeBeforeTheIterationEndsCancelsThePause) {
    auto c = characteristicController({bulbCharacteristic(DXCharacteristicTypeBrightness)}, 4);
    // The controller keeps its maker: the script holds it by a plain pointer.
    c->setTestMakerForTesting(scripted([raw = c.get()](std::int32_t n) {
        Step step;
        if (n == 1) step.first = [raw] {
            raw->abortRun();
            raw->resumeRun();
        };
        return step;
    }));
    ASSERT_TRUE(c->startRunningWithState(true));
    awaitLoopEnd(*c);
    EXPECT_EQ(overlap->most.load(), 1);
    EXPECT_EQ(delegate->count("finished"), 4u);
    EXPECT_EQ(delegate->count("completed"), 1u);
    EXPECT_EQ(countLog("Starting Accessory Stress"), 1u) << logText();
    EXPECT_EQ(countLog("Stopping Accessory Stress"), 1u) << logText();
}

// Close (pause and reset at once) during a duration run: the loop ends after its iteration and
// then resets, so the counters are 0; a start meanwhile is refused; the next run lasts its whole
// duration.
TEST_F(StressRunLoop, CloseDuringADurationRun) {
    auto c = characteristicController({bulbCharacteristic(DXCharacteristicTypeBrightness)});
    c->setDurationMode(true);
    c->setTimeDuration(10);
    bool refusedMeanwhile = false;
    c->setTestMakerForTesting(scripted([&, raw = c.get()](std::int32_t n) {
        Step step = takes(2.0);
        if (n == 2) step.first = [&, raw] {
            raw->abortRun();
            raw->resetRun();
            refusedMeanwhile = !raw->startRunningWithState(true);
        };
        return step;
    }));
    ASSERT_TRUE(c->startRunningWithState(true));
    awaitLoopEnd(*c);
    EXPECT_TRUE(refusedMeanwhile);
    EXPECT_EQ(delegate->count("finished"), 3u);
    EXPECT_EQ(c->getStatus().description(), "{completed = 0s; success = nan; total = 10s}");

    c->setTestMakerForTesting(scripted([](std::int32_t) { return takes(2.0); }));
    ASSERT_TRUE(c->startRunningWithState(true));
    awaitLoopEnd(*c);
    EXPECT_EQ(overlap->most.load(), 1);
    EXPECT_EQ(delegate->count("finished"), 3u + 5u);
    EXPECT_EQ(c->getStatus().description(), "{completed = 10s; success = 100.000; total = 10s}");
}

// An iteration that never replies: after the guard time (2 × time-out + 2 × delay) the loop logs
// it, counts it as unsuccessful and goes on; its reply, sent later, is logged as late and not
// counted.
TEST_F(StressRunLoop, AnIterationThatNeverReplies) {
    auto c = characteristicController({bulbCharacteristic(DXCharacteristicTypeBrightness)}, 2);
    c->setTimeout(10);
    c->setDelay(1);
    std::vector<enginetest::Duration> starts;
    c->setTestMakerForTesting(scripted([&](std::int32_t n) {
        starts.push_back(platform::dispatch::clock().now());
        return takes(0.5, true, n != 0);
    }));
    ASSERT_TRUE(c->startRunningWithState(true));
    awaitLoopEnd(*c);
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[1] - starts[0], 22500ms);
    EXPECT_EQ(countLog("Test#0 took too long to respond, skipping test"), 1u) << logText();
    EXPECT_EQ(delegate->count("finished"), 2u);
    EXPECT_EQ(c->getStatus().description(), "{completed = 2; success = 50.000; total = 2}");

    kept->sendAll();
    EXPECT_EQ(countLogStartingWith("Test#0 responded late with report {date = "), 1u) << logText();
    EXPECT_EQ(c->getStatus().description(), "{completed = 2; success = 50.000; total = 2}");
}

// By characteristic the process-wide round robin picks B first out of A, B, C, and a later run
// over D, E carries on from it; by accessory a fixed random source picks among the readable and
// writable characteristics only.
TEST_F(StressRunLoop, TheCharacteristicOfEachIteration) {
    const auto a = bulbCharacteristic(DXCharacteristicTypePowerState);
    const auto b = bulbCharacteristic(DXCharacteristicTypeBrightness);
    const auto cc = bulbCharacteristic(DXCharacteristicTypeHue);
    const auto d = bulbCharacteristic(DXCharacteristicTypeSaturation);
    auto c = characteristicController({a, b, cc}, 4);
    std::vector<std::string> used;
    c->setTestMakerForTesting(scripted([&](std::int32_t) {
        used.push_back(c->currentCharacteristic());
        return Step{};
    }));
    const auto label = [](const auto& x) { return AccessoryStressController::charName(x); };
    ASSERT_TRUE(c->startRunningWithState(true));
    awaitLoopEnd(*c);
    EXPECT_EQ(used, (std::vector<std::string>{label(b), label(cc), label(a), label(b)}));

    c->resetRun();
    c->setCharacteristics({d, a});
    c->setNumIterations(3);
    used.clear();
    ASSERT_TRUE(c->startRunningWithState(true));
    awaitLoopEnd(*c);
    EXPECT_EQ(used, (std::vector<std::string>{label(d), label(a), label(d)}));

    // By accessory: power, brightness, hue and saturation; the name is read-only.
    c->resetRun();
    c->setAcc(bulb);
    c->setNumIterations(3);
    used.clear();
    auto draws = std::make_shared<std::vector<std::uint64_t>>(std::vector<std::uint64_t>{3, 0, 2});
    vetrix::setRandomIndexSource([draws](std::uint64_t) {
        const auto next = draws->front();
        draws->erase(draws->begin());
        return next;
    });
    ASSERT_TRUE(c->startRunningWithState(false));
    awaitLoopEnd(*c);
    vetrix::setRandomIndexSource({});
    EXPECT_EQ(used, (std::vector<std::string>{label(d), label(a), label(cc)}));
}

}  // namespace
