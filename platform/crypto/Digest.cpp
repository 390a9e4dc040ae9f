/*
 * Computes SHA-512 digests through OpenSSL's EVP interface. Both public overloads pass their
 * pointer and length to one helper, which answers either a complete digest or an error in this
 * layer's domain.
 */
#include "platform/crypto/Digest.h"

#include <memory>

#include <openssl/evp.h>

namespace platform::crypto {

namespace {

foundation::Error libraryFailure(const char* what) {
    return foundation::Error::withDescription(kCryptoErrorDomain, kErrorLibraryFailure,
                                              std::string("SHA-512 failed: ") + what);
}

foundation::Result<foundation::Data> sha512Of(const void* bytes, std::size_t length) {
    // The deleter frees the context on every return path, failures included.
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!context) return libraryFailure("no digest context");
    foundation::Data digest(kSha512Length);
    unsigned int written = 0;
    // The chain stops at the first step that fails, so no step runs on a context the previous one
    // did not prepare.
    if (EVP_DigestInit_ex(context.get(), EVP_sha512(), nullptr) != 1 ||
        EVP_DigestUpdate(context.get(), bytes, length) != 1 ||
        EVP_DigestFinal_ex(context.get(), digest.data(), &written) != 1 || written != kSha512Length)
        return libraryFailure("the digest was refused");
    return digest;
}

}  // namespace

foundation::Result<foundation::Data> sha512(std::string_view bytes) { return sha512Of(bytes.data(), bytes.size()); }

foundation::Result<foundation::Data> sha512(const foundation::Data& bytes) {
    return sha512Of(bytes.data(), bytes.size());
}

}  // namespace platform::crypto
