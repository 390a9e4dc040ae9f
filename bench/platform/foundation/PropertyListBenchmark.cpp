// Reading binary property lists whose one text object is referred to many times: as the items
// of an array and as the keys of a dictionary.  Each reference becomes a copy of the text, so
// the cost follows the expanded size, which the reader bounds; what these measure is how much
// each copy costs once the text has been decoded.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/foundation/Serialization.h"
#include "tests/platform/foundation/FoundationTestHelpers.h"

namespace pf = platform::foundation;

namespace {

using foundationtest::bigEndian;

std::string sized(unsigned type, std::uint64_t length) {
    return std::string(1, static_cast<char>((type << 4) | 0xF)) + "\x13" + bigEndian(length, 8);
}

// A binary property list of `objects` (top object first) with one-byte references.
std::string binaryPlist(const std::vector<std::string>& objects) { return foundationtest::binaryPlist(objects, 1); }

// A UTF-16 text of 32,768 units ("é"): 64 KiB encoded.
std::string utf16Text() {
    std::string text = sized(0x6, 32768);
    for (int i = 0; i < 32768; ++i) text += std::string("\x00\xE9", 2);
    return text;
}

constexpr std::uint64_t kReferences = 1000;

void read(benchmark::State& state, const std::string& bytes) {
    for (auto _ : state) {
        auto value = pf::readPropertyList(bytes);
        if (!value) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(value);
    }
    state.counters["list_bytes"] = static_cast<double>(bytes.size());
}

void BM_ReadSharedTextAsItems(benchmark::State& state) {
    read(state, binaryPlist({sized(0xA, kReferences) + std::string(kReferences, '\x01'), utf16Text()}));
}
BENCHMARK(BM_ReadSharedTextAsItems)->Unit(benchmark::kMillisecond);

void BM_ReadSharedTextAsKeys(benchmark::State& state) {
    read(state,
         binaryPlist({sized(0xD, kReferences) + std::string(kReferences, '\x01') + std::string(kReferences, '\x02'),
                      utf16Text(), "\x09"}));
}
BENCHMARK(BM_ReadSharedTextAsKeys)->Unit(benchmark::kMillisecond);

}  // namespace
