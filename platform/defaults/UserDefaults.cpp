#include "platform/defaults/UserDefaults.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <limits>
#include <map>
#include <mutex>
#include <system_error>
#include <vector>

#include "platform/defaults/DictionaryFile.h"
#include "platform/defaults/Utf8Check.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/ProcessWide.h"
#include "platform/foundation/Serialization.h"
#include "platform/oslog/LogHandle.h"

namespace platform::defaults {

namespace fs = std::filesystem;
using foundation::Dictionary;
using foundation::Value;

namespace {

const std::shared_ptr<const oslog::LogHandle>& defaultsLog() {
    static const auto handle = oslog::LogHandle::make("platform.defaults", "UserDefaults");
    return handle;
}

// One domain's values, shared by every handle on its name.  `generation` counts changes and
// `written` the last change known to be on disk; writers coalesce: a writer that finds its
// change already written by a later snapshot has nothing to do.
struct Domain {
    explicit Domain(fs::path f) : file(std::move(f)) {}
    const fs::path file;

    std::mutex m;
    bool loaded = false;
    Dictionary values;
    std::uint64_t generation = 0;
    std::uint64_t written = 0;

    std::mutex writeMutex;  // one file write at a time, taken before m

    bool readFailing = false;  // the last load failed (and was reported)

    // Loads the file unless the values are in memory.  False when it could not be read: the
    // file stays as it is, the domain answers no values of its own, and changes are refused
    // (a write would replace the file by what little is in memory); the next use tries again.
    bool ensureLoaded() {  // with m held
        if (loaded) return true;
        auto read = DictionaryFile::load(file, false, defaultsLog());
        if (!read) {
            if (!readFailing) {
                oslog::write(defaultsLog(), oslog::LogType::Error,
                             "Cannot read " + file.string() + ": " + read.error().localizedDescription() +
                                 "; the file is kept and changes to its domain are refused until it can be read");
            }
            readFailing = true;
            return false;
        }
        if (readFailing) {
            oslog::write(defaultsLog(), oslog::LogType::Default, "Read " + file.string() + " again");
        }
        readFailing = false;
        values = std::move(read.value());
        loaded = true;
        return true;
    }

    // Writes what is pending, then drops the values from memory; the next use loads the file
    // again.  Values that could not be written stay in memory.
    void forget() {
        std::lock_guard writing(writeMutex);
        std::lock_guard lock(m);
        if (!loaded) return;
        if (written < generation) {
            if (!DictionaryFile::save(file, values, defaultsLog())) return;  // reported by save
            written = generation;
        }
        values.clear();
        loaded = false;
    }

