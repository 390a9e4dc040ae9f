/*
 * Turns messages into length-prefixed frames and a byte stream back into messages.
 * WorldFrame::encode writes one whole frame, while FrameReader::feed gathers bytes across calls
 * and returns the messages they complete, in stream order. A FrameReader keeps state for one
 * stream, so every connection needs its own.
 */
#include "platform/home/world/WorldFrame.h"

#include <cstdint>

namespace platform::home {
using foundation::Error;
using foundation::Value;

// A 300-byte archive gets the prefix 00 00 01 2C (1 * 256 + 44), highest byte first.
std::string WorldFrame::encode(const Value& message) {
    std::string body = foundation::archive(message);
    const auto n = static_cast<std::uint32_t>(body.size());
    std::string frame;
    frame.reserve(body.size() + 4);
    frame.push_back(static_cast<char>((n >> 24) & 0xFF));
    frame.push_back(static_cast<char>((n >> 16) & 0xFF));
    frame.push_back(static_cast<char>((n >> 8) & 0xFF));
    frame.push_back(static_cast<char>(n & 0xFF));
    frame += body;
    return frame;
}

foundation::UnarchiveLimits WorldFrame::limits() {
    auto limits = foundation::UnarchiveLimits::allKinds();
    limits.maxBytes = kMaxFrameBytes;
    limits.maxDepth = 64;
    return limits;
}

// An empty result means only that no frame is complete yet. An error drops the messages decoded
// earlier in the same call as well.
foundation::Result<std::vector<Value>> FrameReader::feed(std::string_view bytes) {
    auto fail = [this](WorldFrame::Code code, const char* why) -> foundation::Result<std::vector<Value>> {
        failed_ = true;
        buffer_.clear();
        return Error::withDescription(WorldFrame::kErrorDomain, code, why);
    };
    if (failed_) return fail(WorldFrame::kMalformedFrame, "the stream had a malformed frame before");
    buffer_.append(bytes);
    std::vector<Value> messages;
    std::size_t at = 0;
    while (buffer_.size() - at >= 4) {
        const auto* p = reinterpret_cast<const unsigned char*>(buffer_.data() + at);
        // Bytes are widened before the shift, since an int would overflow for a first byte of 128
        // or more.
        const std::size_t n = (std::size_t{p[0]} << 24) | (std::size_t{p[1]} << 16) | (std::size_t{p[2]} << 8) | p[3];
        // Checked before the body has arrived, so an announced length cannot make the buffer grow
        // towards it.
        if (n > WorldFrame::kMaxFrameBytes) return fail(WorldFrame::kOversizedFrame, "a frame is longer than allowed");
        if (n == 0) return fail(WorldFrame::kMalformedFrame, "a frame is empty");
        if (buffer_.size() - at - 4 < n) break;
        auto message = foundation::unarchive(std::string_view(buffer_).substr(at + 4, n), WorldFrame::limits());
        if (!message || !message->dictionary() || !(*message)["type"].text())
            return fail(WorldFrame::kMalformedFrame, "a frame holds no message");
        messages.push_back(std::move(*message));
        at += 4 + n;
    }
    // Erased once after the loop, which leaves just the unfinished frame at the front, as
    // midFrame() expects.
    buffer_.erase(0, at);
    return messages;
}

}  // namespace platform::home
