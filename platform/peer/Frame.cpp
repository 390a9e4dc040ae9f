/*
 * Turns frames and introductions into bytes and back. FrameReader collects stream pieces of any
 * size in buffer_, cuts complete frames into a queue and gives them out through next().
 * Introductions are the payload inside Invite and Accept frames and are parsed strictly, since the
 * bytes come from the other end.
 */
#include "platform/peer/Frame.h"

#include "platform/peer/PeerErrors.h"

namespace platform::peer {

namespace {

constexpr std::size_t kMaxNameBytes = 255;
constexpr std::size_t kMaxIdentifierBytes = 64;

// Relies on the kinds being numbered without gaps from Invite to Data; a kind added after Data
// must move the upper bound.
bool knownKind(std::uint8_t kind) {
    return kind >= static_cast<std::uint8_t>(FrameKind::Invite) && kind <= static_cast<std::uint8_t>(FrameKind::Data);
}

}  // namespace

std::string encodeFrame(FrameKind kind, std::string_view payload) {
    // The length field has 32 bits and is not checked here, so a larger payload would get a wrong
    // length.
    const auto length = static_cast<std::uint32_t>(payload.size());
    std::string out;
    out.reserve(kFrameHeaderSize + payload.size());
    out.push_back(static_cast<char>((length >> 24) & 0xff));
    out.push_back(static_cast<char>((length >> 16) & 0xff));
    out.push_back(static_cast<char>((length >> 8) & 0xff));
    out.push_back(static_cast<char>(length & 0xff));
    out.push_back(static_cast<char>(kind));
    out.append(payload);
    return out;
}

foundation::Result<void> FrameReader::feed(std::string_view bytes) {
    if (broken_) return peerError(kPeerErrorTooLarge, "broken frame stream");
    buffer_.append(bytes);
    // Marks the start of the first uncut frame; the consumed bytes are erased once after the loop
    // instead of once per frame.
    std::size_t at = 0;
    while (buffer_.size() - at >= kFrameHeaderSize) {
        const auto* h = reinterpret_cast<const unsigned char*>(buffer_.data() + at);
        const std::size_t length = (std::size_t{h[0]} << 24) | (std::size_t{h[1]} << 16) | (std::size_t{h[2]} << 8) | h[3];
        // Length and kind are judged from the header alone, so a bad frame is refused before its
        // payload is waited for.
        if (length > kMaxFramePayload) {
            broken_ = true;
            return peerError(kPeerErrorTooLarge, "frame of " + std::to_string(length) + " bytes exceeds the limit");
        }
        if (!knownKind(h[4])) {
            broken_ = true;
            return peerError(kPeerErrorTooLarge, "frame of unknown kind " + std::to_string(h[4]));
        }
        // The payload is not all here yet. Header 00 00 01 00 05 announces 256 bytes of Data, so
        // the frame stays in buffer_ until 261 bytes are held.
        if (buffer_.size() - at - kFrameHeaderSize < length) break;
        frames_.push_back(Frame{static_cast<FrameKind>(h[4]), buffer_.substr(at + kFrameHeaderSize, length)});
        at += kFrameHeaderSize + length;
    }
    buffer_.erase(0, at);
    return foundation::success();
}

std::optional<Frame> FrameReader::next() {
    if (frames_.empty()) return std::nullopt;
    Frame f = std::move(frames_.front());
    frames_.pop_front();
    return f;
}

std::string encodeIntroduction(const Introduction& introduction) {
    std::string out;
    // Cut to 255 bytes so that the size fits the one-byte length in front. An empty name is
    // written with length 0, which parseIntroduction() refuses.
    const auto name = std::string_view(introduction.displayName).substr(0, kMaxNameBytes);
    const auto id = std::string_view(introduction.identifier).substr(0, kMaxIdentifierBytes);
    out.push_back(static_cast<char>(name.size()));
    out.append(name);
    out.push_back(static_cast<char>(id.size()));
    out.append(id);
    out.push_back(introduction.context ? 1 : 0);
    if (introduction.context) out.append(*introduction.context);
    return out;
}

std::optional<Introduction> parseIntroduction(std::string_view payload) {
    Introduction out;
    std::size_t at = 0;
    auto field = [&](std::size_t maxBytes) -> std::optional<std::string> {
        if (at >= payload.size()) return std::nullopt;
        const std::size_t n = static_cast<unsigned char>(payload[at++]);
        // Comparing with the bytes that remain keeps substr() within the payload; a field cut
        // short is refused, not shortened.
        if (n == 0 || n > maxBytes || payload.size() - at < n) return std::nullopt;
        std::string text(payload.substr(at, n));
        at += n;
        return text;
    };
    auto name = field(kMaxNameBytes);
    if (!name) return std::nullopt;
    auto id = field(kMaxIdentifierBytes);
    if (!id) return std::nullopt;
    if (at >= payload.size()) return std::nullopt;
    const auto hasContext = static_cast<unsigned char>(payload[at++]);
    if (hasContext > 1) return std::nullopt;
    if (hasContext == 1) {
        // The context has no length of its own: it runs to the end of the payload and may be
        // empty, which differs from having none.
        out.context = std::string(payload.substr(at));
    } else if (at != payload.size()) {
        return std::nullopt;
    }
    out.displayName = std::move(*name);
    out.identifier = std::move(*id);
    return out;
}

}  // namespace platform::peer
