#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Value.h"

namespace platform::defaults {

class UserDefaults;

// The secure credential store: text items by name (setup codes, passwords), kept apart from the
// user defaults in <data root>/Library/Credentials/credentials.plist, a binary property list of
// mode 0600 in a folder of mode 0700.  Every change is written atomically; every read goes to
// the file, so the store holds no secret in memory between calls.  Item values are never
// written to the log.  A damaged file is reported, moved aside (keeping its mode) and taken as
// empty.  Safe to use from several threads.
class CredentialStore {
public:
    static CredentialStore& shared();

    // The text stored under `name`, or nothing.
    std::optional<std::string> text(std::string_view name);
    // Stores `value` under `name`.  False when it could not be written (reported in the log).
    bool setText(std::string_view name, std::string_view value);
    // Removes the item.  True when no such item remains.
    bool remove(std::string_view name);

    static std::filesystem::path storePath();

    // --- secrets that earlier installations kept in plain user defaults under `key` ---

    // The text a stored secret stands for: a text as it is, a number as its decimal text; nothing
    // for any other kind.
    static std::optional<std::string> secretText(const foundation::Value& value);
    // Moves the plain copy under `key` in `plain` into the item `name`.  The plain copy is removed
    // only once the store holds it.  Answers the text when it could not be moved: it stays in
    // place (reported in the log) and the caller may keep using it; the next start tries again.
    // A plain value of another kind is left in place and reported.
    std::optional<std::string> adoptPlainCopy(UserDefaults& plain, std::string_view key, std::string_view name);
    // Stores `value` under `name`, or removes the item when there is none, and once that has
    // succeeded removes any plain copy under `key` in `plain`, so that an older plain copy can
    // never come back over the new value.  False when the store could not be changed (reported).
    bool replaceItem(std::string_view name, const std::optional<std::string>& value, UserDefaults& plain,
                     std::string_view key);

private:
    CredentialStore() = default;
    std::mutex m_;
};

}  // namespace platform::defaults
