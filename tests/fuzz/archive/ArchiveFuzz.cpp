// Keyed-archive decoder: any bytes give a value or nothing; a value decoded archives again and
// decodes to an equal value of the same kind.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/foundation/Archive.h"
#include "tests/fuzz/FuzzCheck.h"

namespace pf = platform::foundation;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    if (!bytes.starts_with("bplist00")) bytes.insert(0, "bplist00");
    const auto limits = pf::UnarchiveLimits::allKinds();
    auto value = pf::unarchive(bytes, limits);
    if (!value) return 0;
    auto again = pf::unarchive(pf::archive(*value), limits);
    FUZZ_CHECK(again && *again == *value && again->kind() == value->kind());
    return 0;
}
