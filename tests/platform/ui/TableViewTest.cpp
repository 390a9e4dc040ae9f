// A table screen driven the way a user and its own code drive it: reload, selection, deletion by
// swipe, batch updates, row actions, moves; and updates that do not match the data source.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/foundation/Assert.h"
#include "platform/ui/Button.h"
#include "platform/ui/Driver.h"
#include "platform/ui/InterfaceDescription.h"
#include "platform/ui/TableViewController.h"
#include "tests/support/UiTestSupport.h"

namespace {

using namespace platform::ui;

// A list screen over sections of names, with the selections, commits and moves it was told of.
class NamesScreen : public TableViewController {
public:
    // The outer index is the section and the inner one the row. The data source answers come from
    // here, so a test changes the model first and then tells the table. The default is one section
    // of three rows.
    std::vector<std::vector<std::string>> model{{"alpha", "beta", "gamma"}};
    // This may be shorter than the model: a section past its end simply has no title.
    std::vector<std::string> headers;
    std::vector<IndexPath> selected, deselected;
    std::vector<std::pair<IndexPath, IndexPath>> moves;
    // Only rows with a special height are listed. For the others the delegate returns nothing and
    // leaves the height to the table.
    std::map<IndexPath, double> heights;
    bool deleteOnCommit = true;
    // Counts how often the table asks for a cell. The difference across an update tells cells that
    // were kept from cells that were asked for again.
    int cellRequests = 0;

    // The class must be registered before the first row is loaded, because dequeuing for an index
    // path treats an unknown identifier as an error.
    void viewDidLoad() override { tableView()->registerClass<TableViewCell>("Name"); }

    int64_t numberOfSectionsInTableView(TableView&) override { return static_cast<int64_t>(model.size()); }
    int64_t tableViewNumberOfRowsInSection(TableView&, int64_t s) override {
        return static_cast<int64_t>(model[static_cast<std::size_t>(s)].size());
    }
    std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(TableView& tv, const IndexPath& ip) override {
        ++cellRequests;
        auto cell = tv.dequeueReusableCellWithIdentifierForIndexPath("Name", ip);
        // The text is set on every request, since a dequeued cell may be a reused one that still
        // shows another row's name.
        cell->textLabel()->setText(model[static_cast<std::size_t>(ip.section)][static_cast<std::size_t>(ip.row)]);
        cell->setAccessoryType(TableViewCellAccessoryType::DisclosureIndicator);
        return cell;
    }
    std::optional<std::string> tableViewTitleForHeaderInSection(TableView&, int64_t s) override {
        if (static_cast<std::size_t>(s) < headers.size()) return headers[static_cast<std::size_t>(s)];
        return std::nullopt;
    }
    std::optional<double> tableViewHeightForRowAtIndexPath(TableView&, const IndexPath& ip) override {
        if (auto it = heights.find(ip); it != heights.end()) return it->second;
        return std::nullopt;
    }
    void tableViewDidSelectRowAtIndexPath(TableView&, const IndexPath& ip) override { selected.push_back(ip); }
    void tableViewDidDeselectRowAtIndexPath(TableView&, const IndexPath& ip) override { deselected.push_back(ip); }
    void tableViewCommitEditingStyle(TableView& tv, TableViewCellEditingStyle style, const IndexPath& ip) override {
        if (style != TableViewCellEditingStyle::Delete || !deleteOnCommit) return;
        // The model loses the row before the table is told. The table compares its own counts with
        // the data source, so three rows less one deletion must already find two names here.
        auto& rows = model[static_cast<std::size_t>(ip.section)];
        rows.erase(rows.begin() + ip.row);
        tv.deleteRowsAtIndexPaths({ip}, TableViewRowAnimation::Fade);
    }
    bool tableViewCanMoveRowAtIndexPath(TableView&, const IndexPath&) override { return true; }
    void tableViewMoveRowAtIndexPath(TableView&, const IndexPath& from, const IndexPath& to) override {
        moves.emplace_back(from, to);
        // The name is copied before the erase destroys it. The target row counts positions after
        // the removal: moving row 2 to row 1 in alpha, beta, gamma first leaves alpha, beta, and
        // inserting at 1 gives alpha, gamma, beta. This also holds when source and target are the
        // same section.
        auto item = model[static_cast<std::size_t>(from.section)][static_cast<std::size_t>(from.row)];
        auto& src = model[static_cast<std::size_t>(from.section)];
        src.erase(src.begin() + from.row);
        auto& dst = model[static_cast<std::size_t>(to.section)];
        dst.insert(dst.begin() + to.row, item);
    }

