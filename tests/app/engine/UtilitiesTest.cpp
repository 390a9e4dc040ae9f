/*
 * Tests the engine's helpers for random picks, dictionary merging and typed lookups, text
 * classification and number reading, time zone comparison, and table reloads asked from other
 * threads. Most tests loop over a table of cases and attach the case's text to a failure, so a new
 * rule usually means a new row. The random index source and the two default locales are shared by
 * the whole process; small guard objects replace them and put them back on destruction, so a guard
 * has to live as long as the calls that depend on it. The reload test runs its own main queue
 * thread and waits on cell counts, because a reload may finish after the call that asked for it.
 */
#include "app/engine/Utilities.h"

#include <atomic>
#include <deque>
#include <thread>

#include <gtest/gtest.h>
#include <unicode/locid.h>

#include "platform/dispatch/Queue.h"
#include "platform/foundation/Formatters.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TableViewController.h"
#include "tests/support/MainQueueFixture.h"

namespace {

using platform::foundation::Data;
using platform::foundation::Dictionary;
using platform::foundation::Value;
using namespace vetrix;

// Hands out the given draws in order, and records each bound it was asked for.
class FixedDraws {
public:
    // The installed source captures `this`, so the object must stay where it was built and outlive
    // the draws made through it.
    explicit FixedDraws(std::deque<std::uint64_t> draws) : draws_(std::move(draws)) {
        setRandomIndexSource([this](std::uint64_t bound) {
            bounds.push_back(bound);
            // `front()` on an empty deque is undefined, so a test has to supply at least as many
            // draws as the code under test takes.
            const auto next = draws_.front();
            draws_.pop_front();
            return next;
        });
    }
    // Takes the source out before the members die; otherwise later picks would call into a
    // destroyed object.
    ~FixedDraws() { setRandomIndexSource({}); }
    std::vector<std::uint64_t> bounds;

private:
    std::deque<std::uint64_t> draws_;
};

// Checks the bound as well as the pick, since a wrong range could still give the right element for
// one fixed draw.
TEST(RandomPickersTest, PickTheDrawnIndexAndDrawOverTheRightRange) {
    const std::vector<Value> three{"a", "b", "c"};
    struct Case {
        const char* what;
        bool orNil;
        std::vector<Value> items;
        std::uint64_t draw;
        std::optional<Value> expected;
        std::vector<std::uint64_t> bounds;  // what the source was asked for
    };
    // With three elements, `anyObject` asks for a bound of 3 and draw 2 gives "c".
    // `anyObjectOrNil` asks for 4: draws 0 to 2 are elements and draw 3 means nothing. On an empty
    // list the first makes no draw at all, so its supplied 0 stays unused, while the second still
    // draws with bound 1.
    const Case cases[] = {
        {"anyObject, empty list: no draw", false, {}, 0, std::nullopt, {}},
        {"anyObject, one element", false, {"only"}, 0, Value("only"), {1}},
        {"anyObject, last index", false, three, 2, Value("c"), {3}},
        {"anyObjectOrNil, empty list draws from one outcome", true, {}, 0, std::nullopt, {1}},
        {"anyObjectOrNil, index of an element", true, three, 1, Value("b"), {4}},
        {"anyObjectOrNil, the extra outcome is nothing", true, three, 3, std::nullopt, {4}},
        {"anyObjectOrNil, one element, nothing drawn", true, {"only"}, 1, std::nullopt, {2}},
    };
    for (const auto& c : cases) {
        // A new object for each case starts with empty `bounds`, so the comparison below sees this
        // case's requests alone.
        FixedDraws draws({c.draw});
        const auto picked = c.orNil ? anyObjectOrNil(c.items) : anyObject(c.items);
        EXPECT_EQ(picked, c.expected) << c.what;
        EXPECT_EQ(draws.bounds, c.bounds) << c.what;
    }
}

// Runs with no source installed. The loop ends as soon as all three outcomes have been seen; with
// even draws, the chance of missing one in 400 rounds is about 1 in 10^70, so a failure points to
// the range and not to bad luck.
TEST(RandomPickersTest, DefaultSourceStaysInRangeAndReachesEveryOutcome) {
    const std::vector<int> two{10, 20};
    bool sawFirst = false, sawSecond = false, sawNothing = false;
    for (int i = 0; i < 400 && !(sawFirst && sawSecond && sawNothing); ++i) {
        auto picked = anyObjectOrNil(two);
        if (!picked)
            sawNothing = true;
        else if (*picked == 10)
            sawFirst = true;
        else if (*picked == 20)
            sawSecond = true;
        else
            ADD_FAILURE() << "picked " << *picked;
    }
    EXPECT_TRUE(sawFirst && sawSecond && sawNothing);
}

TEST(DictionaryUtilitiesTest, MergeFollowsTheKindOfBothValues) {
    struct Case {
        const char* what;
        Value base, other, expected;
    };
    // In the first case, "x" is only in the receiver and stays 1, "y" is in both and takes the
    // argument's 3, and "z" is added. Merging goes deeper only where both sides hold a dictionary,
    // and unites only where both hold a set; in the other cases the argument's value wins.
    const Case cases[] = {
        {"nested dictionaries merge, sets unite, new keys are added",
         Value::dictionary({{"a", Value::dictionary({{"x", 1}, {"y", 2}})}, {"s", Value::set({1})}}),
         Value::dictionary({{"a", Value::dictionary({{"y", 3}, {"z", 4}})}, {"s", Value::set({2})}, {"b", 5}}),
         Value::dictionary(
             {{"a", Value::dictionary({{"x", 1}, {"y", 3}, {"z", 4}})}, {"s", Value::set({1, 2})}, {"b", 5}})},
        {"arrays are replaced, not joined", Value::dictionary({{"a", Value::array({1})}}),
         Value::dictionary({{"a", Value::array({2})}}), Value::dictionary({{"a", Value::array({2})}})},
        {"a dictionary meeting a number is replaced", Value::dictionary({{"a", Value::dictionary({{"x", 1}})}}),
         Value::dictionary({{"a", 7}}), Value::dictionary({{"a", 7}})},
        {"a set meeting an array is replaced", Value::dictionary({{"a", Value::set({1})}}),
         Value::dictionary({{"a", Value::array({1})}}), Value::dictionary({{"a", Value::array({1})}})},
        {"three levels deep",
         Value::dictionary({{"a", Value::dictionary({{"b", Value::dictionary({{"c", 1}, {"d", 2}})}})}}),
         Value::dictionary({{"a", Value::dictionary({{"b", Value::dictionary({{"d", 3}})}})}}),
         Value::dictionary({{"a", Value::dictionary({{"b", Value::dictionary({{"c", 1}, {"d", 3}})}})}})},
        {"keys only in the receiver are kept", Value::dictionary({{"k", "v"}}), Value::dictionary({}),
         Value::dictionary({{"k", "v"}})},
        {"empty receiver", Value::dictionary({}), Value::dictionary({{"k", "v"}}), Value::dictionary({{"k", "v"}})},
    };
    for (const auto& c : cases) {
        const Value baseBefore = c.base, otherBefore = c.other;
        // Both top-level values must be dictionaries, since the results of `dictionary()` are
        // dereferenced unchecked.
        EXPECT_EQ(Value(mergedWithDictionary(*c.base.dictionary(), *c.other.dictionary())), c.expected) << c.what;
        EXPECT_EQ(c.base, baseBefore) << c.what << ": the receiver changed";
        EXPECT_EQ(c.other, otherBefore) << c.what << ": the argument changed";
    }
}

// A value of another kind gets the same answer as a missing key: nothing, with no conversion. The
// number 5 does not become "5".
TEST(DictionaryUtilitiesTest, TypedLookupsAnswerOnlyTheirKind) {
    const Data bytes{0x01, 0x02};
    const Dictionary d{{"text", "hello"}, {"number", 5}, {"data", bytes}, {"empty", ""}};
    EXPECT_EQ(stringForKey(d, "text"), "hello");
    // An empty string that is present is found, and differs from the nothing given for a missing
    // key.
    EXPECT_EQ(stringForKey(d, "empty"), "");
    EXPECT_EQ(stringForKey(d, "number"), std::nullopt);
    EXPECT_EQ(stringForKey(d, "data"), std::nullopt);
    EXPECT_EQ(stringForKey(d, "missing"), std::nullopt);
    EXPECT_EQ(dataForKey(d, "data"), bytes);
    EXPECT_EQ(dataForKey(d, "text"), std::nullopt);
    EXPECT_EQ(dataForKey(d, "missing"), std::nullopt);
}

TEST(TextUtilitiesTest, CharacterClassTests) {
    struct Case {
        const char* text;
        bool numeric, alphanumeric;
    };
    // Empty text passes both tests, as it holds no character that could fail them. Signs, decimal
    // points and spaces fail both, so a numeric text here is a run of digits, not whatever a
    // number parser would accept.
    const Case cases[] = {
        {"", true, true},
        {"0123", true, true},
        {"12a", false, true},
        {"1.5", false, false},
        {"-1", false, false},
        {" 1", false, false},
        {"\u0663\u0664", true, true},  // Arabic-Indic digits are decimal digits
        {"\u00bd", false, true},  // a vulgar fraction is a number, not a decimal digit
        {"Caf\u00e9", false, true},  // precomposed letter
        {"Cafe\u0301", false, true},  // combining mark
        {"\u4e2d\u6587", false, true},  // ideographs are letters
        {"ab_c", false, false},
        {"\xff", false, false},  // ill-formed UTF-8 is neither
        {"\xf0\x9f\x98\x80", false, false},  // an emoji is a symbol
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isThisNumeric(c.text), c.numeric) << '"' << c.text << '"';
        EXPECT_EQ(isThisAlphaNumeric(c.text), c.alphanumeric) << '"' << c.text << '"';
    }
}

