// The stress model's dates, names and error texts.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/foundation/Formatters.h"
#include "platform/home/DXConstants.h"
#include "tests/app/stress/StressFixture.h"

namespace {

using platform::foundation::Date;
using platform::foundation::Error;
using platform::foundation::Value;
using vetrix::Model;

// Pins what the stress model writes and computes: date texts, a moment two minutes ahead, short
// duration texts, the name check and error texts with their log lines. The date tests start from
// fixed moments and override locale or zone, which the model picks up when it is made and the
// static date helpers pick up at the call. Most tests run a table of cases, each with a trace that
// names the failing row. Error cases need the application's logging set up first, since without it
// the log line is dropped.
class StressModelDates : public stresstest::StressFixture {};

TEST_F(StressModelDates, RecordDatesUseTheLocaleAndZoneOfTheModelsMaking) {
    EXPECT_EQ(model().stringFromDate(Date{stresstest::kTuesdayAfternoon}), "Tue, Mar 05, 2019 - 3:04:05 PM");
    // Fifteen hours before 3:04:05 PM is four minutes past midnight on the same day, which a
    // 12-hour clock must write as 12, not 0.
    EXPECT_EQ(model().stringFromDate(Date{stresstest::kTuesdayAfternoon - 15 * 3600}), "Tue, Mar 05, 2019 - 12:04:05 AM");

    // A model made in another locale and zone writes in those.
    platform::foundation::locale::setLocaleOverride(std::string("fr_FR"));
    platform::foundation::locale::setTimeZoneOverride(std::string("Europe/Paris"));
    // The overrides are already in force here, yet the text is unchanged: the existing model goes
    // on with the locale and zone it was made in.
    EXPECT_EQ(model().stringFromDate(Date{stresstest::kTuesdayAfternoon}), "Tue, Mar 05, 2019 - 3:04:05 PM");
    Model::discardSharedInstanceForTesting();
    const auto french = model().stringFromDate(Date{stresstest::kTuesdayAfternoon});
    // Searching backwards from position 0 makes this a starts-with test, so the marker after the
    // seconds is not pinned. Paris is six hours ahead of the first zone, so 3:04:05 PM becomes
    // 21:04:05, written as 9:04:05.
    EXPECT_EQ(french.rfind("mar., mars 05, 2019 - 9:04:05 ", 0), 0u) << french;
}

struct GetDateCase {
    const char* at;  // the moment, for the trace
    double now;
    double expected;
};

TEST_F(StressModelDates, GetDateIsTwoMinutesOnWithoutSeconds) {
    // An offset of five and a half hours from UTC shows that the minutes are counted in local
    // time.
    platform::foundation::locale::setTimeZoneOverride(std::string("Asia/Kolkata"));
    const std::vector<GetDateCase> cases = {
        {"10:15:42", 1551761142, 1551761220},  // 10:17:00 the same day
        {"23:59:10", 1551810550, 1551810660},  // 00:01:00 the next day
        {"23:59:10 on New Year's Eve", 1577816950, 1577817060},  // 00:01:00 on 1 January
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.at);
        setWallTime(c.now);
        // The minute goes up by two and the seconds become zero, so the result lies 61 to 120
        // seconds ahead. From 10:15:42 it is 78 seconds: 1551761142 becomes 1551761220.
        EXPECT_EQ(Model::getDate().secondsSince1970, c.expected);
    }

    // The moment is 23:59:10 in the overridden zone. Adding 2 to minute 59 gives 61 while hour and
    // day stay as they were, so a reader of the components must not assume a minute below 60.
    const auto full = Model::getFullComponentsForDate(Date{1551810550}, 2);
    EXPECT_EQ(full.year, 2019);
    EXPECT_EQ(full.month, 3);
    EXPECT_EQ(full.day, 5);
    EXPECT_EQ(full.hour, 23);
    EXPECT_EQ(full.minute, 61);  // carried into the next day only when the date is made
    EXPECT_FALSE(full.second);
    // This variant leaves the year out but treats the minute the same way.
    const auto part = Model::getComponentsForDate(Date{1551810550}, 2);
    EXPECT_FALSE(part.year);
    EXPECT_EQ(part.minute, 61);
}

struct ComponentsCase {
    int day, hour, minute, second;
    const char* expected;
};

