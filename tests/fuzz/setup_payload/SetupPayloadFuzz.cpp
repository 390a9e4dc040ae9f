// Setup payloads from a tag, a QR code or the keyboard: any text, read as a URL and decoded, gives
// the fields or an error, agrees with the simulator's decoder, and is masked without its value.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/discovery/SetupSecrets.h"
#include "app/discovery/ZOVPayload.h"
#include "platform/foundation/UrlParts.h"
#include "platform/home/device/SetupPayload.h"
#include "tests/fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    auto url = platform::foundation::urlFromString(text);
    vetrix::ZOVPayload payload(url);
    const auto error = payload.parseSetupPayload();
    if (!error && payload.version == 0) {
        FUZZ_CHECK(payload.setupCode && payload.setupID);
        FUZZ_CHECK(payload.setupCodeInNumberFormat < (std::uint64_t{1} << 27));
        // What both decoders read, they read alike.
        if (auto simulated = platform::home::SetupPayload::decode(text)) {
            FUZZ_CHECK(simulated->setupCodeText() == *payload.setupCode);
            FUZZ_CHECK(simulated->category == payload.categoryNumber);
            FUZZ_CHECK(simulated->supportsIP == payload.supportsIP && simulated->paired == payload.paired);
        }
    }
    if (error) FUZZ_CHECK(error->userInfo.count("desc") == 1);
    // A masked payload keeps its scheme and masks from the first character of its value.
    const std::string masked = vetrix::setupsecrets::maskedPayload(text);
    if (text.rfind("X-DX://", 0) == 0 && text.size() > 7) FUZZ_CHECK(masked.compare(0, 8, "X-DX://*") == 0);
    (void)vetrix::setupsecrets::maskedText(text);
    return 0;
}
