#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/foundation/Result.h"

namespace platform::webui {

// Reads one HTTP/1.x request from the bytes of a connection as they arrive, before anything
// answers it: the request line, the headers and a body of Content-Length bytes.  It refuses what
// no answer may follow:
//   400  a malformed request line or header, a folded header line, more than one Host, Origin,
//        Authorization or Content-Length header
//   411  a body sent in chunks (Transfer-Encoding) rather than with its length
//   413  a body longer than `maxBody` (`maxLargeBody` for `largeBodyPath`), refused from its
//        Content-Length, unread
//   431  a head longer than `maxHead`
// Bytes after a complete request are kept for the next one (see next()).
class RequestReader {
public:
    enum class State { Reading, Complete, Refused };

    struct Limits {
        std::size_t maxHead = 16 * 1024;
        std::size_t maxBody = 64 * 1024;
        // The one target (its path, without a query) that takes a larger body: a camera frame.
        std::string largeBodyPath = "/api/camera/frame";
        std::size_t maxLargeBody = 4 * 1024 * 1024;
    };

    RequestReader();
    explicit RequestReader(Limits limits);

    // Takes the next bytes of the connection.  Once complete or refused it only keeps them.
    State feed(std::string_view bytes);
    State state() const { return state_; }
    // Whether any byte of this request has arrived (empty lines before it do not count).
    bool started() const { return started_; }
    // The head is read, it asked for "100 Continue" and the body has not all arrived.
    bool awaitsContinue() const;

    // Refused: the status and why, in words for the client.
    int status() const { return status_; }
    const std::string& reason() const { return reason_; }

    // Complete: the request as the router reads it again, the request line and the headers as
    // they came (without Expect: that is answered here) and the body.
    const std::string& request() const { return request_; }
    const std::string& body() const { return body_; }

    // Complete: a reader for the next request on the connection, holding the bytes that came
    // after this one.
    RequestReader next() const;

private:
    State refuse(int status, std::string reason);
    State readHead();
    State readBody();

    Limits limits_;
    State state_ = State::Reading;
    std::string buffer_;      // bytes not yet taken into the request
    bool started_ = false;
    bool headDone_ = false;
    bool expectsContinue_ = false;
    std::size_t contentLength_ = 0;
    std::string request_;
    std::string body_;
    int status_ = 0;
    std::string reason_;
};

// A request body as a JSON object, parsed with the foundation's nesting bound
// (foundation::kMaxJsonDepth): deeper input is refused before any value of it is built, so that
// nothing after it copies or prints a tree deeper than that.  The error's description says why:
// nested too deeply, or not a JSON object.
foundation::Result<nlohmann::json> readJsonObject(std::string_view body);

}  // namespace platform::webui
