#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Result.h"

namespace platform::peer {

// The frames of a link, inside its encrypted channel: a 4-byte big-endian payload length, a
// 1-byte kind, then the payload.
//
//   Invite   inviter -> invited: the inviter's name and identifier, and the invitation's context
//   Accept   invited -> inviter: the invited side's name and identifier
//   Decline  invited -> inviter: empty
//   Ready    inviter -> invited: empty; both sides are now connected
//   Data     either way, once connected: the bytes sent
enum class FrameKind : std::uint8_t { Invite = 1, Accept = 2, Decline = 3, Ready = 4, Data = 5 };

struct Frame {
    FrameKind kind;
    std::string payload;
};

// The largest payload: 16 MiB, the archive codec's bound on what it decodes.
inline constexpr std::size_t kMaxFramePayload = 16u * 1024 * 1024;
inline constexpr std::size_t kFrameHeaderSize = 5;

// The bytes of one frame.  The caller keeps payloads within kMaxFramePayload.
std::string encodeFrame(FrameKind kind, std::string_view payload);

// Cuts a byte stream into frames.  A length beyond kMaxFramePayload or an unknown kind is an
// error from which the reader does not recover: the connection must be closed.
class FrameReader {
public:
    // Takes `bytes`; answers an error as soon as the stream is known to be broken.
    foundation::Result<void> feed(std::string_view bytes);
    // The next complete frame, in order.
    std::optional<Frame> next();
    // Whether part of a frame is held: at the end of the stream, the frame was cut short.
    bool holdsPartialFrame() const { return !buffer_.empty(); }

private:
    std::string buffer_;
    std::deque<Frame> frames_;
    bool broken_ = false;
};

// What an Invite or an Accept carries.
struct Introduction {
    std::string displayName;  // 1 to 255 bytes
    std::string identifier;  // 1 to 64 bytes
    std::optional<std::string> context;  // Invite only; at most the rest of the payload
};

std::string encodeIntroduction(const Introduction& introduction);
// Nothing for a payload that is not exactly one well-formed introduction.
std::optional<Introduction> parseIntroduction(std::string_view payload);

}  // namespace platform::peer
