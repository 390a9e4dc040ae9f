#pragma once

#include <memory>
#include <mutex>

#include "platform/home/DXCameraSource.h"

namespace platform::home {

// The framework's camera view: shows a camera source, or nothing.
class DXCameraView {
public:
    DXCameraView() = default;
    std::shared_ptr<DXCameraSource> cameraSource() const {
        std::lock_guard lock(m_);
        return source_;
    }
    void setCameraSource(std::shared_ptr<DXCameraSource> source) {
        std::lock_guard lock(m_);
        source_ = std::move(source);
    }

private:
    mutable std::mutex m_;
    std::shared_ptr<DXCameraSource> source_;
};

}  // namespace platform::home
