/*
 * Derives the link key from a passphrase with scrypt and looks up the configured passphrase. The
 * service type is the salt, so one passphrase gives different keys for different services, and
 * both ends must agree on passphrase, service type and work factor to get the same key. Key bytes
 * are wiped wherever a copy is dropped here.
 */
#include "platform/peer/LinkKey.h"

#include <atomic>
#include <mutex>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>

#include "platform/defaults/CredentialStore.h"
#include "platform/defaults/PrivateFile.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/Serialization.h"
#include "platform/peer/PeerErrors.h"

namespace platform::peer {

namespace {

// scrypt's cost: 2^15 rounds of 1 KiB blocks (32 MiB), about a tenth of a second, once per start
// of browsing or advertising.
constexpr std::uint64_t kScryptN = std::uint64_t{1} << 15;
constexpr std::uint64_t kScryptR = 8;
constexpr std::uint64_t kScryptP = 1;
// Bounds what scrypt may allocate: 128 * 8 * 2^15 bytes is 32 MiB, which fits, while a work factor
// needing more than this makes the derivation fail.
constexpr std::uint64_t kScryptMaxMemory = 64u * 1024 * 1024;

std::atomic<std::uint64_t> workFactor{kScryptN};

}  // namespace

void startCryptoLibrary() {
    static std::once_flag once;
    // Threads that arrive during the first call wait here until the library is ready.
    std::call_once(once, [] {
        OPENSSL_init_ssl(OPENSSL_INIT_NO_ATEXIT | OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS,
                         nullptr);
    });
}

// Read anew by each derive(), so keys made earlier keep their old factor and will not match later
// ones.
void setLinkKeyWorkFactorForTesting(std::uint64_t n) { workFactor.store(n == 0 ? kScryptN : n); }

foundation::Result<std::shared_ptr<const LinkKey>> LinkKey::derive(const std::string& passphrase,
                                                                  const std::string& serviceType) {
    if (passphrase.empty()) return peerError(kPeerErrorNoPassphrase, kNoPassphraseText);
    startCryptoLibrary();
    Bytes bytes{};
    const int ok = EVP_PBE_scrypt(passphrase.data(), passphrase.size(),
                                  reinterpret_cast<const unsigned char*>(serviceType.data()), serviceType.size(),
                                  workFactor.load(), kScryptR, kScryptP, kScryptMaxMemory, bytes.data(),
                                  bytes.size());
    if (ok != 1) {
        // A plain memset on a buffer about to die could be optimised away; OPENSSL_cleanse is not.
        OPENSSL_cleanse(bytes.data(), bytes.size());
        return peerError(kPeerErrorUnavailable, "The link key could not be derived");
    }
    auto key = std::make_shared<const LinkKey>(bytes);
    // The LinkKey holds its own copy, which its destructor wipes; this one would otherwise stay on
    // the stack.
    OPENSSL_cleanse(bytes.data(), bytes.size());
    return key;
}

LinkKey::~LinkKey() { OPENSSL_cleanse(bytes_.data(), bytes_.size()); }

bool LinkKey::sameAs(const LinkKey& other) const {
    // Compares in constant time, so the duration does not tell how many leading bytes match.
    return CRYPTO_memcmp(bytes_.data(), other.bytes_.data(), kSize) == 0;
}

std::optional<std::string> storedPeerLinkPassphrase() {
    auto stored = defaults::CredentialStore::shared().text(kPeerLinkPassphraseKey);  // errors logged there
    // A store that fails, has no item or holds an empty text falls through to the deployment file.
    if (stored.ok() && stored.value() && !stored.value()->empty()) return stored.value();

    const auto path = foundation::Folders::library() / "Deployment.plist";
    auto bytes = defaults::PrivateFile::readOwnerOnly(path);
    if (!bytes.ok()) {
        logLine("Deployment file ignored: " + bytes.error().localizedDescription());
        return std::nullopt;
    }
    // No file content is an ordinary case, so it ends without a log line.
    if (!bytes.value()) return std::nullopt;
    auto parsed = foundation::readPropertyList(*bytes.value());
    if (!parsed.ok()) {
        logLine("Deployment file " + path.string() + " is not a property list");
        return std::nullopt;
    }
    const auto* text = parsed.value()[kPeerLinkPassphraseKey].text();
    if (text && !text->empty()) return *text;
    return std::nullopt;
}

}  // namespace platform::peer
