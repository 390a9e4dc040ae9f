// Conditions of event triggers from plain data: location descriptions to location events, and
// phrases such as "after sunset -a before 23:00" to trigger predicates.  Both read outside text:
// nothing here trusts a description's kinds or a phrase's length.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "app/engine/EngineLog.h"
#include "app/engine/EngineNumbers.h"
#include "app/engine/VTDDomora.h"
#include "platform/home/DXConstants.h"
#include "platform/home/DXEventTrigger.h"
#include "platform/home/LocationRegion.h"

namespace vetrix {

using platform::foundation::Value;
using platform::home::DateComponents;
using platform::home::DXEventTrigger;
using platform::home::DXLocationEvent;
using platform::home::DXTriggerPredicate;

namespace {
namespace conditions {

// Entries a description needs at least, whatever their keys.
constexpr std::size_t kCircleEntries = 7;
constexpr std::size_t kBeaconEntries = 5;

bool present(const Value& description, std::string_view key) { return !description[key].isNull(); }

// A number read as single precision and widened; nothing for a value that is no number.  Beyond
// the single-precision range it becomes an infinity of its sign.
std::optional<double> singlePrecision(const Value& v) {
    if (!v.isNumber()) return std::nullopt;
    const double d = *v.number();
    if (std::isfinite(d) && std::fabs(d) > FLT_MAX) return std::copysign(HUGE_VAL, d);
    return static_cast<double>(static_cast<float>(d));
}

// The low 16 bits of the number's integer value.
std::uint16_t low16(const Value& v) { return static_cast<std::uint16_t>(static_cast<std::uint64_t>(integerValue(v))); }

// The region a description names, or nothing when it names no place.
std::optional<platform::home::CircularRegion> circleOf(const Value& d) {
    const auto latitude = singlePrecision(d["kLatitude"]);
    const auto longitude = singlePrecision(d["kLongitude"]);
    if (!latitude || !longitude) return std::nullopt;
    return platform::home::CircularRegion::make({*latitude, *longitude}, singlePrecision(d["kRadius"]).value_or(0),
                                                d["kLocationName"].textOr(""));
}

std::optional<platform::home::BeaconRegion> beaconOf(const Value& d) {
    const std::string* uuid = d["kBeaconUUID"].text();
    if (!uuid) return std::nullopt;
    const std::string identifier = d["kLocationName"].textOr("");
    using platform::home::BeaconRegion;
    if (present(d, "kBeaconMajor") && present(d, "kRadius"))
        return BeaconRegion::make(*uuid, low16(d["kBeaconMajor"]), low16(d["kRadius"]), identifier);
    if (present(d, "kBeaconMajor")) return BeaconRegion::make(*uuid, low16(d["kBeaconMajor"]), identifier);
    return BeaconRegion::make(*uuid, identifier);
}

std::shared_ptr<DXLocationEvent> eventWatching(platform::home::LocationRegion& region, const Value& d) {
    region.setNotifyOnEntry(boolValue(d["kTriggerOnEntry"]));
    region.setNotifyOnExit(boolValue(d["kTriggerOnExit"]));
    auto event = std::make_shared<DXLocationEvent>(region);
    enginelog::general("Adding region: " + region.description() + " through location event: " + event->description());
    return event;
}

std::shared_ptr<DXLocationEvent> locationEvent(const Value& d) {
    if (d["kLocationType"].textOr("") == "kLocationTypeBeacon") {
        if (d.count() < kBeaconEntries) return nullptr;
        auto region = beaconOf(d);
        return region ? eventWatching(*region, d) : nullptr;
    }
    if (d.count() < kCircleEntries) return nullptr;
    auto region = circleOf(d);
    return region ? eventWatching(*region, d) : nullptr;
}

// Reads integers from a word as the clock-time words need: punctuation before each number is
// passed over, a number is ASCII digits after an optional "+" ("-" is punctuation), anything else
// ends it, and a number too large for 64 bits saturates.
class WordScanner {
public:
    explicit WordScanner(std::string_view word) : word_(word) {}

