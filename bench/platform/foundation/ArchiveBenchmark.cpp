// Keyed-archive encode and decode of a dictionary of about 1 MB: texts, numbers, nested arrays
// and dictionaries, and data.

#include <benchmark/benchmark.h>

#include <string>

#include "platform/foundation/Archive.h"
#include "platform/foundation/Serialization.h"

namespace pf = platform::foundation;
using pf::Value;

namespace {

// Everything is computed from the record index, so each run works on the same dictionary. The
// blobs alone hold 1250 * 256 = 320,000 bytes.
Value sampleDictionary() {
    pf::Dictionary records;
    for (int i = 0; i < 1250; ++i) {
        pf::Array readings;
        for (int k = 0; k < 16; ++k) readings.push_back(Value(i * 0.25 + k));
        pf::Data blob(256);
        // The cast keeps the low eight bits, so the pattern wraps: record 250 starts 250, 251 and
        // reaches 0 again at k = 6.
        for (std::size_t k = 0; k < blob.size(); ++k) blob[k] = static_cast<std::uint8_t>(i + k);
        records.emplace("record-" + std::to_string(i),
                        Value::dictionary({
                            {"name", "Accessory " + std::to_string(i)},
                            {"identifier", static_cast<long long>(i) * 7919},
                            {"enabled", i % 2 == 0},
                            {"readings", Value(std::move(readings))},
                            {"details", Value::dictionary({{"room", "Kitchen"},
                                                           {"firmware", "1.2." + std::to_string(i % 10)},
                                                           {"tags", Value::set({"a", "b", i})}})},
                            {"payload", Value(std::move(blob))},
                        }));
    }
    return Value(std::move(records));
}

// Built on the first call and then shared by both benchmarks. Each calls it before its timed loop,
// so building is not measured.
const Value& sample() {
    static const Value value = sampleDictionary();
    return value;
}

void BM_ArchiveEncode(benchmark::State& state) {
    const Value& value = sample();
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string archived = pf::archive(value);
        bytes = archived.size();
        benchmark::DoNotOptimize(archived);
    }
    // Throughput counts archived bytes, not the size of the value in memory. `bytes` holds the
    // size from the last pass, which stands for all of them because the input doesn't change.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.counters["archive_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ArchiveEncode)->Unit(benchmark::kMillisecond);

void BM_ArchiveDecode(benchmark::State& state) {
    // Encoded once, ahead of the loop, so that only decoding is timed.
    const std::string archived = pf::archive(sample());
    const auto limits = pf::UnarchiveLimits::allKinds();
    for (auto _ : state) {
        auto value = pf::unarchive(archived, limits);
        if (!value) state.SkipWithError("unarchive failed");
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * archived.size()));
    state.counters["archive_bytes"] = static_cast<double>(archived.size());
}
BENCHMARK(BM_ArchiveDecode)->Unit(benchmark::kMillisecond);

}  // namespace
