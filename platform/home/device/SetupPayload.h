#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform::home {

// The setup payload an accessory carries on its label, in its QR code and on its NFC tag:
// "X-DX://" followed by nine base-36 characters (setup code, flags, category, version) and
// the four-character setup ID.  It holds the setup code, so it is a secret like the code.
struct SetupPayload {
    std::uint64_t setupCode = 0;  // the code's eight digits as a number
    std::string setupID;
    std::uint64_t category = 0;
    bool paired = false;
    bool supportsIP = false;
    bool supportsBLE = false;

    // Nothing for a text that is not a version-0 payload.
    static std::optional<SetupPayload> decode(const std::string& uri);
    std::string encode() const;
    // "NNN-NN-NNN".
    std::string setupCodeText() const;
};

}  // namespace platform::home
