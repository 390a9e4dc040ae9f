#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/foundation/Result.h"
#include "platform/net/URLRequest.h"

namespace platform::net {

// Error domain of HTTPS transfers, and its codes.
inline constexpr const char* kTransferErrorDomain = "platform.net.transfer";
enum TransferErrorCode : std::int64_t {
    kTransferNotHttps = 1,  // the URL is absent or its scheme is not https
    kTransferBadRequest = 2,  // a header field that would break the request (a line break in it)
    kTransferFileUnreadable = 3,  // the body's file cannot be opened
    kTransferTimedOut = 4,  // the time-out passed on the platform clock
    kTransferFailed = 5,  // connection, certificate or protocol failure (the library's text)
};

struct TransferSettings {
    // A file of trusted certificates (PEM) in place of the system's.  Verification of the server's
    // certificate and of its host name is always on; this only says whom to trust.
    std::optional<std::filesystem::path> caFile;
};

struct TransferOutcome {
    long statusCode = 0;  // the server's HTTP status
    std::string body;  // the first 64 KiB of the server's answer
};

// Sends `request` over HTTPS with the content of `file` as its body, streamed from the file
// (the request's own body is not used), and answers the server's reply.  Blocks until the
// transfer ends.  Only "https" URLs are sent, and redirects are not followed.  The request's
// timeoutInterval is measured on the platform clock (dispatch::clock()); past it the transfer
// is aborted with kTransferTimedOut.  Any HTTP status is an outcome, not an error.
[[nodiscard]] foundation::Result<TransferOutcome> uploadFile(const URLRequest& request,
                                                             const std::filesystem::path& file,
                                                             const TransferSettings& settings);

}  // namespace platform::net
