#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Color.h"
#include "platform/foundation/Value.h"
#include "platform/ui/IndexPath.h"

namespace platform::ui {
class TableViewController;
}

namespace vetrix {

// Small routines on platform types that the engine, the test cases, discovery and the screens
// share.  All but the table-view reloads are callable from any thread.

// --- Random pickers ---------------------------------------------------------------------------

// A uniformly random whole number in [0, bound) for bound > 0.  The pickers below draw from it;
// tests replace it with a fixed sequence (an empty function restores the default generator).
using RandomIndexSource = std::function<std::uint64_t(std::uint64_t bound)>;
void setRandomIndexSource(RandomIndexSource source);
std::uint64_t randomIndexBelow(std::uint64_t bound);

// A random element; nothing for an empty list.
template <typename T>
std::optional<T> anyObject(const std::vector<T>& items) {
    if (items.empty()) return std::nullopt;
    return items[randomIndexBelow(items.size())];
}

// A random element or nothing, each of the count + 1 outcomes equally likely; an empty list
// always gives nothing.
template <typename T>
std::optional<T> anyObjectOrNil(const std::vector<T>& items) {
    const std::uint64_t drawn = randomIndexBelow(items.size() + 1);
    if (drawn >= items.size()) return std::nullopt;
    return items[drawn];
}

// --- Dictionaries -----------------------------------------------------------------------------

// A new dictionary: `base` with `other` merged over it.  Keys in both: two dictionaries merge
// recursively, two sets give their union, anything else takes `other`'s value.
platform::foundation::Dictionary mergedWithDictionary(const platform::foundation::Dictionary& base,
                                                      const platform::foundation::Dictionary& other);

// The value under `key` when it is a text (stringForKey) or data (dataForKey), else nothing.
std::optional<std::string> stringForKey(const platform::foundation::Dictionary& dictionary, std::string_view key);
std::optional<platform::foundation::Data> dataForKey(const platform::foundation::Dictionary& dictionary,
                                                     std::string_view key);

// --- Texts ------------------------------------------------------------------------------------

// The whole text read as a decimal number of the platform's current locale
// (platform::foundation::locale::currentIdentifier(): its grouping and decimal separators): an
// integer or a double value, or nothing when the text is not such a number.
std::optional<platform::foundation::Value> convertToNSNumber(std::string_view text);
// Every character is a Unicode decimal digit (general category Nd).  The empty text is numeric.
bool isThisNumeric(std::string_view text);
// Every character is a Unicode letter, mark or number.  The empty text qualifies.
bool isThisAlphaNumeric(std::string_view text);
// The text with its characters in reverse order, by Unicode code point, so that a character
// outside the basic plane stays whole and the result is valid UTF-8 whenever the text is.  A byte
// that starts no well-formed sequence is moved as a character of its own.  Never fails.
std::string reverseString(std::string_view text);

// --- Time zones -------------------------------------------------------------------------------

// A time zone of the ICU database.  Two zones are equal when their offsets from GMT are equal
// now, whatever their names: the result for a pair changes when one of them enters or leaves
// daylight-saving time.
class TimeZone {
public:
    // The zone with this identifier ("Europe/Paris", "GMT+03:00"); nothing for an unknown one.
    static std::optional<TimeZone> named(const std::string& identifier);

    const std::string& name() const { return name_; }
    // Offset from GMT in seconds, daylight saving included, at `unixMilliseconds` or now.
    std::int32_t offsetSecondsAt(double unixMilliseconds) const;
    std::int32_t currentOffsetSeconds() const;

    bool isEqual(const TimeZone& other) const { return currentOffsetSeconds() == other.currentOffsetSeconds(); }
    friend bool operator==(const TimeZone& a, const TimeZone& b) { return a.isEqual(b); }

private:
    struct Zone;
    explicit TimeZone(std::shared_ptr<const Zone> zone, std::string name)
        : zone_(std::move(zone)), name_(std::move(name)) {}
    std::shared_ptr<const Zone> zone_;
    std::string name_;
};

// --- Colours ----------------------------------------------------------------------------------

// Background of the accessory picker: 239, 239, 244 of 255.
platform::foundation::Color athensGray();

// --- Table-view controllers -------------------------------------------------------------------

// Each returns at once; the work runs later on the main queue, which holds the controller (and
// the argument) until then.  Callable from any thread.
void reloadRows(const std::shared_ptr<platform::ui::TableViewController>& controller,
                std::vector<platform::ui::IndexPath> indexPaths);  // fade animation
void reloadSections(const std::shared_ptr<platform::ui::TableViewController>& controller,
                    std::set<std::int64_t> sections);  // fade animation
void reloadTableView(const std::shared_ptr<platform::ui::TableViewController>& controller);

}  // namespace vetrix