// Sets the platform's locale (the one the program reads) and, apart from it, ICU's own default
// locale, as a process started with another LANG would have it; puts both back.
class NumberReadingLocales {
public:
    // The initialisers run before the body, so `previousDefault_` holds ICU's old default before
    // `setDefault` replaces it.
    NumberReadingLocales(const char* platformLocale, const char* icuDefault)
        : previousOverride_(platform::foundation::locale::setLocaleOverride(std::string(platformLocale))),
          previousDefault_(icu::Locale::getDefault()) {
        // ICU calls do nothing when the status passed in already holds a failure, so it has to
        // start as `U_ZERO_ERROR`.
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale(icuDefault), status);
    }
    ~NumberReadingLocales() {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(previousDefault_, status);
        platform::foundation::locale::setLocaleOverride(previousOverride_);
    }

private:
    std::optional<std::string> previousOverride_;
    icu::Locale previousDefault_;
};

TEST(TextUtilitiesTest, NumberConversionReadsTheWholeTextInThePlatformsLocale) {
    struct Case {
        const char* locale;
        const char* text;
        std::optional<Value> expected;
    };
    // The same marks change meaning with the locale: "1,234" is 1234 in en_US, while "1,5" is 1.5
    // and "1.234,5" is 1234.5 in de_DE. Anything left over after the number, even the one space in
    // "1.5 ", makes the whole text fail.
    const Case cases[] = {
        {"en_US", "42", Value(42)},         {"en_US", "-7", Value(-7)},      {"en_US", "1.5", Value(1.5)},
        {"en_US", "0.1", Value(0.1)},       {"en_US", "1,234", Value(1234)}, {"en_US", "12abc", std::nullopt},
        {"en_US", "abc", std::nullopt},     {"en_US", "", std::nullopt},     {"en_US", "1.5 ", std::nullopt},
        {"en_US_POSIX", "0.1", Value(0.1)}, {"de_DE", "1,5", Value(1.5)},    {"de_DE", "1.234,5", Value(1234.5)},
        {"de_DE", "0,1", Value(0.1)},
    };
    // ICU's own default locale, whatever it is, has no say: the answer is the platform locale's.
    for (const char* icuDefault : {"en_US", "de_DE"}) {
        // The 13 cases run under both ICU defaults. The rows where the two locales differ are the
        // telling ones, as a reader that fell back on ICU's default would misread the separators.
        for (const auto& c : cases) {
            NumberReadingLocales locales(c.locale, icuDefault);
            const auto number = convertToNSNumber(c.text);
            EXPECT_EQ(number, c.expected) << c.locale << " \"" << c.text << "\" (ICU default " << icuDefault
                                          << "): " << (number ? number->description() : "nothing");
            if (number) {
                EXPECT_TRUE(number->isNumber());
            }
        }
    }
}

