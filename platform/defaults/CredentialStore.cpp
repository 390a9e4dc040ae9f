#include "platform/defaults/CredentialStore.h"

#include <sys/stat.h>
#include <unistd.h>

#include "platform/defaults/DictionaryFile.h"
#include "platform/defaults/PrivateFile.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/ProcessWide.h"
#include "platform/oslog/LogHandle.h"

namespace platform::defaults {

namespace fs = std::filesystem;
using foundation::Dictionary;
using foundation::Value;

namespace {

const std::shared_ptr<const oslog::LogHandle>& credentialLog() {
    static const auto handle = oslog::LogHandle::make("platform.defaults", "CredentialStore");
    return handle;
}

// Loads the items.  A store file of ours that has become readable by others is made private
// again (and reported) rather than refused, so that its items are not lost.
Dictionary loadItems(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
        (st.st_mode & 077) != 0) {
        ::chmod(path.c_str(), 0600);
        oslog::write(credentialLog(), oslog::LogType::Error,
                     "The credential store " + path.string() + " was readable by others; made private again");
    }
    return DictionaryFile::load(path, true, credentialLog());
}

}  // namespace

CredentialStore& CredentialStore::shared() {
    static foundation::ProcessWide<CredentialStore> store([] { return CredentialStore(); });
    return *store;
}

fs::path CredentialStore::storePath() {
    return foundation::Folders::library() / "Credentials" / "credentials.plist";
}

std::optional<std::string> CredentialStore::text(std::string_view name) {
    std::lock_guard lock(m_);
    const Dictionary items = loadItems(storePath());
    auto it = items.find(name);
    if (it == items.end() || !it->second.text()) return std::nullopt;
    return *it->second.text();
}

bool CredentialStore::setText(std::string_view name, std::string_view value) {
    std::lock_guard lock(m_);
    const fs::path path = storePath();
    if (!PrivateFile::ensurePrivateFolder(path.parent_path())) {
        oslog::write(credentialLog(), oslog::LogType::Error, "Cannot create the folder " + path.parent_path().string());
        return false;
    }
    Dictionary items = loadItems(path);
    items.insert_or_assign(std::string(name), Value(std::string(value)));
    return DictionaryFile::save(path, items, credentialLog());
}

bool CredentialStore::remove(std::string_view name) {
    std::lock_guard lock(m_);
    const fs::path path = storePath();
    Dictionary items = loadItems(path);
    if (items.erase(std::string(name)) == 0) return true;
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
    if (!setText(name, *secret)) {
        oslog::write(credentialLog(), oslog::LogType::Error,
                     "Could not move " + std::string(key) + " into the credential store; kept for the next start");
        return secret;
    }
    plain.remove(key);
    plain.synchronize();
    return std::nullopt;
}

bool CredentialStore::replaceItem(std::string_view name, const std::optional<std::string>& value,
                                  UserDefaults& plain, std::string_view key) {
    const bool stored = value ? setText(name, *value) : remove(name);
    if (!stored) {
        oslog::write(credentialLog(), oslog::LogType::Error,
                     "Could not change " + std::string(name) + " in the credential store");
        return false;
    }
    plain.remove(key);  // nothing happens when there is no plain copy
    return true;
}

}  // namespace platform::defaults
