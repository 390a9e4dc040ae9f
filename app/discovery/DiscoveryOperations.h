#pragma once

#include <optional>
#include <string>

#include "app/engine/VTDDomora.h"
#include "framework/runtime/Response.h"
#include "platform/foundation/Error.h"

namespace vetrix {

class ZOVPayload;

// The engine operations of accessory discovery, over one engine (the shared one unless a caller
// names another).  Test steps call them on the test-run worker.
class DiscoveryOperations {
public:
    using Response = trelmo::Response;
    using Error = platform::foundation::Error;

    explicit DiscoveryOperations(VTDDomora& engine = VTDDomora::sharedInstance()) : engine_(engine) {}
    VTDDomora& engine() const { return engine_; }

    // The payload's setup ID must be four characters (16-bit units; a missing one has none), each
    // a letter or digit of any script.  Passes with "Setup ID has the correct format".
    static Response verifyFormatWithPayload(const ZOVPayload& payload);

    // Presents the camera reader over the engine's test screen and blocks the calling worker
    // until it has gone, without time limit; then `setupCode` holds the text read ("" after a
    // cancel or a failure) and `error` the error (nothing after a read).  Only the first result
    // of this presentation's own screen counts.  A reader that cannot be shown (no test screen,
    // or the screen did not present it) answers at once with "" and an error saying so.  Never
    // on the main queue.
    void presentQROrSetupCodeCameraReader(bool shouldScanQRCode, bool shouldScanSetupCode, std::string& setupCode,
                                          std::optional<Error>& error);

    static constexpr const char* kNoScreenText = "The camera reader could not be shown: there is no test screen";
    static constexpr const char* kNotPresentedText =
        "The camera reader could not be shown: the test screen did not present it";

private:
    VTDDomora& engine_;
};

}  // namespace vetrix