    // Reads the names from the cells on show and not from the model, so a table that has fallen
    // behind its data source gives a different list. Sections are flattened into one list in
    // display order.
    std::vector<std::string> shownTexts() {
        std::vector<std::string> out;
        for (const auto& ip : tableView()->indexPathsForVisibleRows())
            out.push_back(tableView()->cellForRowAtIndexPath(ip)->textLabel()->text());
        return out;
    }
};

class TableViewTest : public uitest::UiTest {
protected:
    // The base set-up runs first. The screen is then made and shown on the main queue, so a test
    // body starts with a table that has loaded its three rows.
    void SetUp() override {
        UiTest::SetUp();
        onMain([this] {
            screen = std::make_shared<NamesScreen>();
            window = show(screen);
        });
    }
    // The window and then the screen are released on the main queue while the base fixture is
    // still set up, so the base tear-down comes last.
    void TearDown() override {
        onMain([this] {
            window.reset();
            screen.reset();
        });
        UiTest::TearDown();
    }
    std::shared_ptr<NamesScreen> screen;
    std::shared_ptr<Window> window;
    Driver driver;
};

using Names = std::vector<std::string>;

TEST_F(TableViewTest, ReloadAsksTheDataSourceAgainAndReusesCells) {
    onMain([&] {
        auto table = screen->tableView();
        EXPECT_EQ(screen->shownTexts(), (Names{"alpha", "beta", "gamma"}));
        // Kept as a pointer so that the same cell object can be recognised after the reload.
        auto firstCell = table->cellForRowAtIndexPath({0, 0});

        // Changing the model alone does not alter the table. The new counts, titles and names are
        // taken up by reloadData.
        screen->model = {{"delta", "epsilon"}, {"zeta"}};
        screen->headers = {"Greek", "More"};
        table->reloadData();

        EXPECT_EQ(table->numberOfSections(), 2);
        EXPECT_EQ(screen->shownTexts(), (Names{"delta", "epsilon", "zeta"}));
        EXPECT_EQ(table->headerTitleForSection(1), "More");
        // Cells come back through the reuse queue and are configured again.
        auto cells = table->visibleCells();
        // The cell may come back for a different row than before, so the test looks for it among
        // the visible cells and not at row 0.
        EXPECT_NE(std::find(cells.begin(), cells.end(), firstCell), cells.end());
        // Section 5 does not exist, and asking for a cell there gives null instead of failing.
        EXPECT_EQ(table->cellForRowAtIndexPath({5, 0}), nullptr);
    });
}

TEST_F(TableViewTest, SelectionTellsTheDelegateAndMovesBetweenRows) {
    onMain([&] {
        auto table = screen->tableView();
        EXPECT_TRUE(driver.selectRow(table, {0, 1}));
        // With single selection the second tap does two things: it selects row 2 and takes row 1
        // out. The delegate hears of both, which is why deselected holds row 1.
        EXPECT_TRUE(driver.selectRow(table, {0, 2}));
        EXPECT_EQ(screen->selected, (std::vector<IndexPath>{{0, 1}, {0, 2}}));
        EXPECT_EQ(screen->deselected, (std::vector<IndexPath>{{0, 1}}));
        EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath{0, 2}));
        EXPECT_TRUE(table->cellForRowAtIndexPath({0, 2})->isSelected());
        EXPECT_FALSE(table->cellForRowAtIndexPath({0, 1})->isSelected());

        // Selection in code tells nobody.
        table->deselectRowAtIndexPath({0, 2}, true);
        // The one entry is still that of the second tap. Deselecting row 2 in code cleared the
        // selection without adding to it.
        EXPECT_EQ(screen->deselected.size(), 1u);
        EXPECT_FALSE(table->indexPathForSelectedRow());
    });
}

