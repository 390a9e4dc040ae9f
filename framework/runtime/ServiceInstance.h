#pragma once

#include <memory>
#include <mutex>

namespace trelmo {

// The one instance of a service class, created on first use under the class's lock; reset()
// drops it, so that the next get() makes a new one.
template <typename T>
class ServiceInstance {
public:
    std::shared_ptr<T> get() {
        std::lock_guard lock(m_);
        if (!instance_) instance_ = std::make_shared<T>();
        return instance_;
    }
    void reset() {
        std::shared_ptr<T> dropped;
        std::lock_guard lock(m_);
        dropped.swap(instance_);
    }

private:
    std::mutex m_;
    std::shared_ptr<T> instance_;
};

}  // namespace trelmo
