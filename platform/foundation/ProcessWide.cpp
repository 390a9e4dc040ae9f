/*
 * Keeps the list of functions that reset process-wide state for tests, and runs them last
 * registered first. The mutex guards only the list; running takes no lock, so a reset may itself
 * register another.
 */
#include "platform/foundation/ProcessWide.h"

#include <mutex>

namespace platform::foundation {

namespace {

struct ResetList {
    std::mutex m;
    std::vector<TestReset> resets;
};

ResetList& resetList() {
    static ProcessWide<ResetList> list;
    return *list;
}

}  // namespace

void registerTestReset(std::string name, std::function<void()> run, ResetOn where) {
    ResetList& list = resetList();
    std::lock_guard lock(list.m);
    list.resets.push_back(TestReset{std::move(name), std::move(run), where});
}

std::vector<TestReset> testResets() {
    ResetList& list = resetList();
    std::lock_guard lock(list.m);
    return list.resets;
}

// With A on any thread, B and C on the main queue and D on any thread, the order is D, then C and
// B in one trip, then A.
void runTestResets(const std::vector<TestReset>& resets,
                   const std::function<void(const std::function<void()>&)>& onMainQueue) {
    auto it = resets.rbegin();
    while (it != resets.rend()) {
        if (it->where == ResetOn::AnyThread) {
            if (it->run) it->run();
            ++it;
            continue;
        }
        // One trip to the main queue for each run of main-queue resets; the order stays.
        const auto first = it;
        while (it != resets.rend() && it->where == ResetOn::MainQueue) ++it;
        // onMainQueue must finish the function before it returns: the iterators point into resets,
        // and earlier registrations run next.
        onMainQueue([first, last = it] {
            for (auto r = first; r != last; ++r) {
                if (r->run) r->run();
            }
        });
    }
}

}  // namespace platform::foundation