// While editing with multiple selection on, taps add rows to the selection and a tap on a
// selected row takes it out, even with single selection during editing off; with both off a tap
// selects nothing.
TEST_F(TableViewTest, MultipleSelectionWhileEditingTogglesRows) {
    onMain([&] {
        auto table = screen->tableView();
        table->setEditing(true);
        table->setAllowsSelectionDuringEditing(false);
        // Both flags are off at this point, so a tap during editing is refused.
        EXPECT_FALSE(driver.selectRow(table, {0, 0}));
        table->setAllowsMultipleSelectionDuringEditing(true);
        EXPECT_TRUE(driver.selectRow(table, {0, 0}));
        EXPECT_TRUE(driver.selectRow(table, {0, 2}));
        EXPECT_EQ(table->indexPathsForSelectedRows(), (std::vector<IndexPath>{{0, 0}, {0, 2}}));
        // The driver returns true although the row ends up unselected: the result says that the
        // tap took effect, not that the row is now selected.
        EXPECT_TRUE(driver.selectRow(table, {0, 0}));
        EXPECT_EQ(table->indexPathsForSelectedRows(), (std::vector<IndexPath>{{0, 2}}));
        // Taking row 0 out is reported as a deselection only, so selected keeps its two entries
        // from the first taps.
        EXPECT_EQ(screen->selected, (std::vector<IndexPath>{{0, 0}, {0, 2}}));
        EXPECT_EQ(screen->deselected, (std::vector<IndexPath>{{0, 0}}));
    });
}

// An empty batch of updates asks the heights again: a row given height 0 is no longer shown, and
// the selection stays.
TEST_F(TableViewTest, AnEmptyBatchTakesNewHeightsAndKeepsTheSelection) {
    onMain([&] {
        auto table = screen->tableView();
        EXPECT_TRUE(driver.selectRow(table, {0, 2}));
        screen->heights[{0, 1}] = 0;
        // The new height is in the delegate's map, but the table still works with the one it asked
        // for earlier. The row disappears only once the batch has ended.
        EXPECT_TRUE(table->isRowShown({0, 1}));
        table->beginUpdates();
        table->endUpdates();
        EXPECT_FALSE(table->isRowShown({0, 1}));
        EXPECT_EQ(table->indexPathsForSelectedRows(), (std::vector<IndexPath>{{0, 2}}));
        // Row 1 now takes no space, so row 2 begins where row 0 ends: 0 plus the height of row 0
        // plus 0. The sum works because there is no header and row 0 starts at y 0.
        EXPECT_EQ(table->rectForRowAtIndexPath({0, 2}).origin.y, table->rectForRowAtIndexPath({0, 0}).size.height);
    });
}

