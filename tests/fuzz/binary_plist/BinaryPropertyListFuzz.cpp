// Binary property-list reader: any bytes give a value or an error; a value read writes back
// and reads again to an equal value.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/foundation/Serialization.h"
#include "tests/fuzz/FuzzCheck.h"

namespace pf = platform::foundation;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Every input is read as a binary list: the magic is put in front when it is missing.
    std::string bytes(reinterpret_cast<const char*>(data), size);
    if (!bytes.starts_with("bplist00")) bytes.insert(0, "bplist00");
    auto value = pf::readPropertyList(bytes);
    if (!value) return 0;
    auto written = pf::writePropertyList(value.value(), pf::PropertyListFormat::Binary);
    FUZZ_CHECK(written.ok());
    auto again = pf::readPropertyList(written.value());
    FUZZ_CHECK(again.ok() && again.value() == value.value());
    return 0;
}
