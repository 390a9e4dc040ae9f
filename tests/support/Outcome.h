#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "platform/dispatch/Queue.h"
#include "platform/dispatch/VirtualClock.h"

namespace testsupport {

// Under the virtual clock, lets everything that can run now run, the timers that are due
// included, without moving time: what a test thread does while it waits for a result, so that a
// zero-delay timer still fires.  Does nothing under other clocks or on a queue's thread (a task
// cannot wait for everything to be idle).  Returns whether it settled.
inline bool settleVirtualTime() {
    auto clock = std::dynamic_pointer_cast<platform::dispatch::VirtualClock>(platform::dispatch::currentClock());
    if (!clock || platform::dispatch::Queue::current() != nullptr) return false;
    return clock->runUntilIdle();
}

// The default bound of every wait in the tests: long enough for a loaded machine under the
// sanitizers, short enough that a lost completion fails instead of hanging the run.
inline constexpr std::chrono::milliseconds kWaitLimit = std::chrono::seconds(10);

// What one asynchronous call handed back (a completion, a delegate call, a thread's result),
// set once from any thread and awaited with a time limit.  Hold it by shared_ptr (make()) and
// capture that in the callback, so a call that comes after the test gave up touches nothing freed.
//
//     auto done = testsupport::Outcome<bool>::make();
//     worker->async([done, sem] { done->set(sem->waitFor(30s)); });
//     std::optional<bool> took = done->wait();
//     ASSERT_TRUE(took) << "the wait never returned";
//     EXPECT_FALSE(*took);
template <typename T>
class Outcome {
public:
    static std::shared_ptr<Outcome> make() { return std::make_shared<Outcome>(); }

    // Keeps the first value; later ones are only counted.  Returns whether this one was kept.
    bool set(T value) {
        {
            std::lock_guard lock(m_);
            ++calls_;
            if (value_) return false;
            value_.emplace(std::move(value));
        }
        cv_.notify_all();
        return true;
    }

    // The value, once set; nothing when `limit` of real time passes first.
    std::optional<T> wait(std::chrono::milliseconds limit = kWaitLimit) const {
        const auto giveUp = std::chrono::steady_clock::now() + limit;
        std::unique_lock lock(m_);
        for (;;) {
            if (value_) return value_;
            lock.unlock();
            const bool settled = settleVirtualTime();
            lock.lock();
            if (!settled) {
                cv_.wait_until(lock, giveUp, [this] { return value_.has_value(); });
                return value_;
            }
            if (value_ || std::chrono::steady_clock::now() >= giveUp) return value_;
            cv_.wait_for(lock, std::chrono::milliseconds(1), [this] { return value_.has_value(); });
        }
    }

    // The value if it is there now.
    std::optional<T> peek() const {
        std::lock_guard lock(m_);
        return value_;
    }

    // How many times set() was called: a completion that must come exactly once shows 1.
    int calls() const {
        std::lock_guard lock(m_);
        return calls_;
    }

private:
    mutable std::mutex m_;
    mutable std::condition_variable cv_;
    std::optional<T> value_;
    int calls_ = 0;
};

// An outcome that carries no value: that something happened.
template <>
class Outcome<void> {
public:
    static std::shared_ptr<Outcome> make() { return std::make_shared<Outcome>(); }

    bool set() { return inner_.set(true); }
    // True once set; false when `limit` passes first.
    bool wait(std::chrono::milliseconds limit = kWaitLimit) const { return inner_.wait(limit).has_value(); }
    bool isSet() const { return inner_.peek().has_value(); }
    int calls() const { return inner_.calls(); }

private:
    Outcome<bool> inner_;
};

// Polls `condition` on the calling thread until it holds or `limit` of real time has passed
// (whatever the platform clock does).  Returns the condition.
inline bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = kWaitLimit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        settleVirtualTime();
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return condition();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

}  // namespace testsupport