TEST_F(TableViewTest, RowsThatCannotBeTappedAreNotSelected) {
    struct Case {
        const char* what;
        std::function<void(NamesScreen&)> arrange;
    };
    // The cases all aim at row {0, 1}. In the last one the model is cut to a single name, so the
    // highest valid row is 0 and the target lies past the end.
    const std::vector<Case> cases = {
        {"selection off", [](NamesScreen& s) { s.tableView()->setAllowsSelection(false); }},
        {"zero height row",
         [](NamesScreen& s) {
             s.heights[{0, 1}] = 0;
             // The height was changed after the table had loaded, so a reload is needed for it to
             // be taken up.
             s.tableView()->reloadData();
         }},
        {"hidden cell",
         [](NamesScreen& s) {
             s.tableView()->cellForRowAtIndexPath({0, 1})->setHidden(true);
         }},
        {"table not taking touches", [](NamesScreen& s) { s.tableView()->setUserInteractionEnabled(false); }},
        {"no such row", [](NamesScreen& s) { s.model[0].resize(1), s.tableView()->reloadData(); }},
    };
    for (const auto& c : cases) {
        onMain([&] {
            // A new screen per case keeps settings such as selection being off from leaking into
            // the next one. Making it the root puts it in the window before the case changes it.
            auto fresh = std::make_shared<NamesScreen>();
            window->setRootViewController(fresh);
            c.arrange(*fresh);
            EXPECT_FALSE(driver.selectRow(fresh->tableView(), {0, 1})) << c.what;
            // The refusal must also be silent: a tap that selects nothing may not tell the
            // delegate that it did.
            EXPECT_TRUE(fresh->selected.empty()) << c.what;
        });
    }
}

TEST_F(TableViewTest, SwipeToDeleteCommitsAndTheRowGoes) {
    onMain([&] {
        auto table = screen->tableView();
        auto gamma = table->cellForRowAtIndexPath({0, 2});
        // The count is asserted because the next line indexes the first action, which would be out
        // of bounds in an empty list.
        ASSERT_EQ(table->swipeActionsForRow({0, 1}).size(), 1u);
        EXPECT_EQ(table->swipeActionsForRow({0, 1})[0]->title(), "Delete");

        // The swipe reaches tableViewCommitEditingStyle, which erases beta from the model and then
        // deletes the row from the table. The test changes neither by itself.
        EXPECT_TRUE(driver.swipeToDelete(table, {0, 1}));
        EXPECT_EQ(screen->shownTexts(), (Names{"alpha", "gamma"}));
        // The rows that stay keep their cells.
        EXPECT_EQ(table->cellForRowAtIndexPath({0, 1}), gamma);
    });
}

TEST_F(TableViewTest, SwipeIsRefusedWhereTheRowIsNotEditable) {
    // Two different ways to refuse are covered: row 0 answers that it cannot be edited, and row 1
    // can be edited but has the style None. Row 2 gives no style, which leaves the default of
    // deletion.
    struct NoEdit : NamesScreen {
        bool tableViewCanEditRowAtIndexPath(TableView&, const IndexPath& ip) override { return ip.row != 0; }
        std::optional<TableViewCellEditingStyle> tableViewEditingStyleForRowAtIndexPath(TableView&,
                                                                                        const IndexPath& ip) override {
            if (ip.row == 1) return TableViewCellEditingStyle::None;
            return std::nullopt;
        }
    };
    onMain([&] {
        auto s = std::make_shared<NoEdit>();
        window->setRootViewController(s);
        EXPECT_FALSE(driver.swipeToDelete(s->tableView(), {0, 0}));
        EXPECT_FALSE(driver.swipeToDelete(s->tableView(), {0, 1}));
        EXPECT_TRUE(driver.swipeToDelete(s->tableView(), {0, 2}));
        EXPECT_EQ(s->shownTexts(), (Names{"alpha", "beta"}));
    });
}

