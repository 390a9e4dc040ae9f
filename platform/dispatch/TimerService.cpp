#include "platform/dispatch/TimerService.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include "platform/dispatch/TimerImpl.h"
#include "platform/foundation/ProcessWide.h"

namespace platform::dispatch::detail {

namespace {
// A repeating timer never reschedules closer than this, so that a zero interval cannot spin.
constexpr Clock::Duration kMinRepeat = std::chrono::microseconds(100);

std::atomic<TimerService*> gService{nullptr};

Clock::TimePoint shifted(Clock::TimePoint t, Clock::Duration by) {
    if (t == Clock::forever()) return t;
    if (by > Clock::Duration::zero() && t > Clock::forever() - by) return Clock::forever();
    if (by < Clock::Duration::zero() && t < Clock::TimePoint::min() - by) return Clock::TimePoint::min();
    return t + by;
}
}  // namespace

TimerService& TimerService::instance() {
    // Never destroyed: its detached thread runs until the process ends.
    static foundation::ProcessWide<TimerService> holder([] { return TimerService(); });
    static TimerService* service = [] {
        TimerService* s = holder.get();
        gService.store(s, std::memory_order_release);
        std::thread([s] { s->main(); }).detach();
        return s;
    }();
    return *service;
}

TimerService::TimerService() : clock_(currentClock()) { earliestClock_.store(clock_.get()); }

void TimerService::clockChanged() {
    TimerService* s = gService.load(std::memory_order_acquire);
    if (s == nullptr) return;
    {
        // Rebased now, not when the service thread next wakes: a test that installs a manual
        // clock and advances it at once must find the pending deadlines already on that clock.
        std::lock_guard lock(s->m_);
        s->followClockLocked();
        s->wake_ = true;
    }
    s->cv_.notify_all();
}

void TimerService::followClockLocked() {
    std::shared_ptr<Clock> current = currentClock();
    if (current == clock_) return;
    // Same offset for every entry, so the heap order holds (saturation only merges at the ends).
    const Clock::Duration offset = current->now() - clock_->now();
    for (Entry& e : heap_) e.deadline = shifted(e.deadline, offset);
    std::make_heap(heap_.begin(), heap_.end(), Later{});
    clock_ = std::move(current);
    publishEarliestLocked();
}

void TimerService::pushLocked(Entry entry) {
    entry.seq = nextSeq_++;
    const bool earliest = heap_.empty() || entry.deadline < heap_.front().deadline;
    heap_.push_back(std::move(entry));
    std::push_heap(heap_.begin(), heap_.end(), Later{});
    if (earliest) {
        wake_ = true;
        publishEarliestLocked();
    }
}

void TimerService::after(Clock::Duration delay, std::shared_ptr<Queue> queue, Task task) {
    {
        std::lock_guard lock(m_);
        followClockLocked();
        pushLocked(Entry{clock_->deadlineAfter(delay), 0, nullptr, std::move(queue), std::move(task)});
    }
    cv_.notify_all();
}

void TimerService::add(std::shared_ptr<Timer> timer) {
    {
        std::lock_guard lock(m_);
        followClockLocked();
        const Clock::TimePoint deadline = clock_->deadlineAfter(timer->interval());
        pushLocked(Entry{deadline, 0, std::move(timer), nullptr, nullptr});
    }
    cv_.notify_all();
}

void TimerService::remove(const Timer* timer) {
    std::vector<Entry> removed;  // released outside the lock: a handler's captures may be heavy
    {
        std::lock_guard lock(m_);
        auto it =
            std::partition(heap_.begin(), heap_.end(), [timer](const Entry& e) { return e.timer.get() != timer; });
        if (it == heap_.end()) return;
        std::move(it, heap_.end(), std::back_inserter(removed));
        heap_.erase(it, heap_.end());
        std::make_heap(heap_.begin(), heap_.end(), Later{});
        publishEarliestLocked();
    }
}

void TimerService::handOverDueLocked() {
    const Clock::TimePoint now = clock_->now();
    while (!heap_.empty() && heap_.front().deadline <= now) {
        std::pop_heap(heap_.begin(), heap_.end(), Later{});
        Entry e = std::move(heap_.back());
        heap_.pop_back();
        if (e.timer) {
            if (!e.timer->isValid()) continue;
            if (e.timer->repeats()) {
                const Clock::Duration step = std::max(e.timer->interval(), kMinRepeat);
                pushLocked(Entry{shifted(e.deadline, step), 0, e.timer, nullptr, nullptr});
            }
            std::shared_ptr<Timer> t = std::move(e.timer);
            Timer::Impl::queue(*t)->async([t] { t->fire(); });
        } else {
            e.queue->async(std::move(e.task));
        }
    }
    publishEarliestLocked();
}

void TimerService::publishEarliestLocked() {
    earliestNs_.store(heap_.empty() ? Clock::forever().count() : heap_.front().deadline.count(),
                      std::memory_order_release);
    earliestClock_.store(clock_.get(), std::memory_order_release);
}

Clock::TimePoint TimerService::earliestDeadlineOn(const Clock& clk) const {
    if (earliestClock_.load(std::memory_order_acquire) != &clk) return Clock::forever();
    return Clock::TimePoint(earliestNs_.load(std::memory_order_acquire));
}

void TimerService::handOverDue() {
    std::lock_guard lock(m_);
    followClockLocked();
    handOverDueLocked();
}

void TimerService::main() {
    std::unique_lock lock(m_);
    for (;;) {
        followClockLocked();
        // Handed over under the lock: a due entry is either pending or a queued task, never in
        // between, whoever looks.  A clock that fires its timers when idle has its driver do it.
        const bool driven = clock_->firesTimersWhenIdle();
        if (!driven) handOverDueLocked();
        wake_ = false;
        const std::shared_ptr<Clock> clk = clock_;
        const Clock::TimePoint deadline = heap_.empty() || driven ? Clock::forever() : heap_.front().deadline;
        clk->waitUntil(cv_, lock, deadline, [this] { return wake_; });
    }
}

}  // namespace platform::dispatch::detail
