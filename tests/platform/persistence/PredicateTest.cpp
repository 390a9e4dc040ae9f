/*
 * Tests the predicate language from its text form to the records it selects. PredicateTest stores
 * six nodes and sends format strings through fetchNames(), so each case covers both parsing and
 * evaluation against the store. The parse and format tests call Predicate::parse alone and need no
 * store. Failures fall into two stages: malformed text is refused by parse, while a well-formed
 * predicate that names something the model does not offer is refused when the fetch runs.
 */
#include "tests/platform/persistence/PersistenceFixture.h"

namespace persistencetest {
namespace {

using Names = std::vector<std::string>;

class PredicateTest : public StoreTest {
protected:
    void SetUp() override {
        // Must come first, as it creates the context that the rows are inserted into.
        StoreTest::SetUp();
        // name, index, parentid, run result, run label
        struct Row {
            const char* name;
            int index;
            const char* parent;
            int result;  // -1: no run
            const char* label;
        } rows[] = {
            {"Éclair", 1, nullptr, 4, "x"},
            {"eclair", 2, "root", 1, "y"},
            {"ECLAIR_copy1", 3, nullptr, 17, nullptr},
            {"it's 100%", 4, "root", 0, nullptr},
            {"plain", 5, nullptr, -1, nullptr},
            {"a*b?c", 6, "root", 9, nullptr},
        };
        // Null parents and labels are left unset and so stay null in the store. A result of 0
        // still creates a run: "it's 100%" has a run with result 0, while "plain", with -1, has
        // none, and the cases on missing values depend on that difference.
        for (auto& r : rows) {
            auto n = node(context, r.name, r.index);
            if (r.parent) n->setValue("parentid", r.parent);
            if (r.result >= 0) {
                auto run = context->insertNewObject("Run");
                run->setValue("result", r.result);
                if (r.label) run->setValue("label", r.label);
                n->setObject("run", run);
            }
        }
        ASSERT_TRUE(succeeded(context->save()));
        // Forgets the objects built here, so the fetches in the tests do not start from registered
        // ones.
        context->reset();
    }
};

TEST_F(PredicateTest, MatchesEveryFormTheStoreUses) {
    // The modifiers widen a match step by step: == with "eclair" finds that spelling alone, [c]
    // ignores case but still keeps "Éclair" out, and [cd] ignores accents as well and lets it in.
    struct Case {
        const char* format;
        // Taken by the placeholders from left to right. %K stands for a name and not a value, so
        // {"index", 5, "index", 6} makes (index >= 5) AND (index <= 6), which selects "plain" and
        // "a*b?c".
        std::vector<Value> args;
        // Listed in the order fetchNames() sorts by, which is by bytes and not alphabetical:
        // capital E comes before a, and "Éclair" comes last because its first UTF-8 byte lies
        // above all ASCII letters.
        Names expected;
    } cases[] = {
        {"name = %@", {"plain"}, {"plain"}},
        {"name == 'plain'", {}, {"plain"}},
        {"name != %@", {"plain"}, {"ECLAIR_copy1", "a*b?c", "eclair", "it's 100%", "Éclair"}},
        {"index >= %d AND index <= %d", {2, 3}, {"ECLAIR_copy1", "eclair"}},
        {"index > 4 || index < 2", {}, {"a*b?c", "plain", "Éclair"}},
        {"(%K >= %@) AND (%K <= %@)", {"index", 5, "index", 6}, {"a*b?c", "plain"}},
        {"parentid = nil", {}, {"ECLAIR_copy1", "plain", "Éclair"}},
        {"parentid == nil && index != %d", {5}, {"ECLAIR_copy1", "Éclair"}},
        {"parentid != nil", {}, {"a*b?c", "eclair", "it's 100%"}},
        // A key path through a to-one relationship; a node without a run has no result.
        {"run.result == %@", {4}, {"Éclair"}},
        {"run.result != %@", {4}, {"ECLAIR_copy1", "a*b?c", "eclair", "it's 100%", "plain"}},
        {"parentid = nil && (run.result == %@ || run.result == %@ || run.result == %@ || run.result == %@)",
         {4, 3, 17, 5},
         {"ECLAIR_copy1", "Éclair"}},
        {"run.label = nil AND run != nil", {}, {"ECLAIR_copy1", "a*b?c", "it's 100%"}},
        // Case and diacritics.
        {"name == %@", {"eclair"}, {"eclair"}},
        {"name ==[c] %@", {"ECLAIR"}, {"eclair"}},
        {"name ==[cd] %@", {"ECLAIR"}, {"eclair", "Éclair"}},
        {"name LIKE[cd] %@", {"eclair"}, {"eclair", "Éclair"}},
        {"name LIKE[cd] %@ && parentid == nil && run.result == %@", {"ÉCLAIR", 4}, {"Éclair"}},
        {"name CONTAINS[cd] %@", {"_copy"}, {"ECLAIR_copy1"}},
        {"name CONTAINS %@", {"clair"}, {"eclair", "Éclair"}},
        {"name BEGINSWITH[cd] %@", {"ecl"}, {"ECLAIR_copy1", "eclair", "Éclair"}},
        {"name ENDSWITH %@", {"copy1"}, {"ECLAIR_copy1"}},
        // LIKE wildcards are * and ?; everything else, quotes and % included, is literal.
        {"name LIKE %@", {"*clair"}, {"eclair", "Éclair"}},
        {"name LIKE %@", {"e*"}, {"eclair"}},
        {"name LIKE[c] %@", {"?clair*"}, {"ECLAIR_copy1", "eclair", "Éclair"}},
        {"name LIKE %@", {"it's 100%"}, {"it's 100%"}},
        {"name LIKE %@", {"%"}, {}},
        {"name LIKE %@", {"a\\*b\\?c"}, {"a*b?c"}},
        {"name CONTAINS %@", {"'s 100%"}, {"it's 100%"}},
        {"name CONTAINS %@", {"_"}, {"ECLAIR_copy1"}},
        {"name = %@", {"x' OR '1'='1"}, {}},
        {"name CONTAINS %@", {"%"}, {"it's 100%"}},
        // IN, NOT, constants.
        {"name IN %@", {Value::array({"plain", "eclair", "nothing"})}, {"eclair", "plain"}},
        {"name IN[cd] %@", {Value::array({"ECLAIR"})}, {"eclair", "Éclair"}},
        {"index IN %@", {Value::array({})}, {}},
        {"NOT (name BEGINSWITH[cd] 'e')", {}, {"a*b?c", "it's 100%", "plain"}},
        {"!(index < 6)", {}, {"a*b?c"}},
        // An ordering with a missing value fails, so its negation holds.
        {"run.result < %d", {5}, {"eclair", "it's 100%", "Éclair"}},
        {"NOT (run.result < %d)", {5}, {"ECLAIR_copy1", "a*b?c", "plain"}},
        {"NOT (run.result IN %@)", {Value::array({0, 1, 4})}, {"ECLAIR_copy1", "a*b?c", "plain"}},
        {"TRUEPREDICATE AND NOT FALSEPREDICATE",
         {},
         {"ECLAIR_copy1", "a*b?c", "eclair", "it's 100%", "plain", "Éclair"}},
    };
    // "plain" has no run, which shows how a missing value behaves: run.result != 4 includes it,
    // run.result < 5 leaves it out, and NOT (run.result < 5) brings it back along with the results
    // 17 and 9.
    for (auto& c : cases) EXPECT_EQ(fetchNames(context, c.format, c.args), c.expected) << c.format;
}

TEST_F(PredicateTest, RefusesMalformedTextAndNamesOutsideTheModel) {
    // Besides broken syntax these cover the arguments: too few, too many, a %K text that is not a
    // plain name, a text where IN needs a list, and a text for %d. [d] on its own is refused,
    // although [cd] is accepted.
    struct Case {
        const char* format;
        std::vector<Value> args;
    } parseErrors[] = {
        {"name = ", {}},
        {"name = %@", {}},
        {"name = %@", {"a", "b"}},
        {"(name = 'a'", {}},
        {"name ~ 'a'", {}},
        {"name ==[x] 'a'", {}},
        {"name ==[d] 'a'", {}},
        {"%K = 1", {"name; DROP TABLE x"}},
        {"name IN %@", {"not a list"}},
        {"index = %d", {"seven"}},
    };
    for (auto& c : parseErrors) EXPECT_FALSE(p::Predicate::parse(c.format, c.args).ok()) << c.format;

    // In turn: an unknown attribute, an unknown attribute behind a relationship, a path through a
    // to-many relationship at the first and at the second step, and a relationship compared with a
    // number. Comparing run with nil is allowed, as the cases above show.
    const char* unknown[] = {"nosuch = 1", "run.nosuch = 1", "tags.name = 'a'", "run.steps.value = 1", "run = 1"};
    for (auto format : unknown) {
        p::FetchRequest r("Node");
        // value() is taken without a check because these texts parse; the model comes into play
        // only at the fetch.
        r.predicate = p::Predicate::parse(format).value();
        auto result = context->executeFetchRequest(r);
        ASSERT_FALSE(result.ok()) << format;
        EXPECT_EQ(result.error().code, p::kErrorPredicate) << format;
    }
    p::FetchRequest badSort("Node");
    // Sort keys are checked against the model too, so this text is refused and not passed on as
    // part of a query.
    badSort.sortDescriptors = {{"name\" DESC; --", true}};
    EXPECT_FALSE(context->executeFetchRequest(badSort).ok());
    EXPECT_FALSE(context->executeFetchRequest(p::FetchRequest("NoSuchEntity")).ok());
}

// Hostile format texts: each is a parse error, never a crash, an exception or a stack overflow.
TEST(PredicateParseTest, RefusesTextLeftOpenInsideParenthesesOrLists) {
    // Both quote characters are tried, bare, inside parentheses and inside lists. A text may end
    // right after a backslash, or in an escaped quote, which belongs to the string and does not
    // close it. In the same way the bracket in (name == 'a) is part of the open string.
    const char* formats[] = {
        "name == 'a",
        "(name == 'a",
        "(name == \"a",
        "(name == '",
        "(name == \"",
        "(name == 'a\\",
        "(name == \"a\\",
        "(name == 'a\\'",
        "(name == \"a\\\"",
        "(name == 'a)",
        "((name == 'a",
        "(((name == \"a",
        "NOT (name == 'a",
        "!(name == \"a",
        "(name ==[cd] 'a",
        "(name == 'a' OR name == 'b",
        "(index > 1 AND (name BEGINSWITH 'a",
        "name IN {'a",
        "name IN {\"a",
        "name IN {'",
        "name IN {'a\\",
        "name IN {\"a\\\"",
        "name IN {'a}",
        "name IN {'a', 'b",
        "name IN {{'a",
        "(name IN {'a",
        "(name IN {'a', {\"b",
    };
    for (const char* format : formats) {
        auto parsed = p::Predicate::parse(format);
        // Stops here if a text parses, because the next line reads the error, which exists only on
        // failure.
        ASSERT_FALSE(parsed.ok()) << format;
        EXPECT_EQ(parsed.error().code, p::kErrorPredicate) << format;
    }
}

TEST(PredicateParseTest, BoundsNesting) {
    // Joins n copies of piece: "NOT " taken twice gives "NOT NOT ".
    const auto repeat = [](std::string_view piece, std::size_t n) {
        std::string out;
        for (std::size_t i = 0; i < n; ++i) out += piece;
        return out;
    };
    // All kinds of nesting draw on one limit. 256 NOTs, 255 parentheses and one list make 512
    // levels and pass; one more pair of parentheses makes 513 and fails. Each "(NOT " counts
    // twice, so 2500 of them are 5000 levels.
    struct Case {
        std::string format;
        bool ok;
    } cases[] = {
        {repeat("(", 5000) + "index == 1" + repeat(")", 5000), false},
        {repeat("(", 5000), false},
        {repeat("NOT ", 5000) + "index == 1", false},
        {repeat("!", 5000) + "index == 1", false},
        {"index IN " + repeat("{", 5000) + repeat("}", 5000), false},
        {"index IN " + repeat("{", 5000), false},
        {repeat("(NOT ", 2500) + "index == 1" + repeat(")", 2500), false},
        // Up to 512 levels of parentheses, NOT and lists together are fine.
        {repeat("(", 512) + "index == 1" + repeat(")", 512), true},
        {repeat("(", 513) + "index == 1" + repeat(")", 513), false},
        {repeat("NOT ", 256) + repeat("(", 255) + "index IN {1}" + repeat(")", 255), true},
        {repeat("NOT ", 256) + repeat("(", 256) + "index IN {1}" + repeat(")", 256), false},
    };
    for (const auto& c : cases) {
        auto parsed = p::Predicate::parse(c.format);
        // Prints the first 40 characters and the length, since the longest of these texts has
        // 20,010 characters.
        EXPECT_EQ(parsed.ok(), c.ok) << c.format.substr(0, 40) << " (" << c.format.size() << " characters)";
        if (!parsed.ok()) {
            EXPECT_EQ(parsed.error().code, p::kErrorPredicate);
        }
    }
}

TEST(PredicateFormatTest, DescribesItselfWithItsArguments) {
    auto pred = p::Predicate::parse("name LIKE[cd] %@ && (parentid == nil || index > %d)", {"a\"b", 3});
    ASSERT_TRUE(pred.ok());
    // The text is rebuilt and not echoed: && and || come out as AND and OR, the arguments replace
    // their placeholders, and the quote inside a"b gains a backslash so that it does not end the
    // string.
    EXPECT_EQ(pred->format(), "name LIKE[cd] \"a\\\"b\" AND (parentid == nil OR index > 3)");
}

}  // namespace
}  // namespace persistencetest