TEST_F(TableViewTest, BatchInsertKeepsTheCellsOfExistingRows) {
    onMain([&] {
        auto table = screen->tableView();
        auto alpha = table->cellForRowAtIndexPath({0, 0});
        auto gamma = table->cellForRowAtIndexPath({0, 2});
        // Taken after the first load, so the requests for the three original rows are not counted.
        const int before = screen->cellRequests;

        // Both positions are meant in the finished list. With new-1 at 1 the list has four names,
        // so new-2 lands at 4, and these are the indexes passed to the table below.
        screen->model[0].insert(screen->model[0].begin() + 1, "new-1");
        screen->model[0].push_back("new-2");
        table->beginUpdates();
        table->insertRowsAtIndexPaths({{0, 1}, {0, 4}}, TableViewRowAnimation::Fade);
        table->endUpdates();

        EXPECT_EQ(screen->shownTexts(), (Names{"alpha", "new-1", "beta", "gamma", "new-2"}));
        // Just the two new rows ask for cells. The rows that were there before are moved without
        // being configured again.
        EXPECT_EQ(screen->cellRequests - before, 2);
        EXPECT_EQ(table->cellForRowAtIndexPath({0, 0}), alpha);
        // gamma was at row 2 and is pushed to row 3 by the insertion above it, taking its cell
        // along.
        EXPECT_EQ(table->cellForRowAtIndexPath({0, 3}), gamma);
    });
}

TEST_F(TableViewTest, MixedBatchMapsSelectionAndCellsThroughDeletesAndInserts) {
    onMain([&] {
        auto table = screen->tableView();
        screen->model = {{"a", "b", "c", "d"}, {"x"}};
        table->reloadData();
        // Selected in code so that the batch has a selection to carry along. d is both the
        // selected row and the one whose cell is followed.
        table->selectRowAtIndexPath(IndexPath{0, 3}, false, TableViewScrollPosition::None);
        auto d = table->cellForRowAtIndexPath({0, 3});

        // Deletes use the old positions and inserts the new, whatever their order in the batch.
        screen->model = {{"b", "new", "d"}, {"y"}, {"x"}};
        // Deleting old rows 0 and 2 from a, b, c, d leaves b, d, and inserting at new row 1 gives
        // b, new, d, so d goes from row 3 to row 2. The new section at 1 moves the one with x to
        // 2.
        table->performBatchUpdates([&] {
            table->insertRowsAtIndexPaths({{0, 1}}, TableViewRowAnimation::Fade);
            table->deleteRowsAtIndexPaths({{0, 0}, {0, 2}}, TableViewRowAnimation::Fade);
            table->insertSections({1}, TableViewRowAnimation::Automatic);
        });
        EXPECT_EQ(screen->shownTexts(), (Names{"b", "new", "d", "y", "x"}));
        EXPECT_EQ(table->cellForRowAtIndexPath({0, 2}), d);
        // The selection follows the row and not the number: index 3 no longer exists in this
        // section, and d is still selected at 2.
        EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath{0, 2}));
    });
}

TEST_F(TableViewTest, ReloadingRowsAndSectionsAsksForThoseCellsOnly) {
    onMain([&] {
        auto table = screen->tableView();
        const int before = screen->cellRequests;
        screen->model[0][1] = "BETA";
        table->reloadRowsAtIndexPaths({{0, 1}}, TableViewRowAnimation::None);
        // The one request is for the named row. alpha and gamma keep their cells.
        EXPECT_EQ(screen->cellRequests - before, 1);
        EXPECT_EQ(screen->shownTexts(), (Names{"alpha", "BETA", "gamma"}));

        // The section goes from three rows to one. Reloading a whole section takes up a new row
        // count, which reloading single rows does not.
        screen->model[0] = {"one"};
        table->reloadSections({0}, TableViewRowAnimation::Fade);
        EXPECT_EQ(screen->shownTexts(), (Names{"one"}));
    });
}

