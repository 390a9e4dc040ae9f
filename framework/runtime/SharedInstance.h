#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/foundation/ProcessWide.h"

namespace trelmo {

// Holder of a class's one shared instance: created on first use, safe against concurrent first
// use, and replaceable by tests (`discard`) to simulate a fresh process over the same files.
// A discarded instance is kept alive until the process ends, so references that code still
// holds stay valid.
template <typename T>
class SharedInstance {
public:
    template <typename Make>
    T& get(Make&& make) {
        if (T* p = current_.load(std::memory_order_acquire)) return *p;
        std::lock_guard lock(m_);
        if (T* p = current_.load(std::memory_order_relaxed)) return *p;
        owned_.push_back(std::unique_ptr<T>(make()));
        current_.store(owned_.back().get(), std::memory_order_release);
        return *owned_.back();
    }

    // The next get() creates a new instance.
    void discard() {
        std::lock_guard lock(m_);
        current_.store(nullptr, std::memory_order_release);
    }

private:
    std::atomic<T*> current_{nullptr};
    std::mutex m_;
    std::vector<std::unique_ptr<T>> owned_;
};

}  // namespace trelmo
