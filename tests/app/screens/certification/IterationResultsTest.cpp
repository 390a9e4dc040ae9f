// The iteration results of a stored step: the filter's lists and key figures, the rows' texts,
// the nested-iteration heading, the details button and its alert, and the screen's release.
#include <cmath>

#include "app/screens/certification/IterationResultsViewController.h"
#include "app/screens/editor/IterationResultsFactory.h"
#include "framework/store/TestResult.h"
#include "platform/foundation/Archive.h"
#include "platform/ui/Driver.h"
#include "tests/app/screens/certification/CatalogueFixture.h"

namespace {

using certificationtest::CatalogueFixture;
using certificationtest::HeaderPtr;
using platform::foundation::Date;
using platform::foundation::Value;
using platform::ui::IndexPath;
using vetrix::IterationResultsViewController;
using Screen = IterationResultsViewController;

// Every date in these tests is this whole number of seconds plus an offset. A double holds it
// exactly, so kT0 + 10 less kT0 is exactly 10, and an offset such as 12.345 is off by less than a
// microsecond.
constexpr double kT0 = 1800000000;

// One stored result: its status, its archived value (absent: none), its dates and error fields.
struct StoredResult {
    // The default makes a bare {0} or {} a passed result, since 0 is the status the Pass segment
    // lists.
    std::int64_t status = 0;
    // When absent, setActual is not called at all, which is how a row comes to read "None" for its
    // value.
    std::optional<Value> actual = std::nullopt;
    std::optional<double> start = std::nullopt, stop = std::nullopt;
    std::optional<std::int64_t> errorCode = std::nullopt;
    // With the code above, the API and domain feed one error text on the row, while the
    // description has a label of its own. RowTexts pins both.
    std::optional<std::string> errorAPI = std::nullopt, errorDomain = std::nullopt, description = std::nullopt;
};

// A test stores a step with makeStep, shows it with open, then looks at the rows. makeStep, open
// and select go to the main queue by themselves. listedStatuses, row and text do not, so call them
// inside an onMain block.
class IterationResultsTest : public CatalogueFixture {
protected:
    // A root (run `rootIterations` times) holding a group (`groupIterations`) holding the step
    // (`stepIterations`) with `results`; the step's API is "readValue".  Main queue.
    std::shared_ptr<trelmo::Test> makeStep(const std::vector<StoredResult>& results, std::int64_t stepIterations = 1,
                                           std::int64_t groupIterations = 1, std::int64_t rootIterations = 1,
                                           std::optional<std::string> timeZone = std::nullopt) {
        // Filled by reference inside the block and read after it, so onMain has to finish the
        // block before it returns.
        std::shared_ptr<trelmo::Test> made;
        onMain([&] {
            // Stores one header of the tree. The parent link is the identifier string, not a
            // pointer, so a child has to name its parent as "id-" plus the parent's name.
            auto node = [&](const std::string& name, std::int64_t type, std::int64_t iterations,
                            const std::optional<std::string>& parent, std::int64_t index) {
                auto h = insert<trelmo::TestHeader>();
                h->setName(name);
                h->setIdentifier("id-" + name);
                h->setType(type);
                h->setIterations(iterations);
                h->setIndex(index);
                h->setParentid(parent);
                h->setTimeZone(timeZone);
                return h;
            };
            // Root and group both carry type 1, yet the heading calls one Suite and the other
            // Case, so the type alone does not decide that word. The indexes 0, 1, 2 follow the
            // tree from the top down.
            auto root = node("Root", 1, rootIterations, std::nullopt, 0);
            auto group = node("Group", 1, groupIterations, std::string("id-Root"), 1);
            auto step = node("Read", 2, stepIterations, std::string("id-Group"), 2);
            auto test = insert<trelmo::Test>();
            test->setApiIdentifier(std::string("DomoraTestCase.readValue"));
            // The results hang on the test and the names on the headers. This link lets the
            // screen, which is given only the test, show "Read" and the names above it.
            step->setTest(test);
            for (const auto& r : results) {
                // Results are added in the order of the vector. The tests count on that as the
                // stored order, for instance when results()[4] stands for the fifth entry.
                auto result = insert<trelmo::TestResult>();
                result->setResult(r.status);
                if (r.actual) {
                    // The store keeps the value as archived bytes, so this must be the archive
                    // format the screen reads back. Plain text bytes would not do in its place.
                    const auto bytes = platform::foundation::archive(*r.actual);
                    result->setActual(platform::foundation::Data(bytes.begin(), bytes.end()));
                }
                if (r.start) result->setCurrentIterationStartDate(Date{*r.start});
                if (r.stop) result->setCurrentIterationStopDate(Date{*r.stop});
                // These four are optionals handed over as they are, so an absent field is written
                // as no value rather than as 0 or an empty text.
                result->setErrorCode(r.errorCode);
                result->setErrorAPI(r.errorAPI);
                result->setErrorDomain(r.errorDomain);
                result->setErrorDescription(r.description);
                test->addResultsObject(result);
            }
            store().save();
            made = test;
        });
        return made;
    }