// An update that does not match the data source is reported in the log and, in debug builds,
// as a failed assertion; the table then shows what the data source says.
TEST_F(TableViewTest, UpdatesThatDoNotMatchTheDataSourceAreReported) {
    struct Case {
        const char* what;
        // Brings the table and the model out of step. The text in expect is then looked for in the
        // log and, where checks are on, in the assertion as well.
        std::function<void(NamesScreen&, TableView&)> update;
        const char* expect;
    };
    // The first case inserts row 3 while the model still has three names, so the highest row that
    // can exist afterwards is 2.
    const std::vector<Case> cases = {
        {"insert without a new row",
         [](NamesScreen&, TableView& t) {
             t.insertRowsAtIndexPaths({{0, 3}}, TableViewRowAnimation::Fade);
         },
         "attempt to insert row [0,3]"},
        {"model shrank, nothing deleted",
         [](NamesScreen& s, TableView& t) {
             // The model drops to two names, but a reload neither adds nor removes rows, so the
             // table still expects three.
             s.model[0].pop_back();
             t.reloadRowsAtIndexPaths({{0, 0}}, TableViewRowAnimation::Fade);
         },
         "invalid number of rows in section 0"},
        {"delete of a row that is not there",
         [](NamesScreen& s, TableView& t) {
             // Three rows less one deletion agrees with the two names left, so the counts match.
             // What is wrong is the index: the old rows end at 2.
             s.model[0].pop_back();
             t.deleteRowsAtIndexPaths({{0, 7}}, TableViewRowAnimation::Fade);
         },
         "attempt to delete row [0,7]"},
        {"section added, none inserted",
         [](NamesScreen& s, TableView& t) {
             s.model.push_back({"x"});
             t.beginUpdates();
             t.endUpdates();
             // The empty batch and this reload must yield one report between them, since the debug
             // check below counts a single assertion.
             t.reloadRowsAtIndexPaths({{0, 0}}, TableViewRowAnimation::Fade);
         },
         "invalid number of sections"},
    };
    for (const auto& c : cases) {
        onMain([&] {
            auto s = std::make_shared<NamesScreen>();
            window->setRootViewController(s);
            auto table = s->tableView();
            // Makes sure that the table knows of three rows before the model changes. The indexes
            // used in the cases depend on that starting count.
            ASSERT_EQ(table->numberOfRowsInSection(0), 3);
            // Set up before the update, so that the expected assertion is collected for
            // inspection.
            testsupport::AssertionCapture capture;
            ::testing::internal::CaptureStderr();
            c.update(*s, *table);
            const std::string log = ::testing::internal::GetCapturedStderr();
            EXPECT_NE(log.find("[ui] invalid table view update"), std::string::npos) << c.what << ": " << log;
            EXPECT_NE(log.find(c.expect), std::string::npos) << c.what << ": " << log;
            // The log line is required in any build, whereas the assertion is expected only where
            // debug checks are compiled in.
            if (platform::foundation::kDebugChecks) {
                ASSERT_EQ(capture.messages().size(), 1u) << c.what;
                EXPECT_NE(capture.messages()[0].find(c.expect), std::string::npos) << c.what;
            }
            // Recovered: the table shows the data source as it is now.
            EXPECT_EQ(table->numberOfSections(), static_cast<int64_t>(s->model.size())) << c.what;
            // After the report the table has dropped its own arithmetic and reads the counts from
            // the model. In the case that lost a name this is 2.
            EXPECT_EQ(table->numberOfRowsInSection(0), static_cast<int64_t>(s->model[0].size())) << c.what;
        });
    }
}

