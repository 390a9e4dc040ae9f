#pragma once

#include <concepts>
#include <functional>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace platform::foundation {

// Where a test reset has to run: on any thread, or inside a task on the main queue (objects of the
// UI toolkit, which are touched there only).
enum class ResetOn { AnyThread, MainQueue };

// A routine that puts one process-wide object back as a fresh process has it.
struct TestReset {
    std::string name;
    std::function<void()> run;
    ResetOn where = ResetOn::AnyThread;
};

// Adds `run` to the process's list of test resets.  The test harness runs the whole list before
// the first test and after every test, newest first (an object made later may use one made
// earlier, so it is put back first); other programs never run it.  Thread-safe.
void registerTestReset(std::string name, std::function<void()> run, ResetOn where = ResetOn::AnyThread);

// The registered resets, oldest first.
std::vector<TestReset> testResets();

// Runs `resets` newest first.  Consecutive main-queue resets are handed together, in that order,
// to `onMainQueue`, which runs the routine it gets on the main queue and returns once it ran.
void runTestResets(const std::vector<TestReset>& resets,
                   const std::function<void(const std::function<void()>&)>& onMainQueue);

// Registers a test reset when constructed, for state that is not held by one ProcessWide object
// (a namespace-scope `const TestResetRegistration ...` in the file that owns the state).
struct TestResetRegistration {
    TestResetRegistration(std::string name, std::function<void()> run, ResetOn where = ResetOn::AnyThread) {
        registerTestReset(std::move(name), std::move(run), where);
    }
};

// A process-wide object: made on first use (as a function-local static, safe against concurrent
// first use) and never destroyed, so that detached threads, late timers and log lines written
// while the process exits still find it.  The holder itself has a trivial destructor, so no exit
// handler is registered for it.
//
//     Registry& registry() {
//         static ProcessWide<Registry> r;
//         return *r;
//     }
//
// A maker reaches a private constructor (a lambda written inside the class's own function):
//     static ProcessWide<SystemLog> log([] { return SystemLog(); });
// The object's state that tests must start without is put back by its test reset, registered
// once the object exists:
//     static ProcessWide<Registry> r("ui images", [](Registry& r) { r.clear(); }, ResetOn::MainQueue);
template <typename T>
class ProcessWide {
public:
    ProcessWide() { ::new (static_cast<void*>(storage_)) T(); }

    // T from what `make()` returns (built in place: T needs no copy or move).
    template <typename Make>
    requires std::same_as<std::invoke_result_t<Make&>, T>
    explicit ProcessWide(Make make) { ::new (static_cast<void*>(storage_)) T(make()); }

    // T() with a test reset.
    template <typename Reset>
    requires std::invocable<Reset&, T&> ProcessWide(std::string name, Reset reset, ResetOn where = ResetOn::AnyThread) {
        ::new (static_cast<void*>(storage_)) T();
        registerReset(std::move(name), std::move(reset), where);
    }

    // T from `make()` with a test reset.
    template <typename Make, typename Reset>
    requires std::same_as<std::invoke_result_t<Make&>, T> && std::invocable<Reset&, T&> ProcessWide(
        Make make, std::string name, Reset reset, ResetOn where = ResetOn::AnyThread) {
        ::new (static_cast<void*>(storage_)) T(make());
        registerReset(std::move(name), std::move(reset), where);
    }

    ProcessWide(const ProcessWide&) = delete;
    ProcessWide& operator=(const ProcessWide&) = delete;
    ~ProcessWide() = default;  // the object is never destroyed

    T* get() { return std::launder(reinterpret_cast<T*>(storage_)); }
    T& operator*() { return *get(); }
    T* operator->() { return get(); }

private:
    template <typename Reset>
    void registerReset(std::string name, Reset reset, ResetOn where) {
        T* object = get();
        registerTestReset(
            std::move(name), [object, reset = std::move(reset)]() mutable { reset(*object); }, where);
    }

    alignas(T) unsigned char storage_[sizeof(T)];
};

}  // namespace platform::foundation
