/*
 * Backs random choice, dictionary merging and typed lookup, Unicode text checks, ICU time zones
 * and table reloads for the rest of the program. The groups do not depend on each other. The only
 * mutable state kept between calls is the random source and the default generator, both used under
 * a single mutex. The table reloads do nothing on the calling thread except queue a block on the
 * main queue.
 */
#include "app/engine/Utilities.h"

#include <chrono>
#include <mutex>
#include <random>

#include <unicode/timezone.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include "platform/dispatch/Queue.h"
#include "platform/foundation/Formatters.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewController.h"

namespace vetrix {

using platform::foundation::Data;
using platform::foundation::Dictionary;
using platform::foundation::Set;
using platform::foundation::Value;

// --- Random pickers ---------------------------------------------------------------------------

namespace {

std::mutex& randomMutex() {
    static std::mutex m;
    return m;
}

RandomIndexSource& randomSource() {
    // Empty until a replacement is set, and an empty function is what makes randomIndexBelow use
    // the default generator.
    static RandomIndexSource source;
    return source;
}

// Runs with randomMutex() held, which is what protects the static engine. The distribution
// includes both ends, hence bound - 1. A bound of 0 would wrap to the largest 64-bit value, so the
// caller filters it out first.
std::uint64_t defaultRandomIndex(std::uint64_t bound) {
    static std::mt19937_64 engine{std::random_device{}()};
    return std::uniform_int_distribution<std::uint64_t>(0, bound - 1)(engine);
}

}  // namespace

void setRandomIndexSource(RandomIndexSource source) {
    std::lock_guard lock(randomMutex());
    randomSource() = std::move(source);
}

// The lock is held while the source runs, so a replacement source must not call this function or
// setRandomIndexSource: the mutex is not recursive. A bound of 0 gives 0, which is not a valid
// index into an empty list, so callers check for emptiness themselves.
std::uint64_t randomIndexBelow(std::uint64_t bound) {
    if (bound == 0) return 0;
    std::lock_guard lock(randomMutex());
    const std::uint64_t drawn = randomSource() ? randomSource()(bound) : defaultRandomIndex(bound);
    // A replacement source may return anything, so its result is folded into range: 7 drawn for a
    // bound of 3 becomes 1.
    return drawn < bound ? drawn : drawn % bound;
}

// --- Dictionaries -----------------------------------------------------------------------------

Dictionary mergedWithDictionary(const Dictionary& base, const Dictionary& other) {
    Dictionary merged;
    // The first pass settles every key of base, the second adds the keys only other has. Merging
    // {a: 1, b: {x: 1}} with {b: {y: 2}, c: 3} gives {a: 1, b: {x: 1, y: 2}, c: 3}.
    for (const auto& [key, mine] : base) {
        auto theirs = other.find(key);
        if (theirs == other.end()) {
            merged.emplace(key, mine);
        } else if (mine.dictionary() && theirs->second.dictionary()) {
            merged.emplace(key, mergedWithDictionary(*mine.dictionary(), *theirs->second.dictionary()));
        } else if (mine.set() && theirs->second.set()) {
            Set both = *mine.set();
            both.insert(theirs->second.set()->begin(), theirs->second.set()->end());
            merged.emplace(key, std::move(both));
        } else {
            // Also reached when the kinds differ, such as a dictionary against a text: other's
            // value then replaces the whole subtree.
            merged.emplace(key, theirs->second);
        }
    }
    for (const auto& [key, value] : other)
        if (!base.contains(key)) merged.emplace(key, value);
    return merged;
}

std::optional<std::string> stringForKey(const Dictionary& dictionary, std::string_view key) {
    auto found = dictionary.find(key);
    // A missing key and a value of another kind look the same to the caller.
    if (found == dictionary.end() || !found->second.text()) return std::nullopt;
    return *found->second.text();
}

std::optional<Data> dataForKey(const Dictionary& dictionary, std::string_view key) {
    auto found = dictionary.find(key);
    if (found == dictionary.end() || !found->second.data()) return std::nullopt;
    return *found->second.data();
}

// --- Texts ------------------------------------------------------------------------------------

// The platform's locale, not ICU's default: the two differ when the locale is set for the program
// rather than taken from the environment it was started in.
std::optional<Value> convertToNSNumber(std::string_view text) {
    return platform::foundation::readNumber(text, platform::foundation::NumberStyle::Decimal);
}

namespace {

// Every code point of the text is in one of the general categories of `mask`; ill-formed UTF-8
// is not.
bool everyCodePointIn(std::string_view text, std::uint32_t mask) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t i = 0;
    while (i < length) {
        UChar32 c = 0;
        // Moves i past the whole sequence and sets c, which is negative when the bytes are
        // ill-formed. The loop therefore advances even on bad input.
        U8_NEXT(bytes, i, length, c);
        if (c < 0 || (U_GET_GC_MASK(c) & mask) == 0) return false;
    }
    return true;
}

}  // namespace