TEST_F(TableViewTest, RowActionsReplaceDeleteAndGetTheirRow) {
    struct WithActions : NamesScreen {
        std::vector<IndexPath> disconnected;
        std::optional<std::vector<std::shared_ptr<TableViewRowAction>>> tableViewEditActionsForRowAtIndexPath(
            TableView&, const IndexPath&) override {
            // Returning a list here takes the place of the built-in delete action. The handler
            // records the index path it is given, which shows that the table passes on the row
            // that was swiped.
            return std::vector{TableViewRowAction::make(TableViewRowActionStyle::Default, "Disconnect",
                                                        [this](const std::shared_ptr<TableViewRowAction>&,
                                                               const IndexPath& ip) { disconnected.push_back(ip); })};
        }
    };
    onMain([&] {
        auto s = std::make_shared<WithActions>();
        window->setRootViewController(s);
        auto actions = s->tableView()->swipeActionsForRow({0, 2});
        ASSERT_EQ(actions.size(), 1u);
        // The action was made with the Default style and reads back as Destructive, so code that
        // compares styles cannot tell the two apart.
        EXPECT_EQ(actions[0]->style(), TableViewRowActionStyle::Destructive);
        EXPECT_FALSE(driver.tapRowAction(s->tableView(), {0, 2}, "Delete"));
        EXPECT_TRUE(driver.tapRowAction(s->tableView(), {0, 2}, "Disconnect"));
        EXPECT_EQ(s->disconnected, (std::vector<IndexPath>{{0, 2}}));
        // The handler only notes the row. Tapping an action does not remove anything by itself, so
        // the three names are still on show.
        EXPECT_EQ(s->shownTexts().size(), 3u);
    });
}

TEST_F(TableViewTest, ReorderingInEditingModeMovesTheRowWhereTheDelegateSays) {
    struct Retarget : NamesScreen {
        IndexPath tableViewTargetIndexPathForMoveFromRowAtIndexPath(TableView&, const IndexPath&,
                                                                    const IndexPath& proposed) override {
            // A drop on row 0 is turned into a drop on row 1, while other proposals pass
            // unchanged.
            return proposed.row == 0 ? IndexPath{0, 1} : proposed;  // the first row stays first
        }
    };
    onMain([&] {
        auto s = std::make_shared<Retarget>();
        window->setRootViewController(s);
        auto table = s->tableView();
        auto gamma = table->cellForRowAtIndexPath({0, 2});
        EXPECT_FALSE(driver.moveRow(table, {0, 2}, {0, 0})) << "not in editing mode";
        // Editing is switched on through the controller, and the next line checks that it has
        // passed the state on to its table.
        s->setEditing(true, false);
        EXPECT_TRUE(table->isEditing());
        EXPECT_TRUE(driver.moveRow(table, {0, 2}, {0, 0}));
        // The data source hears the corrected target {0, 1} and not the proposed {0, 0}. Model and
        // table therefore agree on where the row went.
        EXPECT_EQ(s->moves, (std::vector<std::pair<IndexPath, IndexPath>>{{{0, 2}, {0, 1}}}));
        EXPECT_EQ(s->model[0], (Names{"alpha", "gamma", "beta"}));
        // Reordering carries the existing cell to its new row.
        EXPECT_EQ(table->cellForRowAtIndexPath({0, 1}), gamma);
    });
}

TEST_F(TableViewTest, CellsComeFromRegisteredDescriptionsAndUnknownIdentifiersAreCaught) {
    // Notes whether awakeFromNib was called, which the test expects for a cell built from a
    // registered description.
    struct Awake : TableViewCell {
        using TableViewCell::TableViewCell;
        bool awoke = false;
        void awakeFromNib() override { awoke = true; }
    };
    onMain([&] {
        InterfaceDescription::registerNamed("SwitchCell", [](const std::shared_ptr<Responder>& owner) {
            // A table builds its cells without naming an owner, so the description must cope with
            // null.
            EXPECT_EQ(owner, nullptr);
            return std::vector<std::shared_ptr<View>>{std::make_shared<Awake>(TableViewCellStyle::Subtitle)};
        });
        // A table on its own, with no data source and no window, is enough here because the test
        // only dequeues.
        auto table = std::make_shared<TableView>();
        table->registerNib(InterfaceDescription::named("SwitchCell"), "SwitchCellID");
        auto cell = std::dynamic_pointer_cast<Awake>(table->dequeueReusableCellWithIdentifier("SwitchCellID"));
        ASSERT_TRUE(cell);
        EXPECT_TRUE(cell->awoke);
        // The description gave its cell no identifier. It comes from the registration, and it is
        // the registered identifier and not the description's name.
        EXPECT_EQ(cell->reuseIdentifier(), "SwitchCellID");
        ASSERT_TRUE(cell->detailTextLabel());

        // Without an index path an unknown identifier is an ordinary answer of null, which a
        // caller can test for.
        EXPECT_EQ(table->dequeueReusableCellWithIdentifier("Nope"), nullptr);
        testsupport::AssertionCapture capture;
        ::testing::internal::CaptureStderr();
        // With an index path a cell must be delivered, so the unknown identifier is logged and
        // asserted in debug builds. A cell still comes back, so the caller has something to use.
        EXPECT_TRUE(table->dequeueReusableCellWithIdentifierForIndexPath("Nope", {0, 0}));
        EXPECT_NE(::testing::internal::GetCapturedStderr().find("unable to dequeue"), std::string::npos);
        if (platform::foundation::kDebugChecks) {
            EXPECT_EQ(capture.messages().size(), 1u);
        }
    });
}