    bool persist(std::uint64_t upTo) {
        std::lock_guard writing(writeMutex);
        Dictionary snapshot;
        std::uint64_t snapshotGeneration = 0;
        {
            std::lock_guard lock(m);
            if (written >= upTo) return true;
            snapshot = values;
            snapshotGeneration = generation;
        }
        if (!DictionaryFile::save(file, snapshot, defaultsLog())) return false;  // reported by save
        std::lock_guard lock(m);
        written = std::max(written, snapshotGeneration);
        return true;
    }
};

struct Registry {
    std::mutex m;
    std::map<std::string, std::shared_ptr<Domain>> domains;  // by file path
    Dictionary registered;
};

Registry& registry() {
    // Never destroyed: used until the process ends.
    static foundation::ProcessWide<Registry> r("user defaults",
                                               [](Registry&) { UserDefaults::resetStandardUserDefaults(); });
    return *r;
}

std::shared_ptr<Domain> domainFor(std::string_view name) {
    fs::path file = UserDefaults::fileForDomain(name);  // makes the data root's folders, private
    Registry& r = registry();
    std::lock_guard lock(r.m);
    auto& slot = r.domains[file.string()];
    if (!slot) slot = std::make_shared<Domain>(std::move(file));
    return slot;
}

// The domain for a read.  A domain's file depends only on its name and the data root, so each
// thread remembers the domains it read last under the current root: a settings read in a hot
// path (a log line's facility check) builds no path and touches no folder.  Writes go through
// domainFor, which makes the folders again should they have gone.
std::shared_ptr<Domain> domainForReading(std::string_view name) {
    struct Recent {
        std::uint64_t root = 0;
        std::string name;
        std::shared_ptr<Domain> domain;
    };
    thread_local std::array<Recent, 4> recent;
    thread_local std::size_t nextSlot = 0;
    const std::uint64_t root = foundation::Folders::dataRootToken();
    for (const auto& entry : recent)
        if (entry.domain && entry.root == root && entry.name == name) return entry.domain;
    auto domain = domainFor(name);
    recent[nextSlot++ % recent.size()] = Recent{root, std::string(name), domain};
    return domain;
}

Value registeredValue(std::string_view key) {
    Registry& r = registry();
    std::lock_guard lock(r.m);
    auto it = r.registered.find(key);
    return it == r.registered.end() ? Value() : it->second;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

UserDefaults& UserDefaults::standard() {
    static foundation::ProcessWide<UserDefaults> defaults([] { return UserDefaults(kApplicationDomain); });
    return *defaults;
}

bool UserDefaults::isValidDomainName(std::string_view name) {
    if (name.empty() || name.size() > 200 || name.front() == '.' || name == kApplicationDomain) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
    });
}

std::shared_ptr<UserDefaults> UserDefaults::suite(std::string_view name) {
    if (!isValidDomainName(name)) return nullptr;
    return std::make_shared<UserDefaults>(std::string(name));
}

fs::path UserDefaults::fileForDomain(std::string_view name) {
    return foundation::Folders::library() / "Preferences" / (std::string(name) + ".plist");
}

void UserDefaults::resetStandardUserDefaults() {
    // The domains stay (every handle keeps reaching the one object of its name, also while a
    // reset runs); only what they hold in memory goes, once it is on disk.
    Registry& r = registry();
    std::vector<std::shared_ptr<Domain>> domains;
    {
        std::lock_guard lock(r.m);
        for (const auto& [path, domain] : r.domains) domains.push_back(domain);
        r.registered.clear();
    }
    for (const auto& domain : domains) domain->forget();
}

Value UserDefaults::object(std::string_view key) const {
    auto domain = domainForReading(name_);
    {
        std::lock_guard lock(domain->m);
        if (domain->ensureLoaded()) {
            auto it = domain->values.find(key);
            if (it != domain->values.end()) return it->second;
        }
    }
    return registeredValue(key);
}

std::optional<std::string> UserDefaults::string(std::string_view key) const {
    const Value value = object(key);
    if (const auto* text = value.text()) return *text;
    if (value.isNumber() || value.boolean()) return value.description();
    return std::nullopt;
}

bool UserDefaults::boolean(std::string_view key) const { return boolValue(object(key)); }

std::int64_t UserDefaults::integer(std::string_view key) const {
    const Value value = object(key);
    if (const auto* text = value.text()) return leadingInteger(*text);
    return value.integer().value_or(0);
}

double UserDefaults::doubleValue(std::string_view key) const {
    const Value value = object(key);
    if (const auto* text = value.text()) return std::strtod(text->c_str(), nullptr);
    return value.number().value_or(0.0);
}

void UserDefaults::set(std::string_view key, Value value) {
    if (value.isNull()) {
        remove(key);
        return;
    }
    // The file keeps texts as Unicode: faulty UTF-8 would be read back altered.
    if (!isWellFormedUtf8(key) || !holdsOnlyWellFormedUtf8(value)) {
        oslog::write(defaultsLog(), oslog::LogType::Error,
                     "Refused a key or value in " + name_ + " that is not well-formed UTF-8");
        return;
    }
    // A value the domain's file cannot hold (a null, set or URL inside it) would keep every
    // later write of the domain from reaching the disk: it is refused, and the domain stays.
    if (auto encoded = foundation::writePropertyList(value, foundation::PropertyListFormat::Binary); !encoded.ok()) {
        oslog::write(
            defaultsLog(), oslog::LogType::Error,
            "Refused a value for " + std::string(key) + " in " + name_ + ": " + encoded.error().localizedDescription());
        return;
    }
    auto domain = domainFor(name_);
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(domain->m);
        if (!domain->ensureLoaded()) return refusedUnreadable(key);
        domain->values.insert_or_assign(std::string(key), std::move(value));
        generation = ++domain->generation;
    }
    domain->persist(generation);
}

