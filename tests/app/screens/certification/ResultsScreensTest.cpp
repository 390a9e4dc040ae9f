// The per-test-case results screen, and the step detail screen that opens it.
#include "app/screens/certification/DMResultsTableViewController.h"
#include "app/screens/certification/DMTestDetailsViewController.h"
#include "app/screens/editor/ButtonTableViewCell.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"
#include "tests/app/screens/certification/RunScreensFixture.h"

namespace {

using certificationtest::HeaderPtr;
using certificationtest::RunScreensFixture;
using platform::foundation::Value;
using platform::ui::Color;
using platform::ui::IndexPath;
using vetrix::DMResultsTableViewController;
using vetrix::DMTestCaseResultTableViewCell;
using vetrix::DMTestDetailsViewController;
using vetrix::DMTestManager;

// Drives both screens through the service-test screen, so showScreen has to come before
// presentResults.
class ResultsScreensTest : public RunScreensFixture {
protected:
    // The results screen presented (in its container) by the service-test screen.
    std::shared_ptr<DMResultsTableViewController> presentResults(const platform::foundation::Array& results) {
        // Stays null when no container was presented or its top is another screen, so every caller
        // asserts it before use.
        std::shared_ptr<DMResultsTableViewController> shown;
        onMain([&] {
            // The screen hands on the list it holds at the time, so the records must be in place
            // before it presents.
            screen->testCaseResults = results;
            screen->presentFullResults();
            auto container = std::dynamic_pointer_cast<platform::ui::NavigationController>(
                screen->presentedViewController());
            if (container) shown = std::dynamic_pointer_cast<DMResultsTableViewController>(container->topViewController());
        });
        return shown;
    }
};

// The records are made in the way the manager makes them, apart from one built by hand without a
// reason.
TEST_F(ResultsScreensTest, EachRecordShowsItsIdentifierResultWordInColourAndReason) {
    struct Case {
        const char* result;
        const char* shown;
        std::optional<Color> colour;  // nothing: the label's own colour stays
    };
    // The word is shown with each part capitalised and its spacing kept, so "a  b" becomes "A  B"
    // with both blanks. A word that is none of the known three keeps the label's colour.
    const Case cases[] = {
        {"pass", "Pass", DMTestCaseResultTableViewCell::passColor()},
        {"fail", "Fail", DMTestCaseResultTableViewCell::failColor()},
        {"N/A", "N/A", Color::grayColor()},
        {"a  b", "A  B", std::nullopt},
    };
    platform::foundation::Array results;
    // Each identifier and reason is built from the result word, so a row filled from the wrong
    // record is caught. The name differs from the identifier to prove which of the two is shown.
    for (const auto& c : cases)
        results.push_back(DMTestManager::testCaseResultEntry("name is not shown", c.result,
                                                             std::string("reason ") + c.result, "TCH00" + std::string(c.result)));
    // The reason key is left out altogether, which is not the same as an empty reason: the row
    // must cope with a failed lookup.
    results.push_back(Value::dictionary({{"testCaseId", Value("Unknown")}, {"result", Value("pass")}}));
    showScreen();
    auto shown = presentResults(results);
    ASSERT_TRUE(shown);
    onMain([&] {
        EXPECT_EQ(shown->navigationItem()->title(), "Results");
        auto table = shown->tableView();
        // Rows are only for reading, so none of them may be selected.
        EXPECT_FALSE(table->allowsSelection());
        ASSERT_EQ(table->numberOfRowsInSection(0), static_cast<std::int64_t>(results.size()));
        // A fresh label supplies the default colour, so the test does not depend on what that
        // colour is.
        const Color untouched = std::make_shared<platform::ui::Label>()->textColor();
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            SCOPED_TRACE(cases[i].result);
            auto cell = std::dynamic_pointer_cast<DMTestCaseResultTableViewCell>(
                table->cellForRowAtIndexPath(IndexPath{0, static_cast<std::int64_t>(i)}));
            ASSERT_TRUE(cell);
            EXPECT_EQ(cell->testCaseNameLabel.lock()->text(), "TCH00" + std::string(cases[i].result));
            EXPECT_EQ(cell->testCaseResultLabel.lock()->text(), cases[i].shown);
            EXPECT_EQ(cell->testCaseResultLabel.lock()->textColor(), cases[i].colour.value_or(untouched));
            EXPECT_EQ(cell->testCaseReasonLabel.lock()->text(), std::string("reason ") + cases[i].result);
            EXPECT_EQ(cell->testCaseDescriptionLabel.lock()->text(), "");
            EXPECT_EQ(cell->testCaseResultLabel.lock()->accessibilityIdentifier(), "testCaseResult.cell.result.label");
        }
        // The record built by hand was added after the cases, so its row number equals their
        // count, 4.
        auto last = std::dynamic_pointer_cast<DMTestCaseResultTableViewCell>(
            table->cellForRowAtIndexPath(IndexPath{0, static_cast<std::int64_t>(std::size(cases))}));
        ASSERT_TRUE(last);
        EXPECT_EQ(last->testCaseNameLabel.lock()->text(), "Unknown");
        EXPECT_EQ(last->testCaseReasonLabel.lock()->text(), "") << "no reason in the record";
    });
}

