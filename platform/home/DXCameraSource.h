#pragma once

#include <string>

#include "platform/foundation/Value.h"

namespace platform::home {

// What a camera view shows: a live stream or a snapshot.
class DXCameraSource {
public:
    virtual ~DXCameraSource() = default;
};

class DXCameraStream : public DXCameraSource {
public:
    explicit DXCameraStream(std::string identifier) : identifier_(std::move(identifier)) {}
    const std::string& identifier() const { return identifier_; }

private:
    std::string identifier_;
};

class DXCameraSnapshot : public DXCameraSource {
public:
    explicit DXCameraSnapshot(foundation::Date captureDate) : captureDate_(captureDate) {}
    foundation::Date captureDate() const { return captureDate_; }

private:
    foundation::Date captureDate_;
};

}  // namespace platform::home