TEST_F(StressModelDates, ComponentsAsAShortText) {
    // Parts that are zero are left out, so one day and two hours read "1d2h" with no minutes or
    // seconds. When all four are zero there would be nothing to write, and the word "Oneshot"
    // stands in.
    const std::vector<ComponentsCase> cases = {
        {0, 0, 30, 5, "30m5s"}, {1, 2, 0, 0, "1d2h"}, {0, 0, 0, 0, "Oneshot"}, {3, 4, 5, 6, "3d4h5m6s"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        const auto components = Model::dateWithComponents(c.day, c.hour, c.minute, c.second);
        EXPECT_EQ(Model::translateComponents(components), c.expected);
    }
    EXPECT_EQ(Model::translateComponents({}), "Oneshot");  // absent components count as zero
}

struct NameCase {
    const char* name;
    bool valid;
};

// Needs no fixture, as the check is a static call on the text alone. Letters and digits of other
// scripts count, and so does a combining accent after its letter. A blank or an apostrophe is fine
// inside a name but not at its start, and a tab is not a blank.
TEST(StressModelNames, ValidNamesAreLettersDigitsBlanksCommasAndApostrophes) {
    const std::vector<NameCase> cases = {
        {"Kitchen 2", true},
        {"Bob's Lamp, left", true},
        {"Bob\u2019s Lamp", true},
        {"\u0393\u03b5\u03b9\u03ac \u03c3\u03bf\u03c5", true},  // Greek
        {"\u041a\u0443\u0445\u043d\u044f 3", true},  // Cyrillic
        {"\u53a8\u623f\u706f", true},  // Chinese
        {"\u0663 \u063a\u0631\u0641", true},  // an Arabic-Indic digit first
        {"Cafe\u0301", true},  // a combining accent
        {"9", true},
        {"Living-room", false},
        {" Leading blank", false},
        {"'quoted'", false},
        {"Lamp!", false},
        {"Tab\tseparated", false},
        {"Lamp \U0001F4A1", false},  // an emoji
        {"", false},
        {"\xff", false},  // not UTF-8
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Model::validName(c.name), c.valid);
    }
}

struct ErrorCase {
    const char* what;
    // Absent means that there was no error: the text is then "No error" and nothing is logged.
    std::optional<Error> error;
    std::string expected;
};

class StressModelErrors : public stresstest::StressFixture {};

TEST_F(StressModelErrors, ErrorTextsAndTheirLogLines) {
    const char* home = platform::home::DXErrorDomain;
    const Error undescribed(home, 77);
    const Error other("com.example.other", 4098, {{"reason", Value("late")}});
    // The domain is looked at before the code. In the home framework's domain a described error
    // gives its description and code, and one without a description gives the general form. In
    // another domain the fixed codes give fixed texts whatever the domain is called; a code
    // outside them, such as 4098, falls back to the general form with its user info.
    const std::vector<ErrorCase> cases = {
        {"none", std::nullopt, "No error"},
        {"home framework, described", Error::withDescription(home, 2, "Accessory not reachable"),
         "Accessory not reachable: 2"},
        {"home framework, no description", undescribed, "Error Domain=DXErrorDomain Code=77"},
        {"-25300", Error("other", -25300), "Platcode Error: Item not in the safekeep"},
        {"-25299", Error("other", -25299), "Platcode Error: Item already present in safekeep"},
        {"-25291", Error("other", -25291), "Platcode Error: Safekeep not available"},
        {"4097", Error("other", 4097), "Drevane Error 4097: Connection interrupted: domorad has likely crashed"},
        {"4099", Error("other", 4099), "Drevane Error 4099: Connection invalid"},
        {"4098", other, "Error Domain=com.example.other Code=4098 UserInfo={\n    reason = late;\n}"},
        // A fixed code of the home framework's own domain is not one of the fixed texts.
        {"home framework, 4097", Error::withDescription(home, 4097, "Busy"), "Busy: 4097"},
    };
    trelmo::initializeTrelmoAppLogging();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Emptied for each case, so that the count of one below covers this translation alone.
        log.clear();
        EXPECT_EQ(Model::translate(c.error), c.expected);
        const auto records = log.records();
        if (!c.error) {
            EXPECT_TRUE(records.empty()) << log.text();
            continue;
        }
        // Stops the test when the count is wrong, because the next lines read the first record.
        ASSERT_EQ(records.size(), 1u) << log.text();
        EXPECT_EQ(records[0].message, "Error: " + c.expected);
        EXPECT_EQ(records[0].type, platform::oslog::LogType::Info);
    }

    // Before the application's logging is set up, the text comes back and the line is dropped.
    trelmo::resetTrelmoLoggingForTesting();
    log.clear();
    EXPECT_EQ(Model::translate(Error("other", -25291)), "Platcode Error: Safekeep not available");
    EXPECT_TRUE(log.records().empty()) << log.text();
}

}  // namespace