TEST_F(TableViewTest, AControlInsideACellMapsBackToItsRow) {
    struct WithButtons : NamesScreen {
        std::vector<std::string> tapped;
        std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(TableView& tv, const IndexPath& ip) override {
            auto cell = NamesScreen::tableViewCellForRowAtIndexPath(tv, ip);
            // A reused cell already carries its button. The count of subviews keeps a second one
            // from being added when the cell is configured again.
            if (cell->contentView()->subviews().size() < 2) {
                auto b = Button::withType(ButtonType::System);
                b->setTitle("Go", ControlState::Normal);
                b->addTarget(std::static_pointer_cast<WithButtons>(shared_from_this()), &WithButtons::go,
                             ControlEvent::TouchUpInside);
                // The button is added last, which is what lets the test below find it as the last
                // subview.
                cell->contentView()->addSubview(b);
            }
            return cell;
        }
        void go(const std::shared_ptr<Control>& sender) {
            // The row is worked out from where the button is when it is tapped. A row stored when
            // the button was made would go stale once its cell serves another row or rows are
            // moved.
            auto ip = tableView()->indexPathForRowContainingView(sender.get());
            tapped.push_back(model[0][static_cast<std::size_t>(ip->row)]);
        }
    };
    onMain([&] {
        auto s = std::make_shared<WithButtons>();
        window->setRootViewController(s);
        auto buttonOf = [&](int64_t row) {
            return std::dynamic_pointer_cast<Button>(
                s->tableView()->cellForRowAtIndexPath({0, row})->contentView()->subviews().back());
        };
        // The rows are tapped out of order, so the list below could not come from a handler that
        // merely counted upwards.
        EXPECT_TRUE(driver.tap(buttonOf(2)));
        EXPECT_TRUE(driver.tap(buttonOf(0)));
        EXPECT_EQ(s->tapped, (Names{"gamma", "alpha"}));
    });
}

TEST_F(TableViewTest, AReloadAskedForWhileLoadingStartsTheLoadOver) {
    struct Impatient : NamesScreen {
        bool reloaded = false;
        std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(TableView& tv, const IndexPath& ip) override {
            // The flag is set before the reload is asked for, so the restarted load passes row 1
            // without asking again. Otherwise it would start over without end.
            if (!reloaded && ip.row == 1) {
                reloaded = true;
                // The model grows while the table is partway through loading three rows, so the
                // count it began with is out of date.
                model[0].push_back("late");
                tv.reloadData();
            }
            return NamesScreen::tableViewCellForRowAtIndexPath(tv, ip);
        }
    };
    onMain([&] {
        auto s = std::make_shared<Impatient>();
        window->setRootViewController(s);
        EXPECT_TRUE(s->reloaded);
        // Four names on show mean that the load began again with the new count. Carrying on with
        // the old one would have left out "late".
        EXPECT_EQ(s->shownTexts(), (Names{"alpha", "beta", "gamma", "late"}));
    });
}

}  // namespace