// Zones with different names are equal when their offsets match. Etc names count with the sign
// reversed, so Etc/GMT-3 is three hours ahead of UTC, like Moscow. Kolkata and Karachi differ by
// half an hour, which shows that offsets are not rounded to hours.
TEST(TimeZoneUtilitiesTest, ZonesAreEqualByTheirCurrentOffset) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    // Zones without daylight saving, so that the answer does not depend on today's date.
    const Case cases[] = {
        {"Asia/Kolkata", "Asia/Colombo", true}, {"Asia/Tokyo", "Asia/Seoul", true},
        {"Etc/GMT-3", "Europe/Moscow", true},   {"UTC", "Etc/GMT", true},
        {"UTC", "Asia/Tokyo", false},           {"Asia/Kolkata", "Asia/Karachi", false},
    };
    for (const auto& c : cases) {
        auto a = TimeZone::named(c.a);
        auto b = TimeZone::named(c.b);
        ASSERT_TRUE(a && b) << c.a << " " << c.b;
        EXPECT_EQ(*a == *b, c.equal) << c.a << " " << c.b;
        // Asked from the other side, to show that the answer does not depend on the order.
        EXPECT_EQ(b->isEqual(*a), c.equal) << c.b << " " << c.a;
    }
    EXPECT_FALSE(TimeZone::named("Nowhere/Atlantis"));
}

