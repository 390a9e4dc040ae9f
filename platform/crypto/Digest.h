#pragma once

#include <string_view>

#include "platform/foundation/Result.h"
#include "platform/foundation/Value.h"

namespace platform::crypto {

// Error domain of this layer; code 1: the library refused the operation.
inline constexpr const char* kCryptoErrorDomain = "platform.crypto";
inline constexpr std::int64_t kErrorLibraryFailure = 1;

// Length of a SHA-512 digest in bytes.
inline constexpr std::size_t kSha512Length = 64;

// SHA-512 (FIPS 180-4) of the bytes: 64 bytes.
[[nodiscard]] foundation::Result<foundation::Data> sha512(std::string_view bytes);
[[nodiscard]] foundation::Result<foundation::Data> sha512(const foundation::Data& bytes);

}  // namespace platform::crypto
