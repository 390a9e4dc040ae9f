/*
 * Checks the lookups that TestUtilities offers on stored tests: the summary of a node, the tables
 * that turn an index into a type identifier, the text form of a value, the values of an
 * enumeration and the status statistics. Most tests are driven by a table of cases, with
 * SCOPED_TRACE putting the case label into any failure message. Records come from the fixture's
 * helpers such as node and enumeration. Tests whose lookup searches the store for related records
 * save it first, while those that read a single object or a plain value do not.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "platform/home/DXTypeConstants.h"
#include "tests/framework/store/CatalogueFixture.h"

namespace storetest {
namespace {

using platform::foundation::Dictionary;
using trelmo::TestHeader;
namespace home = platform::home;

// The queue is a member, so it is constructed after the CatalogueFixture base and destroyed before
// it.
class TestInformation : public CatalogueFixture {
protected:
    testsupport::MainQueueThread mainQueue;  // the secondary context's queue
};

TEST_F(TestInformation, InfoOfATest) {
    // Only an empty name is set here, so the expected texts are defaults: an empty name reads as
    // "Untitled Test", and a status nobody assigned reads as 2, "Not Scheduled".
    auto bare = insert<TestHeader>();
    bare->setName(std::string(""));
    EXPECT_EQ(TestUtilities::getInfoForTest(bare), (Dictionary{{"name", "Untitled Test"},
                                                               {"description", "No Description"},
                                                               {"runnable-status", Value(2u)},
                                                               {"status", "Not Scheduled"}}));
    // The last argument of node is the stored status, so 7 comes back both as the number and as
    // the text "Failed".
    auto filled = node("Smoke", std::nullopt, 10, 7);
    filled->setDesc(std::string("checks smoke"));
    EXPECT_EQ(TestUtilities::getInfoForTest(filled), (Dictionary{{"name", "Smoke"},
                                                                 {"description", "checks smoke"},
                                                                 {"runnable-status", Value(7u)},
                                                                 {"status", "Failed"}}));
    // The status is the low 32 bits, unsigned.
    auto odd = node("Odd", std::nullopt, 10, (std::int64_t{1} << 32) + 16);
    // The stored number is 2^32 + 16. Its low 32 bits are 16, which is why the text below is
    // "Warning".
    EXPECT_EQ(TestUtilities::getInfoForTest(odd)["runnable-status"].kind(), Value::Kind::Unsigned);
    EXPECT_EQ(TestUtilities::getInfoForTest(odd)["status"], Value("Warning"));
}

// An empty identifier means that the table has no entry for the index.
struct TypeCase {
    const char* label;
    Value index;
    std::string identifier;
};

TEST_F(TestInformation, ServiceTypeTable) {
    // Entries run from 0 to 26, so 27 and -1 probe just outside both ends. 2^32 + 1 must give
    // nothing rather than the entry for 1, which shows that the index is not cut to 32 bits,
    // unlike a status. Text holding a number works as an index.
    const std::vector<TypeCase> cases = {
        {"0", Value(0), home::DXServiceTypeLightbulb},
        {"4", Value(4), home::DXServiceTypeAccessoryInformation},
        {"26", Value(26), home::DXServiceTypeWindowCovering},
        {"27", Value(27), ""},
        {"-1", Value(-1), ""},
        {"2^32 + 1", Value((std::int64_t{1} << 32) + 1), ""},
        {"text 20", Value("20"), home::DXServiceTypeSecuritySystem},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(TestUtilities::accessoryServiceTypeStringForNumber(c.index), c.identifier);
        // With a known type name, an index outside the table still yields an optional that holds
        // an empty string. An empty optional is kept for unknown type names.
        EXPECT_EQ(TestUtilities::convertValue(c.index, "AccessoryServiceType"), std::optional<std::string>(c.identifier));
    }
}

TEST_F(TestInformation, CharacteristicTypeTable) {
    // Valid indexes are 0 to 69. Fractions, booleans and text are accepted as well: "12abc" still
    // finds an entry despite its trailing letters, and "abc", with no digits at all, gives the
    // same entry as 0. Range checks apply to text too: " -2" is negative, and "4294967313" is 2^32
    // + 17, which must not land on entry 17.
    const std::vector<TypeCase> cases = {
        {"0", Value(0), home::DXCharacteristicTypePowerState},
        {"16", Value(16), home::DXCharacteristicTypeName},
        {"17", Value(17), "00000020-0000-1000-8000-00D4A7C35E19"},
        {"18", Value(18), "00000021-0000-1000-8000-00D4A7C35E19"},
        {"19", Value(19), "00000030-0000-1000-8000-00D4A7C35E19"},
        {"20", Value(20), home::DXCharacteristicTypeIdentify},
        {"51", Value(51), "00000052-0000-1000-8000-00D4A7C35E19"},
        {"52", Value(52), home::DXCharacteristicTypeHardwareVersion},
        {"69", Value(69), home::DXCharacteristicTypeTargetVerticalTilt},
        {"70", Value(70), ""},
        {"-1", Value(-1), ""},
        {"2^32", Value(std::int64_t{1} << 32), ""},
        {"2^32 + 17 does not wrap onto 17", Value((std::int64_t{1} << 32) + 17), ""},
        {"unsigned beyond the signed range", Value(std::uint64_t{1} << 63), ""},
        {"fraction", Value(3.9), home::DXCharacteristicTypeBrightness},
        {"boolean", Value(true), home::DXCharacteristicTypeHue},
        {"\"12abc\"", Value("12abc"), home::DXCharacteristicTypeTargetRelativeHumidity},
        {"\"abc\"", Value("abc"), home::DXCharacteristicTypePowerState},
        {"\" -2\"", Value(" -2"), ""},
        {"\"4294967313\"", Value("4294967313"), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(TestUtilities::characteristicTypeStringForNumber(c.index), c.identifier);
        EXPECT_EQ(TestUtilities::convertValue(c.index, "CharacteristicType"), std::optional<std::string>(c.identifier));
    }
    // The table's entries are distinct identifiers.
    std::set<std::string> seen;
    // Seventy distinct results without an empty one prove that each index from 0 to 69 has its own
    // entry, including those the cases above leave out.
    for (int i = 0; i < 70; ++i) seen.insert(TestUtilities::characteristicTypeStringForNumber(Value(i)));
    EXPECT_EQ(seen.size(), 70u);
    EXPECT_FALSE(seen.count(""));
}

TEST_F(TestInformation, ConvertValueComparesTheNameExactly) {
    // Index 1 has a characteristic entry, so the empty optional is due to the name alone. Two of
    // these names differ from a valid one only in letter case.
    for (const char* name : {"characteristicType", "CHARACTERISTICTYPE", "accessoryServiceType", "", "Other"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(TestUtilities::convertValue(Value(1), name), std::nullopt);
    }
}

struct RepresentationCase {
    const char* label;
    Value value;
    std::string text;
};

TEST_F(TestInformation, TextOfAnyStoredValue) {
    // Text appears without quotes and a boolean prints as a number. The list is compared with the
    // value's own description, whereas the dictionary's layout is spelled out, so a change in its
    // indentation or line breaks fails here. Dates, URLs and sets share one fallback text.
    const std::vector<RepresentationCase> cases = {
        {"null", Value(), "None"},
        {"text", Value("hello"), "hello"},
        {"integer", Value(1), "1"},
        {"boolean", Value(true), "1"},
        {"fraction", Value(2.5), "2.5"},
        {"list", Value::array({1, "a b"}), Value::array({1, "a b"}).description()},
        {"dictionary", Value::dictionary({{"k", 1}}), "{\n    k = 1;\n}"},
        {"data", Value(plain("abc")), "[ Binary Data ]"},
        {"date", Value(platform::foundation::Date{0}), "Unsupported Value"},
        {"url", Value(platform::foundation::Url{"https://example.org"}), "Unsupported Value"},
        {"set", Value::set({1}), "Unsupported Value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(TestUtilities::valueToStringRepresentation(c.value), c.text);
    }
}

TEST_F(TestInformation, ValuesOfEveryEnumerationOfAName) {
    // Two enumerations share the name "Speed", so the lookup must gather both. "Other" must stay
    // out of the result.
    enumeration("Speed", {{"slow", "Slow", std::nullopt}, {"fast", "Fast", std::nullopt}});
    enumeration("Other", {{"x", "X", std::nullopt}});
    enumeration("Speed", {{"max", "Max", std::nullopt}});
    store().save();
    auto enums = TestUtilities::fetchEnumsForExpectedAllowedValues("Speed");
    // Stops the test before the result is dereferenced below.
    ASSERT_TRUE(enums);
    EXPECT_EQ(enums->size(), 2u);
    std::vector<std::string> names;
    for (auto& v : TestUtilities::fetchValuesForExpectedValues("Speed")) names.push_back(v->name().value_or(""));
    // Comparing vectors fixes the order as well: values keep their order within an enumeration,
    // and the enumeration inserted first comes first.
    EXPECT_EQ(names, (std::vector<std::string>{"slow", "fast", "max"}));
    EXPECT_TRUE(TestUtilities::fetchValuesForExpectedValues("None").empty());
}

// --- Statistics ----------------------------------------------------------------------------------

const char* const kBuckets[] = {"total",     "pass",  "fail",     "error",        "timeout",   "stop",
                                "unknown",   "running", "pause",  "block",        "skip",      "nostatus",
                                "notscheduled", "scheduled", "incomplete", "willnotcomplete", "warning"};

// Buckets overlap, so counts other than the total may add up to more than the total. A running
// child, for instance, counts under both "running" and "incomplete".
struct StatisticsCase {
    const char* label;
    bool step;                          // the node is a step with the first status; else a group
    std::vector<std::int64_t> statuses;  // of the node (step) or its children (group)
    std::map<std::string, std::uint64_t> counts;  // buckets not named are 0
    std::map<std::string, double> shares;          // besides "total" (1); buckets not named are 0
};

// Shares are single-precision fractions, widened.
constexpr double kThird = 0.3333333432674408;
// Expected shares are compared exactly, so these must be the float results. A double 2.0 / 3 would
// differ from this value and fail.
constexpr double kTwoThirds = 0.6666666865348816;
constexpr double kSixth = 0.1666666716337204;

TEST_F(TestInformation, StatusStatistics) {
    // Status 0 counts as a pass, while 12 and 17 raise only the total, so 0, 12 and 17 give one
    // pass in three. In the last case 2^32 + 255 reduces to 255 and counts as unknown. There -1
    // becomes 4294967295 and -255 becomes 4294967041, so neither matches 255 and both add to the
    // total alone.
    const std::vector<StatisticsCase> cases = {
        {"step failed verification", true, {7}, {{"total", 1}, {"fail", 1}}, {{"fail", 1.0}}},
        {"group of 0, 12 and 17", false, {0, 12, 17}, {{"total", 3}, {"pass", 1}}, {{"pass", kThird}}},
        {"groups of 2, 3 and 4", false, {2, 3, 4},
         {{"total", 3}, {"notscheduled", 1}, {"scheduled", 1}, {"running", 1}, {"incomplete", 3}},
         {{"notscheduled", kThird}, {"scheduled", kThird}, {"running", kThird}, {"incomplete", 1.0}}},
        {"steps that will not complete", false, {6, 8, 9, 10, 11, 255},
         {{"total", 6}, {"error", 1}, {"timeout", 1}, {"stop", 1}, {"block", 1}, {"skip", 1}, {"unknown", 1},
          {"willnotcomplete", 6}},
         {{"error", kSixth}, {"timeout", kSixth}, {"stop", kSixth}, {"block", kSixth}, {"skip", kSixth},
          {"unknown", kSixth}, {"willnotcomplete", 1.0}}},
        {"group holding 255, 12 and 17", false, {255, 12, 17}, {{"total", 3}, {"unknown", 1}, {"willnotcomplete", 1}},
         {{"unknown", kThird}, {"willnotcomplete", kThird}}},
        {"pause, no status, warning", false, {5, 13, 16},
         {{"total", 3}, {"pause", 1}, {"nostatus", 1}, {"warning", 1}, {"incomplete", 2}},
         {{"pause", kThird}, {"nostatus", kThird}, {"warning", kThird}, {"incomplete", kTwoThirds}}},
        {"low 32 bits, unsigned", false, {(std::int64_t{1} << 32) + 255, -1, -255},
         {{"total", 3}, {"unknown", 1}, {"willnotcomplete", 1}}, {{"unknown", kThird}, {"willnotcomplete", kThird}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::shared_ptr<TestHeader> target;
        if (c.step) {
            // A step has no children here and is counted by its own status, giving a total of 1.
            target = node("step", std::nullopt, 10, c.statuses.front());
        } else {
            // The group's own status, 1, must not be counted: three children give a total of 3,
            // not 4.
            target = node("group", std::nullopt, 9, 1);
            // Children are matched by root as well as by parent, so the group has to be the root
            // of its own tree.
            target->setRootIdentifier(target->identifier());
            std::int64_t index = 1;
            for (auto status : c.statuses) {
                auto child = node("child", std::nullopt, 10, status);
                child->setParentid(target->identifier());
                child->setRootIdentifier(target->identifier());
                child->setIndex(index++);
                // Deeper descendants are not counted.
                auto grandchild = node("grandchild", std::nullopt, 10, 0);
                // Same root but a different parent. With status 0, a grandchild counted by mistake
                // would show up in both "pass" and "total".
                grandchild->setParentid(child->identifier());
                grandchild->setRootIdentifier(target->identifier());
            }
            // A child of the same parent in another tree is not counted either.
            auto stranger = node("stranger", std::nullopt, 10, 0);
            // Right parent but a different root, again with status 0 so that a wrong match shows
            // in the counts.
            stranger->setParentid(target->identifier());
            stranger->setRootIdentifier(std::string("another-root"));
        }
        store().save();
        auto statistics = TestUtilities::statisticsForTest(target);
        const auto& counts = *statistics["counts"].dictionary();
        const auto& percents = *statistics["percents"].dictionary();
        // Equal sizes here, together with the lookup of each bucket name below, prove that the
        // result holds exactly these keys and no others.
        ASSERT_EQ(counts.size(), std::size(kBuckets));
        ASSERT_EQ(percents.size(), std::size(kBuckets));
        for (const char* bucket : kBuckets) {
            SCOPED_TRACE(bucket);
            // A bucket the case leaves out is expected to be 0, so a status that also lands in an
            // unexpected bucket fails the case.
            const std::uint64_t expected = c.counts.count(bucket) ? c.counts.at(bucket) : 0;
            EXPECT_EQ(counts.at(bucket), Value(expected));
            EXPECT_EQ(counts.at(bucket).kind(), Value::Kind::Unsigned);
            const double share = std::string(bucket) == "total" ? 1.0 : c.shares.count(bucket) ? c.shares.at(bucket) : 0.0;
            EXPECT_EQ(percents.at(bucket), Value(share));
        }
    }
}

TEST_F(TestInformation, SharesAreSinglePrecisionAndANodeWithoutChildrenHasNaNShares) {
    auto group = node("group", std::nullopt, 9, 0);
    group->setRootIdentifier(group->identifier());
    for (std::int64_t status : {0, 12, 17}) {
        auto child = node("child", std::nullopt, 10, status);
        child->setParentid(group->identifier());
        child->setRootIdentifier(group->identifier());
    }
    auto empty = node("empty", std::nullopt, 9, 0);
    empty->setRootIdentifier(empty->identifier());
    store().save();

    // One pass among three children is 1/3 rounded to float, then widened to 0.3333333432674408.
    EXPECT_EQ(TestUtilities::statisticsForTest(group)["percents"]["pass"], Value(kThird));

    auto statistics = TestUtilities::statisticsForTest(empty);
    for (const char* bucket : kBuckets) {
        SCOPED_TRACE(bucket);
        EXPECT_EQ(statistics["counts"][bucket], Value(0u));
        // The fallback of 0 is not NaN, so a share that is not a number fails the check below
        // instead of passing unnoticed.
        const double share = statistics["percents"][bucket].numberOr(0);
        if (std::string(bucket) == "total") {
            // The share of the total is 1 even with no children, while the other buckets divide 0
            // by 0.
            EXPECT_EQ(share, 1.0);
        } else {
            // NaN compares unequal even to itself, so an equality check could not be used here.
            EXPECT_TRUE(std::isnan(share));
        }
    }
}

}  // namespace
}  // namespace storetest
