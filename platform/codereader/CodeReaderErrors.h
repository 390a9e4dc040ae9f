#pragma once

#include <cstdint>
#include <string>

#include "platform/foundation/Error.h"

namespace platform::codereader {

inline constexpr const char* kCodeReaderErrorDomain = "platform.codereader";
enum CodeReaderErrorCode : std::int64_t {
    // The user has not allowed the camera.
    kErrorCameraNotAllowed = 1,
    // No reader's camera view is on screen: the camera is off.
    kErrorNoCameraOn = 2,
    // A frame that is no picture the camera can take: too large, not PNG or JPEG, undecodable.
    kErrorBadFrame = 3,
    // The accessory has no label to show.
    kErrorNoLabel = 4,
};

inline foundation::Error codeReaderError(CodeReaderErrorCode code, std::string description) {
    return foundation::Error::withDescription(kCodeReaderErrorDomain, code, std::move(description));
}

}  // namespace platform::codereader
