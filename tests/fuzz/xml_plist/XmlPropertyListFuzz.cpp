// XML property-list reader: any bytes give a value or an error; a value read writes back in
// both forms, and the XML written reads again to an equal value.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/foundation/Serialization.h"
#include "tests/fuzz/FuzzCheck.h"

namespace pf = platform::foundation;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (bytes.starts_with("bplist00")) return 0;  // the binary reader's target
    auto value = pf::readPropertyList(bytes);
    if (!value) return 0;
    FUZZ_CHECK(pf::writePropertyList(value.value(), pf::PropertyListFormat::Binary).ok());
    auto xml = pf::writePropertyList(value.value(), pf::PropertyListFormat::Xml);
    FUZZ_CHECK(xml.ok());
    auto again = pf::readPropertyList(xml.value());
    FUZZ_CHECK(again.ok() && again.value() == value.value());
    return 0;
}
