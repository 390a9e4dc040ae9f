#pragma once

// The fixture of the run controller tests: the iteration fixture's simulated world on the virtual
// clock, a delegate that records the progress calls with the stress log's length at each, the
// stress log read back line by line, and scripted iterations that take a set time, succeed or not,
// and reply at once, late or never.
//
//     auto c = characteristicController({brightness});
//     c->setTestMakerForTesting(scripted([](std::int32_t n) { return takes(1.0, n != 2); }));
//     ASSERT_TRUE(c->startRunningWithState(true));
//     awaitLoopEnd(*c);

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/stress/AccessoryStressController.h"
#include "app/stress/Model.h"
#include "app/stress/StressTestDelegate.h"
#include "platform/dispatch/Sleep.h"
#include "tests/app/stress/IterationFixture.h"

namespace stresstest {

// What the delegate heard: "finished" or "completed", with how many lines the stress log had then.
struct DelegateEvent {
    std::string what;
    std::size_t logLines = 0;
    friend bool operator==(const DelegateEvent&, const DelegateEvent&) = default;
};

class RecordingDelegate : public vetrix::StressTestDelegate {
public:
    explicit RecordingDelegate(std::function<std::size_t()> logLines) : logLines_(std::move(logLines)) {}
    void testFinished() override { add("finished"); }
    void testsCompleted() override { add("completed"); }
    std::vector<DelegateEvent> events() const {
        std::lock_guard lock(m_);
        return events_;
    }
    std::size_t count(const std::string& what) const {
        const auto all = events();
        return static_cast<std::size_t>(
            std::count_if(all.begin(), all.end(), [&](const DelegateEvent& e) { return e.what == what; }));
    }

private:
    void add(std::string what) {
        const std::size_t lines = logLines_();
        std::lock_guard lock(m_);
        events_.push_back({std::move(what), lines});
    }
    std::function<std::size_t()> logLines_;
    mutable std::mutex m_;
    std::vector<DelegateEvent> events_;
};

// One scripted iteration: how long it takes (platform seconds), its outcome, whether it replies,
// and what it does first (a person pausing the run, say).
struct Step {
    double seconds = 1;
    bool success = true;
    bool replies = true;
    std::function<void()> first;
};

inline Step takes(double seconds, bool success = true, bool replies = true) {
    Step step;
    step.seconds = seconds;
    step.success = success;
    step.replies = replies;
    return step;
}

// Replies an iteration kept instead of sending them.
struct KeptReplies {
    std::mutex m;
    std::vector<std::function<void()>> replies;
    // Sends every kept reply now.
    void sendAll() {
        std::vector<std::function<void()>> all;
        {
            std::lock_guard lock(m);
            all.swap(replies);
        }
        for (auto& r : all) r();
    }
};

// How many scripted iterations run at once now, and the most there ever were.
struct Overlap {
    std::atomic<int> now{0};
    std::atomic<int> most{0};
};

class ScriptedIteration : public vetrix::AccessoryStressTest {
public:
    ScriptedIteration(std::function<Step(std::int32_t)> script, std::shared_ptr<KeptReplies> kept,
                      std::shared_ptr<Overlap> overlap)
        : script_(std::move(script)), kept_(std::move(kept)), overlap_(std::move(overlap)) {}

    void runWithCharacteristic(const CharacteristicRef&, const Reply& reply) override {
        const int running = ++overlap_->now;
        int most = overlap_->most.load();
        while (running > most && !overlap_->most.compare_exchange_weak(most, running)) {
        }
        const Step step = script_(testCount());
        if (step.first) step.first();
        beginRecord({}, {});
        if (step.seconds > 0) platform::dispatch::sleepFor(platform::dispatch::durationFromSeconds(step.seconds));
        {
            std::lock_guard lock(m_);
            success_ = step.success;
        }
        --overlap_->now;
        if (step.replies) {
            replyWithRecord(reply);
            return;
        }
        auto self = selfAs<ScriptedIteration>();
        std::lock_guard lock(kept_->m);
        kept_->replies.push_back([self, reply] { self->replyWithRecord(reply); });
    }

private:
    std::function<Step(std::int32_t)> script_;
    std::shared_ptr<KeptReplies> kept_;
    std::shared_ptr<Overlap> overlap_;
};

class ControllerFixture : public IterationFixture {
protected:
    void SetUp() override {
        IterationFixture::SetUp();
        delegate = std::make_shared<RecordingDelegate>([this] { return stressLog().size(); });
    }

    // The lightbulb paired into the home, and its characteristic of `type`.
    std::shared_ptr<platform::home::DXCharacteristic> bulbCharacteristic(const std::string& type) {
        if (!bulb) {
            useAccessories({"lightbulb"}, {});
            bulb = pair("lightbulb");
        }
        return characteristicOf(bulb, type);
    }

    // The characteristic controller by characteristic over `picked`, with this fixture's delegate,
    // count mode with `count` iterations, no delay.
    std::shared_ptr<vetrix::AccessoryStressController> characteristicController(
        std::vector<vetrix::AccessoryStressController::CharacteristicRef> picked, std::int64_t count = 3) {
        auto c = vetrix::AccessoryStressController::shared();
        c->setHome(home);
        c->setCharacteristics(std::move(picked));
        c->setNumIterations(count);
        c->setDelay(0);
        c->setTimeout(10);
        c->setDelegate(delegate);
        return c;
    }

    // A maker of scripted iterations.
    vetrix::AccessoryStressController::TestMaker scripted(std::function<Step(std::int32_t)> script) {
        return [script = std::move(script), kept = kept, overlap = overlap] {
            return std::make_shared<ScriptedIteration>(script, kept, overlap);
        };
    }

    // Moves the clock until the controller's loop has ended (at most `limit` of platform time).
    void awaitLoopEnd(const vetrix::StressRunController& c, Duration limit = 48h) {
        ASSERT_TRUE(clock->fastForwardUntil([&] { return !c.loopActive(); }, limit)) << clock->lastProblem();
    }

    // The stress log's lines, their dates left out.
    static std::vector<std::string> stressLog() {
        std::vector<std::string> lines;
        std::ifstream in(vetrix::Model::sharedInstance().getPathToLogs());
        for (std::string line; std::getline(in, line);) {
            const auto at = line.find(" -- ");
            lines.push_back(at == std::string::npos ? line : line.substr(at + 4));
        }
        return lines;
    }
    static std::size_t countLog(const std::string& line) {
        const auto lines = stressLog();
        return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
    }
    static std::size_t countLogStartingWith(const std::string& start) {
        const auto lines = stressLog();
        return static_cast<std::size_t>(std::count_if(
            lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(start, 0) == 0; }));
    }
    // The whole log, for failure messages.
    static std::string logText() {
        std::string all;
        for (const auto& line : stressLog()) all += "\n  " + line;
        return all;
    }

    std::shared_ptr<platform::home::DXAccessory> bulb;
    std::shared_ptr<RecordingDelegate> delegate;
    std::shared_ptr<KeptReplies> kept = std::make_shared<KeptReplies>();
    std::shared_ptr<Overlap> overlap = std::make_shared<Overlap>();
};

}  // namespace stresstest
