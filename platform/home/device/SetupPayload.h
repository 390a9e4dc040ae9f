#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform::home {

// The setup payload an accessory carries on its label, in its QR code and on its NFC tag:
// "X-DX://" followed by nine base-36 characters and the four-character setup ID.  The nine
// characters encode one value: the setup code (bits 0-26), paired (27), IP (28), Bluetooth LE
// (29), the configuration mode (30), the category (31-38), four reserved bits (39-42) and the
// version (43-45).  It holds the setup code, so it is a secret like the code.
struct SetupPayload {
    std::uint64_t setupCode = 0;  // the code's digits as a number (27 bits)
    std::string setupID;
    std::uint64_t category = 0;
    std::uint64_t version = 0;
    bool paired = false;
    bool supportsIP = false;
    bool supportsBLE = false;
    bool supportsConfigurationMode = false;

    // Nothing for a text that is not a payload.  A payload of a version other than 0 gives only
    // its version and category: the rest of its layout is not known.
    static std::optional<SetupPayload> decode(const std::string& uri);
    std::string encode() const;
    // "NNN-NN-NNN" (a code of 100,000,000 or more has four digits in its first group).
    std::string setupCodeText() const;
};

}  // namespace platform::home
