#pragma once

#include <cstddef>
#include <string_view>

#include "platform/crypto/Digest.h"
#include "platform/foundation/Result.h"
#include "platform/foundation/Value.h"

namespace platform::crypto {

// Error code of this layer: a key or initialisation vector of the wrong length.
inline constexpr std::int64_t kErrorBadKeyLength = 2;

inline constexpr std::size_t kAes256KeyLength = 32;
inline constexpr std::size_t kAesBlockLength = 16;

// AES-256 in CBC mode with PKCS#7 padding, through OpenSSL's EVP interface.  The key must be 32
// bytes and the initialisation vector 16 (kErrorBadKeyLength otherwise).  The cipher text is
// the whole input padded to the next multiple of 16 bytes (an input that fills its blocks gains
// one block of padding).  Decryption refuses (kErrorLibraryFailure) a text whose padding is
// wrong.
[[nodiscard]] foundation::Result<foundation::Data> aes256CbcEncrypt(std::string_view plain, const foundation::Data& key,
                                                                    const foundation::Data& iv);
[[nodiscard]] foundation::Result<foundation::Data> aes256CbcDecrypt(const foundation::Data& cipher,
                                                                    const foundation::Data& key,
                                                                    const foundation::Data& iv);

}  // namespace platform::crypto
