#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Value.h"

namespace platform::defaults {

// User defaults: key-value domains that survive restarts.
//
// - The standard domain (`standard()`) belongs to the application; named suites
//   (`suite("com.example.suite")`) are domains of their own.  Every handle on one name reaches
//   the same values.
// - One registration domain, shared by the whole process: every handle, the standard one and
//   every suite, answers a registered value for a key its own domain lacks.  Registered values
//   are never written to disk.
// - Each domain is the binary property-list file <data root>/Library/Preferences/<name>.plist
//   (the standard domain's name is kApplicationDomain).  Every change is written through at
//   once, atomically (private temporary file, then rename); synchronize() retries a write that
//   failed.  Temporary files that a process ended in the middle of a write left behind are
//   removed when the domain is next loaded.
// - A damaged file (not a property-list dictionary, not a regular file, or larger than
//   PrivateFile::kMaxFileSize, 16 MiB) is reported in the system log, moved aside and taken as
//   empty.  A file that cannot be read for another reason (out of descriptors, an I/O error) is
//   reported and kept: until a read succeeds the domain answers only registered values and
//   refuses changes (each refusal is logged), so that nothing on disk is lost.
// - Texts (keys, and texts at any depth of a value) must be well-formed UTF-8; others are
//   refused with a log line, as a property-list file could not give them back unchanged.
// - Safe to use from several threads.
class UserDefaults {
public:
    // The name of the standard domain's file; no suite may use it.
    static constexpr const char* kApplicationDomain = "application";

    static UserDefaults& standard();
    // A handle on the suite `name`, or nullptr when `name` cannot name a domain (empty, longer
    // than 200 bytes, other characters than letters, digits and ".-_", starting with "." or
    // equal to kApplicationDomain).
    static std::shared_ptr<UserDefaults> suite(std::string_view name);
    static bool isValidDomainName(std::string_view name);

    // Writes what is pending, then forgets every value held in memory and the registration
    // domain; the next read loads the files again (as a fresh process would).
    static void resetStandardUserDefaults();

    const std::string& domainName() const { return name_; }

    // The value of this domain, else the registered one; null when neither has the key.
    foundation::Value object(std::string_view key) const;
    // Texts as they are, numbers as their decimal text; nothing for other kinds.
    std::optional<std::string> string(std::string_view key) const;
    // The platform's boolean reading (see boolValue).
    bool boolean(std::string_view key) const;
    // Numbers (truncated), texts by their leading decimal integer; 0 otherwise.
    std::int64_t integer(std::string_view key) const;
    double doubleValue(std::string_view key) const;

    // Stores `value` under `key`; a null value removes the key.  A value that a property list
    // cannot hold (a null, set or URL inside it, a text that is not well-formed UTF-8) and a key
    // that is not well-formed UTF-8 are refused with a line in the system log; nothing in the
    // domain changes then.
    void set(std::string_view key, foundation::Value value);
    void remove(std::string_view key);

    // Adds `values` to the process-wide registration domain (later registrations win per key).
    void registerDefaults(const foundation::Dictionary& values);

    // This domain's own values merged over the registration domain.
    foundation::Dictionary dictionaryRepresentation() const;
    // The stored values of the domain `name` (no registered ones).
    foundation::Dictionary persistentDomain(std::string_view name) const;
    // Removes every value of the domain `name` and its file.
    void removePersistentDomain(std::string_view name);

    // Writes whatever a failed write left pending.  True when the domain's file is current.
    bool synchronize();

    // The file of the domain `name` under the current data root.
    static std::filesystem::path fileForDomain(std::string_view name);

    // The platform's boolean reading of a value: a bool as it is; a number is YES unless 0; a
    // text is YES when it is "YES" or "true" (any case) or its leading decimal integer (after
    // blanks and an optional sign) is not 0; anything else is NO.
    static bool boolValue(const foundation::Value& value);
    // The leading signed decimal integer of a text after leading white space ("42abc" gives 42,
    // "abc" 0); saturates at the limits of the type.
    static std::int64_t leadingInteger(std::string_view text);

    explicit UserDefaults(std::string name) : name_(std::move(name)) {}

private:
    void refusedUnreadable(std::string_view key) const;

    std::string name_;
};

}  // namespace platform::defaults
