// The service-test table: rows and heights, the step cell, the result button by status, the
// header's run state, taps on a step and swipe deletion of a test case.
#include "tests/app/screens/certification/CatalogueFixture.h"

#include <set>

#include "app/screens/certification/DMTestCaseHeaderTableViewCell.h"
#include "app/screens/certification/DMTestStepTableViewCell.h"
#include "framework/store/TestResult.h"
#include "framework/store/TestUtilities.h"
#include "platform/foundation/Text.h"
#include "platform/ui/Driver.h"
#include "platform/ui/NavigationController.h"

namespace {

using certificationtest::CatalogueFixture;
using certificationtest::HeaderPtr;
using platform::ui::Color;
using platform::ui::IndexPath;
using vetrix::DMTestCaseHeaderTableViewCell;

// A test case takes one row for its group and one for each step, below the root in row 0. With a
// single one-step case added, the group is row 1 and the step row 2, which is why row and record 2
// are used throughout.
class TestTableTest : public CatalogueFixture {
protected:
    void SetUp() override {
        CatalogueFixture::SetUp();
        // The test cases in these tests are built from these three names, so they are set up
        // before the screen opens.
        api("A1");
        api("A2");
        api("A3");
        screen = openAccepted();
        ASSERT_TRUE(screen);
    }
    // The screen is released on the main thread and before the fixture takes down what the screen
    // was built on.
    void TearDown() override {
        onMain([&] { screen.reset(); });
        CatalogueFixture::TearDown();
    }
    // The screen refers to the table weakly, so the result is null once the table has gone.
    std::shared_ptr<platform::ui::TableView> table() { return screen->testTableView.lock(); }
    // The table rebuilt, with the header's run-state blocks run.
    void rebuild() {
        onMain([&] { table()->reloadData(); (void)table()->numberOfRowsInSection(0); });
        drain();
    }
    // Gives null when the row has a cell of another class, as the root, group and loose step rows
    // do. Building the cell also queues the header's update, so the drain matters even to a caller
    // that ignores the result.
    std::shared_ptr<DMTestCaseHeaderTableViewCell> stepCell(std::int64_t row) {
        std::shared_ptr<DMTestCaseHeaderTableViewCell> cell;
        onMain([&] { cell = std::dynamic_pointer_cast<DMTestCaseHeaderTableViewCell>(table()->cellForRowAtIndexPath({0, row})); });
        drain();
        return cell;
    }
    // Sets the test's own status and its list of results separately, so the two can disagree:
    // status 0 with results 0 and 1 is a passed test holding a failed result. Old results are
    // cleared first, so nothing carries over from the previous case, and the store is saved before
    // the table is rebuilt.
    void setStatus(const HeaderPtr& h, std::int64_t status, const std::vector<std::int64_t>& results = {}) {
        onMain([&] {
            auto test = h->test();
            test->setResult(status);
            test->setResults({});
            for (auto r : results) {
                auto result = insert<trelmo::TestResult>();
                result->setResult(r);
                test->addResultsObject(result);
            }
            store().save();
        });
        rebuild();
    }
    // Every record's parent is in the tree; the indexes are the positions.
    void expectSoundTree() {
        auto list = records(screen);
        std::set<std::string> ids;
        // All identifiers are collected before the parents are checked, so a record would also
        // pass if its parent came later in the list.
        for (auto& h : list) ids.insert(h->identifier().value_or(""));
        for (std::size_t i = 0; i < list.size(); ++i) {
            SCOPED_TRACE(list[i]->name().value_or("?"));
            EXPECT_EQ(list[i]->index(), static_cast<std::int64_t>(i));
            // The first record is the root, which has no parent to look for.
            if (i > 0) {
                EXPECT_TRUE(ids.count(list[i]->parentid().value_or(""))) << "orphan";
            }
        }
    }

