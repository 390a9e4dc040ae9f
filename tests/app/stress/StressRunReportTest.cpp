// The records of a stress run (duration texts, status, settings, thresholds) and what the run
// controllers make of their iterations' reports: store entries and stress-log lines.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/stress/AccessoryStressController.h"
#include "app/stress/CameraStreamStressController.h"
#include "app/stress/PairingStressController.h"
#include "app/stress/StressOperationName.h"
#include "app/stress/StressTestReporter.h"
#include "platform/home/DXTypeConstants.h"
#include "tests/app/engine/CameraFiles.h"
#include "tests/app/stress/ControllerFixture.h"

namespace {

using namespace std::chrono_literals;
using platform::foundation::Value;
using platform::home::AccessorySimulator;
using platform::home::DXCharacteristicTypeBrightness;
using platform::home::DXCharacteristicTypeHue;
using platform::home::SimOperation;
using stresstest::Step;
using stresstest::takes;
using vetrix::AccessoryStressController;
using vetrix::CameraStreamStressController;
using vetrix::PairingStressController;
using vetrix::StressIterationRecord;
using vetrix::StressRunController;
using vetrix::StressTestReporter;
namespace op = vetrix::StressOperationName;

// A pairing iteration that takes no time: its record holds `pairTime`, checked against the
// thresholds, and it may report a failed read.
class InstantPairing : public vetrix::PairingStressTest {
public:
    InstantPairing(double pairTime, bool readFails) : pairTime_(pairTime), readFails_(readFails) {}
    void runWithAccessoryName(const std::string& name, const HomeRef&, const std::string&, const Reply& reply) override {
        beginRecord({{"accessoryName", Value(name)}, {"pairTime", Value(pairTime_)}}, {"accessoryName", "pairTime"});
        checkTiming(op::kPairAccessory, record());
        if (readFails_) reportFailure(record(), op::kReadValue);
        replyWithRecord(reply);
    }

private:
    double pairTime_;
    bool readFails_;
};

// A stream iteration that only takes `seconds`.
class IdleStream : public vetrix::CameraStressTest {
public:
    explicit IdleStream(double seconds) : seconds_(seconds) {}
    void runWithProfile(const ProfileRef&, const Reply& reply) override {
        beginRecord({}, {});
        platform::dispatch::sleepFor(platform::dispatch::durationFromSeconds(seconds_));
        replyWithRecord(reply);
    }

private:
    double seconds_;
};

TEST(StressRunRecords, DurationTexts) {
    const struct {
        double seconds;
        const char* text;
    } rows[] = {
        {0, "0s"},        {59.9, "59s"},       {60, "1m, 0s"},        {3600, "1h, 0s"},
        {3725, "1h, 2m, 5s"}, {86400, "1d, 0s"}, {86400 + 3600 + 61, "1d, 1h, 1m, 1s"},
    };
    for (const auto& row : rows) EXPECT_EQ(StressRunController::stringForTimeInterval(row.seconds), row.text) << row.seconds;
}

class StressRunRecordsWithRuns : public stresstest::ControllerFixture {};

// Thresholds are kept sorted; nothing before any is set.
TEST_F(StressRunRecordsWithRuns, ThresholdsAreKeptInOrder) {
    auto c = PairingStressController::shared();
    EXPECT_FALSE(c->timeoutThresholds());
    c->setTimeoutThresholds({2, 0.5, 1});
    EXPECT_EQ(c->timeoutThresholds(), (std::vector<double>{0.5, 1, 2}));
}

// The status: "nan" before the first iteration, a percentage with three decimals and a point,
// counts in count mode and duration texts in duration mode.
TEST_F(StressRunRecordsWithRuns, StatusTexts) {
    auto c = characteristicController({bulbCharacteristic(DXCharacteristicTypeBrightness)}, 4);
    EXPECT_EQ(c->getStatus().description(), "{completed = 0; success = nan; total = 4}");

    c->setTestMakerForTesting(scripted([](std::int32_t n) { return takes(1.0, n != 2); }));
    ASSERT_TRUE(c->startRunningWithState(true));
    awaitLoopEnd(*c);
    c->setNumIterations(10);
    EXPECT_EQ(c->getStatus().description(), "{completed = 4; success = 75.000; total = 10}");

    c->resetRun();
    c->setDurationMode(true);
    c->setTimeDuration(3660);
    c->setTestMakerForTesting(scripted([](std::int32_t) { return takes(61.0); }));
    ASSERT_TRUE(c->startRunningWithState(true));
    awaitLoopEnd(*c);
    c->setTimeDuration(7200);
    EXPECT_EQ(c->getStatus().description(), "{completed = 1h, 1m, 0s; success = 100.000; total = 2h, 0s}");
}

// The settings line of each member and mode; the setup code is in none.
TEST_F(StressRunRecordsWithRuns, SettingsRecords) {
    useAccessories({"lightbulb"}, {{"cam-1", enginetest::cameraFile(1, {{"startSeconds", 0}})}});
    bulb = pair("lightbulb");
    auto camera = pair("cam-1");
    const auto brightness = characteristicOf(bulb, DXCharacteristicTypeBrightness);
    const auto hue = characteristicOf(bulb, DXCharacteristicTypeHue);
    ASSERT_TRUE(camera && brightness && hue);
    const std::string code = "031-45-154";

    auto pairing = PairingStressController::shared();
    pairing->setHome(home);
    pairing->setAcc(bulb);
    pairing->setAccName(bulb->name());
    pairing->setSetupCode(code);
    pairing->setNumIterations(1);
    pairing->setTimeoutThresholds({2, 0.5});
    pairing->setTestMakerForTesting([] { return std::make_shared<InstantPairing>(0.1, false); });
    ASSERT_TRUE(pairing->startRunning());
    awaitLoopEnd(*pairing);

    auto stream = CameraStreamStressController::shared();
    stream->setHome(home);  // a camera run names no home
    stream->setAcc(camera);
    stream->setDurationMode(true);
    stream->setTimeDuration(7200);
    stream->setDelay(2.5);
    stream->setTestMakerForTesting([] { return std::make_shared<IdleStream>(3600); });
    ASSERT_TRUE(stream->startRunning());
    awaitLoopEnd(*stream);

    auto chars = characteristicController({hue, brightness}, 2);
    chars->setTestMakerForTesting(scripted([](std::int32_t) { return takes(0); }));
    ASSERT_TRUE(chars->startRunningWithState(true));
    awaitLoopEnd(*chars);
    chars->resetRun();
    chars->setAcc(bulb);
    ASSERT_TRUE(chars->startRunningWithState(false));
    awaitLoopEnd(*chars);

    std::vector<std::string> settings;
    for (const auto& line : stressLog()) {
        if (line.find("timeout = ") != std::string::npos) settings.push_back(line);
    }
    const std::string label =
        AccessoryStressController::charName(hue) + ", " + AccessoryStressController::charName(brightness);
    EXPECT_EQ(settings, (std::vector<std::string>{
                            "{accessory = Vetrix Lightbulb; delay = 1; home = Checks Home; iterations = 1; "
                            "thresholds = (0.5, 2); timeout = 60}",
                            "{accessory = Test Camera 1; delay = 2.5; duration = 7200; timeout = 60}",
                            "{characteristics = (" + label + "); delay = 0; home = Checks Home; iterations = 2; timeout = 10}",
                            "{accessory = Vetrix Lightbulb; delay = 0; home = Checks Home; iterations = 2; timeout = 10}",
                        }))
        << logText();
    EXPECT_EQ(logText().find(code), std::string::npos);
}

class StressRunReports : public stresstest::ControllerFixture {};

// A write that times out: "<label> Write Value Timed out - <record without 'sorted'>" in the
// stress log and the system log, and the record, with its "sorted", in the store's "Timed Out"
// list of "Write Value".
TEST_F(StressRunReports, AWriteTimeOut) {
    const auto brightness = bulbCharacteristic(DXCharacteristicTypeBrightness);
    auto c = characteristicController({brightness}, 1);
    c->setTimeout(2);
    AccessorySimulator::shared().setScript("lightbulb", SimOperation::Write, stresstest::noAnswer());
    ASSERT_TRUE(c->startRunningWithState(true));
    awaitLoopEnd(*c);

    const auto lists = StressTestReporter::shared().timingForKey(op::kWriteValue);
    ASSERT_TRUE(lists);
    ASSERT_EQ(lists->timedOut.size(), 1u);
    const StressIterationRecord& filed = lists->timedOut.front();
    EXPECT_TRUE(filed.contains("sorted"));
    StressIterationRecord logged;
    for (const auto& [key, value] : filed.entries())
        if (key != "sorted") logged.set(key, value);
    const std::string line = AccessoryStressController::charName(brightness) + " Write Value Timed out - " + logged.description();
    EXPECT_EQ(countLog(line), 1u) << line << logText();
    EXPECT_EQ(line.find("sorted"), std::string::npos);
    EXPECT_TRUE(log.contains(line));
}

// A pairing time of 2.5 s against 1 and 2 is reported once, with 2; a pairing run's read failure
// goes to its own "Read Value" list, not to one an earlier characteristic run left, and its reset
// clears it; the analysis has the run's four entries.
TEST_F(StressRunReports, PairingThresholdAndReadFailures) {
    bulbCharacteristic(DXCharacteristicTypeBrightness);
    StressTestReporter::shared().setupWithThresholds({}, {op::kWriteValue, op::kReadValue});
    StressTestReporter::shared().addFailedResult(StressIterationRecord({{"earlier", Value(1)}}, {"earlier"}), op::kReadValue);

    auto c = PairingStressController::shared();
    c->setHome(home);
    c->setAcc(bulb);
    c->setAccName(bulb->name());
    c->setSetupCode("031-45-154");
    c->setNumIterations(1);
    c->setTimeoutThresholds({1, 2});
    c->setTestMakerForTesting([] { return std::make_shared<InstantPairing>(2.5, true); });
    ASSERT_TRUE(c->startRunning());
    awaitLoopEnd(*c);

    const auto lists = StressTestReporter::shared().timingForKey(op::kPairAccessory);
    ASSERT_TRUE(lists);
    EXPECT_TRUE(lists->forThreshold(1)->empty());
    EXPECT_EQ(lists->forThreshold(2)->size(), 1u);
    EXPECT_EQ(countLogStartingWith("Vetrix Lightbulb Pair Accessory Exceeded Time Threshold 2 - {accessoryName = "), 1u)
        << logText();
    EXPECT_EQ(countLogStartingWith("Vetrix Lightbulb Pair Accessory Exceeded Time Threshold"), 1u);

    const auto reads = StressTestReporter::shared().failedForKey(op::kReadValue);
    ASSERT_TRUE(reads);
    ASSERT_EQ(reads->size(), 1u);
    EXPECT_EQ(reads->front()["accessoryName"], Value(bulb->name()));
    EXPECT_EQ(countLogStartingWith("Vetrix Lightbulb Failed pairing - {accessoryName = "), 1u) << logText();
    const auto analysis = StressTestReporter::shared().analysis();
    ASSERT_EQ(analysis.size(), 4u);
    EXPECT_EQ(analysis[0]["state"], Value(op::kPairAccessory));

    c->resetRun();
    EXPECT_EQ(StressTestReporter::shared().failedForKey(op::kReadValue), std::vector<StressIterationRecord>{});
}

// A mismatch reported to the pairing or the camera controller changes neither the store nor the log.
TEST_F(StressRunReports, MismatchesOutsideCharacteristicRunsAreIgnored) {
    StressTestReporter::shared().setupWithThresholds({}, {op::kPairAccessory});
    const StressIterationRecord record({{"testNum", Value(1)}}, {"testNum"});
    PairingStressController::shared()->recordMismatchWithDict(record);
    CameraStreamStressController::shared()->recordMismatchWithDict(record);
    EXPECT_EQ(StressTestReporter::shared().mismatch(), std::vector<StressIterationRecord>{});
    EXPECT_TRUE(stressLog().empty()) << logText();

    AccessoryStressController::shared()->recordMismatchWithDict(record);
    EXPECT_EQ(StressTestReporter::shared().mismatch()->size(), 1u);
    EXPECT_EQ(stressLog(), std::vector<std::string>{" has mismatched value - {testNum = 1}"});
}

}  // namespace
