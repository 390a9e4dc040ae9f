#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace platform::defaults {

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

private:
    CredentialStore() = default;
    std::mutex m_;
};

}  // namespace platform::defaults
