/*
 * Keeps one account name and a signed-in flag for the process and derives an opaque identity token
 * from them. The setters and getters go through one shared state object and hold its mutex for
 * each access. The token function copies the name under that lock and hashes the copy afterwards.
 */
#include "platform/foundation/UbiquityAccount.h"

#include <cstdint>
#include <mutex>

#include "platform/foundation/ProcessWide.h"

namespace platform::foundation {

namespace {

struct AccountState {
    std::mutex m;
    std::string account;
    bool signedIn = true;
};

AccountState& accountState() {
    static ProcessWide<AccountState> s("ubiquity account", [](AccountState& a) {
        // Fields are put back one by one under the lock, because a std::mutex member makes the
        // struct unassignable.
        std::lock_guard lock(a.m);
        a.account.clear();
        a.signedIn = true;
    });
    return *s;
}

}  // namespace

void UbiquityAccount::setAccount(const std::string& account) {
    auto& s = accountState();
    std::lock_guard lock(s.m);
    s.account = account;
}

std::string UbiquityAccount::account() {
    auto& s = accountState();
    std::lock_guard lock(s.m);
    return s.account;
}

void UbiquityAccount::signIn() {
    auto& s = accountState();
    std::lock_guard lock(s.m);
    s.signedIn = true;
}

// The account name is kept, so signing in again yields the same token.
void UbiquityAccount::signOut() {
    auto& s = accountState();
    std::lock_guard lock(s.m);
    s.signedIn = false;
}

bool UbiquityAccount::isSignedIn() {
    auto& s = accountState();
    std::lock_guard lock(s.m);
    return s.signedIn;
}

Value ubiquityIdentityToken() {
    std::string account;
    {
        auto& s = accountState();
        std::lock_guard lock(s.m);
        if (!s.signedIn) return Value();
        account = s.account;
    }
    // 16 bytes from two FNV-1a hashes of the account name: stable, and saying nothing of it.
    Data token;
    for (std::uint64_t seed : {14695981039346656037ULL, 0x9E3779B97F4A7C15ULL}) {
        std::uint64_t h = seed;
        // Reading bytes as unsigned char keeps those above 0x7F from sign-extending into the hash.
        for (unsigned char c : "ubiquity:" + account) {
            h ^= c;
            h *= 1099511628211ULL;
        }
        // Low byte first by shifting, so the token doesn't depend on the machine's byte order.
        for (int i = 0; i < 8; ++i) token.push_back(static_cast<std::uint8_t>(h >> (8 * i)));
    }
    return Value(std::move(token));
}

}  // namespace platform::foundation