    std::shared_ptr<vetrix::DMTestViewController> screen;
};

TEST_F(TestTableTest, RowsHeightsAndCells) {
    add(screen, testCase("One", {"A1"}));
    // A step directly under the root: a hidden gap of full height.
    onMain([&] {
        // Builds by hand what adding a test case does not give: a step whose parent is the root
        // and not a group. Index 3 continues after the root, group and step at 0 to 2.
        auto root = screen->getRootTestHeader();
        auto h = insert<trelmo::TestHeader>();
        h->setIdentifier(platform::foundation::text::uuidString());
        h->setRootIdentifier(root->rootIdentifier());
        h->setParentid(root->identifier());
        h->setName(std::string("Loose"));
        h->setIndex(3);
        h->setType(10);
        auto t = insert<trelmo::Test>();
        t->setResult(2);
        h->setTest(t);
        store().save();
    });
    rebuild();
    struct Row {
        double height;
        const char* cell;  // class name
        bool hidden;
    };
    // The group row and the loose step share a class and are both hidden; only the height differs.
    // The group takes no space, while the loose step leaves an empty gap of 94. The root row has
    // no height either, but its plain cell is not hidden.
    const Row rows[] = {
        {0, "TableViewCell", false},
        {0, "DMTestStepTableViewCell", true},
        {94, "DMTestCaseHeaderTableViewCell", false},
        {94, "DMTestStepTableViewCell", true},
    };
    onMain([&] {
        auto t = table();
        EXPECT_EQ(t->numberOfSections(), 1);
        ASSERT_EQ(t->numberOfRowsInSection(0), 4);
        for (std::int64_t r = 0; r < 4; ++r) {
            SCOPED_TRACE(r);
            EXPECT_EQ(t->heightForRowAtIndexPath({0, r}), rows[r].height);
            auto cell = t->cellForRowAtIndexPath({0, r});
            ASSERT_TRUE(cell);
            EXPECT_EQ(cell->className(), rows[r].cell);
            EXPECT_EQ(cell->isHidden(), rows[r].hidden);
        }
        EXPECT_EQ(t->headerViewForSection(0), screen->headerView);
    });
    // Row 2 is the one visible step. Its button exists and is fully set up even though it stays
    // hidden until the test has something to show.
    auto cell = stepCell(2);
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->titleLabel.lock()->text(), "One");
    EXPECT_EQ(cell->descriptionLabel.lock()->text(), "usage of One");
    EXPECT_EQ(cell->accessibilityIdentifier(), "Test Step One");
    auto button = cell->resultButton.lock();
    EXPECT_EQ(button->tag(), 1002);
    EXPECT_TRUE(button->isHidden()) << "not scheduled";
    EXPECT_EQ(button->accessibilityIdentifier(), "testStep.cell.result.button");
    EXPECT_EQ(button->layer().cornerRadius, 11);
    EXPECT_TRUE(button->clipsToBounds());
}

