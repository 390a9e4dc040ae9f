/*
 * Checks number reading, date formatting and reading, and the lookup of the current locale and
 * time zone against tables of known answers. Many of the functions take no locale or zone argument
 * and use the current one, which the tests steer through setLocaleOverride and
 * setTimeZoneOverride. An override stays in force until the next call and no test here puts one
 * back, so a test that depends on the current locale or zone has to set it first. Dates are
 * seconds since 1970, chosen so that a shift of zone also shows in the hour, the day or the
 * daylight saving offset.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Formatters.h"

namespace {

namespace f = platform::foundation;
namespace loc = platform::foundation::locale;
using f::Value;

// Sets or clears environment variables for one test and puts them back afterwards.
class EnvironmentGuard {
public:
    // Only the first call for a name records the old value, so a variable changed several times
    // still returns to what it was before the test. A null value removes the variable.
    void set(const char* name, const char* value) {
        if (!saved_.count(name)) {
            // The old value is copied into a string before setenv runs, since a pointer from
            // getenv may not outlive a change to the environment.
            const char* old = std::getenv(name);
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~EnvironmentGuard() {
        for (auto& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

private:
    // An empty optional marks a variable that did not exist, which the destructor removes again
    // instead of setting it to an empty string.
    std::map<std::string, std::optional<std::string>> saved_;
};

// 2026-12-17 04:00:00 UTC and 2026-07-01 12:00:00 UTC.
constexpr double kWinter = 1797480000;
// Falls within European summer time, so Berlin is 7200 seconds ahead here and 3600 at kWinter.
constexpr double kSummer = 1782907200;

// An empty expected value means that the text must be refused.
struct NumberCase {
    const char* locale;
    const char* text;
    f::NumberStyle style;
    std::optional<Value> expected;
};

TEST(Formatters, ReadNumberTakesTheWholeTextOrNothing) {
    using S = f::NumberStyle;
    // The largest 64-bit integer must be read without passing through a double, which would round
    // it up to 2^63. The German rows swap the two separators, so "2.5" is no number there in the
    // default style, while "1.234,5" is 1234.5 in the decimal style.
    const std::vector<NumberCase> cases = {
        {"en_US", "12", S::Default, Value(12)},
        {"en_US", "-3", S::Default, Value(-3)},
        {"en_US", "2.5", S::Default, Value(2.5)},
        {"en_US", "9223372036854775807", S::Default, Value(9223372036854775807LL)},
        {"en_US", "1,234", S::Default, std::nullopt},  // no grouping in the default style
        {"en_US", "1,234", S::Decimal, Value(1234)},
        {"en_US", "1,234.5", S::Decimal, Value(1234.5)},
        {"en_US", "12abc", S::Default, std::nullopt},
        {"en_US", "12abc", S::Decimal, std::nullopt},
        {"en_US", "seven", S::Default, std::nullopt},
        {"en_US", "", S::Decimal, std::nullopt},
        {"en_US", "7 ", S::Default, std::nullopt},
        {"en_US", "\xff", S::Decimal, std::nullopt},
        {"de_DE", "2,5", S::Default, Value(2.5)},
        {"de_DE", "1.234,5", S::Decimal, Value(1234.5)},
        {"de_DE", "2.5", S::Default, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " \"" + c.text + "\" style " + std::to_string(int(c.style)));
        // readNumber has no locale parameter, so the override has to be in place before the call.
        loc::setLocaleOverride(std::string(c.locale));
        auto number = f::readNumber(c.text, c.style);
        ASSERT_EQ(number.has_value(), c.expected.has_value()) << (number ? number->description() : "nothing");
        if (!number) continue;
        EXPECT_EQ(*number, *c.expected);
        // Values compare equal across number kinds, so this line is what catches a "12" read as
        // 12.0.
        EXPECT_EQ(number->kind(), c.expected->kind());
    }
}

TEST(Formatters, LongDateAndTimeInAFixedOffsetZone) {
    loc::setLocaleOverride(std::string("en_US"));
    loc::setTimeZoneOverride(std::string("America/Los_Angeles"));  // the fixed zone wins over the local one
    // 19800 seconds are 5 h 30 min, which moves 04:00 UTC to 9:30 on the same day. Searching for
    // fragments leaves the words and spaces between date and time open.
    const auto text = f::formatDate(f::Date{kWinter}, f::DateStyle::Long, f::DateStyle::Long, 19800);
    EXPECT_NE(text.find("December 17, 2026"), std::string::npos) << text;
    EXPECT_NE(text.find("9:30:00"), std::string::npos) << text;
    EXPECT_NE(text.find("GMT+5:30"), std::string::npos) << text;

    // Five hours west of UTC, 04:00 becomes 23:00 of the day before, so the date has to change
    // along with the hour.
    const auto west = f::formatDate(f::Date{kWinter}, f::DateStyle::Long, f::DateStyle::Long, -3600 * 5);
    EXPECT_NE(west.find("December 16, 2026"), std::string::npos) << west;
    EXPECT_NE(west.find("11:00:00"), std::string::npos) << west;
    EXPECT_NE(west.find("GMT-5"), std::string::npos) << west;

    EXPECT_EQ(f::formatDate(f::Date{kWinter}, f::DateStyle::None, f::DateStyle::None, 0), "");
    loc::setLocaleOverride(std::string("de_DE"));
    const auto german = f::formatDate(f::Date{kWinter}, f::DateStyle::Long, f::DateStyle::None, 0);
    EXPECT_NE(german.find("17. Dezember 2026"), std::string::npos) << german;
}

TEST(Formatters, AnOffsetBeyondEighteenHoursFormatsInTheLocalZone) {
    loc::setLocaleOverride(std::string("en_US"));
    loc::setTimeZoneOverride(std::string("Asia/Tokyo"));
    // 18 hours are 64800 seconds, so 100000 is out of range and Tokyo, nine hours ahead, turns
    // 04:00 UTC into 1:00 PM. Applying the offset as given would show 7:46:40 instead.
    const auto text = f::formatDate(f::Date{kWinter}, f::DateStyle::None, f::DateStyle::Long, 100000);
    EXPECT_NE(text.find("1:00:00"), std::string::npos) << text;
}

TEST(Formatters, TheLongStylesReadBackInAFixedOffsetZone) {
    struct Case {
        const char* locale;
        std::int64_t offset;
        const char* zoneName;
    } cases[] = {
        {"en_US", 19800, "GMT+05:30"},
        {"en_US", -18000, "GMT-05:00"},
        {"de_DE", 3600, "GMT+01:00"},
        {"en_US", 30, "GMT+00:00:30"},
        {"en_US", 100000, "Asia/Tokyo"},  // beyond 18 hours: the local zone
    };
    // Set once for all cases, but it shows only in the last one, where the offset is out of range
    // and the zone name falls back to the local zone.
    loc::setTimeZoneOverride(std::string("Asia/Tokyo"));
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " " + std::to_string(c.offset));
        loc::setLocaleOverride(std::string(c.locale));
        // Seconds appear in the name only when the offset has some: 19800 gives GMT+05:30 and 30
        // gives GMT+00:00:30.
        EXPECT_EQ(f::fixedOffsetZoneName(c.offset), c.zoneName);
        // The pattern follows the current locale, so it must be fetched after the override. The
        // reader is then given the same locale by name, and a mismatch between the two would make
        // the texts differ.
        const auto pattern = f::datePatternForStyles(f::DateStyle::Long, f::DateStyle::Long);
        ASSERT_FALSE(pattern.empty());
        const f::DateFormatter reader(pattern, c.locale, f::fixedOffsetZoneName(c.offset));
        const auto text = f::formatDate(f::Date{kWinter}, f::DateStyle::Long, f::DateStyle::Long, c.offset);
        EXPECT_EQ(reader.stringFromDate(f::Date{kWinter}), text);
        // kWinter is a whole second and the long time style shows seconds, so reading the text
        // back loses nothing.
        EXPECT_EQ(reader.dateFromString(text), f::Date{kWinter}) << text;
    }
    EXPECT_EQ(f::datePatternForStyles(f::DateStyle::None, f::DateStyle::None), "");
}

// The moment belongs to the case because one zone can have two offsets in a year.
struct ZoneCase {
    const char* name;
    double at;
    const char* expectedName;
    std::int64_t expectedOffset;
};

TEST(Formatters, LocalZoneNameAndOffset) {
    // An unknown zone name is not an error: both the name and the offset fall back to GMT.
    const std::vector<ZoneCase> cases = {
        {"Europe/Berlin", kWinter, "Europe/Berlin", 3600},
        {"Europe/Berlin", kSummer, "Europe/Berlin", 7200},
        {"Asia/Kolkata", kWinter, "Asia/Kolkata", 19800},
        {"America/New_York", kWinter, "America/New_York", -18000},
        {"No/SuchZone", kWinter, "GMT", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        loc::setTimeZoneOverride(std::string(c.name));
        EXPECT_EQ(loc::localTimeZoneName(), c.expectedName);
        EXPECT_EQ(loc::localTimeZoneOffset(f::Date{c.at}), c.expectedOffset);
    }
}

TEST(Formatters, LocaleAndZoneComeFromTheEnvironment) {
    EnvironmentGuard env;
    // Overrides win over the environment, so one left by an earlier test would hide the variables
    // set below.
    loc::setLocaleOverride(std::nullopt);
    loc::setTimeZoneOverride(std::nullopt);

    // LC_ALL takes precedence over LANG and has to be gone before LANG can show. Later
    // "fr_FR@euro" in LC_ALL beats the German LANG that is still set.
    env.set("LC_ALL", nullptr);
    env.set("LANG", "de_DE.UTF-8");
    EXPECT_EQ(loc::currentIdentifier(), "de_DE");
    env.set("LC_ALL", "fr_FR@euro");
    EXPECT_EQ(loc::currentIdentifier(), "fr_FR");
    // The codeset after the dot and the modifier after the @ are dropped. The C locale maps to
    // en_US_POSIX, the same answer as when neither variable is set.
    env.set("LC_ALL", "C.UTF-8");
    EXPECT_EQ(loc::currentIdentifier(), "en_US_POSIX");
    env.set("LC_ALL", nullptr);
    env.set("LANG", nullptr);
    EXPECT_EQ(loc::currentIdentifier(), "en_US_POSIX");

    // The leading colon that POSIX allows in TZ is not part of the zone name.
    env.set("TZ", ":Asia/Kolkata");
    EXPECT_EQ(loc::localTimeZoneName(), "Asia/Kolkata");
    EXPECT_EQ(loc::localTimeZoneOffset(f::Date{kWinter}), 19800);

    // An override wins over the environment, and clearing it returns to the environment.
    EXPECT_FALSE(loc::setTimeZoneOverride(std::string("Europe/Berlin")));
    EXPECT_EQ(loc::localTimeZoneName(), "Europe/Berlin");
    // The setter returns the override it replaces: nothing on the first call above, Berlin on this
    // one.
    EXPECT_EQ(loc::setTimeZoneOverride(std::nullopt), std::optional<std::string>("Europe/Berlin"));
    EXPECT_EQ(loc::localTimeZoneName(), "Asia/Kolkata");
}

}  // namespace

// The text serves both ways, as the expected output and as the input to read back.
struct PatternCase {
    const char* pattern;
    const char* locale;
    const char* zone;
    double at;
    const char* text;
};

// 2019-03-05 20:04:05 UTC.
constexpr double kMarch2019 = 1551816245;

TEST(Formatters, DatesByPatternInAGivenLocaleAndZoneBothWays) {
    // 20:04:05 UTC is 3:04 PM in New York, five hours behind, and already 5:04 AM of the next day
    // in Tokyo. The German pattern shows no seconds, so its moment is moved back by 5 to 20:04:00;
    // otherwise reading the text could not return the same moment.
    const std::vector<PatternCase> cases = {
        {"EEE, MMM dd, yyyy - h:mm:ss a", "en_US", "America/New_York", kMarch2019, "Tue, Mar 05, 2019 - 3:04:05 PM"},
        {"EEE, MMM dd, yyyy - h:mm:ss a", "en_US", "Asia/Tokyo", kMarch2019, "Wed, Mar 06, 2019 - 5:04:05 AM"},
        {"yyyy-MM-dd'T'HH:mm:ss", "en_US_POSIX", "GMT+05:30", kMarch2019, "2019-03-06T01:34:05"},
        {"dd MMMM yyyy HH:mm", "de_DE", "Europe/Berlin", kMarch2019 - 5, "05 M\u00e4rz 2019 21:04"},
        {"yyyy-MM-dd HH:mm:ss", "en_US", "No/SuchZone", kMarch2019, "2019-03-05 20:04:05"},  // GMT
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const f::DateFormatter formatter(c.pattern, c.locale, c.zone);
        EXPECT_EQ(formatter.stringFromDate(f::Date{c.at}), c.text);
        const auto read = formatter.dateFromString(c.text);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->secondsSince1970, c.at);  // every moment here is whole in its pattern
    }
}

TEST(Formatters, ReadingByPatternTakesTheWholeTextOrNothing) {
    const f::DateFormatter formatter("yyyy-MM-dd HH:mm:ss", "en_US_POSIX", "GMT");
    // Besides incomplete text and trailing characters, even a single space, these hold fields out
    // of range. February 30 and hour 24 are refused and not rolled over into the next month or
    // day.
    for (const char* text : {"", "2019-03-05", "2019-03-05 20:04:05Z", "2019-03-05 20:04:05 ", "2019-02-30 10:00:00",
                             "2019-03-05 24:00:00", "2019-3-5 20:04:05x", "yesterday"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(formatter.dateFromString(text));
    }
    // Shows that the formatter does accept its own pattern, so the refusals above are not just a
    // formatter that reads nothing.
    EXPECT_EQ(formatter.dateFromString("2019-03-05 20:04:05"), f::Date{kMarch2019});
}

TEST(Formatters, DateFormatterWithTheCurrentLocaleKeepsTheLocaleOfItsMaking) {
    loc::setLocaleOverride(std::string("en_US"));
    loc::setTimeZoneOverride(std::string("America/New_York"));
    // Locale and zone are taken here, when the formatter is made. Looking them up at each use
    // would make the last check give Wednesday 5:04 in Tokyo, with a German day name.
    const auto formatter = f::DateFormatter::withCurrentLocale("EEE h:mm a");
    EXPECT_EQ(formatter.localeIdentifier(), "en_US");
    EXPECT_EQ(formatter.timeZoneName(), "America/New_York");
    loc::setLocaleOverride(std::string("de_DE"));
    loc::setTimeZoneOverride(std::string("Asia/Tokyo"));
    EXPECT_EQ(formatter.stringFromDate(f::Date{kMarch2019}), "Tue 3:04 PM");
}