// An empty list is valid input: the screen still opens, with its container and its Done button.
TEST_F(ResultsScreensTest, EmptyListShowsNoRowsAndDoneClosesTheContainer) {
    showScreen();
    auto shown = presentResults({});
    ASSERT_TRUE(shown);
    onMain([&] {
        EXPECT_EQ(shown->tableView()->numberOfRowsInSection(0), 0);
        EXPECT_TRUE(shown->tableView()->tableFooterView()) << "no separators below the last row";
        EXPECT_TRUE(platform::ui::Driver(window).tapBarItem("Done"));
        // Done sits on the results screen but has to dismiss the whole container. Otherwise an
        // empty navigation stack would stay over the service-test screen.
        EXPECT_FALSE(screen->presentedViewController()) << "the container went with the screen";
    });
}

// The step detail screen over a stored step, with the global settings switch as `globalOn`.
class StepDetailsTest : public ResultsScreensTest {
protected:
    // Sets the switch, stores a one-step tree, opens it and returns the step's detail screen, or
    // null if none came up.
    std::shared_ptr<DMTestDetailsViewController> openStep(bool globalOn, std::int64_t stepStatus) {
        // Has to be set before the detail screen loads, because the screen settles its input
        // parameters at that point.
        trelmo::DMGlobalData::sharedInstance().setGlobalSettingsEnabled(globalOn);
        HeaderPtr stepHeader;
        onMain([&] {
            storeApi();
            auto root = node("Root", 0, nullptr, 9, 0);
            stepHeader = step("Pair", 1, root, "Vetrix Lightbulb", stepStatus);
            // The tree is saved first because the screen then opens it by identifier and not from
            // the header objects made here.
            store().save();
            // The screen shows the step's test, finished: its rows' controls are enabled.
            screen->openTestWithIdentifier(*root->identifier());
        });
        std::shared_ptr<DMTestDetailsViewController> details;
        onMain([&] {
            details = screen->showStepDetails(stepHeader);
            // Forces the load now, so that callers find a filled table and the switch has already
            // been read.
            if (details) details->loadViewIfNeeded();
        });
        return details;
    }
};

// With the switch on, the parameters come from the global settings, so the step's own ones must
// disappear from view.
TEST_F(StepDetailsTest, GlobalSettingsAtLoadHideTheInputParameters) {
    struct Case {
        bool globalOn;
        double parameterHeader;
        double parameterRow;
        bool rowHidden;
    };
    // With the switch on the section shrinks to nothing: header 0, row 0 and the cell hidden. With
    // it off the header is 25 high and the row 60.
    const Case cases[] = {{true, 0, 0, true}, {false, 25, 60, false}};
    showScreen();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.globalOn ? "switch on" : "switch off");
        auto details = openStep(c.globalOn, 0);
        ASSERT_TRUE(details);
        onMain([&] {
            auto table = details->tableView();
            // The section is collapsed and not removed, so there are six either way. Dropping it
            // would shift the later sections and every index that refers to them.
            EXPECT_EQ(table->numberOfSections(), 6);
            EXPECT_EQ(details->tableViewHeightForHeaderInSection(*table, 3), c.parameterHeader);
            // A header of height 0 has to lose its title too, hence no text at all and not an
            // empty one.
            EXPECT_EQ(details->tableViewTitleForHeaderInSection(*table, 3),
                      c.globalOn ? std::nullopt : std::optional<std::string>("Input Parameters"));
            // The row still exists with the switch on. It is hidden by its height and its flag,
            // not by the row count.
            ASSERT_EQ(table->numberOfRowsInSection(3), 1);
            EXPECT_EQ(details->tableViewHeightForRowAtIndexPath(*table, IndexPath{3, 0}), c.parameterRow);
            EXPECT_EQ(table->cellForRowAtIndexPath(IndexPath{3, 0})->isHidden(), c.rowHidden);
            // The other sections are the editor's.
            EXPECT_EQ(details->tableViewTitleForHeaderInSection(*table, 0), "Test Description");
            EXPECT_EQ(details->tableViewHeightForHeaderInSection(*table, 2), 25);
            EXPECT_EQ(table->numberOfRowsInSection(4), 11);
            EXPECT_EQ(details->tableViewHeightForHeaderInSection(*table, 4), 25);
            // Closes this pass's detail screen, so that the next one is opened from the bare
            // service-test screen.
            details->dismissViewController();
        });
    }
}

