/*
 * Connects the web front end's camera to the shared simulated camera. One callback passes on image
 * bytes and the other an accessory's label, and both turn the camera's result into an HTTP-style
 * reply through the same helper.
 */
#include "app/discovery/CameraFeedAdapter.h"

#include "platform/codereader/CodeReaderErrors.h"
#include "platform/codereader/SimulatedCamera.h"

namespace vetrix {

namespace {

platform::webui::CameraReply reply(const platform::foundation::Result<void>& shown) {
    namespace cr = platform::codereader;
    if (shown) return {};
    const auto& e = shown.error();
    // The domain is tested first because error codes have meaning only within their domain: an
    // error from elsewhere gives 500 even if its number equals one of the reader's codes. Reader
    // errors without a case of their own end as 400.
    const int status = e.domain != cr::kCodeReaderErrorDomain ? 500
                       : e.code == cr::kErrorNoCameraOn       ? 409
                       : e.code == cr::kErrorNoLabel          ? 404
                                                              : 400;
    return {status, e.localizedDescription()};
}

}  // namespace

platform::webui::CameraFeed simulatedCameraFeed() {
    using platform::codereader::SimulatedCamera;
    // The shared camera is looked up when a callback runs, so the returned feed holds no reference
    // to it and can be copied freely.
    return {[](std::string_view bytes) { return reply(SimulatedCamera::shared().showImage(bytes)); },
            [](const std::string& accessory) { return reply(SimulatedCamera::shared().showLabel(accessory)); }};
}

}  // namespace vetrix