TEST(TimeZoneUtilitiesTest, OffsetFollowsDaylightSaving) {
    auto paris = TimeZone::named("Europe/Paris");
    auto lagos = TimeZone::named("Africa/Lagos");
    ASSERT_TRUE(paris && lagos);
    // Instants are in milliseconds since 1970 UTC, but offsets come back in seconds. Paris moves
    // from 3600 to 7200 in July, while Lagos has the same winter offset and keeps it all year.
    const double january = 1704110400000.0;  // 2024-01-01T12:00Z
    const double july = 1719835200000.0;  // 2024-07-01T12:00Z
    EXPECT_EQ(paris->offsetSecondsAt(january), 3600);
    EXPECT_EQ(paris->offsetSecondsAt(july), 7200);
    EXPECT_EQ(lagos->offsetSecondsAt(january), 3600);
    EXPECT_EQ(lagos->offsetSecondsAt(july), 3600);
}

// A table of three rows that counts, per row, the cells it made and notes whether each was made
// on the main queue.
class CountingTable : public platform::ui::TableViewController {
public:
    std::int64_t tableViewNumberOfRowsInSection(platform::ui::TableView&, std::int64_t) override { return 3; }
    std::shared_ptr<platform::ui::TableViewCell> tableViewCellForRowAtIndexPath(
        platform::ui::TableView&, const platform::ui::IndexPath& path) override {
        // Counts by row and ignores the section; the index stays within `made` because the table
        // reports three rows.
        made[path.row].fetch_add(1);
        if (!platform::dispatch::Queue::isMainQueue()) offMain = true;
        return std::make_shared<platform::ui::TableViewCell>();
    }
    // Atomic because the test's thread polls these while the main queue writes them.
    std::atomic<int> made[3]{};
    std::atomic<bool> offMain{false};
};

// Counts per row add up over the test: the first load brings each to 1, the row reload brings row
// 1 to 2, the section reload adds one to all three, and the full reload adds one more.
TEST(TableReloadUtilitiesTest, ReloadsAskedFromAWorkerRunOnTheMainQueue) {
    testsupport::MainQueueThread mainQueue;
    auto controller = std::make_shared<CountingTable>();
    // Touches the table view on the main queue to bring about the first load, so that the reloads
    // start from known counts.
    mainQueue.runSync([&] { (void)controller->tableView()->numberOfSections(); });
    ASSERT_TRUE(testsupport::waitUntil([&] { return controller->made[2] == 1; }, "the first load"));

    std::thread worker([controller] { reloadRows(controller, {platform::ui::IndexPath::forRow(1, 0)}); });
    // The join shows only that the request was made; the reload itself runs on the main queue,
    // hence the wait that follows.
    worker.join();
    EXPECT_TRUE(testsupport::waitUntil([&] { return controller->made[1] == 2; }, "row 1 reloaded"));
    // An empty block run in turn on the main queue lets work queued before it finish, so an
    // unwanted reload of rows 0 or 2 would show in the counts below.
    mainQueue.runSync([] {});
    EXPECT_EQ(controller->made[0], 1);
    EXPECT_EQ(controller->made[2], 1);

    std::thread([controller] { reloadSections(controller, {0}); }).join();
    EXPECT_TRUE(testsupport::waitUntil([&] { return controller->made[0] == 2; }, "section 0 reloaded"));
    std::thread([controller] { reloadTableView(controller); }).join();
    mainQueue.runSync([&] { (void)controller->tableView()->numberOfSections(); });
    // One from the first load, one from the section reload and one from the full reload; the row
    // reload left row 2 alone.
    EXPECT_EQ(controller->made[2], 3);
    EXPECT_FALSE(controller->offMain);
}

}  // namespace
