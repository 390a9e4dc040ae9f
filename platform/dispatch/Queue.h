#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/dispatch/Clock.h"

namespace platform::dispatch {

using Task = std::function<void()>;

enum class Priority { High, Default, Low, Background };

// A dispatch queue.  Serial queues (the main queue among them) run one task at a time in FIFO
// order; global queues run their tasks concurrently on a shared pool of threads that grows when
// its threads block (a test case may block its worker on a semaphore for minutes).
//
// The main queue's tasks run on the thread that runs the main run loop (RunLoop.h).  Serial
// queues other than the main queue borrow pool threads while they have tasks.
class Queue : public std::enable_shared_from_this<Queue> {
public:
    virtual ~Queue() = default;

    static std::shared_ptr<Queue> main();
    static std::shared_ptr<Queue> global(Priority priority = Priority::Default);
    static std::shared_ptr<Queue> serial(std::string label);

    // The queue running the calling code, or nullptr on a thread that runs no queue.
    static std::shared_ptr<Queue> current();
    static bool isMainQueue() { return current() == main(); }

    const std::string& label() const { return label_; }
    bool isSerial() const { return serial_; }

    virtual void async(Task task) = 0;
    // As async, except that when this is a serial queue with nothing queued or running, the
    // calling thread runs `task` at once, and then what queued up behind it meanwhile (a batch
    // at most), as this queue's tasks: no thread is woken.  For a thread whose only work is to
    // feed the queue (a socket's I/O thread), which the tasks hold up while they run; never from
    // code that a task of this queue may wait for.
    void asyncHere(Task task);
    // Runs `task` on this queue and returns when it has finished.  Calling sync on the serial
    // queue that runs the caller would deadlock: it is a programming error (asserted in debug
    // builds) and runs the task inline in release builds.  A serial queue other than the main
    // one that is idle runs the task on the calling thread (holding the queue meanwhile), unless
    // the caller is the main run loop's thread: no thread is woken for it.
    void sync(const Task& task);
    // Runs `task` on this queue once `delay` has passed on the platform clock.
    void after(Clock::Duration delay, Task task);

protected:
    Queue(std::string label, bool serial) : label_(std::move(label)), serial_(serial) {}
    // Runs `task` at once on the calling thread when the queue has nothing queued or running, as
    // one of its tasks; false (nothing run) otherwise or where the queue does not allow it.
    virtual bool runNowIfIdle(const Task&) { return false; }
    // asyncHere's part: false (nothing run, `task` left as it was) when the queue is busy or does
    // not allow it.
    virtual bool drainHereIfIdle(Task&) { return false; }

private:
    std::string label_;
    bool serial_;
};

// Once-only initialisation: std::call_once with a std::once_flag is the platform's "once".

// Marks a stretch of code in which the calling thread blocks (waiting on a semaphore, a group, a
// condition).  On a pool thread it lets the pool start another thread so that queued work goes
// on; on the main queue it is a programming error in debug builds unless `allowOnMain`.
class BlockingScope {
public:
    explicit BlockingScope(bool allowOnMain = false);
    ~BlockingScope();
    BlockingScope(const BlockingScope&) = delete;
    BlockingScope& operator=(const BlockingScope&) = delete;

private:
    bool counted_ = false;
};

}  // namespace platform::dispatch