    std::shared_ptr<Screen> open(const std::shared_ptr<trelmo::Test>& test) {
        std::shared_ptr<Screen> screen;
        onMain([&] {
            screen = std::dynamic_pointer_cast<Screen>(
                vetrix::IterationResultsFactory::make(Screen::kDescriptionName, test));
            // A failed ASSERT leaves only this lambda. The window is then not set and open returns
            // null, so the caller fails at its first use of the screen.
            ASSERT_TRUE(screen);
            window = show(screen);
        });
        drain();
        return screen;
    }

    std::vector<std::int64_t> listedStatuses(const std::shared_ptr<Screen>& screen) {
        std::vector<std::int64_t> out;
        // A result without a status is listed as -1, a value no expected list contains, so it
        // shows up as a mismatch and does not read as a pass.
        for (const auto& r : screen->filteredResults) out.push_back(r->result().value_or(-1));
        return out;
    }
    // The segment is chosen through the driver, as a tap would, so the control's own action
    // refilters the list. Setting the list directly would skip that path.
    void select(const std::shared_ptr<Screen>& screen, std::int64_t segment) {
        onMain([&] { ASSERT_TRUE(platform::ui::Driver(window).selectSegment(screen->filterControl.lock(), segment)); });
    }
    std::shared_ptr<vetrix::IterationResultsTableViewCell> row(const std::shared_ptr<Screen>& screen, std::int64_t r) {
        // Asks the table for the cell, which fills it again on each call. The result is null when
        // the cell is of another class.
        return std::dynamic_pointer_cast<vetrix::IterationResultsTableViewCell>(
            screen->iterationsTableView.lock()->cellForRowAtIndexPath(IndexPath{0, r}));
    }
    // Takes the weak outlet as it is, so the label must still be alive: a released one would be
    // dereferenced as null.
    static std::string text(const std::weak_ptr<platform::ui::Label>& label) { return label.lock()->text(); }
};

// Five results of ten seconds each, with statuses chosen so that the list and the key figures of a
// segment can differ.
TEST_F(IterationResultsTest, FilterListsAndKeyFigures) {
    auto test = makeStep({{0, Value("a"), kT0, kT0 + 10},
                          {0, Value("b"), kT0 + 20, kT0 + 30},
                          {16, Value("c"), kT0 + 40, kT0 + 50},
                          {1, Value("d"), kT0 + 60, kT0 + 70},
                          {8, Value("e"), kT0 + 80, kT0 + 90}});
    auto screen = open(test);
    struct Case {
        std::int64_t segment;
        std::vector<std::int64_t> rows;
        const char* caption;
        // Not the number of rows: the status 8 result is listed under Fail and All but is not
        // counted. Fail lists two rows and counts 1, and All lists five and counts 1 + 1 + 2 = 4.
        const char* count;
        // The count as a percentage of all five results, not of the listed rows: 1 of 5 is 20, 2
        // of 5 is 40 and 4 of 5 is 80.
        const char* share;
    };
    // The screen opens on All, so starting with Fail and ending with All makes every selection a
    // real change of segment.
    const Case cases[] = {
        {Screen::kFail, {1, 8}, "Fail", "1", "20"},
        {Screen::kWarning, {16}, "Warning", "1", "20"},
        {Screen::kPass, {0, 0}, "Pass", "2", "40"},
        {Screen::kAll, {0, 0, 16, 1, 8}, "All", "4", "80"},
    };
    for (const auto& c : cases) {
        select(screen, c.segment);
        onMain([&] {
            EXPECT_EQ(listedStatuses(screen), c.rows) << c.caption;
            EXPECT_EQ(screen->iterationsTableView.lock()->numberOfRowsInSection(0), std::ssize(c.rows));
            EXPECT_EQ(screen->iterationsResultLabel->text(), c.caption);
            EXPECT_EQ(screen->iterationsResultPercentLabel->text(), std::string(c.caption) + "(%)");
            // The total stays at 5 whatever the segment, since it counts the stored results and
            // not the filtered ones.
            EXPECT_EQ(text(screen->totalIterationsValueLabel), "5");
            EXPECT_EQ(text(screen->iterationsPassValueLabel), c.count) << c.caption;
            EXPECT_EQ(text(screen->iterationsPassPercentValueLabel), c.share) << c.caption;
            // Each result lasts ten seconds, so the average is 10.0 for every segment and this
            // line cannot tell which results went into it.
            EXPECT_EQ(text(screen->iterationsAvgTimeValueLabel), "10.0") << c.caption;
            EXPECT_FALSE(screen->KPIContainerView.lock()->isHidden());
        });
    }
}

TEST_F(IterationResultsTest, OneResultOrNoneHidesThePanel) {
    for (const auto& results : {std::vector<StoredResult>{}, std::vector<StoredResult>{{0}}}) {
        auto screen = open(makeStep(results));
        onMain([&] {
            EXPECT_TRUE(screen->KPIContainerView.lock()->isHidden());
            // Hiding the panel alone would leave its space empty. The constant has to drop to 0 as
            // well, and the frame check below proves the layout followed it.
            EXPECT_EQ(screen->tableViewBottomConstraint.lock()->constant(), 0);
            const auto table = screen->iterationsTableView.lock()->frame();
            EXPECT_EQ(table.origin.y + table.size.height, screen->view()->bounds().size.height) << "the table reaches the bottom";
        });
    }
    // Two results are the smallest number that shows the panel, so this and the loop above pin the
    // limit from both sides.
    auto two = open(makeStep({{0}, {0}}));
    onMain([&] { EXPECT_FALSE(two->KPIContainerView.lock()->isHidden()); });
}

TEST_F(IterationResultsTest, AverageTimeCountsDatedResultsOnly) {
    // Gives a passed result without a value, its start and stop being offsets in seconds from kT0.
    auto at = [](double start, double stop) { return StoredResult{0, std::nullopt, kT0 + start, kT0 + stop}; };
    using R = std::vector<std::shared_ptr<trelmo::TestResult>>;
    onMain([&] {
        // The text is padded to four characters, hence the blank before 0.0, while "12.3" fills
        // the width. An empty list gives zero and must not divide by its size.
        EXPECT_EQ(Screen::averageTimeText(R{}), " 0.0");
    });
    // The middle result has a start but no stop and must count neither in the sum nor in the
    // divisor: 24.69 / 2 gives 12.3, whereas dividing by 3 would give 8.2.
    auto test = makeStep({at(0, 12.345), {0, std::nullopt, kT0, std::nullopt}, at(0, 12.345)});
    onMain([&] { EXPECT_EQ(Screen::averageTimeText(test->results()), "12.3"); });
}

// All three results pass, so the Pass segment keeps them all and only their order can change.
TEST_F(IterationResultsTest, ListIsByStartDateUndatedFirstAndAllReturnsToStoredOrder) {
    auto test = makeStep({{0, Value("late"), kT0 + 50, kT0 + 51},
                          {0, Value("undated")},
                          {0, Value("early"), kT0 + 10, kT0 + 11}});
    auto screen = open(test);
    // Reads the order from the labels of the filled rows, so a list that was sorted without its
    // rows following would be noticed.
    auto actuals = [&] {
        std::vector<std::string> out;
        for (std::int64_t r = 0; r < std::ssize(screen->filteredResults); ++r) out.push_back(text(row(screen, r)->actualValueLabel));
        return out;
    };
    onMain([&] { EXPECT_EQ(actuals(), (std::vector<std::string>{"late", "undated", "early"})) << "All: stored order"; });
    select(screen, Screen::kPass);
    onMain([&] {
        // A result without a start date sorts before every dated one, then the offsets 10 and 50
        // follow in rising order.
        EXPECT_EQ(actuals(), (std::vector<std::string>{"undated", "early", "late"}));
        EXPECT_EQ(text(row(screen, 0)->startTimeLabel), "None");
        EXPECT_EQ(text(row(screen, 0)->durationLabel), "None");
        // The row is the first on screen but the result was stored second. The number must not
        // follow the sorted position.
        EXPECT_EQ(text(row(screen, 0)->iterationNumberLabel), "Iteration: 2") << "its place among the stored results";
    });
    // Going back has to restore the stored order, so sorting for a segment must not reorder the
    // test's own results.
    select(screen, Screen::kAll);
    onMain([&] { EXPECT_EQ(actuals(), (std::vector<std::string>{"late", "undated", "early"})); });
}

// Six results are one full pass of 3 step runs in each of 2 group runs in 1 root run.
TEST_F(IterationResultsTest, NestedIterationHeading) {
    auto test = makeStep(std::vector<StoredResult>(6), 3, 2, 1);
    auto screen = open(test);
    onMain([&] {
        ASSERT_EQ(screen->maxDepth, 3u);
        // Index 4 is split from the step upwards: 4 mod 3 is 1, so step run 2. Then 4 / 3 is 1,
        // and 1 mod 2 is 1, so group run 2. What is left for the root is 0, so run 1.
        EXPECT_EQ(screen->getIterationDetails(test->results()[4]),
                  "  Iteration 1/1 of Suite:Root\n  Iteration 2/2 of Case:Group\n  Iteration 2/3 of Step:Read");
        EXPECT_EQ(row(screen, 4)->headerLabel->text(), *screen->getIterationDetails(test->results()[4]));
        // One line for each level of the tree. With fewer lines allowed the label would cut off
        // the step, which comes last.
        EXPECT_EQ(row(screen, 4)->headerLabel->numberOfLines(), 3);
    });
    // A node run 0 times divides by nothing: the number is the index itself, plus one.
    auto zero = makeStep(std::vector<StoredResult>(2), 0, 0, 1);
    auto second = open(zero);
    onMain([&] {
        // The second result has index 1, so the step reads 2/0. The group still reads 1/0, so the
        // step passes 0 up to it and not its own index.
        EXPECT_EQ(second->getIterationDetails(zero->results()[1]),
                  "  Iteration 1/1 of Suite:Root\n  Iteration 1/0 of Case:Group\n  Iteration 2/0 of Step:Read");
    });
}

// The first row has an error and no description, the second a description and no error, so each
// label is seen both with and without its data.
TEST_F(IterationResultsTest, RowTexts) {
    auto test = makeStep({{1, Value("off"), kT0, kT0 + 62 * 60 + 5, 5, std::string("api"), std::nullopt, std::nullopt},
                          {0, std::nullopt, kT0, kT0 + 1, std::nullopt, std::nullopt, std::nullopt, std::string("why")}});
    auto screen = open(test);
    onMain([&] {
        auto first = row(screen, 0);
        // Code, API and domain are joined by single blanks. The absent domain leaves the blank at
        // the end.
        EXPECT_EQ(text(first->errorLabel), "5 api ");
        EXPECT_EQ(text(first->detailsLabel), "None");
        // 62 * 60 + 5 seconds: minutes do not roll over into hours, and the seconds have no
        // leading zero.
        EXPECT_EQ(text(first->durationLabel), "62m:5s");
        EXPECT_EQ(first->iterationResultButton.lock()->titleForState(platform::ui::ControlState::Normal), "FAILED");
        EXPECT_EQ(text(first->actualValueLabel), "off");
        EXPECT_TRUE(first->detailsButton->isHidden() || !first->detailsButton->isEnabled());
        auto second = row(screen, 1);
        EXPECT_EQ(text(second->actualValueLabel), "None") << "no stored value";
        EXPECT_FALSE(second->detailsButton->isEnabled());
        EXPECT_EQ(text(second->detailsLabel), "why");
        // With all three parts absent only the two separating blanks are left. Unlike the other
        // labels, this one does not turn to "None".
        EXPECT_EQ(text(second->errorLabel), "  ");
        EXPECT_EQ(screen->iterationsTableView.lock()->dataSource()->tableViewTitleForHeaderInSection(
                      *screen->iterationsTableView.lock(), 0),
                  "Read");
    });
}

TEST_F(IterationResultsTest, TimeZoneOfTheStartTime) {
    const Date at{kT0};
    // Asked for this very moment, because a zone with summer time has different offsets over the
    // year.
    const auto device = platform::foundation::locale::localTimeZoneOffset(at);
    struct Case {
        std::optional<std::string> text;
        std::int64_t offset;
    };
    // Only a last word that is wholly a number within range sets the offset. 64800 seconds, or 18
    // hours, is taken, but 99999999, over 1157 days, is not, nor is "3600x". The zone's name is
    // not used: Berlin with -3600 gives -3600.
    const Case cases[] = {
        {std::nullopt, device},
        {"Europe/Berlin", device},
        {"Europe/Berlin offset", device},
        {"Europe/Berlin offset -3600", -3600},
        {"America/Sao_Paulo offset 99999999", device},
        {"Europe/Berlin offset 3600x", device},
        {"a b c 64800", 64800},
    };
    for (const auto& c : cases) EXPECT_EQ(Screen::timeZoneOffset(c.text, at), c.offset) << c.text.value_or("(none)");

    auto test = makeStep({{0, Value("x"), kT0, kT0 + 1}}, 1, 1, 1, std::string("Europe/Berlin offset -3600"));
    auto screen = open(test);
    onMain([&] {
        const auto shown = text(row(screen, 0)->startTimeLabel);
        EXPECT_EQ(shown, platform::foundation::formatDate(at, platform::foundation::DateStyle::Long,
                                                          platform::foundation::DateStyle::Long, -3600));
        // The comparison above uses the same formatter on both sides. This line checks separately
        // that the offset reached the text.
        EXPECT_NE(shown.find("GMT-1"), std::string::npos) << shown;
    });
}

TEST_F(IterationResultsTest, DetailsButtonShowsItsOwnRowsValue) {
    // One line, but far too wide for the label, so the details button must be offered for width as
    // well as for line breaks.
    const std::string wide(400, 'w');
    auto data = Value(platform::foundation::Data{1, 2, 3});
    auto test = makeStep({{0, Value::array({Value("x"), Value("y")})},
                          {0, Value::dictionary({{"k", Value("v")}})},
                          {0, data},
                          {0, Value("line one\nline two")},
                          {0, Value(wide)},
                          {0, Value("short")}});
    auto screen = open(test);
    struct Case {
        std::int64_t row;
        bool offered;
        std::string message;
    };
    // The alert shows collections by their description and texts unchanged, and raw data gets a
    // fixed sentence. Only the short text fits its label and needs no button.
    const Case cases[] = {
        {0, true, Value::array({Value("x"), Value("y")}).description()},
        {1, true, Value::dictionary({{"k", Value("v")}}).description()},
        {2, true, "Cannot display data of this type"},
        {3, true, "line one\nline two"},
        {4, true, wide},
        {5, false, ""},
    };
    // Every row is filled first, so the last filled is not the one tapped.
    onMain([&] {
        // The calls matter only for filling the cells, so their results are dropped.
        for (std::int64_t r = 0; r < 6; ++r) (void)row(screen, r);
    });
    for (const auto& c : cases) {
        onMain([&] {
            auto cell = row(screen, c.row);
            EXPECT_EQ(cell->detailsButton->isEnabled(), c.offered) << c.row;
            if (!c.offered) {
                EXPECT_EQ(text(cell->actualValueLabel), "short");
                // This leaves the lambda, not the loop, which is why the offer is tested again
                // below before an alert is tapped.
                return;
            }
            // A row shows its value either in the label or behind the button, so the label is
            // empty whenever the button is offered.
            EXPECT_EQ(text(cell->actualValueLabel), "") << c.row;
            EXPECT_EQ(cell->detailsButton->backgroundColor(), platform::ui::Color::lightGrayColor());
            (void)row(screen, 5);  // another row filled after this one
            ASSERT_TRUE(platform::ui::Driver(window).tap(cell->detailsButton)) << c.row;
            auto alert = std::dynamic_pointer_cast<platform::ui::AlertController>(screen->presentedViewController());
            ASSERT_TRUE(alert) << c.row;
            EXPECT_EQ(alert->title(), "Actual Value");
            EXPECT_EQ(alert->message(), c.message) << c.row;
        });
        if (!c.offered) continue;
        // The alert has to be gone before the next row is tapped, or the next pass could find this
        // one still presented and read its message.
        ASSERT_TRUE(tapAlert("Done"));
        onMain([&] { EXPECT_EQ(screen->presentedViewController(), nullptr); });
    }
}

TEST_F(IterationResultsTest, NoScreenWithoutATestAndDismissalReleasesIt) {
    auto test = makeStep({{0}, {1}});
    onMain([&] {
        EXPECT_EQ(Screen::make(Screen::kDescriptionName, nullptr), nullptr);
        EXPECT_EQ(Screen::make("", test), nullptr);
    });
    std::shared_ptr<Screen> results;
    showMenu();
    onMain([&] {
        // Presented by the menu and not shown as the root, so that Done has a presenter to return
        // to.
        results = Screen::make(Screen::kDescriptionName, test);
        menu->presentViewController(results, false, nullptr);
    });
    drain();
    onMain([&] {
        EXPECT_EQ(results->title(), "Read");
        ASSERT_TRUE(platform::ui::Driver(window).tapBarItem("Done"));
    });
    drain();
    onMain([&] {
        EXPECT_EQ(menu->presentedViewController(), nullptr);
        // The test still holds the screen here, so this proves that the dismissal itself lets go
        // of the stored test and does not wait for the destructor.
        EXPECT_EQ(results->test, nullptr);
    });
}

}  // namespace
