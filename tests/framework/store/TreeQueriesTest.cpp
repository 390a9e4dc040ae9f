/*
 * Checks the tree queries of TestUtilities against small trees built in the test store. Most tests
 * share one sample tree of a root, a group and two steps. The walks read a fetched controller that
 * lists a whole tree by ascending index, while the outline numbers are worked out from a plain
 * list of headers. The remaining tests add their own nodes and run tables of cases over lookups,
 * name searches, run states and the edit rule. Parents have to be built before their children,
 * because a child copies its parent's identifier and root identifier when it is made.
 */
#include <set>

#include "framework/runtime/GlobalSettings.h"
#include "framework/runtime/Logging.h"
#include "framework/store/APICategory.h"
#include "framework/store/Technology.h"
#include "tests/framework/store/TreeFixture.h"

namespace storetest {
namespace {

// The sample tree: root(0) -> group G1(1) -> step S1(2); root -> step S2(3).
class TreeQueriesTest : public TreeFixture {
protected:
    // Each parent is made before its children, since node() reads the parent's identifiers at that
    // moment. The indexes 0 to 3 follow the tree depth first, which is the order the controller
    // and the walks see.
    void SetUp() override {
        TreeFixture::SetUp();
        root = group("root", 0, nullptr);
        g1 = group("G1", 1, root);
        s1 = node("S1", 2, g1);
        s2 = node("S2", 3, root);
        store().save();
    }

public:
    // Public because the walk test forms pointers such as &TreeQueriesTest::root. C++ lets a
    // derived test class form a pointer to a protected base member only through its own class
    // name, so a protected section would not compile here.
    HeaderPtr root, g1, s1, s2;
};

// Descendants leave out the node itself and come in index order. Ancestors come nearest first, and
// a group counts as its own first ancestor while a step does not: G1 gives G1, root, and S2 gives
// just root. Outline numbers count from 1 among siblings and leave the root out of the prefix, so
// S1, first child of the first child, is 1.1.
TEST_F(TreeQueriesTest, WalksAndOutlineNumbersOfTheSampleTree) {
    auto c = controller(*root->rootIdentifier());
    std::vector<HeaderPtr> all{root, g1, s1, s2};
    // The node is held as a member pointer, so a row names a field of the fixture and the loop
    // reads it from the running test.
    struct Case {
        HeaderPtr TreeQueriesTest::*node;
        std::vector<std::string> descendants, ancestors;
        std::string outline;
    } cases[] = {
        {&TreeQueriesTest::root, {"G1", "S1", "S2"}, {"root"}, "1"},
        {&TreeQueriesTest::g1, {"S1"}, {"G1", "root"}, "1"},
        {&TreeQueriesTest::s1, {}, {"G1", "root"}, "1.1"},
        {&TreeQueriesTest::s2, {}, {"root"}, "2"},
    };
    for (auto& k : cases) {
        auto& h = this->*k.node;
        SCOPED_TRACE(*h->name());
        EXPECT_EQ(names(TestUtilities::getDescendantTestHeadersForTestHeader(h, c)), k.descendants);
        // The count has to agree with the length of the list; the cast avoids comparing a signed
        // with an unsigned number.
        EXPECT_EQ(TestUtilities::numberOfDescendantsForTestHeader(h, c),
                  static_cast<std::int64_t>(k.descendants.size()));
        EXPECT_EQ(names(TestUtilities::getAncestorTestHeadersForTestHeader(h, c)), k.ancestors);
        // The root hangs under nothing: it is the first of the nodes without a parent.
        EXPECT_EQ(TestUtilities::indexForHeader(h, all), k.outline);
    }
    // A header that is not in the list has no number, even though it is a root of its own; a null
    // header gives the same empty text.
    auto stranger = node("stranger", 1, nullptr);
    EXPECT_EQ(TestUtilities::indexForHeader(stranger, all), "");
    EXPECT_EQ(TestUtilities::indexForHeader(nullptr, all), "");
}

// The controller is fetched before the extra node is made, so its rows end at S2 and the node is
// not among them. Its parent is G1, yet the ancestor walk yields just the root: the result follows
// the rows of the list, not the parent identifier alone.
TEST_F(TreeQueriesTest, WalksStopAtTheEndOfTheList) {
    auto c = controller(*root->rootIdentifier());
    auto lost = node("lost", 99, g1);
    EXPECT_TRUE(TestUtilities::getDescendantTestHeadersForTestHeader(lost, c).empty());
    // The ancestor walk stops at the last row (S2, under the root).
    EXPECT_EQ(names(TestUtilities::getAncestorTestHeadersForTestHeader(lost, c)), std::vector<std::string>{"root"});
    EXPECT_TRUE(TestUtilities::getDescendantTestHeadersForTestHeader(nullptr, c).empty());
    // Without a controller there are no rows to walk, and the answer is an empty list rather than
    // a failure.
    EXPECT_TRUE(TestUtilities::getAncestorTestHeadersForTestHeader(s1, nullptr).empty());
}

TEST_F(TreeQueriesTest, OutlineNumberOfALoopingParentChainEnds) {
    // A and B name each other as parent and neither hangs under the root: numbering must not
    // recurse forever.
    auto a = node("A", 1, root);
    // Both nodes must exist before the loop can be closed, because each one's parent identifier is
    // the other's generated identifier.
    auto b = node("B", 2, root);
    a->setParentid(b->identifier());
    b->setParentid(a->identifier());
    std::vector<HeaderPtr> list{root, a, b};
    // Each node is the single child of the other, so A is position 1 under B and B is position 1
    // under A. The numbering ends once the chain comes back to its start, which leaves two parts,
    // 1.1.
    EXPECT_EQ(TestUtilities::indexForHeader(a, list), "1.1");
    EXPECT_EQ(TestUtilities::indexForHeader(b, list), "1.1");
    // A node that is its own parent.
    a->setParentid(a->identifier());
    // B still names A as its parent, so A's children in list order are A and B. A is the first of
    // them and the chain ends at once, giving 1.
    EXPECT_EQ(TestUtilities::indexForHeader(a, list), "1");
}

TEST_F(TreeQueriesTest, ParentAndRootLookups) {
    // These compare pointers, so the lookup has to return the very object the context already
    // holds, not a second object with the same identifier.
    EXPECT_EQ(TestUtilities::fetchParentForChild(s1), g1);
    EXPECT_EQ(TestUtilities::fetchParentForChild(s2), root);
    EXPECT_EQ(TestUtilities::fetchParentForChild(root), nullptr);
    EXPECT_EQ(TestUtilities::fetchParentForChild(nullptr), nullptr);

    trelmo::initializeTrelmoAppLogging();
    // The root lookup runs on this main queue thread, and runSync returns after the block has
    // finished, so both results are set before they are read below.
    testsupport::MainQueueThread mainQueue;
    HeaderPtr found, missing;
    platform::oslog::LogCapture log;
    mainQueue.runSync([&] {
        found = TestUtilities::fetchRootHeaderWithIdentifier(*root->rootIdentifier());
        missing = TestUtilities::fetchRootHeaderWithIdentifier("no-such-root");
    });
    // Stops the test here on failure, because the next line dereferences the result.
    ASSERT_TRUE(found);
    EXPECT_EQ(found->identifier(), root->identifier());
    EXPECT_FALSE(missing);
    EXPECT_TRUE(log.contains("Error while fetching rootIdentifier = no-such-root")) << log.text();
    // A successful lookup must not write the error line, so the message really marks a miss.
    EXPECT_FALSE(log.contains("Error while fetching rootIdentifier = " + *root->rootIdentifier())) << log.text();

    auto all = TestUtilities::queryAllTestsForRootIdentifier(*root->rootIdentifier());
    ASSERT_TRUE(all);
    EXPECT_EQ(names(*all), (std::vector<std::string>{"root", "G1", "S1", "S2"}));
}

// A loose search matches part of the name and ignores case and accents; an exact one compares the
// whole name as written. The results flag splits the roots by their test's result: here it selects
// the one with 3 and passes over those left at the default 2.
TEST_F(TreeQueriesTest, NameSearches) {
    group("Light bulb", 0, nullptr);
    group("light switch", 0, nullptr);
    group("Lïght run", 0, nullptr)->test()->setResult(3);
    group("100% light", 0, nullptr);
    group("a_b*c", 0, nullptr);
    // The counterpart to a_b*c: it would turn up for b*c or a_b*c if the characters _ and * were
    // taken as wildcards instead of plain text.
    group("axbyc", 0, nullptr);
    node("light step", 1, root);  // not a root
    store().save();
    struct Case {
        const char* text;
        bool exact, results;
        std::set<std::string> found;
    } cases[] = {
        {"light", false, false, {"Light bulb", "light switch", "100% light"}},
        {"LIGHT", false, true, {"Lïght run"}},
        {"light", true, false, {}},
        {"Light bulb", true, false, {"Light bulb"}},
        {"light bulb", true, false, {}},
        {"Light bulb", true, true, {}},
        {"Lïght run", true, true, {"Lïght run"}},
        {"%", false, false, {"100% light"}},
        {"_", false, false, {"a_b*c"}},
        {"b*c", false, false, {"a_b*c"}},
        {"*", false, false, {"a_b*c"}},
        {"a%", false, false, {}},
        {"a_b*c", true, false, {"a_b*c"}},
        {"a%b%c", true, false, {}},
    };
    for (auto& k : cases) {
        auto list = TestUtilities::getTestWithName(k.text, k.exact, k.results);
        ASSERT_TRUE(list) << k.text;
        auto got = names(*list);
        // Compared as sets, so the order in which the search returns the names does not matter.
        EXPECT_EQ(std::set<std::string>(got.begin(), got.end()), k.found)
            << k.text << " exact " << k.exact << " results " << k.results;
        // The existence check takes no exact flag, so it is compared with the exact rows alone.
        if (k.exact) {
            EXPECT_EQ(TestUtilities::doesTestExistWithName(k.text, k.results), !k.found.empty()) << k.text;
        }
    }
}

// The groups overlap: 2 and 13 count as not scheduled and also as complete or not scheduled, while
// 4 and 5 are both running and scheduled or running. Values such as 6, 17 or -1 belong to no
// group, so a new status needs a row here.
TEST_F(TreeQueriesTest, RunStatePredicates) {
    struct Case {
        std::int64_t status;
        bool completeOrNotScheduled, running, notScheduled, scheduledOrRunning;
    } cases[] = {
        {0, true, false, false, false},   {1, true, false, false, false},    {2, true, false, true, false},
        {3, false, false, false, true},   {4, false, true, false, true},     {5, false, true, false, true},
        {6, false, false, false, false},  {7, false, false, false, false},   {8, false, false, false, false},
        {9, true, false, false, false},   {10, false, false, false, false},  {11, false, false, false, false},
        {12, false, false, false, false}, {13, true, false, true, false},    {16, true, false, false, false},
        {17, false, false, false, false}, {255, false, false, false, false}, {-1, false, false, false, false},
    };
    for (auto& k : cases) {
        auto h = node("n", 1, root, 10, k.status);
        SCOPED_TRACE(k.status);
        EXPECT_EQ(TestUtilities::isTestHeaderCompleteOrNotScheduled(h), k.completeOrNotScheduled);
        EXPECT_EQ(TestUtilities::isTestHeaderRunning(h), k.running);
        EXPECT_EQ(TestUtilities::isTestHeaderNotScheduled(h), k.notScheduled);
        EXPECT_EQ(TestUtilities::isTestHeaderScheduledOrRunning(h), k.scheduledOrRunning);
    }
    // Without a test the status reads 0; without a header every answer is NO.
    auto bare = insert<TestHeader>();
    // Same answers as the row for status 0: complete, but not unscheduled.
    EXPECT_TRUE(TestUtilities::isTestHeaderCompleteOrNotScheduled(bare));
    EXPECT_FALSE(TestUtilities::isTestHeaderNotScheduled(bare));
    EXPECT_FALSE(TestUtilities::isTestHeaderCompleteOrNotScheduled(nullptr));
    EXPECT_FALSE(TestUtilities::isTestHeaderRunning(nullptr));
    EXPECT_FALSE(TestUtilities::isTestHeaderNotScheduled(nullptr));
    EXPECT_FALSE(TestUtilities::isTestHeaderScheduledOrRunning(nullptr));
    EXPECT_FALSE(TestUtilities::testHeaderCanBeEdited(nullptr));
}

// A header can be edited when its status is 2 or 13 and it is either not read-only or the install
// is internal. Being internal lifts the read-only mark but not the status rule: status 3 stays
// closed either way.
TEST_F(TreeQueriesTest, EditRule) {
    struct Case {
        std::int64_t status;
        std::optional<bool> readOnly;
        bool internal, editable;
    } cases[] = {
        {2, std::nullopt, false, true}, {2, false, false, true},  {2, true, false, false},
        {2, true, true, true},          {13, true, true, true},   {13, std::nullopt, false, true},
        {3, false, true, false},        {3, false, false, false}, {0, false, true, false},
    };
    auto& settings = trelmo::GlobalSettings::sharedSettings();
    for (auto& k : cases) {
        auto h = node("n", 1, root, 10, k.status);
        // Left unset for the empty rows, which shows that a missing mark counts as not read-only.
        if (k.readOnly) h->setReadOnly(*k.readOnly);
        settings.setIsInternalInstall(k.internal);
        EXPECT_EQ(TestUtilities::testHeaderCanBeEdited(h), k.editable)
            << "status " << k.status << " readOnly " << k.readOnly.value_or(false) << " internal " << k.internal;
    }
    // The settings object is shared, so the flag is put back for the tests that follow.
    settings.setIsInternalInstall(false);
}

TEST_F(TreeQueriesTest, IdentifiersFileSetsAndApiImages) {
    // A generated UUID is not such an identifier, while a plain number and even the empty text
    // are.
    EXPECT_FALSE(TestUtilities::isZykTestIdentifier(*s1->identifier()));
    EXPECT_TRUE(TestUtilities::isZykTestIdentifier("12345"));
    EXPECT_TRUE(TestUtilities::isZykTestIdentifier(""));

    using platform::foundation::Dictionary;
    // The value must be a dictionary whose fileType is exactly "file set"; the comparison respects
    // case.
    EXPECT_TRUE(TestUtilities::isFileSet(Value(Dictionary{{"fileType", Value("file set")}})));
    EXPECT_FALSE(TestUtilities::isFileSet(Value(Dictionary{{"fileType", Value("File Set")}})));
    EXPECT_FALSE(TestUtilities::isFileSet(Value(Dictionary{})));
    EXPECT_FALSE(TestUtilities::isFileSet(Value("file set")));

    // The image name comes from the last technology of the category, with the folder kept and just
    // the final extension removed: icons/last.tech.png becomes icons/last.tech.
    auto category = insert<trelmo::APICategory>();
    auto first = insert<trelmo::Technology>();
    first->setIcon(std::string("first.png"));
    auto last = insert<trelmo::Technology>();
    last->setIcon(std::string("icons/last.tech.png"));
    category->setTechnology({first, last});
    api("b", "C", "with-category")->setCategory(category);
    api("a", "C", "with-category");  // sorted first: the last by name is "b"
    api("x", "C", "no-category");
    store().save();
    EXPECT_EQ(TestUtilities::imageNameForAPIWithIdentifier(std::string("with-category")),
              std::optional<std::string>("icons/last.tech"));
    EXPECT_EQ(TestUtilities::imageNameForAPIWithIdentifier(std::string("no-category")), std::nullopt);
    EXPECT_EQ(TestUtilities::imageNameForAPIWithIdentifier(std::string("unknown")), std::nullopt);
    EXPECT_EQ(TestUtilities::imageNameForAPIWithIdentifier(std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace storetest
