/*
 * Converts hardware addresses between bytes and colon-separated hexadecimal text. Writing takes
 * any length, reading exactly six bytes; reading a text and writing it again brings lower-case
 * digits into the upper-case form.
 */
#include "platform/netservice/HardwareAddress.h"

namespace platform::netservice {

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string HardwareAddressToCString(const std::uint8_t* address, std::size_t length) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < length; ++i) {
        if (i) out.push_back(':');
        out.push_back(kDigits[address[i] >> 4]);
        out.push_back(kDigits[address[i] & 0x0F]);
    }
    return out;
}

std::string HardwareAddressToCString(const foundation::Data& address) {
    return HardwareAddressToCString(address.data(), address.size());
}

std::optional<foundation::Data> hardwareAddressFromText(std::string_view text) {
    constexpr std::size_t kBytes = 6;
    // Six pairs and five colons make 6 * 3 - 1 = 17 characters. The indexing below relies on this
    // length.
    if (text.size() != kBytes * 3 - 1) return std::nullopt;
    foundation::Data out;
    for (std::size_t i = 0; i < kBytes; ++i) {
        const int high = hexDigit(text[i * 3]), low = hexDigit(text[i * 3 + 1]);
        // The colon after pair i is at i * 3 + 2. The test on i comes first because the last pair
        // has none, and index 17 would be past the end.
        if (high < 0 || low < 0 || (i + 1 < kBytes && text[i * 3 + 2] != ':')) return std::nullopt;
        out.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    return out;
}

}  // namespace platform::netservice
