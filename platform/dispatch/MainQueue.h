#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/dispatch/Queue.h"

namespace platform::dispatch::detail {

// The main queue and the run loop that drains it (RunLoop forwards here).  Its tasks run only on
// the thread that runs the loop; one thread at a time may run it, nested runs on that thread
// (a task that runs the loop until a prompt is answered) are allowed.
class MainQueue : public Queue {
public:
    MainQueue();
    static const std::shared_ptr<MainQueue>& shared();

    void async(Task task) override;

    void run();
    bool runUntil(const std::function<bool()>& done, Clock::Duration timeout);
    int runOnce(std::chrono::milliseconds realWait);
    void stop();
    static bool runningOnThisThread();
    bool running();
    uint64_t addIdleObserver(std::function<void()> observer);
    void removeIdleObserver(uint64_t id);

private:
    class Ownership;
    void runOne(std::unique_lock<std::mutex>& lock);
    void discardStaleStopLocked();
    // Gives back the token kept for the idle observers' turn (lock held on entry and exit).
    void releaseIdleTurnLocked(std::unique_lock<std::mutex>& lock);
    // Called with the lock held when the queue is empty: runs the idle observers (unlocked) if a
    // task ran since the last idle turn.
    void notifyIdleLocked(std::unique_lock<std::mutex>& lock);

    std::mutex m_;
    std::condition_variable cv_;
    std::condition_variable ownerCv_;
    std::deque<Task> tasks_;
    bool stopRequested_ = false;
    int runs_ = 0;  // active run() calls (nested ones included)
    std::thread::id owner_;
    int depth_ = 0;
    bool ranSinceIdle_ = false;
    bool idleTurnHeld_ = false;  // one token kept from the burst's tasks until the idle turn
    bool queueToken_ = false;    // a token held for queued tasks while none of them runs
    int running_ = 0;            // tasks running on the loop thread, nested runs included
    uint64_t nextObserverId_ = 1;
    std::vector<std::pair<uint64_t, std::shared_ptr<std::function<void()>>>> idleObservers_;
};

}  // namespace platform::dispatch::detail
