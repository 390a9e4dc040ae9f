#pragma once

// Setup payloads whose fields are known, checked both ways: the accessory simulator encodes each
// row's fields to its URI, and the discovery decoder reads each URI back to its fields.  A row of
// a version other than 0 has a setup code and setup ID that only the encoder sees.

#include <cstdint>

namespace testsupport {

struct KnownSetupPayload {
    const char* uri;
    std::uint64_t setupCode;
    const char* setupCodeText;
    bool paired;
    bool supportsIP;
    bool supportsBLE;
    bool supportsConfigurationMode;
    std::uint64_t category;
    std::uint64_t version;
    const char* setupID;
};

inline constexpr KnownSetupPayload kKnownSetupPayloads[] = {
    // A value with bits 27, 28, 29, 33 and 36 set: a nine-digit code, paired, both transports.
    {"X-DX://0100000000000", 115228672, "1152-28-672", true, true, true, false, 36, 0, "0000"},
    {"X-DX://00G5QEGF9VT05", 10148005, "101-48-005", false, true, true, false, 16, 0, "VT05"},
    {"X-DX://000000000AB12", 0, "000-00-000", false, false, false, false, 0, 0, "AB12"},
    {"X-DX://070JYF0U7ZZZZ", 134217727, "1342-17-727", true, true, true, true, 255, 0, "ZZZZ"},
    {"X-DX://0057AXA13B0B0", 51234567, "512-34-567", false, false, true, false, 5, 0, "B0B0"},
    {"X-DX://009JAAI0HRNC1", 87654321, "876-54-321", false, true, false, true, 9, 0, "RNC1"},
    {"X-DX://9CSYFYAMMV300", 12345678, "123-45-678", false, true, true, false, 2, 3, "V300"},
};

}  // namespace testsupport
