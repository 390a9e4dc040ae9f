#include "platform/dispatch/Activity.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include "platform/foundation/ProcessWide.h"

namespace platform::dispatch::detail {

namespace {

// One blocked wait.  It lives on its thread's stack while registered; the fields other than
// `granted` never change meanwhile.  `granted` is read and written under State::m.
struct BlockedWait {
    std::condition_variable* cv;
    std::mutex* mutex;                   // held by the waiter except while it sleeps in cv
    const std::function<bool()>* ready;  // read only with `mutex` held
    const Clock* clock;
    Clock::TimePoint deadline;
    std::int64_t owed;  // tokens the thread gave up
    bool granted;       // the driver gave them back on the thread's behalf
};

struct State {
    std::atomic<std::int64_t> active{0};
    std::atomic<std::uint64_t> progress{0};
    std::atomic<int> watchers{0};  // drivers waiting for quiescence
    std::mutex m;                  // after a waiter's own mutex in lock order
    std::condition_variable quiet;
    std::vector<BlockedWait*> waits;
};

State& state() {
    static foundation::ProcessWide<State> s;  // never destroyed: detached workers use it at exit
    return *s;
}

thread_local std::int64_t tlTokens = 0;

void giveBack(State& s, std::int64_t n) {
    if (s.active.fetch_sub(n, std::memory_order_acq_rel) == n && s.watchers.load(std::memory_order_acquire) > 0) {
        std::lock_guard lock(s.m);
        s.quiet.notify_all();
    }
}

void grantLocked(State& s, BlockedWait& w) {
    if (w.granted) return;
    w.granted = true;
    s.active.fetch_add(w.owed, std::memory_order_acq_rel);
}

// Real time a driver gives a released waiter to leave its wait before it looks again.
constexpr auto kRetry = std::chrono::microseconds(200);

}  // namespace

void Activity::queued() noexcept {
    State& s = state();
    s.active.fetch_add(1, std::memory_order_acq_rel);
    s.progress.fetch_add(1, std::memory_order_relaxed);
}

std::uint64_t Activity::progress() noexcept { return state().progress.load(std::memory_order_relaxed); }

Activity::TaskScope::TaskScope() noexcept { ++tlTokens; }

Activity::TaskScope::~TaskScope() {
    --tlTokens;
    giveBack(state(), 1);
}

void Activity::carry() noexcept { ++tlTokens; }

void Activity::putDown() noexcept { --tlTokens; }

void Activity::release() noexcept { giveBack(state(), 1); }

bool Activity::blockingWait(Clock& clk, std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                            Clock::TimePoint deadline, const std::function<bool()>& ready) {
    if (ready()) return true;
    if (clk.now() >= deadline) return false;
    State& s = state();
    BlockedWait w{&cv, lock.mutex(), &ready, &clk, deadline, tlTokens, false};
    {
        // Registered and given up in one step: a driver never sees the tokens gone without the wait.
        std::lock_guard reg(s.m);
        s.waits.push_back(&w);
        if (w.owed > 0 && s.active.fetch_sub(w.owed, std::memory_order_acq_rel) == w.owed) s.quiet.notify_all();
    }
    // The waiter evaluates its predicate itself: when a driver granted its tokens because it looked
    // ready and another thread took what it waited for first, it gives them up again and sleeps on.
    const std::function<bool()> check = [&] {
        if (ready()) return true;
        std::lock_guard reg(s.m);
        if (w.granted) {
            w.granted = false;
            if (w.owed > 0 && s.active.fetch_sub(w.owed, std::memory_order_acq_rel) == w.owed) s.quiet.notify_all();
        }
        return false;
    };
    struct Unregister {
        State& s;
        BlockedWait& w;
        ~Unregister() {
            std::lock_guard reg(s.m);
            s.waits.erase(std::find(s.waits.begin(), s.waits.end(), &w));
            s.progress.fetch_add(1, std::memory_order_relaxed);
            if (!w.granted) s.active.fetch_add(w.owed, std::memory_order_acq_rel);
        }
    } unregister{s, w};
    return clk.waitUntil(cv, lock, deadline, check);
}

Clock::TimePoint Activity::Quiet::earliestDeadline(const Clock& clk) const {
    State& s = state();
    Clock::TimePoint earliest = Clock::forever();
    for (const BlockedWait* w : s.waits) {
        if (w->clock == &clk) earliest = std::min(earliest, w->deadline);
    }
    return earliest;
}

void Activity::Quiet::releaseDue(const Clock& clk, Clock::TimePoint now) {
    State& s = state();
    for (BlockedWait* w : s.waits) {
        if (w->clock != &clk || w->deadline > now) continue;
        grantLocked(s, *w);
        w->cv->notify_all();
    }
}

bool Activity::whenQuiescent(std::chrono::milliseconds realLimit, const std::function<void(Quiet&)>& atQuiescence,
                             std::string* busy) {
    State& s = state();
    const auto giveUp = std::chrono::steady_clock::now() + realLimit;
    s.watchers.fetch_add(1, std::memory_order_acq_rel);
    struct Unwatch {
        State& s;
        ~Unwatch() { s.watchers.fetch_sub(1, std::memory_order_acq_rel); }
    } unwatch{s};
    std::unique_lock lock(s.m);
    std::vector<std::mutex*> held;
    for (;;) {
        bool retrySoon = false;
        if (s.active.load(std::memory_order_acquire) == 0) {
            // Every waiter's mutex, each once (several may wait on one): a mutex someone holds is a
            // waiter on its way in or out, or its waker at work.  try_lock never blocks, so the
            // waiters' lock order (their mutex, then ours) cannot deadlock with this.
            held.clear();
            bool all = true;
            for (const BlockedWait* w : s.waits) {
                if (std::find(held.begin(), held.end(), w->mutex) != held.end()) continue;
                if (!w->mutex->try_lock()) {
                    all = false;
                    break;
                }
                held.push_back(w->mutex);
            }
            if (all) {
                // A waiter whose predicate holds, or whose deadline has come, was released and has
                // not run yet: it is work.
                bool released = false;
                for (BlockedWait* w : s.waits) {
                    if (!(*w->ready)() && w->clock->now() < w->deadline) continue;
                    grantLocked(s, *w);
                    w->cv->notify_all();
                    released = true;
                }
                if (!released) {
                    Quiet quiet;
                    atQuiescence(quiet);
                    for (std::mutex* m : held) m->unlock();
                    return true;
                }
            }
            for (std::mutex* m : held) m->unlock();
            retrySoon = true;
        }
        if (std::chrono::steady_clock::now() >= giveUp) {
            if (busy != nullptr) {
                *busy = std::to_string(s.active.load()) + " task(s) runnable or running, " +
                        std::to_string(s.waits.size()) + " wait(s) blocked";
            }
            return false;
        }
        if (retrySoon) {
            s.quiet.wait_for(lock, kRetry);
        } else {
            s.quiet.wait_until(lock, giveUp, [&] { return s.active.load(std::memory_order_acquire) == 0; });
        }
    }
}

}  // namespace platform::dispatch::detail
