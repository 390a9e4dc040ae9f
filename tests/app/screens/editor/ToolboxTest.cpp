// The toolbox of the service-test screen under application type 2: the seeded store, the
// catalogue's categories and "Add All", the category's test cases, and the API list.
#include "tests/app/screens/editor/EditorFixture.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <sys/stat.h>

#include "app/run/TMTestCase.h"
#include "app/screens/editor/APITableViewController.h"
#include "app/screens/editor/DMTechnologyTableViewDelegate.h"
#include "app/screens/editor/GizmarToolboxViewController.h"
#include "app/screens/editor/TMTestCaseReceiver.h"
#include "app/screens/editor/TechnologyDetailsViewController.h"
#include "app/screens/editor/TestCaseTableViewCell.h"
#include "framework/store/APICategory.h"
#include "framework/store/Technology.h"
#include "platform/foundation/Folders.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Driver.h"
#include "platform/ui/NavigationItem.h"

namespace {

namespace fs = std::filesystem;
using editortest::EditorFixture;
using platform::ui::IndexPath;
using vetrix::GizmarToolboxViewController;

// The service-test screen as the toolbox sees it: records every test case it is sent.
class ServiceStandIn : public platform::ui::ViewController,
                       public vetrix::TMTestDelegate,
                       public vetrix::TMTestCaseReceiver {
public:
    // A null test case is recorded as "?", so an unexpected null shows up in the compared names
    // instead of crashing the test.
    void addTMTestCase(const std::shared_ptr<vetrix::TMTestCase>& testCase,
                       const std::shared_ptr<platform::ui::ViewController>& from) override {
        names.push_back(testCase ? testCase->name() : "?");
        senders.push_back(from);
    }
    void addTestAPIFromViewController(const std::shared_ptr<platform::ui::ViewController>& from,
                                      const std::string& identifier) override {
        apis.push_back(identifier);
        // Both operations append to the same list of senders. An index into it matches one in
        // names only while no API has been sent, and the other way round.
        senders.push_back(from);
    }
    std::vector<std::string> names, apis;
    std::vector<std::shared_ptr<platform::ui::ViewController>> senders;
};

// Another kind of delegate that answers the same operation: the toolbox's "Add All" never sends
// it anything.
class OtherDelegate : public vetrix::TMTestDelegate {
public:
    // This class is a TMTestDelegate but, unlike ServiceStandIn, not a TMTestCaseReceiver. Having
    // a method of the same name and parameters must not be enough to receive anything.
    void addTMTestCase(const std::shared_ptr<vetrix::TMTestCase>& testCase,
                       const std::shared_ptr<platform::ui::ViewController>&) {
        names.push_back(testCase->name());
    }
    std::vector<std::string> names;
};

// Adds to the editor fixture a resources folder of its own, a written catalogue and a toolbox
// shown in a window. A test writes its catalogue first, then calls showToolbox, which returns once
// the categories are in, and then looks at the screen on the main queue.
class ToolboxTest : public EditorFixture {
protected:
    void SetUp() override {
        EditorFixture::SetUp();
        // The staged folder is read before the variable is redirected, because the files below are
        // copied from it.
        staged_ = platform::foundation::Folders::resources();
        resources_ = dataRoot.path() / "resources";
        fs::create_directories(resources_);
        // The seed store may come with its -wal and -shm companions. Whichever of the files are
        // staged are copied and the others skipped, so a test that needs the seed checks for it
        // itself.
        for (const char* name : {"TrelmoDataModel.json", "Trelmo.sqlite", "Trelmo.sqlite-wal", "Trelmo.sqlite-shm"})
            if (fs::exists(staged_ / name)) fs::copy_file(staged_ / name, resources_ / name);
        setenv("VETRIX_RESOURCES_DIR", resources_.c_str(), 1);
        receiver = std::make_shared<ServiceStandIn>();
    }
    void TearDown() override {
        // The controllers are released on the main queue while the base fixture is still up, hence
        // before its own TearDown.
        onMain([&] {
            navigation.reset();
            toolbox.reset();
        });
        EditorFixture::TearDown();
        unsetenv("VETRIX_RESOURCES_DIR");
    }
    // The catalogue: categories in the given order, each with its test cases (name, usage).
    void writeCatalogue(const std::vector<std::pair<std::string, std::vector<std::string>>>& categories) {
        // Each test case gets one step whose apiName is the test's own name. Names go in without
        // escaping, so they must hold no XML markup characters.
        std::ostringstream xml;
        xml << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>";
        for (const auto& [category, tests] : categories) {
            xml << "<key>" << category << "</key><dict><key>Tests</key><array>";
            for (const auto& t : tests)
                xml << "<dict><key>testName</key><string>" << t << "</string><key>usage</key><string>usage of " << t
                    << "</string><key>steps</key><array><dict><key>apiName</key><string>" << t
                    << "</string></dict></array></dict>";
            xml << "</array></dict>";
        }
        xml << "</dict></plist>\n";
        // The temporary stream is closed at the end of this statement, so the catalogue is
        // complete on disk when the function returns.
        std::ofstream(resources_ / "DMTestCase.plist") << xml.str();
    }
    // The toolbox at the root of its navigation stack in a window, its delegate set.
    void showToolbox(std::shared_ptr<vetrix::TMTestDelegate> delegate) {
        // The delegate is set before the window shows the toolbox, so it is in place from the
        // first load on. A second call replaces toolbox, navigation and window. Under another
        // application type there is no dmDelegate, and the wait below ends at once.
        onMain([&] {
            toolbox = std::make_shared<GizmarToolboxViewController>();
            toolbox->setDelegate(delegate);
            navigation = std::make_shared<platform::ui::NavigationController>(toolbox);
            window = show(navigation);
        });
        // Under type 2 the categories come once the catalogue's import is merged.
        pumpUntil([&] { return !toolbox->dmDelegate || !toolbox->dmDelegate->isImporting(); }, "the categories");
    }
    std::shared_ptr<platform::ui::TableView> toolboxTable() const { return toolbox->technologiesTableView.lock(); }
    // Goes to the main queue by itself, so the tests call it from their own thread and not from
    // inside an onMain block.
    std::vector<std::string> rowTexts(const std::shared_ptr<platform::ui::TableView>& table) {
        std::vector<std::string> out;
        onMain([&] {
            for (std::int64_t r = 0; r < table->numberOfRowsInSection(0); ++r)
                out.push_back(table->cellForRowAtIndexPath({0, r})->textLabel()->text());
        });
        return out;
    }
    fs::path storeFile() const { return platform::foundation::Folders::documents() / "Trelmo.sqlite"; }

