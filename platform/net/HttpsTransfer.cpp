/*
 * Uploads a file as the body of one https request and returns the status code with the start of
 * the reply. uploadFile() checks the URL, method and header fields before it opens the file, then
 * runs a blocking libcurl transfer on the calling thread. The callbacks share one Transfer on its
 * stack: readBody() feeds the file, writeReply() collects the answer and progress() enforces the
 * deadline. Failures come back as errors in the transfer domain.
 */
#include "platform/net/HttpsTransfer.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>

#include <curl/curl.h>

#include "platform/dispatch/Clock.h"
#include "platform/foundation/UrlParts.h"

namespace platform::net {

namespace {

constexpr std::size_t kMaxReplyBytes = 64 * 1024;

foundation::Error transferError(TransferErrorCode code, std::string text) {
    return foundation::Error::withDescription(kTransferErrorDomain, code, std::move(text));
}

bool hasLineBreak(const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; }

struct Transfer {
    std::FILE* file = nullptr;
    dispatch::Clock::TimePoint deadline{};
    bool timedOut = false;
    std::string reply;
};

// Returning 0 tells libcurl that the body has ended, so a read error must be told apart and abort
// the transfer instead.
std::size_t readBody(char* buffer, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const std::size_t got = std::fread(buffer, size, count, transfer->file);
    if (got == 0 && std::ferror(transfer->file)) return CURL_READFUNC_ABORT;
    return got;
}

// The full count is returned even when bytes are dropped, because libcurl takes a smaller one as a
// write error. With 65,000 bytes held and 1,000 arriving, 536 are kept (65,536 - 65,000) and the
// transfer goes on.
std::size_t writeReply(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    if (transfer->reply.size() < kMaxReplyBytes)
        transfer->reply.append(data, std::min(bytes, kMaxReplyBytes - transfer->reply.size()));
    return bytes;
}

// Called by the library about once a second and on every bit of progress: past the deadline on
// the platform clock, end the transfer.
int progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* transfer = static_cast<Transfer*>(user);
    if (dispatch::clock().now() < transfer->deadline) return 0;
    transfer->timedOut = true;
    return 1;
}

// The global set-up must not be run by several threads at once, so concurrent first uploads wait
// here for a single call.
void initialiseLibrary() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

foundation::Result<TransferOutcome> uploadFile(const URLRequest& request, const std::filesystem::path& file,
                                               const TransferSettings& settings) {
    const auto& url = request.url();
    if (!url || foundation::urlScheme(*url) != std::optional<std::string>("https") || !foundation::urlHost(*url) ||
        foundation::urlHost(*url)->empty())
        return transferError(kTransferNotHttps, "Only https URLs with a host are sent");
    // Method and header fields are written into the request as text, where a line break would end
    // the line and start another header.
    if (hasLineBreak(request.httpMethod())) return transferError(kTransferBadRequest, "The method holds a line break");
    for (const auto& [name, value] : request.allHTTPHeaderFields())
        if (hasLineBreak(name) || hasLineBreak(value) || name.find(':') != std::string::npos || name.empty())
            return transferError(kTransferBadRequest, "The header field \"" + name + "\" would break the request");

    std::unique_ptr<std::FILE, decltype(&std::fclose)> body(std::fopen(file.c_str(), "rb"), &std::fclose);
    if (!body) return transferError(kTransferFileUnreadable, "Cannot open " + file.string());
    std::error_code sizeError;
    const auto size = std::filesystem::file_size(file, sizeError);
    if (sizeError) return transferError(kTransferFileUnreadable, "Cannot read the size of " + file.string());

    initialiseLibrary();
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) return transferError(kTransferFailed, "No transfer handle");
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr, &curl_slist_free_all);
    // The append returns the list's head, or null on failure with the old list intact. The old
    // pointer is released before the reset, because resetting directly would free nodes that the
    // grown list still contains.
    auto addHeader = [&](const std::string& line) {
        if (auto* grown = curl_slist_append(headers.get(), line.c_str())) {
            static_cast<void>(headers.release());
            headers.reset(grown);
        }
    };
    for (const auto& [name, value] : request.allHTTPHeaderFields()) addHeader(name + ": " + value);
    addHeader("Expect:");  // send the body at once, without waiting for "100 Continue"

    Transfer transfer;
    transfer.file = body.get();
    const auto timeout = std::chrono::duration<double>(request.timeoutInterval());
    // Measured on the platform's clock rather than by libcurl's own timeout, so the limit follows
    // that clock; progress() does the comparing.
    transfer.deadline = dispatch::clock().deadlineAfter(std::chrono::duration_cast<dispatch::Clock::Duration>(timeout));
    char errorText[CURL_ERROR_SIZE] = {};

    CURL* h = curl.get();
    curl_easy_setopt(h, CURLOPT_URL, url->text.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    // Redirects are not followed, so the body and headers go only to the URL checked above; a 3xx
    // status is returned to the caller like any other.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (settings.caFile) curl_easy_setopt(h, CURLOPT_CAINFO, settings.caFile->c_str());
    // Keeps libcurl from using signals for its timeouts, which would affect the whole
    // multithreaded process.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    // Replaces only the method word: a PUT is still sent through the POST path, with the same body
    // callback and size.
    if (request.httpMethod() != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.httpMethod().c_str());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(size));
    curl_easy_setopt(h, CURLOPT_READFUNCTION, &readBody);
    curl_easy_setopt(h, CURLOPT_READDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &writeReply);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    // Without this libcurl does not call the progress function, and the deadline would never be
    // checked.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);

    const CURLcode code = curl_easy_perform(h);
    // Looked at before `code`, since ending the transfer from progress() also makes libcurl report
    // an error, which would otherwise hide the timeout.
    if (transfer.timedOut)
        return transferError(kTransferTimedOut, "No answer within " + std::to_string(request.timeoutInterval()) + " s");
    if (code != CURLE_OK)
        return transferError(kTransferFailed,
                             std::string(curl_easy_strerror(code)) + (errorText[0] ? ": " : "") + errorText);
    // An HTTP error status is still an outcome: a 404 arrives here with its reply, and the caller
    // must check statusCode.
    TransferOutcome outcome;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &outcome.statusCode);
    outcome.body = std::move(transfer.reply);
    return outcome;
}

}  // namespace platform::net