void UserDefaults::remove(std::string_view key) {
    auto domain = domainFor(name_);
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(domain->m);
        if (!domain->ensureLoaded()) return refusedUnreadable(key);
        auto it = domain->values.find(key);
        if (it == domain->values.end()) return;
        domain->values.erase(it);
        generation = ++domain->generation;
    }
    domain->persist(generation);
}

void UserDefaults::refusedUnreadable(std::string_view key) const {
    oslog::write(defaultsLog(), oslog::LogType::Error,
                 "Refused a change of " + std::string(key) + " in " + name_ + ": its file cannot be read");
}

void UserDefaults::registerDefaults(const Dictionary& values) {
    Registry& r = registry();
    std::lock_guard lock(r.m);
    for (const auto& [key, value] : values) r.registered.insert_or_assign(key, value);
}

Dictionary UserDefaults::dictionaryRepresentation() const {
    Dictionary merged;
    {
        Registry& r = registry();
        std::lock_guard lock(r.m);
        merged = r.registered;
    }
    for (auto& [key, value] : persistentDomain(name_)) merged.insert_or_assign(key, value);
    return merged;
}

Dictionary UserDefaults::persistentDomain(std::string_view name) const {
    if (name != kApplicationDomain && !isValidDomainName(name)) return {};
    auto domain = domainFor(name);
    std::lock_guard lock(domain->m);
    if (!domain->ensureLoaded()) return {};
    return domain->values;
}

void UserDefaults::removePersistentDomain(std::string_view name) {
    if (name != kApplicationDomain && !isValidDomainName(name)) return;
    auto domain = domainFor(name);
    std::lock_guard writing(domain->writeMutex);
    std::lock_guard lock(domain->m);
    domain->values.clear();
    domain->loaded = true;
    domain->readFailing = false;
    domain->written = domain->generation;
    std::error_code ec;
    fs::remove(domain->file, ec);
    if (ec) {
        oslog::write(defaultsLog(), oslog::LogType::Error,
                     "Cannot remove " + domain->file.string() + ": " + ec.message());
    }
}

bool UserDefaults::synchronize() {
    auto domain = domainFor(name_);
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(domain->m);
        generation = domain->generation;
    }
    return domain->persist(generation);
}

bool UserDefaults::boolValue(const Value& value) {
    if (auto b = value.boolean()) return *b;
    if (value.isNumber()) return value.numberOr(0) != 0;
    if (const auto* text = value.text()) {
        if (equalsIgnoringAsciiCase(*text, "yes") || equalsIgnoringAsciiCase(*text, "true")) return true;
        return leadingInteger(*text) != 0;
    }
    return false;
}

std::int64_t UserDefaults::leadingInteger(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && isBlank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // Accumulate as a negative number so that the minimum is reachable.
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    std::int64_t value = 0;
    bool saturated = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const int digit = text[i] - '0';
        if (value < (kMin + digit) / 10) {
            saturated = true;
            break;
        }
        value = value * 10 - digit;
    }
    if (saturated) return negative ? kMin : std::numeric_limits<std::int64_t>::max();
    if (negative) return value;
    return value == kMin ? std::numeric_limits<std::int64_t>::max() : -value;
}

}  // namespace platform::defaults