    fs::path staged_, resources_;
    std::shared_ptr<ServiceStandIn> receiver;
    std::shared_ptr<GizmarToolboxViewController> toolbox;
    std::shared_ptr<platform::ui::NavigationController> navigation;
};

// The names differ in case on purpose: an order by character code would put "Gamma" before "alpha"
// and "beta", while the expected rows have it last.
TEST_F(ToolboxTest, UnderType2TheCategoriesSortedIgnoringCaseWithAddAllAndNoSearchBar) {
    writeCatalogue({{"beta", {"B1"}}, {"Alpha", {"A1"}}, {"Gamma", {"G1"}}, {"alpha", {"a1"}}});
    showToolbox(receiver);
    onMain([&] {
        EXPECT_EQ(toolbox->title(), "Tests");
        auto item = toolbox->navigationItem()->rightBarButtonItem();
        ASSERT_TRUE(item);
        EXPECT_EQ(item->title(), "Add All");
        auto table = toolboxTable();
        EXPECT_FALSE(table->tableHeaderView()) << "no search bar";
        const auto background = platform::ui::Color::rgb(0.98, 0.98, 0.98);
        EXPECT_EQ(table->backgroundColor(), background);
        ASSERT_TRUE(table->tableFooterView());
        EXPECT_EQ(table->tableFooterView()->backgroundColor(), background);
        EXPECT_EQ(table->heightForRowAtIndexPath({0, 0}), 70);
        auto cell = table->cellForRowAtIndexPath({0, 0});
        EXPECT_EQ(cell->accessibilityIdentifier(), "Test Category Alpha");
        EXPECT_EQ(cell->accessoryType(), platform::ui::TableViewCellAccessoryType::DisclosureIndicator);
        EXPECT_EQ(cell->imageView()->frame().size.width, 60);
    });
    // The catalogue yields Alpha, Gamma, alpha, beta: "alpha" stays after "Alpha".
    EXPECT_EQ(rowTexts(toolboxTable()), (std::vector<std::string>{"Alpha", "alpha", "beta", "Gamma"}));
}

// Calls the static sort directly, without a toolbox or a catalogue, so the input order is exactly
// the one given. Names equal but for case must keep that order: b, B, a, A, b becomes a, A, b, B,
// b.
TEST_F(ToolboxTest, MergeSortIsCaseInsensitiveAndStable) {
    struct Case {
        std::vector<std::string> in, out;
    };
    const Case cases[] = {
        {{}, {}},
        {{"x"}, {"x"}},
        {{"beta", "Alpha", "Gamma"}, {"Alpha", "beta", "Gamma"}},
        {{"b", "B", "a", "A", "b"}, {"a", "A", "b", "B", "b"}},
        {{"Zed", "zed", "ZED", "abc"}, {"abc", "Zed", "zed", "ZED"}},
    };
    for (const auto& c : cases) {
        vetrix::DMTechnologyTableViewDelegate::Categories in;
        // The second argument is the same for every category, so the name alone can decide the
        // order.
        for (auto& n : c.in) in.push_back(vetrix::TMTestCategory::initWithName(n, std::string("tech_domora")));
        std::vector<std::string> out;
        for (auto& category : vetrix::DMTechnologyTableViewDelegate::sortTestCaseCategories(in))
            out.push_back(category->name());
        EXPECT_EQ(out, c.out);
    }
}

// Checks what "Add All" sends and to whom: first a receiver of the right kind, then a delegate of
// another kind, then a toolbox under another application type.
TEST_F(ToolboxTest, AddAllSendsTheCatalogueInOrderOnlyToTheServiceScreen) {
    writeCatalogue({{"beta", {"B1", "B2"}}, {"Alpha", {"A2", "A1"}}});
    showToolbox(receiver);
    onMain([&] { EXPECT_TRUE(platform::ui::Driver(window).tapBarItem("Add All")); });
    // Work the tap left on the queues has to finish before the names are compared.
    drain();
    // Category after category as the catalogue yields them (not the rows' order), each in its order.
    EXPECT_EQ(receiver->names, (std::vector<std::string>{"A2", "A1", "B1", "B2"}));
    for (auto& from : receiver->senders) EXPECT_FALSE(from) << "no sending screen";

    auto other = std::make_shared<OtherDelegate>();
    onMain([&] {
        toolbox->setDelegate(other);
        // Called directly rather than tapped, so that the result depends only on the kind of
        // delegate now set.
        toolbox->addAllAPIs();
    });
    EXPECT_TRUE(other->names.empty());

    // Another application type: the button is not there, and the operation does nothing.
    trelmo::DMGlobalData::sharedInstance().setAppType(0);
    // A fresh receiver is needed, since the first one already holds four names.
    auto second = std::make_shared<ServiceStandIn>();
    showToolbox(second);
    onMain([&] {
        EXPECT_EQ(toolbox->title(), "Technologies");
        EXPECT_FALSE(toolbox->navigationItem()->rightBarButtonItem());
        // There is no button to tap under this type, so the operation is called directly to show
        // that it does nothing by itself either.
        toolbox->addAllAPIs();
    });
    EXPECT_TRUE(second->names.empty());
}

TEST_F(ToolboxTest, UnderAnotherTypeTheStoredTechnologiesButNeverTheCatalogues) {
    trelmo::DMGlobalData::sharedInstance().setAppType(0);
    onMain([&] {
        // Inserted out of order, with the catalogue's own technology in the middle. The rows must
        // come out sorted and without "DomoraTestCase".
        for (const char* name : {"Zeta", "DomoraTestCase", "Alpha"})
            insert<trelmo::Technology>()->setName(std::string(name));
        save();
    });
    showToolbox(receiver);
    onMain([&] {
        EXPECT_EQ(toolbox->title(), "Technologies");
        EXPECT_FALSE(toolbox->dmDelegate);
        // Unlike dmDelegate, the results controller does not depend on the application type.
        EXPECT_TRUE(toolbox->resultsTableController) << "the search results list exists under every type";
    });
    EXPECT_EQ(rowTexts(toolboxTable()), (std::vector<std::string>{"Alpha", "Zeta"}));
}

TEST_F(ToolboxTest, AMissingCatalogueListsNothingAndAddsNothing) {
    // No catalogue is written here, and SetUp copies none. The import must still come to an end,
    // since showToolbox waits for it.
    showToolbox(receiver);
    onMain([&] {
        EXPECT_EQ(toolboxTable()->numberOfRowsInSection(0), 0);
        toolbox->addAllAPIs();
    });
    EXPECT_TRUE(receiver->names.empty());
}

// Runs copySeededStore alone over a table of cases, then goes through the toolbox twice: once with
// the store file missing and once with a file already there.
TEST_F(ToolboxTest, SeededStoreIsCopiedOnlyWhenNoFileIsThere) {
    const auto seed = resources_ / "Trelmo.sqlite";
    ASSERT_TRUE(fs::exists(seed)) << "the staged seed store";
    const auto folder = dataRoot.path() / "copies";
    fs::create_directories(folder);
    // Reads the file as bytes. A file that can't be opened gives an empty string.
    auto contents = [](const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // The result has three outcomes: true for a copy made, false for an existing file left alone,
    // and an error. "copied" therefore matters only where "failed" is false.
    struct Case {
        const char* name;
        std::optional<std::string> existing;  // a file already there
        bool seedPresent;
        bool copied, failed;
    };
    // The existing files are no valid stores, and one is empty: the presence of a file decides,
    // not its content or size.
    const Case cases[] = {
        {"none there", std::nullopt, true, true, false},
        {"a file there", "not a store", true, false, false},
        {"an empty file there", "", true, false, false},
        {"no seed", std::nullopt, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has a target named after it, so no case finds the file of an earlier one. The
        // missing seed is a path in the same folder that is never created.
        const auto target = folder / (std::string(c.name) + ".sqlite");
        if (c.existing) std::ofstream(target) << *c.existing;
        auto result = GizmarToolboxViewController::copySeededStore(target, c.seedPresent ? seed : folder / "nothing");
        EXPECT_EQ(!result, c.failed);
        if (result) {
            EXPECT_EQ(*result, c.copied);
        }
        if (c.existing) {
            EXPECT_EQ(contents(target), *c.existing) << "left untouched";
        } else if (c.copied) {
            // An SQLite file starts with this 16-byte header, whose last byte is a zero. The
            // explicit length keeps that zero, which a plain string literal would lose in the
            // conversion.
            EXPECT_EQ(contents(target).substr(0, 16), std::string("SQLite format 3\0", 16));
            struct stat st {};
            ASSERT_EQ(::stat(target.c_str(), &st), 0);
            // The mask drops the file-type bits. What remains must be read and write for the owner
            // alone.
            EXPECT_EQ(st.st_mode & 0777, 0600u);
        } else {
            EXPECT_FALSE(fs::exists(target));
        }
        // Checked after every case, the failing one included: no name in the folder may start with
        // ".seed-".
        for (auto& entry : fs::directory_iterator(folder))
            EXPECT_EQ(entry.path().filename().string().rfind(".seed-", 0), std::string::npos) << "scratch left";
    }

    // Through the toolbox: a missing store file is there once it has loaded; an existing one stays.
    writeCatalogue({});
    (void)store().managedObjectContext();  // the store exists (in memory) before the toolbox
    // The store is already open in memory, so a file found here after the toolbox has loaded was
    // put there by the toolbox.
    fs::remove(storeFile());
    showToolbox(receiver);
    EXPECT_EQ(contents(storeFile()).substr(0, 16), std::string("SQLite format 3\0", 16));
    onMain([&] { toolbox.reset(); });
    // Replaces the copied store with four bytes. If the second toolbox copied the seed again, the
    // comparison below would find the SQLite header instead of "kept".
    std::ofstream(storeFile(), std::ios::trunc) << "kept";
    showToolbox(receiver);
    EXPECT_EQ(contents(storeFile()), "kept");
}

// Follows a category from its row in the toolbox to the details screen, sends test cases by tap
// and by "Add All", and then tries the screen without a category and without a delegate.
TEST_F(ToolboxTest, DetailsListTheCategorysTestCasesAndSendThemOnTapAndAddAll) {
    writeCatalogue({{"Lights", {"T2", "T1", "T3"}}});
    showToolbox(receiver);
    std::shared_ptr<vetrix::TechnologyDetailsViewController> details;
    onMain([&] {
        EXPECT_TRUE(platform::ui::Driver(window).selectRow(toolboxTable(), {0, 0}));
        // Selecting the row pushes the details screen, so it is now on top of the stack. The cast
        // gives null if another screen came up, which the assertion outside the block reports.
        details = std::dynamic_pointer_cast<vetrix::TechnologyDetailsViewController>(navigation->topViewController());
    });
    ASSERT_TRUE(details);
    auto table = details->techDetailsTableView.lock();
    onMain([&] {
        EXPECT_EQ(details->title(), "Lights");
        EXPECT_EQ(details->toolboxMode, 1u);
        EXPECT_EQ(details->navigationItem()->rightBarButtonItem()->title(), "Add All");
        ASSERT_EQ(table->numberOfRowsInSection(0), 3);
        // The test cases keep the catalogue's order and are not sorted as the categories are.
        const char* names[] = {"T2", "T1", "T3"};
        for (std::int64_t r = 0; r < 3; ++r) {
            auto cell = std::dynamic_pointer_cast<vetrix::TestCaseTableViewCell>(table->cellForRowAtIndexPath({0, r}));
            ASSERT_TRUE(cell);
            EXPECT_EQ(cell->accessibilityIdentifier(), std::string("Add Test ") + names[r]);
            EXPECT_EQ(cell->nameLabel.lock()->text(), names[r]);
            EXPECT_EQ(cell->usageLabel.lock()->text(), std::string("usage of ") + names[r]);
            EXPECT_EQ(table->heightForRowAtIndexPath({0, r}), 91);
        }
        platform::ui::Driver driver(window);
        EXPECT_TRUE(driver.selectRow(table, {0, 1}));
        // The same row is tapped again on purpose. The row must not stay selected, and both taps
        // must send, which gives T1 twice below.
        EXPECT_TRUE(driver.selectRow(table, {0, 1}));
        EXPECT_FALSE(table->indexPathForSelectedRow());
        EXPECT_EQ(navigation->topViewController(), details) << "the screen stays";
    });
    // The toolbox sends each tap; the service-test screen drops the repeat (its own tests).
    EXPECT_EQ(receiver->names, (std::vector<std::string>{"T1", "T1"}));
    EXPECT_EQ(receiver->senders[0], details);
    receiver->names.clear();
    onMain([&] { EXPECT_TRUE(platform::ui::Driver(window).tapBarItem("Add All")); });
    EXPECT_EQ(receiver->names, (std::vector<std::string>{"T2", "T1", "T3"}));

    // Without a category: "Cases" and no rows; with the delegate gone nothing is sent.
    onMain([&] {
        auto empty = vetrix::TechnologyDetailsViewController::initWithNibNameTestCategory(
            vetrix::TechnologyDetailsViewController::kDescriptionName, nullptr);
        empty->setDelegate(receiver);
        // The screen is pushed before its table is read, so that its view has been loaded by then.
        navigation->pushViewController(empty, false);
        EXPECT_EQ(empty->title(), "Cases");
        EXPECT_EQ(empty->techDetailsTableView.lock()->numberOfRowsInSection(0), 0);
        // A description name of nothing but white space gives no controller at all.
        EXPECT_FALSE(vetrix::TechnologyDetailsViewController::initWithNibNameTestCategory(" \n", nullptr));
        details->setDelegate({});
    });
    receiver->names.clear();
    onMain([&] { details->addAllAPIs(); });
    EXPECT_TRUE(receiver->names.empty());
}

// Covers the API list in three steps: the image picked for each row, what tapping the add button
// sends and how long the row flashes, and the same button without a delegate.
TEST_F(ToolboxTest, ApiRowsImagesAndTheAddButtonsFlash) {
    // Both "dotted.png" and "dotted" are registered, but of "halfdotted" only the form with the
    // extension. The cases can thus tell whether an icon is looked up by its full name or by the
    // part before the dot.
    for (const char* name : {"own", "dotted.png", "dotted", "halfdotted.png", "techimage", "DocumentAPI"})
        onMain([&] { platform::ui::Image::registerNamed(name); });
    std::vector<std::shared_ptr<trelmo::API>> apis;
    struct Case {
        const char* icon;  // nullptr: none
        const char* technologyIcon;
        bool allowed;
        const char* image;
    };
    // The order is the API's icon, then the technology's, then "DocumentAPI". In the fourth case
    // neither "missing" nor "nothing" is a registered image, so the last one is used.
    const Case cases[] = {
        {"own", nullptr, true, "own"},
        {"dotted.png", nullptr, true, "dotted"},  // the part before the first "."
        {"halfdotted.png", "techimage.pdf", false, "techimage"},  // that part has no image: the technology's
        {"missing", "nothing.png", true, "DocumentAPI"},
        {nullptr, nullptr, true, "DocumentAPI"},
    };
    onMain([&] {
        int n = 0;
        for (const auto& c : cases) {
            auto api = insert<trelmo::API>();
            api->setIdentifier("id" + std::to_string(n));
            api->setDisplay("API " + std::to_string(n));
            api->setApiClass(std::string("Class"));
            api->setUsage(std::string("does things"));
            if (c.icon) api->setIcon(std::string(c.icon));
            api->setNonInternalAllowed(c.allowed);
            // An API reaches its technology through its category, so both records are made only
            // for cases that need a technology icon. The others have no category at all.
            if (c.technologyIcon) {
                auto technology = insert<trelmo::Technology>();
                technology->setIcon(std::string(c.technologyIcon));
                auto category = insert<trelmo::APICategory>();
                category->setTechnology({technology});
                api->setCategory(category);
            }
            apis.push_back(api);
            ++n;
        }
        save();
    });
    auto list = std::make_shared<vetrix::APITableViewController>();
    list->setDelegate(receiver);
    onMain([&] {
        window = show(list);
        auto table = list->tableView();
        EXPECT_EQ(table->numberOfSections(), 1);
        // The list is asked before it has any APIs, and must answer 0 rows rather than fail.
        EXPECT_EQ(table->numberOfRowsInSection(0), 0) << "no list: no rows";
        list->setFilteredAPIS(apis);
        table->reloadData();
        ASSERT_EQ(table->numberOfRowsInSection(0), static_cast<std::int64_t>(std::size(cases)));
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            SCOPED_TRACE(i);
            auto cell = std::dynamic_pointer_cast<vetrix::APISTableViewCell>(
                table->cellForRowAtIndexPath({0, static_cast<std::int64_t>(i)}));
            ASSERT_TRUE(cell);
            // The image view is held weakly by the cell, so the cell has to stay alive while its
            // parts are read.
            auto image = cell->APIImageView.lock()->image();
            ASSERT_TRUE(image);
            EXPECT_EQ(image->name(), cases[i].image);
            EXPECT_EQ(cell->APINameLabel.lock()->text(), "API " + std::to_string(i));
            EXPECT_EQ(cell->APIClassLabel.lock()->text(), "Class");
            // The lock shows exactly for the APIs that are not allowed outside internal
            // installations, here the third row only, and that row is hidden as well.
            EXPECT_EQ(cell->lockImage.lock()->isHidden(), cases[i].allowed);
            EXPECT_EQ(cell->isHidden(), !cases[i].allowed) << "not an internal installation";
            // The tag carries the row number, which ties a button back to its API when only the
            // button is passed on.
            EXPECT_EQ(cell->addAPIToTestButton.lock()->tag(), static_cast<std::int64_t>(i));
            EXPECT_EQ(table->heightForRowAtIndexPath({0, static_cast<std::int64_t>(i)}), 150);
        }
    });
    // The add button: the identifier goes to the delegate, the row flashes for 0.5 s.
    std::shared_ptr<platform::ui::TableViewCell> cell;
    onMain([&] {
        // Row 1 belongs to the API with identifier "id1". The cell is kept outside the block so
        // that its style can be followed while the clock moves.
        cell = list->tableView()->cellForRowAtIndexPath({0, 1});
        auto button = std::dynamic_pointer_cast<vetrix::APISTableViewCell>(cell)->addAPIToTestButton.lock();
        EXPECT_TRUE(platform::ui::Driver(window).tap(button));
        // The second tap comes while the row is still flashing. It must send the identifier again,
        // so "id1" is expected twice.
        EXPECT_TRUE(platform::ui::Driver(window).tap(button));
        EXPECT_EQ(cell->selectionStyle(), platform::ui::TableViewCellSelectionStyle::Blue);
        EXPECT_FALSE(list->tableView()->indexPathForSelectedRow());
    });
    EXPECT_EQ(receiver->apis, (std::vector<std::string>{"id1", "id1"}));
    // At 0.4 s the flash must still be on; draining first lets a reset that came too early show
    // itself. Another 0.2 s makes 0.6 s, past the 0.5 s limit.
    advance(0.4);
    drain();
    EXPECT_EQ(cell->selectionStyle(), platform::ui::TableViewCellSelectionStyle::Blue);
    advance(0.2);
    EXPECT_TRUE(pumpUntil([&] { return cell->selectionStyle() == platform::ui::TableViewCellSelectionStyle::None; },
                          "the flash ends"));
    // Without a delegate the row still flashes and nothing is added.
    receiver->apis.clear();
    onMain([&] {
        list->setDelegate({});
        // Called directly with the row's button. The flash has ended by now, so the blue style
        // seen next comes from this call.
        list->addAPIToTest(std::dynamic_pointer_cast<vetrix::APISTableViewCell>(cell)->addAPIToTestButton.lock());
        EXPECT_EQ(cell->selectionStyle(), platform::ui::TableViewCellSelectionStyle::Blue);
    });
    EXPECT_TRUE(receiver->apis.empty());
}

}  // namespace
