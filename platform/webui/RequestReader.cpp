/*
 * Turns the raw bytes of a connection into one checked HTTP/1.x request, and parses a request body
 * into a JSON object. feed() collects bytes in buffer_ and hands them to readHead() until the head
 * is whole, then to readBody(); state_ leaves Reading once, for Complete or Refused. The request
 * is rebuilt from the parts that passed the checks, not passed on as received. What follows it
 * stays in buffer_, from which next() starts another reader.
 */
#include "platform/webui/RequestReader.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "platform/foundation/Error.h"
#include "platform/foundation/Serialization.h"

namespace platform::webui {

namespace {

constexpr const char* kReaderDomain = "platform.webui.request";

// The argument is unsigned because std::isalnum is undefined for negative values, which a plain
// char of 0x80 or more can be.
bool tokenChar(unsigned char c) {
    return std::isalnum(c) || std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool token(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return tokenChar(static_cast<unsigned char>(c)); });
}

bool sameName(std::string_view a, std::string_view b) {
    // Sizes are compared first, since std::equal reads as many characters of `b` as `a` has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Headers that name one thing each: a second one is a request that means two things.
constexpr std::array<const char*, 4> kSingleHeaders = {"Host", "Origin", "Authorization", "Content-Length"};

}  // namespace

RequestReader::RequestReader() : RequestReader(Limits{}) {}

RequestReader::RequestReader(Limits limits) : limits_(limits) {}

RequestReader::State RequestReader::refuse(int status, std::string reason) {
    state_ = State::Refused;
    status_ = status;
    reason_ = std::move(reason);
    return state_;
}

// Stays true until the whole body is in, and nothing here records that the client was told to go
// on, so the caller must remember it.
bool RequestReader::awaitsContinue() const { return state_ == State::Reading && headDone_ && expectsContinue_; }

// Bytes are stored before the state is looked at, so those arriving after completion are still
// there for next().
RequestReader::State RequestReader::feed(std::string_view bytes) {
    buffer_.append(bytes);
    if (state_ != State::Reading) return state_;
    if (!headDone_) return readHead();
    return readBody();
}

RequestReader::State RequestReader::readHead() {
    if (!started_) {
        // Empty lines before a request are ignored.
        const auto first = buffer_.find_first_not_of("\r\n");
        // Blank lines are dropped as they come, so they do not count towards maxHead. What remains
        // starts with neither CR nor LF, so the first line is never empty.
        buffer_.erase(0, first == std::string::npos ? buffer_.size() : first);
        if (buffer_.empty()) return state_;
        started_ = true;
    }
    // The head ends at the first empty line.
    std::size_t end = std::string::npos;
    for (std::size_t pos = 0, nl; (nl = buffer_.find('\n', pos)) != std::string::npos; pos = nl + 1) {
        // Accepts CRLF and bare LF. In "GET / HTTP/1.1\r\n\r\n" the first LF is at 15, so pos
        // becomes 16; the next is at 17 with CR at 16, and end is 18.
        if (pos > 0 && (nl == pos || (nl == pos + 1 && buffer_[pos] == '\r'))) {
            end = nl + 1;
            break;
        }
        if (nl + 1 > limits_.maxHead) break;
    }
    // Without an empty line the head is refused as soon as the buffer passes the limit. With one,
    // only `end` counts, so a body that came along does not make the head too large.
    if (end == std::string::npos || end > limits_.maxHead) {
        if (buffer_.size() > limits_.maxHead || end != std::string::npos)
            return refuse(431, "the request head is larger than " + std::to_string(limits_.maxHead / 1024) + " KiB");
        return state_;
    }

    // These views, and `length` below, point into buffer_, which must not change until the last of
    // them has been used.
    std::vector<std::string_view> lines;
    const std::string_view head(buffer_.data(), end);
    for (std::size_t pos = 0, nl; (nl = head.find('\n', pos)) != std::string_view::npos; pos = nl + 1) {
        std::string_view line = head.substr(pos, nl - pos);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) break;
        lines.push_back(line);
    }

    // METHOD SP TARGET SP HTTP/1.x
    const std::string_view requestLine = lines.front();
    const auto sp1 = requestLine.find(' ');
    // A missing first space carries over as npos, so the one check below covers both spaces.
    const auto sp2 = sp1 == std::string_view::npos ? sp1 : requestLine.find(' ', sp1 + 1);
    if (sp2 == std::string_view::npos) return refuse(400, "the request line is not: method, target, HTTP version");
    const std::string_view method = requestLine.substr(0, sp1);
    const std::string_view target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
    // Takes everything after the second space, so a further space in the line makes the version
    // comparison fail.
    const std::string_view version = requestLine.substr(sp2 + 1);
    const std::string_view path = target.substr(0, target.find('?'));
    const std::size_t bodyLimit =
        !limits_.largeBodyPath.empty() && path == limits_.largeBodyPath ? limits_.maxLargeBody : limits_.maxBody;
    const bool plainTarget = !target.empty() && std::all_of(target.begin(), target.end(), [](char c) {
        return static_cast<unsigned char>(c) > 0x20 && c != 0x7f;
    });
    if (!token(method) || !plainTarget || (version != "HTTP/1.1" && version != "HTTP/1.0"))
        return refuse(400, "the request line is not: method, target, HTTP version");

