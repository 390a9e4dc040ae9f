// A day of characteristic stress on the simulated lightbulb, on the virtual clock: the run ends at
// the first iteration boundary past 24 hours, and the result store's analysis is what the table
// of write times makes of it.
#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/stress/AccessoryStressController.h"
#include "app/stress/StressTestReporter.h"
#include "platform/home/DXTypeConstants.h"
#include "tests/app/stress/ControllerFixture.h"

namespace {

using namespace std::chrono_literals;
using platform::foundation::Value;
using platform::home::AccessorySimulator;
using platform::home::SimOperation;
using vetrix::AccessoryStressController;
using vetrix::AccessoryStressTest;
using vetrix::StressTestReporter;

// How long the bulb takes to answer each write, in turn (binary fractions: exact on the clock).
const std::vector<double> kWriteTimes = {0.25, 1.5, 0.125, 2.75, 0.5, 0.375, 1.0};
constexpr double kDelay = 5;
constexpr double kDay = 86400;

std::string secondsText(double seconds) {
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed, 6);
    return std::string(buffer, end) + " s";
}

// The analysis entry's texts for `times`, as the store makes them.
std::map<std::string, std::string> analysed(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    const std::size_t n = times.size();
    return {{"min", secondsText(times.front())},        {"max", secondsText(times.back())},
            {"p50", secondsText(times[n / 2 - 1])},      {"p95", secondsText(times[n * 95 / 100 - 1])},
            {"p99", secondsText(times[n * 99 / 100 - 1])}, {"count", std::to_string(n) + " tests"}};
}

class StressDayRun : public stresstest::ControllerFixture {};

TEST_F(StressDayRun, TwentyFourHoursOfWritesAndReads) {
    auto c = characteristicController({bulbCharacteristic(platform::home::DXCharacteristicTypeBrightness)});
    c->setDurationMode(true);
    c->setTimeDuration(static_cast<std::int64_t>(kDay));
    c->setDelay(kDelay);
    c->setTimeout(10);
    // Each iteration's write answers after the next time of the table; reads answer at once.
    auto made = std::make_shared<std::atomic<std::size_t>>(0);
    c->setTestMakerForTesting([made] {
        const double answer = kWriteTimes[made->fetch_add(1) % kWriteTimes.size()];
        AccessorySimulator::shared().setScript(
            "lightbulb", SimOperation::Write,
            platform::home::SimScript{platform::dispatch::durationFromSeconds(answer), std::nullopt, true, 1});
        return AccessoryStressTest::make();
    });

    // What the table makes of a day: iterations of write + pause + read (0) + pause, until the
    // summed times reach the day.
    std::vector<double> writes, reads, combined, perOperation;
    double total = 0;
    while (total < kDay) {
        const double w = kWriteTimes[writes.size() % kWriteTimes.size()];
        writes.push_back(w);
        reads.push_back(0);
        combined.push_back(w);
        perOperation.push_back(w);
        perOperation.push_back(0);
        total += w + 2 * kDelay;
    }

    const auto started = platform::dispatch::clock().now();
    ASSERT_TRUE(c->startRunningWithState(true));
    awaitLoopEnd(*c);
    EXPECT_EQ(std::chrono::duration<double>(platform::dispatch::clock().now() - started).count(), total);

    const std::int64_t n = static_cast<std::int64_t>(writes.size());
    EXPECT_EQ(delegate->count("finished"), writes.size());
    EXPECT_EQ(delegate->count("completed"), 1u);
    EXPECT_EQ(c->getStatus()["completed"], Value(AccessoryStressController::stringForTimeInterval(total)));
    EXPECT_EQ(c->getStatus()["success"], Value("100.000"));

    auto& store = StressTestReporter::shared();
    EXPECT_EQ(store.timeResultsForKey("Write Value")->size(), writes.size());
    const std::map<std::string, std::vector<double>> expected = {{"Write Value", writes},
                                                                  {"Read Value", reads},
                                                                  {"Per Operation Times", perOperation},
                                                                  {"Combined Iteration Times", combined}};
    const auto analysis = store.analysis();
    ASSERT_EQ(analysis.size(), 4u);
    for (const auto& entry : analysis) {
        const std::string name = entry["state"].textOr("");
        SCOPED_TRACE(name);
        ASSERT_TRUE(expected.contains(name));
        for (const auto& [key, text] : analysed(expected.at(name))) EXPECT_EQ(entry[key], Value(text)) << key;
    }
    EXPECT_EQ(countLog("Stopping Accessory Stress"), 1u);
    EXPECT_GT(n, 7000);
}

}  // namespace
