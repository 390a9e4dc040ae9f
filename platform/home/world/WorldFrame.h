#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Archive.h"
#include "platform/foundation/Result.h"
#include "platform/foundation/Value.h"

namespace platform::home {

// The messages between an instance that serves its simulated world and the instances that
// joined it: each a dictionary with a text "type", sent as a frame of a 4-byte big-endian length
// and the keyed archive of the dictionary.
class WorldFrame {
public:
    static constexpr const char* kErrorDomain = "platform.home.world";
    enum Code : std::int64_t { kMalformedFrame = 1, kOversizedFrame = 2, kNotConnected = 3, kRefused = 4 };
    // The longest archive a frame may carry.
    static constexpr std::size_t kMaxFrameBytes = 8 * 1024 * 1024;

    static std::string encode(const foundation::Value& message);
    // What a frame's archive may hold: every value kind, nesting up to 64, the frame's size.
    static foundation::UnarchiveLimits limits();
};

// Reads frames from a byte stream, however the stream cuts them.  Outside input: a length
// beyond kMaxFrameBytes, an archive that does not decode within the limits, or a message that is
// no dictionary with a text "type" is an error, after which the reader takes nothing more.
class FrameReader {
public:
    [[nodiscard]] foundation::Result<std::vector<foundation::Value>> feed(std::string_view bytes);
    // Bytes of an unfinished frame are waiting (a stream that ends now ends mid-frame).
    bool midFrame() const { return !buffer_.empty(); }

private:
    std::string buffer_;
    bool failed_ = false;
};

}  // namespace platform::home
