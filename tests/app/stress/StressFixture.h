#pragma once

// The fixture of the stress model's tests: a fresh data folder, the locale en_US, a fixed zone, a manual clock whose
// wall time the test chooses, the system log captured, and the engine's random source given back
// afterwards.  The test main gives every test a fresh stress model and engine.

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/engine/Utilities.h"
#include "app/stress/Model.h"
#include "framework/runtime/Logging.h"
#include "platform/dispatch/Clock.h"
#include "platform/foundation/Formatters.h"
#include "platform/oslog/LogCapture.h"
#include "tests/support/MainQueueFixture.h"

namespace stresstest {

// 2019-03-05 15:04:05 in New York (20:04:05 UTC).
inline constexpr double kTuesdayAfternoon = 1551816245;

class StressFixture : public ::testing::Test {
protected:
    void SetUp() override {
        platform::foundation::locale::setLocaleOverride(std::string("en_US"));
        platform::foundation::locale::setTimeZoneOverride(std::string("America/New_York"));
        setWallTime(kTuesdayAfternoon);
    }
    void TearDown() override {
        vetrix::setRandomIndexSource({});
        platform::dispatch::setClock(nullptr);
    }

    // A manual clock whose wall time starts at `secondsSince1970`.
    void setWallTime(double secondsSince1970) {
        clock_ = std::make_shared<platform::dispatch::ManualClock>(secondsSince1970);
        platform::dispatch::setClock(clock_);
    }
    platform::dispatch::ManualClock& clock() { return *clock_; }

    // The random source answers `draws` in turn (then 0) and records the bounds it was asked for.
    void scriptRandom(std::vector<std::uint64_t> draws) {
        auto script = std::make_shared<Script>();
        script->draws.assign(draws.begin(), draws.end());
        script_ = script;
        vetrix::setRandomIndexSource([script](std::uint64_t bound) {
            std::lock_guard lock(script->m);
            script->bounds.push_back(bound);
            if (script->draws.empty()) return std::uint64_t{0};
            const auto next = script->draws.front();
            script->draws.pop_front();
            return next;
        });
    }
    // The bounds asked of the scripted source so far.
    std::vector<std::uint64_t> bounds() const {
        if (!script_) return {};
        std::lock_guard lock(script_->m);
        return script_->bounds;
    }

    static vetrix::Model& model() { return vetrix::Model::sharedInstance(); }

    testsupport::TempDataRoot dataRoot;  // before the model, which takes its documents folder from it
    platform::oslog::LogCapture log;

private:
    struct Script {
        std::mutex m;
        std::deque<std::uint64_t> draws;
        std::vector<std::uint64_t> bounds;
    };
    std::shared_ptr<platform::dispatch::ManualClock> clock_;
    std::shared_ptr<Script> script_;
};

}  // namespace stresstest
