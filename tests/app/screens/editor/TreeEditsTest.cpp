// Grouping, duplicating, deleting and dragging the nodes of the open test, and the walks that
// expand or collapse every group.

#include <map>

#include "platform/persistence/ManagedObjectContext.h"
#include "tests/app/screens/editor/EditorFixture.h"

namespace editortest {
namespace {

// A node as the tests compare it: its name, index and its parent's name ("-" for none, "?" for a
// parent that names no node of the test).
struct Row {
    std::string name;
    std::int64_t index;
    std::string parent;
    bool operator==(const Row&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Row& r) {
    return out << "(" << r.name << ", " << r.index << ", " << r.parent << ")";
}

// The screen with hooks that count every expansion call; every node answers "collapsed" unless
// it is on `expanded`.
class HookScreen : public TreeScreen {
public:
    std::string className() const override { return "HookScreen"; }
    void expandHeaderWithIdentifier(const std::string& id, std::uint64_t index) override {
        hooks.push_back("expand " + names[id] + " " + std::to_string(index));
    }
    void closeHeaderWithIdentifier(const std::string& id, std::uint64_t index) override {
        hooks.push_back("close " + names[id] + " " + std::to_string(index));
    }
    std::vector<std::string> hooks;
    std::map<std::string, std::string> names;
};

class TreeEditsTest : public EditorFixture {
protected:
    void SetUp() override {
        EditorFixture::SetUp();
        onMain([&] {
            toolbox = std::make_shared<ToolboxStandIn>();
            hookScreen = vetrix::TestViewController::initWithToolboxController<HookScreen>(toolbox);
            screen = hookScreen;
            window = show(screen);
        });
    }
    // The hooks name every node of the trees the test makes.
    void treeNodeMade(const std::string& name, const HeaderPtr& h) override { hookScreen->names[*h->identifier()] = name; }
    // Every node of the open test in list order.
    std::vector<Row> rows() const {
        std::map<std::string, std::string> byId;
        auto list = screen->listedHeaders();
        for (auto& h : list) byId[h->identifier().value_or("")] = h->name().value_or("?");
        std::vector<Row> out;
        for (auto& h : list) {
            const auto parent = h->parentid();
            out.push_back({h->name().value_or("?"), h->index().value_or(-1),
                           !parent ? "-" : byId.count(*parent) ? byId[*parent] : "?"});
        }
        return out;
    }
    void select(std::initializer_list<std::int64_t> selected) {
        auto t = table();
        t->setEditing(true, false);
        t->setAllowsMultipleSelectionDuringEditing(true);
        for (auto r : selected)
            t->selectRowAtIndexPath(IndexPath{0, r}, false, platform::ui::TableViewScrollPosition::None);
    }
    // Every step row shown (collapsed steps have no height) so a finger can reach it.
    void showEveryStep() {
        for (auto& h : screen->listedHeaders())
            if (h->isStep()) screen->expanded.insert(*h->identifier());
        screen->testTableView.lock()->reloadData();
    }
    void reopen(const HeaderPtr& root) {
        const auto id = *root->rootIdentifier();
        store().managedObjectContext()->reset();
        screen->openTestWithIdentifier(id);
    }

