#include "app/screens/editor/StepEditorFactory.h"
#include "platform/ui/NavigationController.h"
#include "tests/app/screens/editor/EditorFixture.h"

namespace editortest {
namespace {

using platform::ui::TableViewCellEditingStyle;

class TreeTableTest : public EditorFixture {
protected:
    void SetUp() override {
        EditorFixture::SetUp();
        showScreen();
    }
    IndexPath row(std::int64_t r) const { return IndexPath{0, r}; }
    std::vector<std::string> inReport() const {
        std::vector<std::string> out;
        for (auto& h : screen->listedHeaders())
            if (h->test()->inReport().value_or(false)) out.push_back(h->name().value_or("?"));
        return out;
    }
    std::vector<std::pair<std::string, std::int64_t>> indexes() const {
        std::vector<std::pair<std::string, std::int64_t>> out;
        for (auto& h : screen->listedHeaders()) out.emplace_back(h->name().value_or("?"), h->index().value_or(-1));
        return out;
    }
};

// Row heights by row kind, editing mode, the expansion list and the group's status.
TEST_F(TreeTableTest, RowHeightsFollowKindModeExpansionAndStatus) {
    onMain([&] {
        auto root = node("R", 0, nullptr, 9);
        auto passed = group("passed", 1, root, 0);
        auto failed = group("failed", 2, root, 1);
        auto waiting = group("waiting", 3, root, 2);
        auto deep = group("deep", 4, waiting, 2);
        auto step = node("step", 5, root);
        save();
        open(root);
        struct Case {
            const char* what;
            std::int64_t mode;
            std::int64_t row;
            bool expandedNode;       // the row's node counts as expanded
            bool parentInExpansion;  // the node's parent is in expandedTestHeaderIdentifiers
            double height;
        };
        const Case cases[] = {
            {"root", 0, 0, false, false, 107},
            {"expanded root", 0, 0, true, false, 315},
            {"passed group under the root", 0, 1, false, false, 120},
            {"failed group under the root", 0, 2, false, false, 120},
            {"waiting group under the root", 0, 3, false, false, 125},
            {"expanded group", 0, 3, true, false, 315},
            {"group under a group", 0, 4, false, false, 0},
            {"group under a group on the expansion list", 0, 4, false, true, 125},
            {"group under a group, delete and group", 2, 4, false, false, 0},
            {"group under a group on the list, delete and group", 2, 4, false, true, 45},
            {"group under a group, report selection", 3, 4, false, false, 45},
            {"group under the root, delete and group", 2, 1, false, false, 45},
            {"collapsed step", 0, 5, false, false, 0},
            {"collapsed step, report selection", 3, 5, false, false, 0},
            {"expanded step", 0, 5, true, false, 150},
            {"expanded step, delete and group", 2, 5, true, false, 45},
        };
        for (const auto& c : cases) {
            auto n = screen->listedHeaders()[static_cast<std::size_t>(c.row)];
            screen->setTestEditingMode(c.mode);
            screen->expanded.clear();
            if (c.expandedNode) screen->expanded.insert(*n->identifier());
            screen->expandedTestHeaderIdentifiers().clear();
            if (c.parentInExpansion) screen->expandedTestHeaderIdentifiers().push_back(*n->parentid());
            EXPECT_EQ(screen->tableViewHeightForRowAtIndexPath(*table(), row(c.row)), c.height) << c.what;
        }
        (void)passed, (void)failed, (void)deep, (void)step;
    });
}

// What the table lets the user edit, delete and move, by the root's status and read-only flag,
// the installation and the move mode.
TEST_F(TreeTableTest, EditingPermissionsFollowTheRootStatusReadOnlyInstallationAndMode) {
    struct Case {
        std::int64_t status;
        bool readOnly, internal;
        std::int64_t mode;
        bool canEdit;
        TableViewCellEditingStyle style;  // of row 1
        bool canMove;                     // row 1
    };
    using S = TableViewCellEditingStyle;
    const Case cases[] = {
        {2, false, false, 0, true, S::Delete, false},  {2, true, false, 0, true, S::None, false},
        {2, true, true, 0, true, S::Delete, false},    {2, false, false, 4, true, S::None, true},
        {13, false, false, 0, true, S::Delete, false}, {13, true, false, 0, true, S::None, false},
        {0, false, false, 0, true, S::None, false},    {0, false, true, 0, true, S::None, false},
        {4, false, false, 0, false, S::None, false},
        // A drag is written to the tree, so only a test that may be edited moves its rows.
        {4, false, true, 4, false, S::None, false},    {0, false, false, 4, true, S::None, false},
        {2, true, false, 4, true, S::None, false},     {2, true, true, 4, true, S::None, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("status " + std::to_string(c.status) + (c.readOnly ? " read-only" : "") +
                     (c.internal ? " internal" : "") + " mode " + std::to_string(c.mode));
        setInternal(c.internal);
        onMain([&] {
            auto root = node("R", 0, nullptr, 9, c.status);
            root->setReadOnly(c.readOnly);
            node("s", 1, root);
            save();
            open(root);
            screen->setTestEditingMode(c.mode);
            auto& t = *table();
            EXPECT_EQ(screen->tableViewCanEditRowAtIndexPath(t, row(1)), c.canEdit);
            EXPECT_EQ(screen->tableViewEditingStyleForRowAtIndexPath(t, row(1)), c.style);
            EXPECT_EQ(screen->tableViewEditingStyleForRowAtIndexPath(t, row(0)), S::None);
            EXPECT_EQ(screen->tableViewCanMoveRowAtIndexPath(t, row(1)), c.canMove);
            EXPECT_FALSE(screen->tableViewCanMoveRowAtIndexPath(t, row(0)));
            EXPECT_EQ(screen->tableViewShouldIndentWhileEditingRowAtIndexPath(t, row(1)), c.mode != 0);
            screen->setTestEditingMode(0);
        });
    }
    onMain([&] {
        screen->openTestWithIdentifier("empty");
        EXPECT_FALSE(screen->tableViewCanEditRowAtIndexPath(*table(), row(0))) << "an empty list edits nothing";
    });
}

// A dragged group may not land on row 0, past the end, on its own child or anywhere inside its
// subtree; a step can go anywhere from row 1 on.
TEST_F(TreeTableTest, DragRuleKeepsAGroupOutOfItsOwnSubtree) {
    onMain([&] {
        const auto nodes = openTree("R[G[g1 H[h1]] S]");
        screen->setTestEditingMode(4);
        struct Case {
            std::int64_t from, proposed, answer;
        };
        const Case cases[] = {
            {1, 0, 1}, {1, 6, 1}, {1, 2, 1}, {1, 3, 1}, {1, 4, 1}, {1, 5, 5},
            {5, 1, 1}, {5, 4, 4}, {4, 2, 2}, {3, 4, 3}, {3, 1, 1}, {5, -1, 5},
        };
        for (const auto& c : cases)
            EXPECT_EQ(screen->tableViewTargetIndexPathForMoveFromRowAtIndexPath(*table(), row(c.from), row(c.proposed))
                          .row,
                      c.answer)
                << "from " << c.from << " to " << c.proposed;
    });
}

// In the report selection a tap marks the node, a group's own children and the node's parent
// group; a deselection unmarks, and a group stays marked while any child is.
TEST_F(TreeTableTest, ReportMarkingAndUnmarking) {
    onMain([&] {
        auto root = openTree("R[G[s1 s2 H[h1]] S]").at("R");
        screen->setTestEditingMode(3);
        auto& t = *table();
        screen->tableViewDidSelectRowAtIndexPath(t, row(6));
        EXPECT_EQ(inReport(), (std::vector<std::string>{"S"})) << "a step under the root marks itself only";
        screen->tableViewDidSelectRowAtIndexPath(t, row(4));
        EXPECT_EQ(inReport(), (std::vector<std::string>{"G", "H", "h1", "S"}))
            << "a group inside a group marks itself, its children and its parent";
        screen->tableViewDidDeselectRowAtIndexPath(t, row(4));
        EXPECT_EQ(inReport(), (std::vector<std::string>{"G", "S"}));

        screen->tableViewDidSelectRowAtIndexPath(t, row(2));
        screen->tableViewDidSelectRowAtIndexPath(t, row(3));
        EXPECT_EQ(inReport(), (std::vector<std::string>{"G", "s1", "s2", "S"}));
        screen->tableViewDidDeselectRowAtIndexPath(t, row(2));
        EXPECT_EQ(inReport(), (std::vector<std::string>{"G", "s2", "S"})) << "one child still marked keeps G";
        screen->tableViewDidDeselectRowAtIndexPath(t, row(3));
        EXPECT_EQ(inReport(), (std::vector<std::string>{"S"})) << "the last child unmarked unmarks G";

        // The marks are stored.
        store().managedObjectContext()->reset();
        screen->openTestWithIdentifier(*root->rootIdentifier());
        EXPECT_EQ(inReport(), (std::vector<std::string>{"S"}));
    });
}

// In delete-and-group mode a tap titles the delete item with the number of selected rows, groups
// included; every tap and deselection refreshes the editing tools.
TEST_F(TreeTableTest, DeleteAndGroupTapsCountTheSelectedRowsInTheDeleteTitle) {
    onMain([&] {
        const auto nodes = openTree("R[G[] A B]");
        screen->setTestEditingMode(vetrix::TestViewController::kModeDeleteAndGroup);
        auto t = table();
        t->setAllowsMultipleSelection(true);
        auto del = screen->deleteButton.lock();
        ASSERT_TRUE(del);
        // As the table does on a tap: the selection changes, then the delegate hears of it.
        auto tap = [&](std::int64_t r) {
            t->selectRowAtIndexPath(row(r), false, platform::ui::TableViewScrollPosition::None);
            screen->tableViewDidSelectRowAtIndexPath(*t, row(r));
        };
        auto untap = [&](std::int64_t r) {
            t->deselectRowAtIndexPath(row(r), false);
            screen->tableViewDidDeselectRowAtIndexPath(*t, row(r));
        };
        struct Step {
            std::int64_t row;
            const char* title;
        };
        const Step taps[] = {{1, "Delete(1)"}, {2, "Delete(2)"}, {3, "Delete(3)"}};
        for (auto& step : taps) {
            screen->calls.clear();
            tap(step.row);
            EXPECT_EQ(del->title(), std::optional<std::string>(step.title)) << "row " << step.row;
            EXPECT_EQ(screen->calls, std::vector<std::string>{"updateUserInterface"}) << "row " << step.row;
        }
        screen->calls.clear();
        untap(2);
        EXPECT_EQ(screen->calls, std::vector<std::string>{"updateUserInterface"});
        untap(3);
        tap(2);
        EXPECT_EQ(del->title(), std::optional<std::string>("Delete(2)")) << "counted again from the selection";
    });
}

// A swiped group leaves with its whole subtree and the nodes after it are renumbered from its
// place; a swiped step goes alone, and the rest is renumbered 1, 2, 3 ...
TEST_F(TreeTableTest, SwipeDeletionOfAGroupTakesItsSubtreeAndRenumbersTheRest) {
    testsupport::AssertionCapture assertions;
    onMain([&] {
        auto nodes = tree("R[A G[g1 H[h1]] C D]");
        screen->expanded.insert(*nodes.at("A")->identifier());  // a collapsed step's row is hidden: no swipe
        save();
        open(nodes.at("R"));
        EXPECT_TRUE(table()->userSwipeToDelete(row(2)));
        EXPECT_EQ(indexes(), (std::vector<std::pair<std::string, std::int64_t>>{{"R", 0}, {"A", 1}, {"C", 2}, {"D", 3}}));
        EXPECT_EQ(table()->numberOfRowsInSection(0), 4);

        EXPECT_TRUE(table()->userSwipeToDelete(row(1)));
        EXPECT_EQ(indexes(), (std::vector<std::pair<std::string, std::int64_t>>{{"R", 0}, {"C", 1}, {"D", 2}}));
        EXPECT_EQ(table()->numberOfRowsInSection(0), 3);
    });
    EXPECT_EQ(assertions.messages(), std::vector<std::string>{});
}

// A swipe on a read-only test deletes nothing outside an internal installation.
TEST_F(TreeTableTest, SwipeDeletionOfAReadOnlyTestIsRefused) {
    onMain([&] {
        auto root = tree("R[A]").at("R");
        root->setReadOnly(true);
        save();
        open(root);
        screen->tableViewCommitEditingStyle(*table(), TableViewCellEditingStyle::Delete, row(1));
        EXPECT_EQ(listedNames(), (std::vector<std::string>{"R", "A"}));
    });
}

// A tap on a step in the default mode opens the step editor made by the one factory, with the
// flags the root's state gives, in a navigation container presented by the screen.
TEST_F(TreeTableTest, TapOnAStepOpensTheStepEditorWithTheRootsFlags) {
    struct Case {
        std::int64_t status;
        bool readOnly, internal;
        bool complete, readOnlyFlag;
    };
    const Case cases[] = {
        {4, false, false, false, true}, {0, false, false, true, true}, {2, false, false, true, false},
        {2, true, false, true, true},   {2, true, true, true, false},  {13, false, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("status " + std::to_string(c.status) + (c.readOnly ? " read-only" : "") +
                     (c.internal ? " internal" : ""));
        setInternal(c.internal);
        std::vector<vetrix::StepEditorRequest> requests;
        auto editor = std::make_shared<platform::ui::ViewController>();
        vetrix::StepEditorFactory::install([&](const vetrix::StepEditorRequest& r) {
            requests.push_back(r);
            return editor;
        });
        onMain([&] {
            auto root = node("R", 0, nullptr, 9, c.status);
            root->setReadOnly(c.readOnly);
            auto step = node("s", 1, root);
            save();
            open(root);
            screen->tableViewDidSelectRowAtIndexPath(*table(), row(0));
            EXPECT_TRUE(requests.empty()) << "a tap on the root opens nothing";
            screen->tableViewDidSelectRowAtIndexPath(*table(), row(1));
            ASSERT_EQ(requests.size(), 1u);
            EXPECT_EQ(requests[0].nibName, "TestDetailsTableViewController");
            EXPECT_EQ(requests[0].testHeaderIdentifier, step->identifier());
            EXPECT_EQ(requests[0].isTestCompleteOrNotScheduled, c.complete);
            EXPECT_EQ(requests[0].isTestReadOnly, c.readOnlyFlag);
            auto presented = std::dynamic_pointer_cast<platform::ui::NavigationController>(
                screen->presentedViewController());
            ASSERT_TRUE(presented);
            EXPECT_EQ(presented->topViewController(), editor);
            screen->dismissViewControllerAnimated(false);
        });
        vetrix::StepEditorFactory::install(nullptr);
    }
}

}  // namespace
}  // namespace editortest
