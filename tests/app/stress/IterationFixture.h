#pragma once

// The fixture of the stress iteration tests: simulated accessories paired into a home of the
// engine's home manager (PairedAccessoryFixture), a run controller's stand-in that records every
// report, the result store set up for the run's operation names, and the iteration run on a
// worker while the virtual clock moves.
//
//     auto test = prepare(vetrix::AccessoryStressTest::make(), {1, 2}, {"Write Value", "Read Value"});
//     const Duration took = runIteration([&] { test->runWithCharacteristic(c, replyInto(replied)); });
//     EXPECT_EQ(replied.record["success"], Value("YES"));

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/stress/StressTest.h"
#include "app/stress/StressTestReporter.h"
#include "platform/foundation/Error.h"
#include "platform/home/DXConstants.h"
#include "tests/app/engine/PairedAccessoryFixture.h"
#include "tests/app/stress/RecordingReport.h"

namespace platform::foundation {
// Values in failure messages as their "%@" text.
inline void PrintTo(const Value& value, std::ostream* os) { *os << value.description(); }
}  // namespace platform::foundation

namespace stresstest {

using namespace std::chrono_literals;
using enginetest::Duration;

// Scripted answers of the simulated accessories: after `delay`, with an error or without; or none.
inline platform::home::SimScript answer(std::chrono::nanoseconds delay,
                                        std::optional<platform::foundation::Error> error = std::nullopt) {
    return platform::home::SimScript{delay, std::move(error), true, -1};
}
inline platform::home::SimScript noAnswer() { return platform::home::SimScript{0s, std::nullopt, false, -1}; }

inline platform::foundation::Error busy() {
    return platform::foundation::Error::withDescription(platform::home::DXErrorDomain,
                                                        platform::home::DXErrorAccessoryBusy, "The accessory is busy.");
}

// What an iteration's reply handed over.
struct Replied {
    vetrix::StressIterationRecord record;
    std::int32_t number = -1;
    bool success = false;
    int calls = 0;
};

class IterationFixture : public enginetest::PairedAccessoryFixture {
protected:
    // Gives `test` the properties a run controller sets (iteration 0, the time-out, the delay,
    // the thresholds, this fixture's report) and sets the result store up for `keys`.
    template <typename T>
    std::shared_ptr<T> prepare(std::shared_ptr<T> test, std::vector<double> limits, std::vector<std::string> keys,
                               double timeout = 3, double delay = 0, std::int32_t count = 0) {
        thresholds = std::make_shared<const std::vector<double>>(std::move(limits));
        keys.push_back("Per Operation Times");
        keys.push_back("Combined Iteration Times");
        vetrix::StressTestReporter::shared().setupWithThresholds(*thresholds, keys);
        report = std::make_shared<RecordingReport>();
        test->setTestCount(count);
        test->setTimeout(timeout);
        test->setDelay(delay);
        test->setThresholds(thresholds);
        test->setDelegate(report);
        return test;
    }

    // A reply that keeps what it is handed in `into`.
    static vetrix::StressTest::Reply replyInto(Replied& into) {
        into = Replied{};
        return [&into](const vetrix::StressIterationRecord& r, std::int32_t n, bool ok) {
            into.record = r;
            into.number = n;
            into.success = ok;
            ++into.calls;
        };
    }

    // Runs `iteration` on a worker; the platform time it took.
    template <typename F>
    Duration runIteration(F iteration) {
        auto timed = runOnWorker(iteration);
        drainFrameworkQueue();
        return timed.elapsed;
    }

    static std::vector<double> times(const std::string& name) {
        return vetrix::StressTestReporter::shared().timeResultsForKey(name).value_or(std::vector<double>{});
    }

    // The iterations' console-log lines so far.
    std::vector<std::string> stressConsole() const {
        std::vector<std::string> lines;
        for (const auto& r : log.records()) {
            if (r.subsystem == vetrix::StressTest::kConsoleSubsystem &&
                r.category == vetrix::StressTest::kConsoleCategory && r.type == platform::oslog::LogType::Default)
                lines.push_back(r.message);
        }
        return lines;
    }

    std::shared_ptr<const std::vector<double>> thresholds;
    std::shared_ptr<RecordingReport> report;
};

}  // namespace stresstest
