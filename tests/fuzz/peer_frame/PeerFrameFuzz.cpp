// The peer link's readers of what a peer sends: the frame reader (fed in two pieces, split where
// the first byte says) and the invitation reader on every Invite or Accept it yields.  Any bytes
// give frames or an error, never more than the limit; an introduction read writes back to the
// same payload.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/peer/Frame.h"
#include "tests/fuzz/FuzzCheck.h"

namespace pp = platform::peer;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::size_t split = data[0] % (bytes.size() + 1);
    pp::FrameReader reader;
    bool ok = reader.feed(bytes.substr(0, split)).ok();
    if (ok) ok = reader.feed(bytes.substr(split)).ok();
    std::size_t total = 0;
    while (auto frame = reader.next()) {
        FUZZ_CHECK(frame->payload.size() <= pp::kMaxFramePayload);
        total += pp::kFrameHeaderSize + frame->payload.size();
        if (frame->kind == pp::FrameKind::Invite || frame->kind == pp::FrameKind::Accept) {
            if (auto intro = pp::parseIntroduction(frame->payload)) {
                FUZZ_CHECK(pp::encodeIntroduction(*intro) == frame->payload);
            }
        }
    }
    FUZZ_CHECK(total <= bytes.size());
    if (ok) {
        FUZZ_CHECK(total + (reader.holdsPartialFrame() ? 1 : 0) <= bytes.size());
    }
    // The payload as an introduction on its own.
    if (auto intro = pp::parseIntroduction(bytes)) FUZZ_CHECK(pp::encodeIntroduction(*intro) == bytes);
    return 0;
}
