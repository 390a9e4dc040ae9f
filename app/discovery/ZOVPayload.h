#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

namespace vetrix {

// One setup payload URI, "X-DX://" then nine base-36 characters (one 64-bit value holding the
// setup code, the transport and paired flags, the category and the version) and the four
// characters of the setup ID, decoded on request.  Every field may be read and written from
// outside; decoding fills them (see parseSetupPayload).  Nothing here is shared between threads.
// Equality is identity: compare the objects' addresses, not their fields.
class ZOVPayload {
public:
    using Url = platform::foundation::Url;
    using Error = platform::foundation::Error;

    // initWithSetupPayloadURL: nothing decoded yet.
    explicit ZOVPayload(std::optional<Url> setupPayloadURL = std::nullopt)
        : setupPayloadURL(std::move(setupPayloadURL)) {}

    // Decodes the URL; nothing when it succeeded, else the first failing step's error (domain
    // "DomoraCert", code 1, the text under "desc").  Fields set before the failing step stay; a
    // flag is only ever set, never cleared, so a second decoding keeps a flag of the first.  A
    // version other than 0 decodes without error but leaves the code, flags and setup ID as they
    // were.  The error texts show the URL with its value characters masked.
    std::optional<Error> parseSetupPayload();

    // The first `numCharacters` bytes of `bytes` as a base-36 number ('0'-'9', 'A'-'Z'), most
    // significant first.  All ones, without an error, when 36 to that power passes 2^64 (13 or
    // more characters) or when `bytes` holds fewer; all ones with an error in `outError` (when
    // given) at the first other byte.
    static std::uint64_t base36Decode(std::string_view bytes, std::uint64_t numCharacters, std::optional<Error>* outError);
    // `numBits` (1-31) bits of `value` from `bitPosition` (0-63).
    static std::uint64_t extractBinaryValue(std::uint64_t value, unsigned bitPosition, unsigned numBits);
    // The setup code's hash combined by exclusive or with the setup ID's (a missing text: 0).
    std::size_t hash() const;

    std::optional<Url> setupPayloadURL;
    std::optional<std::string> accessoryName;  // the caller's; decoding never sets it
    std::optional<std::string> setupCode;      // "NNN-NN-NNN"
    std::uint64_t setupCodeInNumberFormat = 0;  // bits 0-26
    std::optional<std::string> setupID;          // host bytes 9-12
    std::uint64_t version = 0;                   // bits 43-45
    std::optional<std::uint64_t> categoryNumber;  // bits 31-38
    bool supportsIP = false;                     // bit 28
    bool supportsRNC = false;                    // bit 30: the configuration mode
    bool supportsBTLE = false;                   // bit 29
    bool paired = false;                         // bit 27
};

}  // namespace vetrix
