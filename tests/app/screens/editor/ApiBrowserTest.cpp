// The toolbox under an application type other than 2: the technologies of the API catalogue with
// a search bar, a technology's API categories, a category's APIs with their add buttons, and the
// two searches over the catalogue.
#include "tests/app/screens/editor/EditorFixture.h"

#include "app/screens/editor/APICategoryTableViewCell.h"
#include "app/screens/editor/APISTableViewCell.h"
#include "app/screens/editor/APISearch.h"
#include "app/screens/editor/APITableViewController.h"
#include "app/screens/editor/GizmarToolboxViewController.h"
#include "app/screens/editor/TechnologyDetailsViewController.h"
#include "framework/store/APICategory.h"
#include "framework/store/Technology.h"
#include "platform/ui/Driver.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/SearchBar.h"

namespace {

using editortest::EditorFixture;
using platform::ui::IndexPath;
using vetrix::GizmarToolboxViewController;
using vetrix::TechnologyDetailsViewController;

// The screen that receives additions: records the identifiers and senders.
class Receiver : public vetrix::TMTestDelegate {
public:
    void addTestAPIFromViewController(const std::shared_ptr<platform::ui::ViewController>& from,
                                      const std::string& identifier) override {
        // Both lists grow by one entry per request, so the same position in each describes the
        // same request.
        apis.push_back(identifier);
        senders.push_back(from);
    }
    std::vector<std::string> apis;
    std::vector<std::shared_ptr<platform::ui::ViewController>> senders;
};

// Builds one catalogue for all tests and leaves showing the toolbox to each of them, because the
// internal setting has to be chosen first. Add buttons anywhere in the browser end at the
// receiver, which takes the place of the test tree screen.
class ApiBrowserTest : public EditorFixture {
protected:
    void SetUp() override {
        EditorFixture::SetUp();
        // Set after the base set-up and before any toolbox exists, so each toolbox made by a test
        // starts under this type.
        trelmo::DMGlobalData::sharedInstance().setAppType(0);
        receiver = std::make_shared<Receiver>();
        onMain([&] {
            // Lighting: Lamps (3 APIs, 1 offered everywhere) and Secret (internal only).
            lighting = technology("Lighting");
            // One offered API out of three gives a count of 1 outside an internal installation and
            // 3 inside. The names are not in sorted order here, so the list has to sort them.
            category("Lamps", lighting, {{"xaBy", true}, {"Internal Lamp", false}, {"Another Internal", false}});
            category("Secret", lighting, {{"Hidden Tool", false}});
            // The names hold the characters a pattern search could misread: percent, underscore,
            // backslash and an accented letter. The near misses, such as "50%" beside "500" and
            // "a_b" beside "axb", show when one is taken as a wildcard.
            category("Sensors", technology("Sensing"),
                     {{"ab", true}, {"Read 50% Threshold", true}, {"Read 500 Lux Threshold", true},
                      {"a_b", true}, {"axb", true}, {"back\\slash", true}, {"Café Lamp", true}});
            // Its one API is internal only, so the whole technology has nothing to offer
            // elsewhere.
            category("Only Internal", technology("Workshop"), {{"Bench", false}});
            // Its API is offered, yet the technology is hidden outside an internal installation.
            // The toolbox search still finds the API.
            category("Tests", technology("Test"), {{"Test Probe", true}});
            // Never listed as a technology and left out of the toolbox search, but found by the
            // search of the details screens.
            category("DomoraTestCase", technology("DomoraTestCase"), {{"Case ab", true}});
            save();
        });
    }
    // Drops the fixture's controllers on the main thread before the base takes down what they were
    // built on. The navigation controller holds the toolbox too, so both references have to go.
    void TearDown() override {
        onMain([&] {
            navigation.reset();
            gizmar.reset();
        });
        EditorFixture::TearDown();
    }
    std::shared_ptr<trelmo::Technology> technology(const std::string& name) {
        auto t = insert<trelmo::Technology>();
        t->setName(name);
        t->setIcon(std::string("tech_domora.png"));
        return t;
    }
    // A category of `owner` with APIs (shown name, offered outside an internal installation).
    void category(const std::string& name, const std::shared_ptr<trelmo::Technology>& owner,
                  const std::vector<std::pair<std::string, bool>>& apis) {
        auto c = insert<trelmo::APICategory>();
        c->setName(name);
        std::vector<std::shared_ptr<trelmo::API>> members;
        for (const auto& [display, allowed] : apis) {
            auto a = insert<trelmo::API>();
            // Lets a test derive the identifier from the shown name: "xaBy" is requested as
            // "id.xaBy".
            a->setIdentifier("id." + display);
            a->setDisplay(display);
            a->setApiClass(std::string("Class"));
            a->setNonInternalAllowed(allowed);
            members.push_back(a);
        }
        c->setApis(members);
        // The link is set from the category's side and takes a list, here with a single owner.
        c->setTechnology({owner});
    }
    // Makes a fresh toolbox each time, so call setInternal first. The delegate is set before the
    // toolbox is shown, since the screens opened from it hand it on.
    void showToolbox() {
        onMain([&] {
            gizmar = std::make_shared<GizmarToolboxViewController>();
            gizmar->setDelegate(receiver);
            navigation = std::make_shared<platform::ui::NavigationController>(gizmar);
            window = show(navigation);
        });
    }
    // The toolbox's table is held weakly here, so the result is null once the table is gone.
    std::shared_ptr<platform::ui::TableView> toolboxTable() const { return gizmar->technologiesTableView.lock(); }
    // No result and an empty result both become an empty list. An API without a shown name appears
    // as "?" and so fails a comparison visibly.
    std::vector<std::string> names(const std::optional<std::vector<std::shared_ptr<trelmo::API>>>& apis) {
        std::vector<std::string> out;
        if (apis)
            for (auto& a : *apis) out.push_back(a->display().value_or("?"));
        return out;
    }
    // Null when the top screen is of another type, for example when a selection did not open a
    // details screen and the toolbox is still on top.
    std::shared_ptr<TechnologyDetailsViewController> top() const {
        return std::dynamic_pointer_cast<TechnologyDetailsViewController>(navigation->topViewController());
    }

