/*
 * Checks the string, date and predicate helpers of the runtime, mostly by walking a table of
 * inputs and comparing each answer with the one written beside it. In the string and date tables a
 * failed row prints its input, so the row can be found from the message. Random draws and the
 * current time are pinned down by a fixed list of numbers and a manual clock, local objects made
 * before the calls they steer.
 */
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/runtime/UtilitiesDate.h"
#include "framework/runtime/UtilitiesPredicate.h"
#include "framework/runtime/UtilitiesString.h"
#include "platform/dispatch/Clock.h"
#include "platform/foundation/Text.h"
#include "tests/framework/runtime/FixedRandom.h"

namespace trelmo {
namespace {

using platform::foundation::Date;
using platform::foundation::Value;
using testutil::FixedRandom;

// In these rows a cut falls before a capital that follows at least two small letters:
// helloWorldAgain gives three words, while aB and aBcDeF stay whole and the run in helloABCWord
// stays joined to Word. The accented rows need case decided per character, not per UTF-8 byte.
TEST(SplitCamelCase, Table) {
    struct Case {
        const char* text;
        std::vector<std::string> words;
    };
    const std::vector<Case> cases = {
        {"", {}},
        {"a", {"a"}},
        {"A", {"A"}},
        {"ab", {"ab"}},
        {"aB", {"aB"}},
        {"helloWorldAgain", {"hello", "World", "Again"}},
        {"HelloWorld", {"Hello", "World"}},
        {"helloABCWord", {"hello", "ABCWord"}},
        {"helloWORLD", {"hello", "WORLD"}},
        {"ABCWord", {"ABCWord"}},
        {"aBcDeF", {"aBcDeF"}},
        {"helloWOrld", {"hello", "WOrld"}},
        {"caféÉtéNoël", {"café", "Été", "Noël"}},
        {"über", {"über"}},
    };
    for (const auto& c : cases) EXPECT_EQ(splitCamelCase(c.text), c.words) << c.text;
}

TEST(SplitCamelCase, JoinedAndCapitalizedTexts) {
    EXPECT_EQ(splitCamelCaseString("a"), "a");
    EXPECT_EQ(splitCamelCaseString("helloWORLD"), "hello WORLD");
    EXPECT_EQ(splitCamelCaseString("readAllCharacteristics"), "read All Characteristics");
    EXPECT_EQ(splitCamelCaseCapitalizedString("helloWorld"), "Hello World");
    // Capitalizing also lowers the rest of each word, so the run ABCWord ends as Abcword.
    EXPECT_EQ(splitCamelCaseCapitalizedString("helloABCWord"), "Hello Abcword");
    EXPECT_EQ(splitCamelCaseCapitalizedString("éteWorld"), "Éte World");
    EXPECT_EQ(splitCamelCaseCapitalizedString(""), "");
    EXPECT_EQ(splitCamelCaseCapitalizedString("abc\u00a0def\u3000ghi"), "Abc\u00a0Def\u3000Ghi");
}

// Empty text counts as all caps, but one digit, space or hyphen is enough for false. The titlecase
// digraph is no capital, whereas the capitals outside the 16-bit range are.
TEST(IsAllCaps, Table) {
    const std::map<std::string, bool> cases = {
        {"", true},     {"ABC", true},  {"ÉCOLE", true}, {"ΩΣ", true}, {"ABc", false},
        {"AB1", false}, {"A B", false}, {"A-B", false},  {"ǅ", false}, {"𝐀𝐁", true},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(isAllCaps(text), expected) << text;
}

// Blank text passes too, so true does not promise a value to read. Unicode white space is ignored
// at both ends and the rest must be one whole decimal number; the zero-width space in the last row
// is not white space, so that row fails.
TEST(IsNumber, Table) {
    const std::map<std::string, bool> cases = {
        {"", true},       {"   ", true},           {"\n\t ", true},
        {"42", true},     {"-3.25", true},         {"+7", true},
        {" 12", true},    {"12 \n", true},         {".5", true},
        {"12abc", false}, {"abc", false},          {"1.2.3", false},
        {"-", false},     {"1,5", false},          {"12 3", false},
        {"0x10", false},  {"\u00a07\u2028", true}, {"\u2003-4\u3000", true},
        {"\u3000", true}, {"4\u200b", false},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(isNumber(text), expected) << '"' << text << '"';
}

// The last two rows are broken UTF-8: a bare a0 byte is not the no-break space, which is encoded
// as c2 a0, and a lone c2 is a sequence cut short.
TEST(IsWhiteSpaceOnly, Table) {
    const std::map<std::string, bool> cases = {
        {"", true},       {" \t\n\r\v\f", true},  {"\u0085", true}, {"\u00a0", true},  {"\u2003", true},
        {"\u3000", true}, {"\u2028\u2029", true}, {"\u202f", true}, {"\u200b", false}, {"\ufeff", false},
        {" x ", false},   {"\xa0", false},        {" \xc2", false},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(isWhiteSpaceOnly(text), expected) << '"' << text << '"';
}

TEST(RandomString, LengthAndAlphabet) {
    EXPECT_EQ(randomStringWithLength(0), "");
    EXPECT_EQ(randomStringWithLength(-3), "");
    const std::string s = randomStringWithLength(8);
    ASSERT_EQ(s.size(), 8u);
    for (char c : s) EXPECT_NE(std::string(letters).find(c), std::string::npos) << c;
    // Draws are reduced to the alphabet of 62 characters: 0 gives a, 61 gives 9, 62 wraps round to
    // a, and 27 gives B.
    FixedRandom fixed({0, 61, 62, 27});
    EXPECT_EQ(randomStringWithLength(4), "a9aB");
}

TEST(UuidString, IsUpperCaseUuidText) {
    const std::string u = uuidString();
    EXPECT_TRUE(platform::foundation::text::isUuid(u)) << u;
    EXPECT_EQ(u, platform::foundation::text::uppercase(u));
    EXPECT_NE(u, uuidString());
}

TEST(IntervalString, TableUnderTheManualClock) {
    platform::dispatch::ManualClockScope clock;  // now is 2023-11-14 22:13:20 UTC
    const double now = clock.clock().wallSeconds();
    struct Case {
        double secondsBack;
        const char* text;
    };
    // Counts are cut down, not rounded: 90 seconds read as 1 minute and 150 as 2. Zero and the
    // dates ahead of now still get a count of 1, even the one three days ahead.
    const std::vector<Case> cases = {
        {0, "1 second ago"},       {-1, "1 second ago"},      {1, "1 second ago"},
        {59, "59 seconds ago"},    {90, "1 minute ago"},      {150, "2 minutes ago"},
        {2 * 3600, "2 hours ago"}, {3 * 86400, "3 days ago"}, {400 * 86400, "13 months ago"},
        {-3 * 86400, "1 day ago"},
    };
    for (const auto& c : cases) EXPECT_EQ(intervalStringToNow(Date{now - c.secondsBack}), c.text) << c.secondsBack;

    const Date then{now};
    clock.advance(std::chrono::seconds(90));
    EXPECT_EQ(intervalStringToNow(then), "1 minute ago");
    clock.advance(std::chrono::hours(3));
    EXPECT_EQ(intervalStringToNow(then), "3 hours ago");

    // The receiver holds the time from before the advances, so these answers depend on two dates
    // and not on the clock. Passing true leaves out the word ago.
    const Date receiver{now};
    EXPECT_EQ(intervalStringToDate(receiver, Date{now - 3 * 86400}, true), "3 days");
    EXPECT_EQ(intervalStringToDate(receiver, Date{now - 3600}, true), "1 hour");
    EXPECT_EQ(intervalStringToDate(receiver, Date{now - 40 * 86400}, true), "1 month");
    EXPECT_EQ(intervalStringToDate(receiver, Date{now - 30}), "30 seconds ago");
}

TEST(CompoundPredicates, BlankFormatsGiveTheReceiverAndOthersCombineWithIt) {
    using platform::persistence::Predicate;
    const Predicate receiver = *Predicate::parse("index > %d", {Value(3)});
    for (const char* blank : {"", "  ", "\t\n", "\u00a0", "\u2003", " \u3000\n"}) {
        for (auto* routine : {&andPredicateWithFormat, &orPredicatewithFormat, &notPredicatewithFormat}) {
            auto same = (*routine)(receiver, blank, {});
            ASSERT_TRUE(same.has_value());
            // Comparing addresses shows that a blank format hands back the receiver's own tree,
            // not an equal copy.
            EXPECT_EQ(&same->root(), &receiver.root()) << '"' << blank << '"';
        }
    }
    struct Case {
        decltype(&andPredicateWithFormat) routine;
        Predicate::Kind kind;
        std::size_t children;
    };
    for (const auto& c :
         {Case{&andPredicateWithFormat, Predicate::Kind::And, 2}, Case{&orPredicatewithFormat, Predicate::Kind::Or, 2},
          Case{&notPredicatewithFormat, Predicate::Kind::Not, 1}}) {
        auto combined = (*c.routine)(receiver, "name == %@", {Value("a")});
        ASSERT_TRUE(combined.has_value());
        const auto& root = combined->root();
        EXPECT_EQ(root.kind, c.kind);
        ASSERT_EQ(root.children.size(), c.children);
        // The Not tree holds the new condition alone; the receiver appears in the And and Or
        // trees, as first child and shared by pointer.
        if (c.children == 2) {
            EXPECT_EQ(root.children[0].get(), &receiver.root());
        }
        const auto& added = *root.children.back();
        EXPECT_EQ(added.keyPath, std::vector<std::string>{"name"});
        EXPECT_EQ(added.value, Value("a"));
    }
    EXPECT_FALSE(andPredicateWithFormat(receiver, "name ==", {}).has_value()) << "a malformed format gives nothing";
    // The format is well formed here, so it is the gate number 3 that gives nothing.
    EXPECT_FALSE(_addPredicateForLogicalGate(receiver, 3, "name == 1", {}).has_value());
}

}  // namespace
}  // namespace trelmo