    std::shared_ptr<HookScreen> hookScreen;
};

using Rows = std::vector<Row>;

// Grouping: the selected nodes with their subtrees under a new group right after the root, the
// rest behind it in order; the root and a node whose ancestor is selected too stay out of the
// selection; with nothing selected the group is empty.
TEST_F(TreeEditsTest, GroupingPutsTheSelectedSubtreesUnderANewGroupAfterTheRoot) {
    struct Case {
        const char* what;
        std::vector<std::int64_t> selected;
        Rows expected;
        std::vector<std::string> hooks;
    };
    // The tree: R; A 1; G 2 holding g1 3 and g2 4; C 5.
    const Case cases[] = {
        {"one step",
         {3},
         {{"R", 0, "-"}, {"New Group", 1, "R"}, {"g1", 2, "New Group"}, {"A", 3, "R"}, {"G", 4, "R"}, {"g2", 5, "G"},
          {"C", 6, "R"}},
         {"close g1 2"}},
        {"a step and a group",
         {1, 2},
         {{"R", 0, "-"}, {"New Group", 1, "R"}, {"A", 2, "New Group"}, {"G", 3, "New Group"}, {"g1", 4, "G"},
          {"g2", 5, "G"}, {"C", 6, "R"}},
         {"close A 2", "close G 3"}},
        {"a group with its own child, and the root",
         {0, 2, 3},
         {{"R", 0, "-"}, {"New Group", 1, "R"}, {"G", 2, "New Group"}, {"g1", 3, "G"}, {"g2", 4, "G"}, {"A", 5, "R"},
          {"C", 6, "R"}},
         {"close G 2"}},
        {"nothing selected",
         {},
         {{"R", 0, "-"}, {"New Group", 1, "R"}, {"A", 2, "R"}, {"G", 3, "R"}, {"g1", 4, "G"}, {"g2", 5, "G"},
          {"C", 6, "R"}},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        onMain([&] {
            const auto nodes = openTree("R[A G[g1 g2] C]");
            select({});
            for (auto r : c.selected)
                table()->selectRowAtIndexPath(IndexPath{0, r}, false, platform::ui::TableViewScrollPosition::None);
            hookScreen->hooks.clear();
            screen->groupSelectedTests(nullptr);
            EXPECT_EQ(rows(), c.expected);
            EXPECT_EQ(hookScreen->hooks, c.hooks);
            EXPECT_FALSE(store().managedObjectContext()->hasChanges()) << "saved";
            EXPECT_EQ(table()->numberOfRowsInSection(0), static_cast<std::int64_t>(c.expected.size()));
        });
    }
}

// One step of three grouped: B goes under the new group, A and C follow it.
TEST_F(TreeEditsTest, GroupingOneOfThreeSteps) {
    onMain([&] {
        const auto nodes = openTree("R[A B C]");
        select({2});
        screen->groupSelectedTests(nullptr);
        EXPECT_EQ(rows(), (Rows{{"R", 0, "-"}, {"New Group", 1, "R"}, {"B", 2, "New Group"}, {"A", 3, "R"},
                                {"C", 4, "R"}}));
    });
}

// The subtree count: 0 for a step, every level for a group, up to the first row outside.
TEST_F(TreeEditsTest, NumberOfChildrenCountsEveryLevelAndStopsAtTheFirstOutsider) {
    onMain([&] {
        auto nodes = openTree("R[G[s1 H[h1 h2]] after]");
        auto g = nodes.at("G"), s1 = nodes.at("s1"), h = nodes.at("H");
        EXPECT_EQ(screen->numberOfChildrenForNode(s1), 0);
        EXPECT_EQ(screen->numberOfChildrenForNode(g), 4);
        EXPECT_EQ(screen->numberOfChildrenForNode(h), 2);
        screen->moveChildrenOfHeader(g, 10);
        EXPECT_EQ(rows(), (Rows{{"R", 0, "-"}, {"G", 1, "R"}, {"s1", 10, "G"}, {"H", 11, "G"}, {"h1", 12, "H"},
                                {"h2", 13, "H"}, {"after", 6, "R"}}));
        EXPECT_TRUE(store().managedObjectContext()->hasChanges()) << "nothing is saved";
    });
}

// Deleting the selection takes exactly the selected rows, whatever the order they were selected
// in, and a selected group takes its whole subtree; the rest is numbered 1, 2, 3 ...
TEST_F(TreeEditsTest, DeletingTheSelectionTakesTheRowsAndAGroupsSubtree) {
    struct Case {
        const char* what;
        std::vector<std::int64_t> selected;
        Rows expected;
    };
    // The tree: R; A 1; B 2; G 3 holding g1 4 and H 5 holding h1 6; C 7.
    const Case cases[] = {
        {"rows 2 and 4", {2, 4},
         {{"R", 0, "-"}, {"A", 1, "R"}, {"G", 2, "R"}, {"H", 3, "G"}, {"h1", 4, "H"}, {"C", 5, "R"}}},
        {"rows 4 and 2", {4, 2},
         {{"R", 0, "-"}, {"A", 1, "R"}, {"G", 2, "R"}, {"H", 3, "G"}, {"h1", 4, "H"}, {"C", 5, "R"}}},
        {"a group", {3}, {{"R", 0, "-"}, {"A", 1, "R"}, {"B", 2, "R"}, {"C", 3, "R"}}},
        {"a group inside a group", {5},
         {{"R", 0, "-"}, {"A", 1, "R"}, {"B", 2, "R"}, {"G", 3, "R"}, {"g1", 4, "G"}, {"C", 5, "R"}}},
        {"nothing", {}, {{"R", 0, "-"}, {"A", 1, "R"}, {"B", 2, "R"}, {"G", 3, "R"}, {"g1", 4, "G"}, {"H", 5, "G"},
                         {"h1", 6, "H"}, {"C", 7, "R"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        onMain([&] {
            auto root = openTree("R[A B G[g1 H[h1]] C]").at("R");
            select({});
            for (auto r : c.selected)
                table()->selectRowAtIndexPath(IndexPath{0, r}, false, platform::ui::TableViewScrollPosition::None);
            const auto rootId = *root->rootIdentifier();
            screen->deleteSelectedTests(nullptr);
            EXPECT_EQ(rows(), c.expected);
            reopen(root);
            EXPECT_EQ(rows(), c.expected) << "as stored";
            auto all = store().fetchTestHeadersWithPredicate(
                platform::persistence::Predicate::parse("rootIdentifier == %@", {Value(rootId)}).value());
            ASSERT_TRUE(all);
            EXPECT_EQ(all->size(), c.expected.size()) << "no member of a deleted group is left behind";
        });
    }
}

// Duplicating: each selected node (a group with its subtree) copied at the end under the root;
// with nothing selected the table only reloads.
TEST_F(TreeEditsTest, DuplicatingCopiesTheSelectionAtTheEnd) {
    onMain([&] {
        auto nodes = openTree("R[A G[g1]]");
        auto root = nodes.at("R"), g = nodes.at("G");
        select({});
        screen->calls.clear();
        screen->duplicateSelectedTests(nullptr);
        EXPECT_EQ(screen->calls, std::vector<std::string>{"reloadData"});
        select({1, 2});
        screen->duplicateSelectedTests(nullptr);
        const Rows expected{{"R", 0, "-"}, {"A", 1, "R"}, {"G", 2, "R"}, {"g1", 3, "G"},
                            {"A", 4, "R"}, {"G", 5, "R"}, {"g1", 6, "G"}};
        EXPECT_EQ(rows(), expected);
        auto list = screen->listedHeaders();
        EXPECT_NE(list[6]->parentid(), g->identifier()) << "the copy's member is under the group's copy";
        EXPECT_EQ(list[6]->parentid(), list[5]->identifier());
        reopen(root);
        EXPECT_EQ(rows(), expected);
    });
}

// With the base answers (nothing expanded) expanding every group calls the hook for each group
// and each step directly under a group; collapsing calls none.  Both save.
TEST_F(TreeEditsTest, ExpandAndCollapseEveryGroupThroughTheHooks) {
    onMain([&] {
        auto root = openTree("R[loose G[g1 H[h1] g2]]").at("R");
        hookScreen->hooks.clear();
        root->setNotes("changed");
        screen->collapseAllGroups();
        EXPECT_EQ(hookScreen->hooks, std::vector<std::string>{});
        EXPECT_FALSE(store().managedObjectContext()->hasChanges()) << "saved";
        root->setNotes("changed again");
        screen->expandAllGroups();
        // g2 follows H's subtree: H is popped at h1, but G stays open until the walk leaves it.
        EXPECT_EQ(hookScreen->hooks, (std::vector<std::string>{"expand G 2", "expand g1 3", "expand H 4", "expand h1 5",
                                                                "expand g2 6"}));
        EXPECT_FALSE(store().managedObjectContext()->hasChanges()) << "saved";
    });
}

// A finished drag is written to the tree: the node (a group with its subtree) takes the place
// below the row above it, under that row's parent, or first in that row when it is the root or
// an expanded group; a drop the drag rule refuses changes nothing.  Indexes run 1, 2, 3 ..., every
// parent names a node, and the order is the stored one when the test is opened again.
TEST_F(TreeEditsTest, FinishedDragsAreWrittenToTheTree) {
    struct Case {
        const char* what;
        std::int64_t from, to;
        bool groupExpanded;
        Rows expected;
    };
    // The tree: R; A 1; G 2 holding g1 3 and g2 4; B 5; C 6.
    const Rows unchanged{{"R", 0, "-"}, {"A", 1, "R"}, {"G", 2, "R"}, {"g1", 3, "G"}, {"g2", 4, "G"}, {"B", 5, "R"},
                         {"C", 6, "R"}};
    const Case cases[] = {
        {"a step up under the root", 6, 1, false,
         {{"R", 0, "-"}, {"C", 1, "R"}, {"A", 2, "R"}, {"G", 3, "R"}, {"g1", 4, "G"}, {"g2", 5, "G"}, {"B", 6, "R"}}},
        {"a step down below an expanded group", 1, 2, true,
         {{"R", 0, "-"}, {"G", 1, "R"}, {"A", 2, "G"}, {"g1", 3, "G"}, {"g2", 4, "G"}, {"B", 5, "R"}, {"C", 6, "R"}}},
        {"a step down below a collapsed group", 1, 2, false,
         {{"R", 0, "-"}, {"G", 1, "R"}, {"g1", 2, "G"}, {"g2", 3, "G"}, {"A", 4, "R"}, {"B", 5, "R"}, {"C", 6, "R"}}},
        {"a step into a group among its steps", 6, 4, true,
         {{"R", 0, "-"}, {"A", 1, "R"}, {"G", 2, "R"}, {"g1", 3, "G"}, {"C", 4, "G"}, {"g2", 5, "G"}, {"B", 6, "R"}}},
        {"a step out of a group", 3, 5, true,
         {{"R", 0, "-"}, {"A", 1, "R"}, {"G", 2, "R"}, {"g2", 3, "G"}, {"B", 4, "R"}, {"g1", 5, "R"}, {"C", 6, "R"}}},
        {"a group with its subtree up", 2, 1, false,
         {{"R", 0, "-"}, {"G", 1, "R"}, {"g1", 2, "G"}, {"g2", 3, "G"}, {"A", 4, "R"}, {"B", 5, "R"}, {"C", 6, "R"}}},
        {"a group with its subtree down", 2, 6, false,
         {{"R", 0, "-"}, {"A", 1, "R"}, {"B", 2, "R"}, {"C", 3, "R"}, {"G", 4, "R"}, {"g1", 5, "G"}, {"g2", 6, "G"}}},
        {"a group onto its own child: refused", 2, 3, false, unchanged},
        {"onto the root row: refused", 5, 0, false, unchanged},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        onMain([&] {
            auto nodes = openTree("R[A G[g1 g2] B C]");
            auto root = nodes.at("R"), g = nodes.at("G");
            screen->expanded.clear();
            if (c.groupExpanded) screen->expanded.insert(*g->identifier());
            showEveryStep();
            screen->setTestEditingMode(vetrix::TestViewController::kModeMove);
            table()->setEditing(true, false);
            platform::ui::IndexPath landed{0, -1};
            EXPECT_TRUE(table()->userMoveRow(IndexPath{0, c.from}, IndexPath{0, c.to}, &landed));
            EXPECT_EQ(landed.row, c.expected == unchanged ? c.from : c.to);
            EXPECT_EQ(rows(), c.expected);
            EXPECT_FALSE(store().managedObjectContext()->hasChanges()) << "saved";
            EXPECT_EQ(table()->numberOfRowsInSection(0), 7);
            reopen(root);
            EXPECT_EQ(rows(), c.expected) << "as stored";
        });
    }
}

// A test that may not be edited is not reordered: its rows do not move.
TEST_F(TreeEditsTest, ATestThatMayNotBeEditedKeepsItsOrder) {
    onMain([&] {
        auto root = tree("R[A B]").at("R");
        root->setReadOnly(true);
        save();
        open(root);
        showEveryStep();
        screen->reorderTests(nullptr);
        EXPECT_FALSE(table()->userMoveRow(IndexPath{0, 2}, IndexPath{0, 1}));
        EXPECT_EQ(rows(), (Rows{{"R", 0, "-"}, {"A", 1, "R"}, {"B", 2, "R"}}));
    });
}

}  // namespace
}  // namespace editortest