    std::shared_ptr<Receiver> receiver;
    // Kept because a later test passes a real technology to show that the name alone makes the
    // initializer refuse.
    std::shared_ptr<trelmo::Technology> lighting;
    std::shared_ptr<GizmarToolboxViewController> gizmar;
    std::shared_ptr<platform::ui::NavigationController> navigation;
};

TEST_F(ApiBrowserTest, TechnologiesWithASearchBarAndTheOffersOfTheInstallation) {
    for (bool internal : {false, true}) {
        SCOPED_TRACE(internal ? "internal" : "not internal");
        setInternal(internal);
        showToolbox();
        onMain([&] {
            EXPECT_EQ(gizmar->title(), "Technologies");
            EXPECT_FALSE(gizmar->navigationItem()->rightBarButtonItem()) << "no Add All";
            auto table = toolboxTable();
            auto bar = std::dynamic_pointer_cast<platform::ui::SearchBar>(table->tableHeaderView());
            ASSERT_TRUE(bar);
            // The header has to be the search controller's own bar; typing in a different one
            // would not reach the results.
            EXPECT_EQ(bar, gizmar->searchController->searchBar());
            EXPECT_GT(bar->frame().size.height, 0);
            EXPECT_FALSE(gizmar->searchController->dimsBackgroundDuringPresentation());
            EXPECT_TRUE(gizmar->definesPresentationContext());
            struct Row {
                const char* name;
                bool offered;  // outside an internal installation
            };
            // "DomoraTestCase" is never listed; "Test" and a technology without an offered API
            // are hidden outside an internal installation.
            const Row rows[] = {{"Lighting", true}, {"Sensing", true}, {"Test", false}, {"Workshop", false}};
            // Hidden technologies still have a row, so the count is four under both settings. They
            // disappear through a hidden cell and a height of 0.
            ASSERT_EQ(table->numberOfRowsInSection(0), static_cast<std::int64_t>(std::size(rows)));
            for (std::int64_t r = 0; r < static_cast<std::int64_t>(std::size(rows)); ++r) {
                SCOPED_TRACE(rows[r].name);
                // "Workshop", for example, is shown with height 70 when internal, and hidden with
                // height 0 when not.
                const bool shown = internal || rows[r].offered;
                auto cell = table->cellForRowAtIndexPath({0, r});
                EXPECT_EQ(cell->textLabel()->text(), rows[r].name);
                EXPECT_EQ(cell->isHidden(), !shown);
                EXPECT_EQ(table->heightForRowAtIndexPath({0, r}), shown ? 70 : 0);
                EXPECT_EQ(cell->accessoryType(), platform::ui::TableViewCellAccessoryType::DisclosureIndicator);
            }
        });
        onMain([&] { gizmar.reset(); });
    }
}

TEST_F(ApiBrowserTest, ATechnologysCategoriesAndACategorysApisAddedByTheirButtons) {
    for (bool internal : {false, true}) {
        SCOPED_TRACE(internal ? "internal" : "not internal");
        setInternal(internal);
        // Only the identifiers are cleared between the two passes. The check on the senders reads
        // just the last entry, so older ones don't matter.
        receiver->apis.clear();
        showToolbox();
        std::shared_ptr<TechnologyDetailsViewController> categories, lamps;
        onMain([&] {
            // Technologies are sorted by name, so row 0 is "Lighting".
            EXPECT_TRUE(platform::ui::Driver(window).selectRow(toolboxTable(), {0, 0}));
            categories = top();
        });
        ASSERT_TRUE(categories);
        onMain([&] {
            // Mode 0 lists the categories of a technology, and mode 1, checked further down, lists
            // the APIs of one category.
            EXPECT_EQ(categories->toolboxMode, 0u);
            EXPECT_EQ(categories->title(), "Lighting");
            // The details screen gets the toolbox's receiver, which is how an add button two
            // levels down still reaches it.
            EXPECT_EQ(categories->delegate(), receiver);
            // The selection is cleared once the details screen opens, so coming back shows no
            // marked row.
            EXPECT_FALSE(toolboxTable()->indexPathForSelectedRow());
            auto table = categories->techDetailsTableView.lock();
            EXPECT_TRUE(std::dynamic_pointer_cast<platform::ui::SearchBar>(table->tableHeaderView()));
            EXPECT_FALSE(categories->navigationItem()->rightBarButtonItem());
            ASSERT_EQ(table->numberOfRowsInSection(0), 2);
            struct Row {
                const char* name;
                const char* count;
                double height;
            };
            // The count covers only the APIs offered under the current setting. "Secret" has one
            // internal API, so elsewhere its count is 0 and its row is hidden, while "Lamps" drops
            // from 3 to 1 and stays.
            const Row rows[2] = {{"Lamps", internal ? "3" : "1", 70}, {"Secret", internal ? "1" : "0", internal ? 70 : 0}};
            for (std::int64_t r = 0; r < 2; ++r) {
                auto cell =
                    std::dynamic_pointer_cast<vetrix::APICategoryTableViewCell>(table->cellForRowAtIndexPath({0, r}));
                ASSERT_TRUE(cell);
                EXPECT_EQ(cell->categoryNameLabel.lock()->text(), rows[r].name);
                EXPECT_EQ(table->heightForRowAtIndexPath({0, r}), rows[r].height);
                EXPECT_EQ(cell->isHidden(), rows[r].height == 0);
                // A hidden row's count is not checked, as nobody sees it.
                if (!cell->isHidden()) EXPECT_EQ(cell->apiCountLabel.lock()->text(), rows[r].count);
            }
            EXPECT_TRUE(platform::ui::Driver(window).selectRow(table, {0, 0}));
            lamps = top();
        });
        ASSERT_TRUE(lamps);
        onMain([&] {
            EXPECT_EQ(lamps->toolboxMode, 1u);
            EXPECT_EQ(lamps->title(), "Lamps");
            auto table = lamps->techDetailsTableView.lock();
            // Sorted by shown name, case-sensitively.
            const char* displays[] = {"Another Internal", "Internal Lamp", "xaBy"};
            // All three APIs have rows under both settings; those not offered are hidden by
            // height, as in the lists above.
            ASSERT_EQ(table->numberOfRowsInSection(0), 3);
            for (std::int64_t r = 0; r < 3; ++r) {
                auto cell = std::dynamic_pointer_cast<vetrix::APISTableViewCell>(table->cellForRowAtIndexPath({0, r}));
                ASSERT_TRUE(cell);
                EXPECT_EQ(cell->APINameLabel.lock()->text(), displays[r]);
                // Row 2 is "xaBy", the one API of the category offered everywhere. The capitals of
                // the other two sort before its small x.
                const bool allowed = r == 2;
                EXPECT_EQ(table->heightForRowAtIndexPath({0, r}), internal || allowed ? 150 : 0);
                EXPECT_EQ(cell->isHidden(), !internal && !allowed);
                // The lock marks internal-only APIs, so it depends on the API alone and not on the
                // installation.
                EXPECT_EQ(cell->lockImage.lock()->isHidden(), allowed);
            }
            // Selecting a row does nothing; its add button adds (twice: twice).
            EXPECT_TRUE(platform::ui::Driver(window).selectRow(table, {0, 2}));
            EXPECT_EQ(top(), lamps);
            auto cell = std::dynamic_pointer_cast<vetrix::APISTableViewCell>(table->cellForRowAtIndexPath({0, 2}));
            auto button = cell->addAPIToTestButton.lock();
            platform::ui::Driver driver(window);
            EXPECT_TRUE(driver.tap(button));
            EXPECT_TRUE(driver.tap(button));
            // The cell is highlighted as soon as the button is tapped. The end of this flash is
            // checked after the clock has moved.
            EXPECT_EQ(cell->selectionStyle(), platform::ui::TableViewCellSelectionStyle::Blue);
        });
        // Two taps give two requests; the list does not merge repeated additions.
        EXPECT_EQ(receiver->apis, (std::vector<std::string>{"id.xaBy", "id.xaBy"}));
        // The sender is the screen whose button was tapped, not the toolbox that first held the
        // delegate.
        EXPECT_EQ(receiver->senders.back(), lamps);
        advance(0.5);
        auto cell = lamps->techDetailsTableView.lock()->cellForRowAtIndexPath({0, 2});
        // The highlight is removed by delayed work, so the loop is pumped until that has run and
        // not checked just once.
        EXPECT_TRUE(pumpUntil([&] { return cell->selectionStyle() == platform::ui::TableViewCellSelectionStyle::None; },
                              "the flash ends"));
        // Releases this pass's screens on the main thread before the next pass builds its own
        // under the other setting.
        onMain([&] {
            navigation.reset();
            gizmar.reset();
        });
    }
}

TEST_F(ApiBrowserTest, TheToolboxSearchMatchesShownNamesAsPatterns) {
    struct Case {
        const char* typed;
        bool internal;
        std::vector<std::string> found;
    };
    // Every API that is offered, apart from the test-case catalogue's. Sorting goes by character
    // code: "50%" precedes "500", capitals precede small letters, and "a_b" precedes "ab" because
    // the underscore comes before b.
    const std::vector<std::string> everyOffered = {"Café Lamp", "Read 50% Threshold", "Read 500 Lux Threshold",
                                                   "Test Probe", "a_b", "ab", "axb", "back\\slash", "xaBy"};
    // A pattern may match anywhere in a name: "Ab" finds "xaBy" in its middle. A question mark
    // needs exactly one character, so "a?b" finds "axb" but not "ab".
    const Case cases[] = {
        {"Ab", false, {"ab", "xaBy"}},
        {" \tAb  ", false, {"ab", "xaBy"}},  // blanks and tabs around are trimmed
        {"", false, everyOffered},           // every API offered, none of the test cases
        {" \t ", false, everyOffered},
        {"50%", false, {"Read 50% Threshold"}},  // "%" is itself, not "any run"
        {"a_b", false, {"a_b"}},                 // "_" is itself, not "one character"
        {"\\", false, {"back\\slash"}},          // the escape character is itself
        {"x*y", false, {"xaBy"}},                // "*" and "?" are wildcards
        {"a?b", false, {"a_b", "axb"}},
        {"cafe", false, {"Café Lamp"}},  // diacritics and case folded
        {"internal", false, {}},
        {"internal", true, {"Another Internal", "Internal Lamp"}},
        {"Case", false, {}},  // the test-case catalogue's category is left out
    };
    for (const auto& c : cases) {
        // The quotes make blanks visible in the trace of a failing case.
        SCOPED_TRACE(std::string("\"") + c.typed + "\"");
        setInternal(c.internal);
        // With true as second argument the search leaves out the test-case catalogue's category,
        // as the toolbox does.
        onMain([&] { EXPECT_EQ(names(vetrix::APISearch::find(c.typed, true)), c.found); });
    }
    // The details search: the test-case catalogue's category too.
    setInternal(false);
    // The same text finds one more API with false, "Case ab", which sorts first because of its
    // capital.
    onMain([&] { EXPECT_EQ(names(vetrix::APISearch::find("ab", false)), (std::vector<std::string>{"Case ab", "ab", "xaBy"})); });
}

TEST_F(ApiBrowserTest, TypingInASearchBarShowsTheResultsListUntilTheSearchEnds) {
    setInternal(false);
    showToolbox();
    std::shared_ptr<vetrix::APITableViewController> results;
    onMain([&] {
        results = gizmar->resultsTableController;
        auto bar = gizmar->searchController->searchBar();
        platform::ui::Driver driver(window);
        // Typing alone starts the search; nothing else has to be pressed.
        EXPECT_TRUE(driver.typeInSearchBar(bar, "Ab"));
        EXPECT_TRUE(gizmar->searchController->isActive());
        EXPECT_EQ(names(results->filteredAPIS()), (std::vector<std::string>{"ab", "xaBy"}));
        auto container = gizmar->searchController->resultsContainer();
        ASSERT_TRUE(container);
        // The results live inside the toolbox's own view, so they cover the technologies without a
        // new screen being pushed.
        EXPECT_TRUE(container->isDescendantOfView(gizmar->view().get()));
        EXPECT_EQ(results->view()->superview(), container);
        // Below the bar, over the technologies.
        EXPECT_EQ(container->frame().origin.y, toolboxTable()->frame().origin.y + bar->frame().size.height);
        auto table = results->tableView();
        ASSERT_EQ(table->numberOfRowsInSection(0), 2);
        // Row 1 of "ab", "xaBy" is "xaBy", which the receiver has to report at the end.
        auto cell = std::dynamic_pointer_cast<vetrix::APISTableViewCell>(table->cellForRowAtIndexPath({0, 1}));
        ASSERT_TRUE(cell);
        EXPECT_FALSE(driver.unreachableReason(cell->addAPIToTestButton.lock())) << "the results are in reach";
        EXPECT_TRUE(driver.tap(cell->addAPIToTestButton.lock()));
        // Blank: every offered API outside the test cases.
        EXPECT_TRUE(driver.typeInSearchBar(bar, "  "));
        // The nine names that the search test lists for an empty text. Blanks alone do not bring
        // back the technologies.
        EXPECT_EQ(table->numberOfRowsInSection(0), 9);
        // Dismissing is checked only for taking the keyboard focus from the bar. Cancel, pressed
        // next, is what has to remove the results and their container.
        gizmar->dismissSearchBar();
        EXPECT_FALSE(bar->isFirstResponder());
        bar->pressCancel();
        EXPECT_FALSE(gizmar->searchController->resultsContainer());
        EXPECT_FALSE(results->view()->superview());
    });
    EXPECT_EQ(receiver->apis, (std::vector<std::string>{"id.xaBy"}));
    // Requests from a search come from the results list itself, not from the toolbox around it.
    EXPECT_EQ(receiver->senders.back(), results);

    // The details screen's search finds the test cases' APIs too.
    std::shared_ptr<TechnologyDetailsViewController> details;
    onMain([&] {
        EXPECT_TRUE(platform::ui::Driver(window).selectRow(toolboxTable(), {0, 0}));
        details = top();
        EXPECT_TRUE(platform::ui::Driver(window).typeInSearchBar(details->searchController->searchBar(), "ab"));
        // The search covers the whole catalogue and not just the opened technology: "Lighting" is
        // open, yet "ab" belongs to "Sensing" and "Case ab" to the test cases.
        EXPECT_EQ(names(details->resultsTableController->filteredAPIS()),
                  (std::vector<std::string>{"Case ab", "ab", "xaBy"}));
        EXPECT_TRUE(details->resultsTableController->view()->isDescendantOfView(details->view().get()));
    });
}

TEST_F(ApiBrowserTest, DetailsScreensNeedADescriptionName) {
    onMain([&] {
        // A name of blanks and tabs counts as empty and gives no screen, even with a valid
        // technology.
        EXPECT_FALSE(TechnologyDetailsViewController::initWithNibNameTechnology(" \t", lighting, 0));
        EXPECT_FALSE(TechnologyDetailsViewController::initWithNibNameApiCategory("", nullptr, 1));
        // A missing category is allowed when the name is good: the screen is made with an empty
        // list of APIs.
        auto empty = TechnologyDetailsViewController::initWithNibNameApiCategory(
            TechnologyDetailsViewController::kDescriptionName, nullptr, 1);
        ASSERT_TRUE(empty);
        EXPECT_TRUE(empty->apis.empty());
    });
}

}  // namespace
