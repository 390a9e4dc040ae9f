/*
 * Encrypts and decrypts whole buffers with AES-256-CBC through OpenSSL's EVP interface. Both
 * public functions go through run(), which checks the lengths and then makes one init, update and
 * final pass; only the direction differs. Nothing is kept between calls, and failures come back as
 * errors.
 */
#include "platform/crypto/Cipher.h"

#include <memory>
#include <string>

#include <openssl/evp.h>

namespace platform::crypto {

namespace {

foundation::Error failure(std::int64_t code, const std::string& what) {
    return foundation::Error::withDescription(kCryptoErrorDomain, code, "AES-256-CBC failed: " + what);
}

foundation::Result<foundation::Data> run(bool encrypt, const std::uint8_t* input, std::size_t length,
                                         const foundation::Data& key, const foundation::Data& iv) {
    // OpenSSL gets bare pointers and reads 32 bytes of key and 16 of vector, so both lengths must
    // be checked here. The two errors share a code and differ in their text.
    if (key.size() != kAes256KeyLength) return failure(kErrorBadKeyLength, "the key is not 32 bytes");
    if (iv.size() != kAesBlockLength) return failure(kErrorBadKeyLength, "the initialisation vector is not 16 bytes");
    // EVP counts in int; the block held back leaves room for the padding in that range.
    if (length > static_cast<std::size_t>(INT32_MAX) - kAesBlockLength)
        return failure(kErrorLibraryFailure, "too long");
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!context) return failure(kErrorLibraryFailure, "no cipher context");
    // One block more than the input: room for the padding.
    foundation::Data out(length + kAesBlockLength);
    int written = 0;
    int last = 0;
    // The final call adds the padding when encrypting, and checks and removes it when decrypting.
    // It writes after the bytes that the update produced.
    if (EVP_CipherInit_ex(context.get(), EVP_aes_256_cbc(), nullptr, key.data(), iv.data(), encrypt ? 1 : 0) != 1 ||
        EVP_CipherUpdate(context.get(), out.data(), &written, input, static_cast<int>(length)) != 1 ||
        EVP_CipherFinal_ex(context.get(), out.data() + written, &last) != 1)
        return failure(kErrorLibraryFailure, encrypt ? "the encryption was refused" : "the text does not decrypt");
    // Cuts the spare room: encrypting 5 bytes reserves 21, and 0 + 16 are written, so 16 remain.
    out.resize(static_cast<std::size_t>(written + last));
    return out;
}

}  // namespace

foundation::Result<foundation::Data> aes256CbcEncrypt(std::string_view plain, const foundation::Data& key,
                                                      const foundation::Data& iv) {
    return run(true, reinterpret_cast<const std::uint8_t*>(plain.data()), plain.size(), key, iv);
}

foundation::Result<foundation::Data> aes256CbcDecrypt(const foundation::Data& cipher, const foundation::Data& key,
                                                      const foundation::Data& iv) {
    return run(false, cipher.data(), cipher.size(), key, iv);
}

}  // namespace platform::crypto
