// Predicate parser: any text gives a predicate or an error.  The first byte chooses how many of
// a few fixed arguments (for %@, %K, %d) are passed; a parsed predicate describes itself.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/persistence/Predicate.h"

namespace pf = platform::foundation;
using platform::persistence::Predicate;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::vector<pf::Value> pool = {pf::Value("name"), pf::Value(7), pf::Value::array({1, "two"}),
                                         pf::Value("run.result"), pf::Value()};
    const std::size_t count = data[0] % (pool.size() + 1);
    const std::string_view format(reinterpret_cast<const char*>(data + 1), size - 1);
    auto predicate = Predicate::parse(format, std::vector<pf::Value>(pool.begin(), pool.begin() + count));
    if (predicate) (void)predicate.value().format();
    return 0;
}
