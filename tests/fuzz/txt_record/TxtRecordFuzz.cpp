// TXT records from the network: any bytes decode to a dictionary or to nothing; a dictionary
// written again decodes to itself; a setup hash text decodes strictly or not at all.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Text.h"
#include "platform/netservice/HardwareAddress.h"
#include "platform/netservice/TXTRecord.h"
#include "tests/fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace platform::netservice;
    const platform::foundation::Data bytes(data, data + size);
    const auto decoded = TXTRecordCreateDictionary(bytes);
    if (size > kMaxTXTRecordLength) FUZZ_CHECK(!decoded);
    if (!decoded) return 0;
    std::vector<TXTEntry> entries;
    for (const auto& [key, value] : *decoded) {
        FUZZ_CHECK(!key.empty() && key.find('=') == std::string::npos);
        // An empty value is written as a bare key, so the record never grows.
        entries.emplace_back(key, value.empty() ? std::nullopt : std::optional(std::string(value.begin(), value.end())));
        if (const auto text = TXTRecordText(*decoded, key)) {
            FUZZ_CHECK(text->size() == value.size());
            if (auto hash = platform::foundation::text::base64DecodeStrict(*text)) {
                const auto again = platform::foundation::text::base64DecodeStrict(platform::foundation::text::base64Encode(*hash));
                FUZZ_CHECK(again && *again == *hash);
            }
            if (auto address = hardwareAddressFromText(*text)) FUZZ_CHECK(address->size() == 6);
        }
    }
    auto written = TXTRecordCreateData(entries);
    FUZZ_CHECK(written.ok());
    FUZZ_CHECK(TXTRecordCreateDictionary(*written) == decoded);
    return 0;
}
