#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Result.h"
#include "platform/foundation/Value.h"

namespace platform::defaults {

class UserDefaults;

// The secure credential store: text items by name (setup codes, passwords), kept apart from the
// user defaults in <data root>/Library/Credentials/credentials.plist, a binary property list of
// mode 0600 in a folder of mode 0700.  Every change is written atomically; every read goes to
// the file, so the store holds no secret in memory between calls.  Item values are never
// written to the log.  A damaged file (see DictionaryFile::load) is reported, moved aside
// (keeping its mode) and taken as empty.  A file that cannot be read for another reason (out of
// descriptors, an I/O error) is kept: the call answers the error (also logged) and changes are
// refused, so that a passing failure never costs a stored item.  Safe to use from several
// threads.
class CredentialStore {
public:
    static CredentialStore& shared();

    // The text stored under `name`, or nothing when there is no such item; an error when the
    // store cannot be read.
    foundation::Result<std::optional<std::string>> text(std::string_view name);
    // Stores `value` under `name`.  An error (also logged) when the store cannot be read or
    // written, or when `name` or `value` is not well-formed UTF-8 (the file could not give it
    // back unchanged).
    foundation::Result<void> setText(std::string_view name, std::string_view value);
    // Removes the item.  Success when no such item remains.
    foundation::Result<void> remove(std::string_view name);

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
    // never come back over the new value.  An error when the store could not be changed
    // (reported in the log).
    foundation::Result<void> replaceItem(std::string_view name, const std::optional<std::string>& value,
                                         UserDefaults& plain, std::string_view key);

private:
    CredentialStore() = default;
    std::mutex m_;
    std::filesystem::path readPath_;  // the store's path under the data root numbered readRoot_
    std::uint64_t readRoot_ = 0;
};

}  // namespace platform::defaults
