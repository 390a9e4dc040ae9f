#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Result.h"

namespace platform::peer {

// The key both ends of a link use as TLS 1.3's external pre-shared key: scrypt of the link
// passphrase, salted with the service type.  Held only in memory, wiped when dropped; it has no
// text form, so it cannot end up in a log line by accident.
class LinkKey {
public:
    static constexpr std::size_t kSize = 32;
    using Bytes = std::array<std::uint8_t, kSize>;

    // Derives the key; an error when the passphrase is empty or the derivation fails.
    static foundation::Result<std::shared_ptr<const LinkKey>> derive(const std::string& passphrase,
                                                                   const std::string& serviceType);
    explicit LinkKey(const Bytes& bytes) : bytes_(bytes) {}
    ~LinkKey();
    LinkKey(const LinkKey&) = delete;
    LinkKey& operator=(const LinkKey&) = delete;

    const Bytes& bytes() const { return bytes_; }
    bool sameAs(const LinkKey& other) const;

private:
    Bytes bytes_;
};

using LinkKeyPtr = std::shared_ptr<const LinkKey>;

// Starts the crypto library once, without its clean-up at exit: links and key derivations run on
// pool threads that the process does not join, and one still running while the library tears
// itself down would crash the exit.  Called before any other use of the library.
void startCryptoLibrary();

// Where the link passphrase comes from.  Nothing: none is set.
using PassphraseSource = std::function<std::optional<std::string>()>;

inline constexpr char kPeerLinkPassphraseKey[] = "PeerLinkPassphrase";

// The derivation's work factor (scrypt's N, a power of two).  Tests that link many times lower it,
// so that a derivation on a loaded machine takes milliseconds, not seconds; both ends of a link
// must use the same factor.  0 restores the program's own.
void setLinkKeyWorkFactorForTesting(std::uint64_t n);

// The configured passphrase: the credential store's item "PeerLinkPassphrase", else the text under
// that key in the deployment file <data root>/Library/Deployment.plist (read only when it is a
// regular file of this user that nobody else may read).  Nothing when neither holds a non-empty
// text.  Problems with either are logged without the value.
std::optional<std::string> storedPeerLinkPassphrase();

}  // namespace platform::peer
