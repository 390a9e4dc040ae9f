// The counter keys and the location point.
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "framework/runtime/TMEConstants.h"
#include "framework/runtime/TMLocationPoint.h"

namespace {

using platform::foundation::Date;
using platform::foundation::Dictionary;
using platform::foundation::Value;
using trelmo::TMEConstants;
using trelmo::TMLocationPoint;

TEST(TMEConstantsTest, SettingNamesBecomeToggleCounters) {
    // A name made only of white space gives no key, and that test knows white space beyond ASCII.
    // Building the key is narrower and removes ordinary spaces alone, inner ones included: " Log
    // Level " ends in "LogLevel", while a tab or a no-break space next to other characters stays
    // in the key.
    const std::pair<std::optional<std::string>, std::optional<std::string>> cases[] = {
        {"Run As Root", std::string(trelmo::TMEPulsorKeySettingToggledRunAsRoot)},
        {" Log Level ", "com.norvale.Trelmo.settingToggledLogLevel"},
        {"   ", std::nullopt},
        {"\t\n", std::nullopt},
        {"\u00a0\u2003\u3000", std::nullopt},  // white space beyond ASCII
        {"\u00a0Log Level", "com.norvale.Trelmo.settingToggled\u00a0LogLevel"},
        {"", std::nullopt},
        {std::nullopt, std::nullopt},
        {"Log\tLevel", "com.norvale.Trelmo.settingToggledLog\tLevel"},  // only blanks go
        {"x", "com.norvale.Trelmo.settingToggledx"},
    };
    for (const auto& [name, expected] : cases) {
        const auto key = name ? TMEConstants::pulsorKeyFromSettingName(std::string_view(*name))
                              : TMEConstants::pulsorKeyFromSettingName(std::nullopt);
        EXPECT_EQ(key, expected) << (name ? "'" + *name + "'" : "absent");
    }
}

TEST(TMEConstantsTest, SixtyTwoDistinctCounterNamesUnderTheFrameworksPrefix) {
    std::set<std::string> names;
    for (const char* key : trelmo::kTMEPulsorKeys) {
        // rfind() with position 0 can only match at the very start, so this is a prefix test.
        EXPECT_EQ(std::string(key).rfind("com.norvale.Trelmo.", 0), 0u) << key;
        names.insert(key);
    }
    // The set drops duplicates, so two constants with the same text would lower the count. Adding
    // or removing a counter means changing this number.
    EXPECT_EQ(names.size(), 62u);
    EXPECT_STREQ(trelmo::TMEPulsorKeyVexilLaunchesFromTest, "com.norvale.Trelmo.VexilFromTestLaunches");
    EXPECT_STREQ(trelmo::TMEPulsorKeySettingToggledGenerateQuillrunModules,
                 "com.norvale.Trelmo.settingToggledGenerateQuillrunModules");
}

TEST(TMLocationPointTest, MadeFromALocationResult) {
    // The longitude is given as a whole number and must still come out as the double -122.0.
    const Value full = Value(
        Dictionary{{"Location", Value::dictionary({{"latitude", 47.5}, {"longitude", -122}, {"timestamp", Date{99}}})},
                   {"Notes", Value("parking lot")}});
    auto point = TMLocationPoint::initWithLocationResultDictionary(full);
    ASSERT_TRUE(point);
    EXPECT_EQ(point->latitude(), 47.5);
    EXPECT_EQ(point->longitude(), -122.0);
    EXPECT_EQ(point->timestamp(), Date{99});
    EXPECT_EQ(point->notes(), "parking lot");

    // "Location" is optional: without it a point is still made, with its position and time unset.
    auto notesOnly = TMLocationPoint::initWithLocationResultDictionary(Value::dictionary({{"Notes", "n"}}));
    ASSERT_TRUE(notesOnly);
    EXPECT_EQ(notesOnly->notes(), "n");
    EXPECT_FALSE(notesOnly->latitude());
    EXPECT_FALSE(notesOnly->longitude());
    EXPECT_FALSE(notesOnly->timestamp());

    // Each field is read by itself. A timestamp of the wrong type is left unset and does not cost
    // the point its latitude.
    auto partial = TMLocationPoint::initWithLocationResultDictionary(
        Value::dictionary({{"Location", Value::dictionary({{"latitude", 1}, {"timestamp", "not a date"}})}}));
    ASSERT_TRUE(partial);
    EXPECT_EQ(partial->latitude(), 1.0);
    EXPECT_FALSE(partial->timestamp());
    EXPECT_FALSE(partial->notes());

    // A null value, unlike a dictionary with missing keys, gives no point at all.
    EXPECT_FALSE(TMLocationPoint::initWithLocationResultDictionary(Value()));
}

}  // namespace
