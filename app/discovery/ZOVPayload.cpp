/*
 * Decodes a setup payload URL in two layers: the first nine host characters become one 64-bit
 * number, from which bit ranges are cut as fields, while the last four are taken over as text. The
 * URL, the scheme and the host length are checked in that order, and each failure returns before a
 * field has been written. Category and version are stored ahead of the version check, so they
 * change even for a payload whose other fields are then left alone.
 */
#include "app/discovery/ZOVPayload.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>

#include "app/discovery/SetupSecrets.h"
#include "platform/foundation/UrlParts.h"
#include "app/engine/VTDDomora.h"

namespace vetrix {

namespace {

// Marks a failed decode. Nine digits cannot reach it: "ZZZZZZZZZ" is 36^9 - 1, about 1.0e14.
constexpr std::uint64_t kAllOnes = std::numeric_limits<std::uint64_t>::max();
constexpr std::size_t kHostLength = 13;
constexpr std::size_t kValueLength = 9;

ZOVPayload::Error payloadError(const std::string& text) {
    return ZOVPayload::Error(VTDDomora::kErrorDomain, VTDDomora::kErrorCodeFailed, {{"desc", text}});
}

// A byte as one character: bytes from 0x80 stand for the characters U+0080 to U+00FF.
std::string byteAsCharacter(unsigned char byte) {
    if (byte < 0x80) return std::string(1, static_cast<char>(byte));
    // The top two bits go into the lead byte and the low six into the second, which keeps error
    // texts valid UTF-8: 0xE9 becomes 0xC3 0xA9.
    return {static_cast<char>(0xC0 | (byte >> 6)), static_cast<char>(0x80 | (byte & 0x3F))};
}

// Lower-case letters are no digits here: 'Z' gives 35, 'z' gives -1.
int base36Digit(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return -1;
}

// Splits the number by decimal places and keeps leading zeros: 1234567 gives 12, 34 and 567, hence
// "012-34-567".
std::string setupCodeText(std::uint64_t n) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%03llu-%02llu-%03llu", static_cast<unsigned long long>(n / 100000),
                  static_cast<unsigned long long>((n % 100000) / 1000), static_cast<unsigned long long>(n % 1000));
    return buf;
}

}  // namespace

std::uint64_t ZOVPayload::base36Decode(std::string_view bytes, std::uint64_t numCharacters,
                                       std::optional<Error>* outError) {
    // This bound keeps the multiplication below from wrapping: 36^12, about 4.7e18, still fits in
    // 64 bits.
    if (std::pow(36.0, static_cast<double>(numCharacters)) > std::pow(2.0, 64)) return kAllOnes;
    if (numCharacters > bytes.size()) return kAllOnes;
    std::uint64_t value = 0;
    for (std::uint64_t i = 0; i < numCharacters; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        const int digit = base36Digit(byte);
        if (digit < 0) {
            if (outError)
                *outError = payloadError("Encoded string encountered an invalid character - " + byteAsCharacter(byte));
            return kAllOnes;
        }
        // "1A" gives 1, then 1 * 36 + 10 = 46.
        value = value * 36 + static_cast<std::uint64_t>(digit);
    }
    return value;
}

std::uint64_t ZOVPayload::extractBinaryValue(std::uint64_t value, unsigned bitPosition, unsigned numBits) {
    // Three bits from position 2 of binary 110100: the shift leaves 1101, the mask 111 keeps 101,
    // so 5.
    return (value >> bitPosition) & ((std::uint64_t{1} << numBits) - 1);
}

std::size_t ZOVPayload::hash() const {
    // Decoding changes the hash, so an object must not be decoded while a hashed container holds
    // it.
    const std::hash<std::string> h;
    return (setupCode ? h(*setupCode) : 0) ^ (setupID ? h(*setupID) : 0);
}

std::optional<ZOVPayload::Error> ZOVPayload::parseSetupPayload() {
    if (!setupPayloadURL) return payloadError("Setup Payload URL is nil");
    const std::string shownURL = setupsecrets::maskedPayload(setupPayloadURL->text);
    const auto scheme = platform::foundation::urlScheme(*setupPayloadURL);
    if (scheme != "X-DX")
        return payloadError("Unsupported URI scheme '" + scheme.value_or("(null)") + "' in URL: '" + shownURL + "'");
    const auto host = platform::foundation::urlHost(*setupPayloadURL);
    if (!host || host->size() < kHostLength) return payloadError("Setup Payload is nil in URL '" + shownURL + "'");
    std::optional<Error> error;
    if (host->size() > kHostLength) {
        error = payloadError("Setup Payload length longer than specified format - " + std::to_string(host->size()));
        // An invalid character among the value's bytes is the error reported.
        (void)base36Decode(*host, kValueLength, &error);
        return error;
    }
    // The host has exactly 13 characters here, so the decode cannot run short and fails only with
    // an error set.
    const std::uint64_t value = base36Decode(*host, kValueLength, &error);
    if (error) return error;

    categoryNumber = extractBinaryValue(value, 31, 8);
    version = extractBinaryValue(value, 43, 3);
    // Bits 39-42 are reserved: read, and neither judged nor reported.
    (void)extractBinaryValue(value, 39, 4);
    if (version != 0) return std::nullopt;

    setupCodeInNumberFormat = extractBinaryValue(value, 0, 27);
    setupCode = setupCodeText(setupCodeInNumberFormat);
    if (extractBinaryValue(value, 27, 1)) paired = true;
    if (extractBinaryValue(value, 28, 1)) supportsIP = true;
    if (extractBinaryValue(value, 29, 1)) supportsBTLE = true;
    if (extractBinaryValue(value, 30, 1)) supportsRNC = true;
    // These four bytes are not held to the base-36 alphabet; whatever they are becomes text.
    std::string id;
    for (std::size_t i = kValueLength; i < kHostLength; ++i) id += byteAsCharacter(static_cast<unsigned char>((*host)[i]));
    setupID = std::move(id);
    return std::nullopt;
}

}  // namespace vetrix