// Digits of other scripts count, but signs, separators and spaces do not: "-1" and "1.5" are not
// numeric. "½" is a number outside Nd, so it fails here and passes isThisAlphaNumeric.
bool isThisNumeric(std::string_view text) { return everyCodePointIn(text, U_GC_ND_MASK); }

bool isThisAlphaNumeric(std::string_view text) {
    return everyCodePointIn(text, U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK);
}

// Records byte ranges first, then appends them from the back. "aé" is the bytes 61 C3 A9 with
// ranges (0,1) and (1,3), giving C3 A9 61. A combining mark is a code point of its own, so it ends
// up before the letter it followed.
std::string reverseString(std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    // The byte ranges of the characters, first to last.
    std::vector<std::pair<std::int32_t, std::int32_t>> characters;
    std::int32_t i = 0;
    while (i < length) {
        const std::int32_t start = i;
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        // An ill-formed sequence: U8_NEXT has passed over its bytes; keep them as one unit.
        characters.emplace_back(start, i);
    }
    std::string reversed;
    reversed.reserve(text.size());
    for (auto it = characters.rbegin(); it != characters.rend(); ++it)
        reversed.append(
            text.substr(static_cast<std::size_t>(it->first), static_cast<std::size_t>(it->second - it->first)));
    return reversed;
}

// --- Time zones -------------------------------------------------------------------------------

struct TimeZone::Zone {
    // Defined here so that the header needs no ICU types. Copies of a TimeZone share one Zone,
    // which is const to them.
    std::unique_ptr<icu::TimeZone> zone;
};

std::optional<TimeZone> TimeZone::named(const std::string& identifier) {
    const icu::UnicodeString id = icu::UnicodeString::fromUTF8(identifier);
    auto zone = std::make_shared<Zone>();
    zone->zone.reset(icu::TimeZone::createTimeZone(id));
    // An unknown identifier gives ICU's "Etc/Unknown" zone.
    if (!zone->zone || *zone->zone == icu::TimeZone::getUnknown()) return std::nullopt;
    // The name is kept exactly as passed in, not in ICU's normalized form.
    return TimeZone(std::move(zone), identifier);
}

std::int32_t TimeZone::offsetSecondsAt(double unixMilliseconds) const {
    std::int32_t raw = 0, daylight = 0;
    UErrorCode status = U_ZERO_ERROR;
    // ICU does nothing when handed a failed status, so it must start as U_ZERO_ERROR. The false
    // says the time is in GMT, not local time. Both parts come back in milliseconds: Paris in
    // summer gives 3600000 + 3600000, so 7200 seconds. A failure reads as an offset of 0, the same
    // as GMT.
    zone_->zone->getOffset(unixMilliseconds, false, raw, daylight, status);
    if (U_FAILURE(status)) return 0;
    return (raw + daylight) / 1000;
}

std::int32_t TimeZone::currentOffsetSeconds() const {
    using namespace std::chrono;
    return offsetSecondsAt(
        static_cast<double>(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count()));
}

// --- Colours ----------------------------------------------------------------------------------

platform::foundation::Color athensGray() { return platform::foundation::Color::rgb255(239, 239, 244); }

// --- Table-view controllers -------------------------------------------------------------------

void reloadRows(const std::shared_ptr<platform::ui::TableViewController>& controller,
                std::vector<platform::ui::IndexPath> indexPaths) {
    // The block owns the controller and the moved paths, so neither depends on the caller once
    // this returns. The table is looked up when the block runs, and without one the reload is
    // dropped. The controller itself must not be null.
    platform::dispatch::Queue::main()->async([controller, indexPaths = std::move(indexPaths)] {
        if (auto table = controller->tableView())
            table->reloadRowsAtIndexPaths(indexPaths, platform::ui::TableViewRowAnimation::Fade);
    });
}

void reloadSections(const std::shared_ptr<platform::ui::TableViewController>& controller,
                    std::set<std::int64_t> sections) {
    platform::dispatch::Queue::main()->async([controller, sections = std::move(sections)] {
        if (auto table = controller->tableView())
            table->reloadSections(sections, platform::ui::TableViewRowAnimation::Fade);
    });
}

// Unlike the two reloads above, this names no rows or sections, so it does not depend on indexes
// still being valid when the block runs.
void reloadTableView(const std::shared_ptr<platform::ui::TableViewController>& controller) {
    platform::dispatch::Queue::main()->async([controller] {
        if (auto table = controller->tableView()) table->reloadData();
    });
}

}  // namespace vetrix