TEST_F(TestTableTest, ResultButtonByStepStatusAndResults) {
    add(screen, testCase("One", {"A1"}));
    // Records 0 and 1 are the root and the group, so this is the step whose cell is read below.
    const auto step = records(screen)[2];
    bool opened = false;
    std::int64_t openedTag = -1;
    // Only the second action, which opens the results, is installed; the detail action stays empty
    // because no row is selected here. The sender's tag is kept to show that the button itself
    // reaches the action.
    vetrix::DMTestViewController::installTableActions(
        {nullptr, [&](vetrix::DMTestViewController&, const std::shared_ptr<platform::ui::Control>& sender) {
             opened = true;
             openedTag = sender ? sender->tag() : -1;
         }});
    const Color green = Color::rgb(0.525, 0.741, 0.431);
    struct Case {
        std::int64_t status;
        std::vector<std::int64_t> results;
        bool hidden, enabled;
        const char* title;
        std::optional<Color> colour;
    };
    // Status 4 shows the button but disables it, while 2 and 13 hide it. A failed result outweighs
    // the test's own status, so 0 with results 0 and 1 reads "Fail" in the failure colour. Status
    // 6 has no title of its own and falls back to "Unknown", still enabled.
    const Case cases[] = {
        {4, {}, false, false, "...", trelmo::TestUtilities::colorFromRunnableStatus(4)},
        {2, {}, true, false, nullptr, std::nullopt},
        {13, {}, true, false, nullptr, std::nullopt},
        {0, {0}, false, true, "Pass", green},
        {1, {1}, false, true, "Fail", trelmo::TestUtilities::colorFromRunnableStatus(1)},
        {0, {0, 1}, false, true, "Fail", trelmo::TestUtilities::colorFromRunnableStatus(1)},  // a failed result
        {12, {}, false, true, "N/A", trelmo::TestUtilities::colorFromRunnableStatus(12)},
        {6, {}, false, true, "Unknown", trelmo::TestUtilities::colorFromRunnableStatus(6)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        setStatus(step, c.status, c.results);
        auto cell = stepCell(2);
        ASSERT_TRUE(cell);
        auto button = cell->resultButton.lock();
        EXPECT_EQ(button->isHidden(), c.hidden);
        // Hidden cases have a null title, which must not reach the string built for the title
        // check below.
        if (c.hidden) continue;
        EXPECT_EQ(button->isEnabled(), c.enabled);
        EXPECT_EQ(button->titleForState(platform::ui::ControlState::Normal), std::optional<std::string>(c.title));
        EXPECT_EQ(button->backgroundColor(), c.colour);
        // Cleared for each case, or an earlier tap that opened the results would count for a
        // disabled button.
        opened = false;
        bool tapped = false;
        onMain([&] { tapped = platform::ui::Driver(window).tap(button); });
        EXPECT_EQ(tapped && opened, c.enabled) << "the button opens the results only when enabled";
        if (c.enabled) {
            EXPECT_EQ(openedTag, 1002);
            // The table has been rebuilt several times by now. A count above one would mean that
            // each build adds the action again and one tap opens the results more than once.
            EXPECT_EQ(button->actionCount(platform::ui::ControlEvent::TouchUpInside), 1u) << "one registration";
        }
    }
}

TEST_F(TestTableTest, HeaderRunStateFollowsTheRootAtEveryRowBuild) {
    add(screen, testCase("One", {"A1"}));
    const auto root = records(screen)[0];
    struct Case {
        std::int64_t rootStatus;
        bool play, stop, stopping;  // shown
    };
    // Exactly one of the three buttons shows in each state. Only 17, 4 and 3 have a rule of their
    // own; the finished and unscheduled states offer play.
    const Case cases[] = {
        {17, false, false, true},  // stopping
        {4, false, true, false},   // running
        {3, false, true, false},   // scheduled
        {0, true, false, false},   // finished
        {9, true, false, false},
        {2, true, false, false},   // not scheduled
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rootStatus);
        // The status is set on the root, while the cell built next belongs to the step: the header
        // must follow the root whichever row is built.
        setStatus(root, c.rootStatus);
        (void)stepCell(2);
        auto& header = *screen->headerView;
        EXPECT_EQ(!header.playButton->isHidden(), c.play);
        EXPECT_EQ(!header.stopButton->isHidden(), c.stop);
        EXPECT_EQ(!header.stoppingButton->isHidden(), c.stopping);
    }
}