    std::optional<std::int64_t> scanInteger() {
        skipPunctuation();
        std::size_t at = position_;
        if (at < word_.size() && word_[at] == '+') ++at;
        if (at >= word_.size() || !isDigit(word_[at])) return std::nullopt;
        std::int64_t value = 0;
        constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
        for (; at < word_.size() && isDigit(word_[at]); ++at) {
            const int digit = word_[at] - '0';
            value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
        }
        position_ = at;
        return value;
    }

private:
    static bool isDigit(char c) { return c >= '0' && c <= '9'; }
    void skipPunctuation() {
        while (position_ < word_.size()) {
            std::size_t next = position_;
            UChar32 c = 0;
            U8_NEXT(word_.data(), next, word_.size(), c);
            if (c < 0 || !u_ispunct(c)) return;
            position_ = next;
        }
    }

    std::string_view word_;
    std::size_t position_ = 0;
};

DateComponents clockTime(std::string_view word) {
    WordScanner scanner(word);
    DateComponents components;
    components.hour = scanner.scanInteger().value_or(0);
    components.minute = scanner.scanInteger().value_or(0);
    return components;
}

enum class Direction { None, Before, After };

// The condition a word makes in the direction given, or nothing (no direction, or a word that
// makes no condition: a direction or a join word).
std::optional<DXTriggerPredicate> conditionOf(std::string_view word, Direction direction) {
    if (direction == Direction::None) return std::nullopt;
    const bool before = direction == Direction::Before;
    const char* event = nullptr;
    if (word == "sunrise") event = platform::home::DXSignificantEventSunrise;
    if (word == "sunset") event = platform::home::DXSignificantEventSunset;
    if (word == "noon") event = "noon";
    if (event) {
        return before ? DXEventTrigger::predicateForEvaluatingTriggerOccurringBeforeSignificantEvent(event, std::nullopt)
                      : DXEventTrigger::predicateForEvaluatingTriggerOccurringAfterSignificantEvent(event, std::nullopt);
    }
    const auto time = clockTime(word);
    return before ? DXEventTrigger::predicateForEvaluatingTriggerOccurringBeforeDateWithComponents(time)
                  : DXEventTrigger::predicateForEvaluatingTriggerOccurringAfterDateWithComponents(time);
}

}  // namespace conditions
}  // namespace

std::vector<std::shared_ptr<DXLocationEvent>> VTDDomora::parseLocationEventCollection(const Value& descriptions) {
    std::vector<std::shared_ptr<DXLocationEvent>> events;
    const auto* list = descriptions.array();
    if (!list) return events;
    for (const auto& description : *list) {
        if (auto event = conditions::locationEvent(description)) {
            events.push_back(std::move(event));
        } else {
            enginelog::general("Improperly formatted location dictionary: " + enginelog::describe(description));
        }
    }
    return events;
}

std::optional<DXTriggerPredicate> VTDDomora::parsePredicateFromString(const OptionalText& phrase) {
    if (!phrase) return std::nullopt;
    // Every join nests the conditions so far one level deeper: a bounded phrase bounds the depth.
    if (phrase->size() > kMaxPredicatePhraseLength) {
        enginelog::general("Trigger condition phrase refused: " + std::to_string(phrase->size()) +
                           " bytes, more than " + std::to_string(kMaxPredicatePhraseLength));
        return std::nullopt;
    }
    using conditions::Direction;
    Direction direction = Direction::None;
    bool joinWithAnd = false, joinWithOr = false;
    std::vector<DXTriggerPredicate> made;
    const std::string_view text(*phrase);
    for (std::size_t start = 0;;) {
        const std::size_t blank = text.find(' ', start);
        const std::string_view word = text.substr(start, blank == std::string_view::npos ? blank : blank - start);
        if (word == "before" || word == "after") {
            direction = word == "before" ? Direction::Before : Direction::After;
        } else if (word == "-a" || word == "-o") {
            (word == "-a" ? joinWithAnd : joinWithOr) = true;
        } else {
            auto condition = conditions::conditionOf(word, direction);
            direction = Direction::None;
            if (condition) {
                made.push_back(std::move(*condition));
                if (joinWithAnd) {
                    made = {DXTriggerPredicate::andPredicateWithSubpredicates(std::move(made))};
                    joinWithAnd = false;
                } else if (joinWithOr) {
                    made = {DXTriggerPredicate::orPredicateWithSubpredicates(std::move(made))};
                    joinWithOr = false;
                }
            }
        }
        if (blank == std::string_view::npos) break;
        start = blank + 1;
    }
    if (made.empty()) return std::nullopt;
    return std::move(made.front());
}

}  // namespace vetrix
