#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include "platform/foundation/Assert.h"

namespace platform::home {

// Whether the calling thread runs the home framework's serial queue (platform.home.framework).
bool onFrameworkQueue();

// A completion handler of the home framework that checks itself: in debug builds it asserts
// that it runs at most once (copies share that) and only on the framework's queue.  It takes
// any callable, so callers pass lambdas as before.
//
//     void DXAccessory::identifyWithCompletionHandler(DXErrorCompletion done);
//     accessory->identifyWithCompletionHandler([](std::optional<Error> e) { ... });  // runs once, on the queue
template <typename... Args>
class DXCompletion {
public:
    DXCompletion() = default;
    DXCompletion(std::nullptr_t) {}
    template <typename F, typename = std::enable_if_t<!std::is_same_v<std::decay_t<F>, DXCompletion> &&
                                                      std::is_invocable_v<F&, Args...>>>
    DXCompletion(F f) {
        std::function<void(Args...)> call(std::move(f));
        if (call) state_ = std::make_shared<State>(std::move(call));
    }

    explicit operator bool() const { return state_ != nullptr; }

    void operator()(Args... args) const {
        if (!state_) return;
        [[maybe_unused]] const bool first = !state_->called.exchange(true);
        PLATFORM_DEBUG_ASSERT(first, "a home framework completion ran a second time");
        PLATFORM_DEBUG_ASSERT(onFrameworkQueue(), "a home framework completion ran off the framework's queue");
        state_->call(std::forward<Args>(args)...);
    }

private:
    struct State {
        explicit State(std::function<void(Args...)> c) : call(std::move(c)) {}
        std::function<void(Args...)> call;
        std::atomic<bool> called{false};
    };
    std::shared_ptr<State> state_;
};

}  // namespace platform::home