TEST_F(TestTableTest, TapOnAStepOpensTheDetailOnlyWhenTheTestIsNotRunning) {
    add(screen, testCase("One", {"A1"}));
    const auto list = records(screen);
    std::vector<vetrix::DMTestViewController::StepDetailRequest> requests;
    std::shared_ptr<platform::ui::ViewController> detail;
    // Only the detail action is installed. It records the request and returns a plain controller,
    // kept in detail so that the end of the test can check that this very object is presented.
    vetrix::DMTestViewController::installTableActions(
        {[&](vetrix::DMTestViewController&, const vetrix::DMTestViewController::StepDetailRequest& r) {
             requests.push_back(r);
             detail = std::make_shared<platform::ui::ViewController>();
             return detail;
         },
         nullptr});
    // One value is enough to see that the screen passes its results on with the request.
    onMain([&] { screen->testCaseResults = {platform::foundation::Value("r")}; });
    struct Case {
        std::int64_t rootStatus;
        bool opens;
    };
    // Only the root's status changes, so it is the whole run that decides, not the tapped step.
    // The case that opens comes last because its detail stays presented, which would break the
    // check for no presented controller in a later round.
    for (const Case c : {Case{3, false}, Case{4, false}, Case{2, true}}) {
        SCOPED_TRACE(c.rootStatus);
        setStatus(list[0], c.rootStatus);
        requests.clear();
        onMain([&] {
            // The selection is accepted even when nothing opens; the deselection is what keeps the
            // row from staying highlighted.
            EXPECT_TRUE(table()->userSelectRow({0, 2}));
            EXPECT_FALSE(table()->indexPathForSelectedRow()) << "deselected in every case";
        });
        drain();
        // Fatal on a wrong count, because the checks below read the first request.
        ASSERT_EQ(requests.size(), c.opens ? 1u : 0u);
        if (!c.opens) {
            EXPECT_FALSE(screen->presentedViewController());
            continue;
        }
        EXPECT_EQ(requests[0].nibName, "TestDetailsTableViewController");
        EXPECT_EQ(requests[0].testHeaderIdentifier, list[2]->identifier());
        EXPECT_EQ(requests[0].testCaseResults.size(), 1u);
        EXPECT_TRUE(requests[0].isTestCompleteOrNotScheduled);
        auto navigation = std::dynamic_pointer_cast<platform::ui::NavigationController>(screen->presentedViewController());
        ASSERT_TRUE(navigation);
        EXPECT_EQ(navigation->topViewController(), detail);
    }
}

TEST_F(TestTableTest, SwipeDeletesTheWholeTestCaseWhichCanThenBeAddedAgain) {
    struct Case {
        const char* name;
        std::vector<std::string> apis;
        std::int64_t swipedRow;  // a step of the swiped test case
    };
    // Before the swipe: root, "Keep" (group and step), then the swiped test case.
    const Case cases[] = {
        {"OneStep", {"A1"}, 4},
        {"ThreeSteps", {"A1", "A2", "A3"}, 5},  // its middle step
        {"ThreeStepsFirst", {"A1", "A2", "A3"}, 4},
    };
    // Added once, outside the loop, so each round starts from the same three records and can show
    // that a neighbour survives the deletion.
    add(screen, testCase("Keep", {"A1"}));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        add(screen, testCase(c.name, c.apis));
        // Three records for the root and "Keep", one for the new group and one for each step: 5 in
        // the first case, 7 in the others.
        ASSERT_EQ(records(screen).size(), 3 + 1 + c.apis.size());
        bool swiped = false;
        onMain([&] { swiped = platform::ui::Driver(window).swipeToDelete(table(), {0, c.swipedRow}); });
        drain();
        EXPECT_TRUE(swiped);
        auto list = records(screen);
        ASSERT_EQ(list.size(), 3u);
        EXPECT_EQ(list[1]->name(), std::optional<std::string>("Keep"));
        EXPECT_EQ(list[2]->name(), std::optional<std::string>("Keep"));
        expectSoundTree();
        onMain([&] { EXPECT_EQ(table()->numberOfRowsInSection(0), 3); });
        // Nothing of it is left in the store either.
        onMain([&] {
            auto all = store().fetchTestHeadersForRootIdentifier(*screen->rootIdentifier());
            ASSERT_TRUE(all);
            EXPECT_EQ(all->size(), 3u);
        });
        // A test case already in the table is not added a second time, so this succeeds only if
        // the deletion left no trace of it.
        add(screen, testCase(c.name, c.apis));
        EXPECT_EQ(records(screen).size(), 3 + 1 + c.apis.size()) << "added again";
        expectSoundTree();
        // Row 4 is the first step in every case. This second swipe brings the table back to three
        // records for the next round.
        onMain([&] { EXPECT_TRUE(platform::ui::Driver(window).swipeToDelete(table(), {0, 4})); });
        drain();
        ASSERT_EQ(records(screen).size(), 3u);
    }
}

}  // namespace
