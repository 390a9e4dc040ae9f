/*
 * Packs the fields of an accessory label into one integer and that integer into text, and back.
 * decode() rebuilds the integer from its base-36 digits and cuts the fields out with shifts;
 * encode() does the reverse, so a bit position changed in one must change in the other.
 */
#include "platform/home/device/SetupPayload.h"

#include <cstdio>

namespace platform::home {

namespace {
constexpr const char* kScheme = "X-DX://";
constexpr const char* kDigits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr std::uint64_t kCodeMask = (std::uint64_t{1} << 27) - 1;

// bits(value, 31, 8) shifts bit 31 down to bit 0 and keeps the lowest 8 bits, here the category.
std::uint64_t bits(std::uint64_t value, unsigned position, unsigned width) {
    return (value >> position) & ((std::uint64_t{1} << width) - 1);
}
}  // namespace

std::optional<SetupPayload> SetupPayload::decode(const std::string& uri) {
    const std::string scheme = kScheme;
    if (uri.compare(0, scheme.size(), scheme) != 0) return std::nullopt;
    std::string host = uri.substr(scheme.size());
    if (host.size() != 13) return std::nullopt;
    std::uint64_t value = 0;
    // The first character weighs most. Nine digits stay below 36^9, which is under 2^47, so the
    // sum cannot overflow. Lower-case letters are refused.
    for (std::size_t i = 0; i < 9; ++i) {
        char c = host[i];
        int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'Z' ? c - 'A' + 10 : -1;
        if (digit < 0) return std::nullopt;
        value = value * 36 + static_cast<std::uint64_t>(digit);
    }
    SetupPayload p;
    p.category = bits(value, 31, 8);
    p.version = bits(value, 43, 3);
    if (p.version != 0) return p;
    p.setupCode = value & kCodeMask;
    p.paired = bits(value, 27, 1) != 0;
    p.supportsIP = bits(value, 28, 1) != 0;
    p.supportsBLE = bits(value, 29, 1) != 0;
    p.supportsConfigurationMode = bits(value, 30, 1) != 0;
    p.setupID = host.substr(9);
    return p;
}

std::string SetupPayload::encode() const {
    std::uint64_t value = (setupCode & kCodeMask) | (std::uint64_t{paired} << 27) |
                          (std::uint64_t{supportsIP} << 28) | (std::uint64_t{supportsBLE} << 29) |
                          (std::uint64_t{supportsConfigurationMode} << 30) | ((category & 0xFF) << 31) |
                          ((version & 7) << 43);
    // Filled from the right, so a small value keeps its leading zeros and the text its fixed
    // length.
    std::string digits(9, '0');
    for (int i = 8; i >= 0; --i) {
        digits[static_cast<std::size_t>(i)] = kDigits[value % 36];
        value /= 36;
    }
    return kScheme + digits + setupID;
}

// 12345678 splits into 123, 45 and 678 and gives "123-45-678"; 1234 gives "000-01-234".
std::string SetupPayload::setupCodeText() const {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%03llu-%02llu-%03llu", static_cast<unsigned long long>(setupCode / 100000),
                  static_cast<unsigned long long>((setupCode % 100000) / 1000),
                  static_cast<unsigned long long>(setupCode % 1000));
    return buf;
}

}  // namespace platform::home
