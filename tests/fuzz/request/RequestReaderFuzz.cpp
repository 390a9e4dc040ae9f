// Request reader of the web front end: any bytes, in one piece or two, give the same outcome; a
// complete request reads again to itself; its body as JSON is an object within the nesting
// bound or an error.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Serialization.h"
#include "platform/webui/RequestReader.h"
#include "tests/fuzz/FuzzCheck.h"

namespace {

using platform::webui::RequestReader;

// Nesting of a parsed body, counted without recursion.
std::size_t depthOf(const nlohmann::json& root) {
    std::size_t deepest = 0;
    std::vector<std::pair<const nlohmann::json*, std::size_t>> open{{&root, 1}};
    while (!open.empty()) {
        auto [j, depth] = open.back();
        open.pop_back();
        if (!j->is_structured()) continue;
        deepest = std::max(deepest, depth);
        for (const auto& item : *j) open.emplace_back(&item, depth + 1);
    }
    return deepest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    RequestReader whole;
    whole.feed(bytes);

    // Split where the first byte says: the outcome does not depend on how the bytes arrive.
    const std::size_t cut = size == 0 ? 0 : data[0] % (size + 1);
    RequestReader pieces;
    pieces.feed(bytes.substr(0, cut));
    pieces.feed(bytes.substr(cut));
    FUZZ_CHECK(whole.state() == pieces.state());
    FUZZ_CHECK(whole.status() == pieces.status());
    FUZZ_CHECK(whole.request() == pieces.request());

    if (whole.state() == RequestReader::State::Refused) {
        FUZZ_CHECK(whole.status() >= 400 && whole.status() < 500 && !whole.reason().empty());
        return 0;
    }
    if (whole.state() != RequestReader::State::Complete) return 0;
    FUZZ_CHECK(whole.body().size() <= RequestReader::Limits{}.maxBody);

    // What the router is given reads again to the same request.
    RequestReader again;
    again.feed(whole.request());
    FUZZ_CHECK(again.state() == RequestReader::State::Complete);
    FUZZ_CHECK(again.request() == whole.request());

    auto json = platform::webui::readJsonObject(whole.body());
    if (json) {
        FUZZ_CHECK(json.value().is_object());
        FUZZ_CHECK(depthOf(json.value()) <= platform::foundation::kMaxJsonDepth);
        const nlohmann::json copy = json.value();  // copies recurse: within the bound they may
        FUZZ_CHECK(copy == json.value());
    }
    // Whatever follows is the next request's.
    whole.next();
    return 0;
}
