// The reader of what a joined instance or a world's host sends: the frame reader (fed in two
// chunks, split where the first byte says), then the readers of a message's parts (an accessory
// description, an error).  Any bytes give messages or an error, never a crash; a description read
// writes back to a value that reads as the same description.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/home/world/WorldCodec.h"
#include "platform/home/world/WorldFrame.h"
#include "tests/fuzz/FuzzCheck.h"

namespace ph = platform::home;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::size_t split = data[0] % (bytes.size() + 1);
    ph::FrameReader reader;
    std::vector<platform::foundation::Value> messages;
    auto first = reader.feed(bytes.substr(0, split));
    if (first) {
        messages = *first;
        if (auto second = reader.feed(bytes.substr(split))) messages.insert(messages.end(), second->begin(), second->end());
    }
    for (const auto& m : messages) {
        FUZZ_CHECK(m.dictionary() != nullptr);
        FUZZ_CHECK(m["type"].text() != nullptr);
        const auto description = ph::worldcodec::toDescription(m["description"]);
        const auto again = ph::worldcodec::toDescription(ph::worldcodec::fromDescription(description));
        FUZZ_CHECK(again.identifier == description.identifier);
        FUZZ_CHECK(again.services.size() == description.services.size());
        FUZZ_CHECK(again.bridged.size() == description.bridged.size());
        (void)ph::worldcodec::toError(m["error"]);
        (void)ph::worldcodec::operationNamed(m["operation"].textOr(""));
    }
    return 0;
}
