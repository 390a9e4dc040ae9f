/*
 * Keeps named secrets in one property-list file and moves older copies out of the plain user
 * defaults. Reads and changes alike load the whole dictionary from disk under one mutex; a change
 * edits that copy and saves it whole, so two changes through the shared store cannot overwrite
 * each other's items. The two methods that deal with plain copies build on the locking ones and
 * delete a plain copy only after the store has accepted the change.
 */
#include "platform/defaults/CredentialStore.h"

#include <sys/stat.h>
#include <unistd.h>

#include "platform/defaults/DictionaryFile.h"
#include "platform/defaults/PrivateFile.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/defaults/Utf8Check.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/ProcessWide.h"
#include "platform/oslog/LogHandle.h"

namespace platform::defaults {

namespace fs = std::filesystem;
using foundation::Dictionary;
using foundation::Result;
using foundation::Value;

namespace {

const std::shared_ptr<const oslog::LogHandle>& credentialLog() {
    static const auto handle = oslog::LogHandle::make("platform.defaults", "CredentialStore");
    return handle;
}

// Loads the items.  A store file of ours that has become readable by others is made private
// again (and reported) rather than refused, so that its items are not lost.  A read error is
// logged and answered; the file stays.
Result<Dictionary> loadItems(const fs::path& path) {
    struct stat st {};
    // lstat looks at the path itself, so a symbolic link is left alone here. Mode 0644 gives 0644
    // & 077 = 044 and is tightened; 0600 gives 0 and passes. This must come before the load, whose
    // owner-only read would count such a file as damaged and have it moved aside.
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) != 0) {
        ::chmod(path.c_str(), 0600);
        oslog::write(credentialLog(), oslog::LogType::Error,
                     "The credential store " + path.string() + " was readable by others; made private again");
    }
    auto items = DictionaryFile::load(path, true, credentialLog());
    if (!items) {
        oslog::write(credentialLog(), oslog::LogType::Error,
                     "Cannot read the credential store: " + items.error().localizedDescription() +
                         "; the file is kept and no change is made to it");
    }
    return items;
}

}  // namespace

CredentialStore& CredentialStore::shared() {
    static foundation::ProcessWide<CredentialStore> store([] { return CredentialStore(); });
    return *store;
}

fs::path CredentialStore::storePath() { return foundation::Folders::library() / "Credentials" / "credentials.plist"; }

Result<std::optional<std::string>> CredentialStore::text(std::string_view name) {
    std::lock_guard lock(m_);
    // The path is built (and its folders made) once per data root: items are read often.
    const std::uint64_t root = foundation::Folders::dataRootToken();
    // The token tells one data root from another, so a changed root rebuilds the path; both cached
    // fields are guarded by m_.
    if (readPath_.empty() || readRoot_ != root) {
        readPath_ = storePath();
        readRoot_ = root;
    }
    const Dictionary items = TRY(loadItems(readPath_));
    auto it = items.find(name);
    // An item of another kind is answered like a missing one, not as an error.
    if (it == items.end() || !it->second.text()) return std::optional<std::string>();
    return std::optional<std::string>(*it->second.text());
}

Result<void> CredentialStore::setText(std::string_view name, std::string_view value) {
    if (!isWellFormedUtf8(name) || !isWellFormedUtf8(value)) {
        // Neither the name nor the value goes to the log: either may be secret.
        oslog::write(credentialLog(), oslog::LogType::Error, "Refused an item that is not well-formed UTF-8");
        return foundation::Error::withDescription(foundation::kFoundationErrorDomain, foundation::kErrorMalformedInput,
                                                  "An item name or value is not well-formed UTF-8");
    }
    std::lock_guard lock(m_);
    const fs::path path = storePath();
    // A failed load must end the call here: saving after it would replace the stored items with
    // just this one.
    Dictionary items = TRY(loadItems(path));
    items.insert_or_assign(std::string(name), Value(std::string(value)));
    return DictionaryFile::save(path, items, credentialLog());
}

Result<void> CredentialStore::remove(std::string_view name) {
    std::lock_guard lock(m_);
    const fs::path path = storePath();
    Dictionary items = TRY(loadItems(path));
    // Removing an absent item succeeds without rewriting the file.
    if (items.erase(std::string(name)) == 0) return {};
    return DictionaryFile::save(path, items, credentialLog());
}

std::optional<std::string> CredentialStore::secretText(const Value& value) {
    if (const auto* text = value.text()) return *text;
    if (value.isNumber()) return value.description();
    return std::nullopt;
}

std::optional<std::string> CredentialStore::adoptPlainCopy(UserDefaults& plain, std::string_view key,
                                                           std::string_view name) {
    const Value stored = plain.object(key);
    if (stored.isNull()) return std::nullopt;
    const auto secret = secretText(stored);
    if (!secret) {
        oslog::write(credentialLog(), oslog::LogType::Error,
                     "A value of an unexpected kind is stored under " + std::string(key) + "; left in place");
        return std::nullopt;
    }
    // setText locks m_ itself and std::mutex is not recursive, so this method must not hold the
    // lock when it calls it.
    if (!setText(name, *secret)) {  // reported by setText
        oslog::write(credentialLog(), oslog::LogType::Error,
                     "Could not move " + std::string(key) + " into the credential store; kept for the next start");
        return secret;
    }
    // Deleted only now: if the process ends before this, both copies exist and the next call
    // stores the same text again. synchronize normally has nothing left to write unless the write
    // inside remove failed.
    plain.remove(key);
    plain.synchronize();
    return std::nullopt;
}

Result<void> CredentialStore::replaceItem(std::string_view name, const std::optional<std::string>& value,
                                          UserDefaults& plain, std::string_view key) {
    // An empty string is a value and is stored; only an absent value removes the item.
    auto stored = value ? setText(name, *value) : remove(name);
    if (!stored) {
        oslog::write(credentialLog(), oslog::LogType::Error,
                     "Could not change " + std::string(name) + " in the credential store");
        return stored;
    }
    plain.remove(key);  // nothing happens when there is no plain copy
    return {};
}

}  // namespace platform::defaults