TEST_F(StepDetailsTest, ResultsButtonOpensTheLastRunsListEmptyBeforeAnyRun) {
    showScreen();
    // The order matters: the service-test screen keeps its results once it has them, so the empty
    // list can only be seen first.
    for (const bool afterRun : {false, true}) {
        SCOPED_TRACE(afterRun ? "after a run" : "before any run");
        if (afterRun) {
            onMain([&] {
                // Reports a finished run as the manager would, without running any step. That is
                // enough, since the button shows the list this callback leaves behind.
                screen->testCompletedWithResults(
                    {DMTestManager::testCaseResultEntry("TCH001", "pass", "", "TCH001")});
            });
        }
        auto details = openStep(true, 1);
        ASSERT_TRUE(details);
        onMain([&] {
            auto table = details->tableView();
            ASSERT_EQ(table->numberOfRowsInSection(2), 1) << "a failed step offers its results";
            auto cell = std::dynamic_pointer_cast<vetrix::ButtonTableViewCell>(table->cellForRowAtIndexPath(IndexPath{2, 0}));
            ASSERT_TRUE(cell);
            auto button = cell->button.lock();
            EXPECT_EQ(button->titleForState(platform::ui::ControlState::Normal), "View Iteration Results");
            ASSERT_TRUE(platform::ui::Driver(window).tap(button));
            // Presented by the outermost container of the step screen.
            auto outer = details->navigationController();
            // The list is presented over the step's navigation container and not pushed onto it,
            // so it is looked for on that container.
            ASSERT_TRUE(outer);
            auto container = std::dynamic_pointer_cast<platform::ui::NavigationController>(
                outer->presentedViewController());
            ASSERT_TRUE(container);
            auto results = std::dynamic_pointer_cast<DMResultsTableViewController>(container->topViewController());
            ASSERT_TRUE(results);
            // Before any run the list is empty, but the button still opens the screen.
            EXPECT_EQ(results->testCaseResults().size(), afterRun ? 1u : 0u);
            // Dismissing from the service-test screen takes down the step screen and the results
            // above it together.
            screen->dismissViewControllerAnimated(false);
        });
    }
}

TEST_F(StepDetailsTest, ResultsRowOnlyForFinishedStepStatuses) {
    showScreen();
    // Each status gets a tree and a detail screen of its own, because the row is decided for the
    // step being shown.
    for (std::int64_t status : {0, 1, 2, 3, 4, 5, 9, 11, 13, 16}) {
        SCOPED_TRACE(status);
        auto details = openStep(false, status);
        ASSERT_TRUE(details);
        // Statuses 2, 3, 4 and 13 are the ones in the list above without results to view. Any new
        // status has to be placed on one side here.
        const bool shows = status == 0 || status == 1 || status == 5 || status == 9 || status == 11 || status == 16;
        onMain([&] {
            EXPECT_EQ(details->tableView()->numberOfRowsInSection(2), shows ? 1 : 0);
            // Header and row go together: a header without its row would leave a gap of 25.
            EXPECT_EQ(details->tableViewHeightForHeaderInSection(*details->tableView(), 2), shows ? 25 : 0);
            // Whether the tap worked is not checked here but by the next line, which fails if the
            // step screen is still open.
            platform::ui::Driver(window).tapBarItem("Cancel");
            EXPECT_FALSE(screen->presentedViewController());
        });
    }
}

}  // namespace
