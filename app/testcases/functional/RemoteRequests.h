#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/engine/VTDDomora.h"
#include "framework/runtime/Response.h"

namespace vetrix {

// Asking the secondary controller, over the peer link, to run an operation on the shared accessory
// or home, and judging its answer against what the test expects.
class RemoteRequests {
public:
    static constexpr const char* kNotReceivedText = "Response not received from secondary controller";
    static constexpr const char* kNoErrorEntryText = "Did not receive a response from secondary controller.";

    // verifyRemoteRequest:expect:accessory:password:home:withTimeout:tcName:: sends the nine-key
    // request (whether or not a peer is linked) and waits up to twice `timeout` for its reply.
    // The reply's "error" decides the outcome ("" SUCCESS, any other text FAILURE), which closes
    // the checkpoint the caller opened and is compared with `expect` (success only for exactly
    // "SUCCESS").  Nothing when they agree; else "Unexpected success." or "Unexpected failure.".
    // No reply: the wait's failure with the " FAIL" verdict; a reply without "error": " ERROR".
    // Runs on the test-run worker.
    static std::optional<trelmo::Response> verifyRemoteRequest(VTDDomora& engine, const std::string& operation,
                                                               const std::string& expect,
                                                               const VTDDomora::AccessoryRef& accessory,
                                                               const std::string& password,
                                                               const VTDDomora::HomeRef& home,
                                                               const platform::foundation::Value& timeout,
                                                               const std::string& tcName);
};

}  // namespace vetrix
