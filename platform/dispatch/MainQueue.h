#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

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

private:
    class Ownership;
    void runOne(std::unique_lock<std::mutex>& lock);
    void discardStaleStopLocked();

    std::mutex m_;
    std::condition_variable cv_;
    std::condition_variable ownerCv_;
    std::deque<Task> tasks_;
    bool stopRequested_ = false;
    int runs_ = 0;  // active run() calls (nested ones included)
    std::thread::id owner_;
    int depth_ = 0;
};

}  // namespace platform::dispatch::detail
