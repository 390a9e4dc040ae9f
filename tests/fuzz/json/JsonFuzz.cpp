// JSON reader: any bytes give a value or an error; a value read writes back and reads again to
// an equal value.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/foundation/Serialization.h"
#include "tests/fuzz/FuzzCheck.h"

namespace pf = platform::foundation;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto value = pf::readJson(text);
    if (!value) return 0;
    auto written = pf::writeJson(value.value());
    FUZZ_CHECK(written.ok());
    auto again = pf::readJson(written.value());
    FUZZ_CHECK(again.ok() && again.value() == value.value());
    return 0;
}