    std::string out(requestLine);
    out += "\r\n";
    std::array<int, kSingleHeaders.size()> seen{};
    bool chunked = false;
    bool hasLength = false;
    std::string_view length;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        if (line.front() == ' ' || line.front() == '\t') return refuse(400, "a header line is folded");
        const auto colon = line.find(':');
        // A space before the colon is refused too, as in "Host : a", because a space is no token
        // character.
        if (colon == std::string_view::npos || !token(line.substr(0, colon)))
            return refuse(400, "a header line is not: name, colon, value");
        const std::string_view name = line.substr(0, colon);
        const std::string_view value = trimmed(line.substr(colon + 1));
        // Also catches a CR inside a line, so a value cannot start a new line in the rebuilt
        // request.
        if (std::any_of(value.begin(), value.end(), [](char c) {
                const auto u = static_cast<unsigned char>(c);
                return (u < 0x20 && c != '\t') || u == 0x7f;
            }))
            return refuse(400, "a header value holds a control character");
        for (std::size_t k = 0; k < kSingleHeaders.size(); ++k) {
            if (!sameName(name, kSingleHeaders[k])) continue;
            // Counted whatever the letter case, and refused even when both values are equal.
            if (++seen[k] > 1) return refuse(400, std::string("more than one ") + kSingleHeaders[k] + " header");
        }
        if (sameName(name, "Transfer-Encoding")) chunked = true;
        if (sameName(name, "Content-Length")) {
            hasLength = true;
            length = value;
        }
        if (sameName(name, "Expect") && sameName(value, "100-continue")) {
            expectsContinue_ = true;
            continue;  // answered here, once the head is read
        }
        out.append(name).append(": ").append(value).append("\r\n");
    }
    // Any Transfer-Encoding counts, even beside a Content-Length. Waiting until the loop ends lets
    // a malformed header answer 400 first.
    if (chunked) return refuse(411, "send the body with a Content-Length, not in chunks");
    contentLength_ = 0;
    if (hasLength) {
        if (length.empty() || !std::all_of(length.begin(), length.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return refuse(400, "Content-Length is not a number");
        // Leading zeros go, so "00042" becomes "42"; "000" finds no other digit and leaves an
        // empty string, read as 0.
        const auto digits = length.substr(std::min(length.find_first_not_of('0'), length.size()));
        const std::size_t maxBody = bodyLimit;
        // The digit count is tested first so that std::stoul cannot overflow. With a limit of
        // 65536, "65536" passes and "65537" is refused.
        if (digits.size() > 9 || std::stoul(std::string(digits.empty() ? "0" : digits)) > maxBody)
            return refuse(413, "the body is larger than " + std::to_string(maxBody / 1024) + " KiB");
        contentLength_ = digits.empty() ? 0 : std::stoul(std::string(digits));
    }
    out += "\r\n";
    request_ = std::move(out);
    // With the head gone the buffer starts at the body, which may already be here, so readBody()
    // runs at once instead of waiting for another feed().
    buffer_.erase(0, end);
    headDone_ = true;
    return readBody();
}

RequestReader::State RequestReader::readBody() {
    // A length of zero completes at once, even with an empty buffer.
    if (buffer_.size() < contentLength_) return state_;
    body_ = buffer_.substr(0, contentLength_);
    buffer_.erase(0, contentLength_);
    request_ += body_;
    state_ = State::Complete;
    return state_;
}

// The bytes left over may already hold a whole request or a bad one, so check the new reader's
// state before waiting for more. This reader is unchanged.
RequestReader RequestReader::next() const {
    RequestReader reader(limits_);
    reader.feed(buffer_);
    return reader;
}

foundation::Result<nlohmann::json> readJsonObject(std::string_view body) {
    auto refused = [](const char* why) { return foundation::Error::withDescription(kReaderDomain, 1, why); };
    // The parser would stop at a NUL byte and take what came before; no JSON text holds one.
    if (body.find('\0') != std::string_view::npos) return refused("the body is not a JSON object");
    bool tooDeep = false;
    // Containers below the bound are never built: the parse itself keeps no recursion.
    const nlohmann::json::parser_callback_t bound = [&tooDeep](int depth, nlohmann::json::parse_event_t event,
                                                               nlohmann::json&) {
        // The outermost container has depth 0. With a bound of 2, [[1]] passes at depths 0 and 1,
        // while [[[1]]] is refused at 2.
        if ((event == nlohmann::json::parse_event_t::object_start ||
             event == nlohmann::json::parse_event_t::array_start) &&
            static_cast<std::size_t>(depth) >= foundation::kMaxJsonDepth)
            tooDeep = true;
        // Returning false drops a value but does not stop the parser; the flag stays set, so
        // everything after it is dropped too.
        return !tooDeep;
    };
    // The last argument turns exceptions off: bad syntax, or an empty body, gives a discarded
    // value instead.
    nlohmann::json parsed = nlohmann::json::parse(body.begin(), body.end(), bound, false);
    // Tested before the discarded check, which would otherwise give too deep a body the wrong
    // reason.
    if (tooDeep) {
        static const std::string deep =
            "the body is nested deeper than " + std::to_string(foundation::kMaxJsonDepth) + " levels";
        return refused(deep.c_str());
    }
    if (parsed.is_discarded() || !parsed.is_object()) return refused("the body is not a JSON object");
    return parsed;
}

}  // namespace platform::webui
