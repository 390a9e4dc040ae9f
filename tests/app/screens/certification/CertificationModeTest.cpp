// The menu's mode picker and the certification screen it leads to.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/engine/VTDDomora.h"
#include "app/screens/certification/DMCertificationViewController.h"
#include "app/screens/certification/DMModePickerTableViewController.h"
#include "platform/dispatch/Queue.h"
#include "platform/ui/Button.h"
#include "platform/ui/Driver.h"
#include "tests/app/screens/certification/CatalogueFixture.h"

namespace {

using certificationtest::CatalogueFixture;
using platform::ui::IndexPath;
using vetrix::DMCertificationViewController;
using vetrix::DMModePickerTableViewController;

// Remembers the modes it was told.
struct ModeListener : vetrix::DMModePickerTableViewControllerDelegate {
    // In the order heard, with repeats kept, so comparing the whole vector also shows a choice
    // reported twice.
    std::vector<std::uint64_t> modes;
    void userSelectedMode(std::uint64_t mode) override { modes.push_back(mode); }
};
// Has no connection with the delegate protocol, yet can be passed to setDelegate. The check for
// the protocol therefore takes place at run time, which is what the delegate test relies on.
struct NotAListener {};

// Adds the way through the mode picker to the catalogue fixture, and a resource folder that a test
// can fill. Tests call useCatalogue() before they open the certification screen, since that screen
// reads its test cases from the file.
class CertificationModeTest : public CatalogueFixture {
protected:
    // Taps the menu's "Mode" button: the picker it presents.
    std::shared_ptr<DMModePickerTableViewController> openPicker() {
        // Stays null if an ASSERT inside the lambda fails, because that only leaves the lambda.
        std::shared_ptr<DMModePickerTableViewController> picker;
        onMain([&] {
            auto button = std::dynamic_pointer_cast<platform::ui::Button>(
                platform::ui::Driver(window).findByAccessibilityIdentifier("menu.button.Mode"));
            ASSERT_TRUE(button);
            EXPECT_EQ(button->titleForState(platform::ui::ControlState::Normal), "Mode");
            ASSERT_TRUE(platform::ui::Driver(window).tap(button));
            picker = std::dynamic_pointer_cast<DMModePickerTableViewController>(menu->presentedViewController());
        });
        drain();
        return picker;
    }
    // Picks `row` in the menu's picker: the screen the menu presents then.
    std::shared_ptr<platform::ui::ViewController> pick(std::int64_t row) {
        // Row 0 leads to the service-test screen and row 1 to the certification screen. The menu
        // must already be shown and must not be presenting another screen, as the picker is opened
        // from its button.
        auto picker = openPicker();
        EXPECT_TRUE(picker);
        std::shared_ptr<platform::ui::ViewController> shown;
        onMain([&] {
            ASSERT_TRUE(platform::ui::Driver(window).selectRow(picker->tableView(), IndexPath{0, row}));
        });
        drain();
        // Read in a second block after the drain, because the menu replaces the picker with the
        // chosen screen in work that may still be queued when the tap returns.
        onMain([&] { shown = menu->presentedViewController(); });
        return shown;
    }
    std::shared_ptr<DMCertificationViewController> openCertification() {
        // The cast gives null if row 1 led to any other kind of screen. The disclaimer is then
        // accepted, so the test receives a screen that is ready for use.
        auto screen = std::dynamic_pointer_cast<DMCertificationViewController>(pick(1));
        EXPECT_TRUE(screen);
        EXPECT_TRUE(tapAlert("Accept"));
        return screen;
    }
    void signOut(const std::shared_ptr<vetrix::DMTestViewController>& screen) {
        // Closing only asks for confirmation; the screen goes away when "Sign Out" is tapped in
        // the alert.
        onMain([&] { screen->domoraCloseButtonTapped(); });
        ASSERT_TRUE(tapAlert("Sign Out"));
    }
    // A catalogue file of `names` (one category) in a resources folder of its own.
    void useCatalogue(const std::vector<std::string>& names) {
        // Lies inside the test's temporary data root, so the file does not touch the real
        // resources.
        const auto folder = std::filesystem::path(dataRoot.path()) / "resources";
        std::filesystem::create_directories(folder);
        std::ofstream out(folder / "DMTestCase.plist");
        // Writes a property list with the single category "Cat". An empty list of names still
        // gives a valid file whose Tests array is empty. Names go into the XML unescaped, so they
        // must not hold characters such as & or <.
        out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>Cat</key><dict>"
               "<key>Tests</key><array>";
        for (const auto& n : names)
            out << "<dict><key>testName</key><string>" << n << "</string><key>usage</key><string>u</string>"
                << "<key>steps</key><array><dict><key>apiName</key><string>readValue</string></dict></array></dict>";
        out << "</array></dict></dict></plist>\n";
        // Remembers the value to put back in TearDown. Call this once per test: a second call
        // would remember the test's own folder as the earlier value.
        previousResources_ = std::getenv("VETRIX_RESOURCES_DIR") ? std::optional<std::string>(std::getenv("VETRIX_RESOURCES_DIR"))
                                                                  : std::nullopt;
        setenv("VETRIX_RESOURCES_DIR", folder.c_str(), 1);
    }
    void TearDown() override {
        if (previousResources_) {
            setenv("VETRIX_RESOURCES_DIR", previousResources_->c_str(), 1);
        } else {
            unsetenv("VETRIX_RESOURCES_DIR");
        }
        // The base class goes last, after the variable has been dealt with, since it takes down
        // the screens and the store.
        CatalogueFixture::TearDown();
    }
    std::vector<std::string> names(const std::shared_ptr<vetrix::DMTestViewController>& screen) {
        std::vector<std::string> out;
        // Keeps the order of the list and turns a missing name into an empty string, so the result
        // has one entry for every listed header.
        for (const auto& h : records(screen)) out.push_back(h->name().value_or(""));
        return out;
    }

private:
    std::optional<std::string> previousResources_;
};

// Reads the picker as the user sees it: the heading from the window's visible texts, the rest from
// the table and its cells.
TEST_F(CertificationModeTest, PickerRowsHeadingAndStillTable) {
    showMenu();
    auto picker = openPicker();
    ASSERT_TRUE(picker);
    onMain([&] {
        auto table = picker->tableView();
        EXPECT_FALSE(table->isScrollEnabled());
        ASSERT_TRUE(table->tableFooterView()) << "no separators below the rows";
        const auto texts = platform::ui::Driver(window).visibleTexts();
        EXPECT_NE(std::find(texts.begin(), texts.end(), "Select Mode"), texts.end());
        // An ASSERT, because the loop below asks for rows 0 and 1 and would otherwise reach for
        // cells that are not there.
        ASSERT_EQ(table->numberOfRowsInSection(0), 2);
        const std::pair<const char*, const char*> rows[] = {
            {"Test Mode", "Run test cases to prepare for submission."},
            {"Certification Mode", "Run test cases and submit official results to KVR."}};
        for (int i = 0; i < 2; ++i) {
            auto cell = std::dynamic_pointer_cast<vetrix::DMModePickerTableViewCell>(
                table->cellForRowAtIndexPath(IndexPath{0, i}));
            // Guards the label checks: a cell of another class gives null here, and the lambda
            // ends before it is used.
            ASSERT_TRUE(cell);
            EXPECT_EQ(cell->titleLabel.lock()->text(), rows[i].first);
            EXPECT_EQ(cell->descriptionLabel.lock()->text(), rows[i].second);
            EXPECT_TRUE(cell->dmImageView.lock()->clipsToBounds());
            EXPECT_EQ(table->rectForRowAtIndexPath(IndexPath{0, i}).size.height, 150);
        }
    });
}

// Presents the picker by hand so that its delegate can be varied. Variant 0 has none, variant 1
// has an object outside the protocol and variant 2 has a real listener. Only in the last case is
// the choice heard and the picker dismissed.
TEST_F(CertificationModeTest, OnlyADelegateOfTheProtocolHearsTheChoice) {
    showMenu();
    auto listener = std::make_shared<ModeListener>();
    // Both objects are held outside the loop, so they are alive for the whole time a picker might
    // call them.
    auto stranger = std::make_shared<NotAListener>();
    for (int variant = 0; variant < 3; ++variant) {
        std::shared_ptr<DMModePickerTableViewController> picker;
        onMain([&] {
            picker = std::make_shared<DMModePickerTableViewController>();
            if (variant == 1) picker->setDelegate(stranger);
            if (variant == 2) picker->setDelegate(listener);
            menu->presentViewController(picker, false, nullptr);
        });
        drain();
        // Row 1 is picked in every variant, so the listener is expected to hear mode 1.
        onMain([&] { ASSERT_TRUE(platform::ui::Driver(window).selectRow(picker->tableView(), IndexPath{0, 1})); });
        drain();
        onMain([&] {
            if (variant < 2) {
                EXPECT_EQ(menu->presentedViewController(), picker) << "the picker stays, variant " << variant;
                // In variants 0 and 1 nothing else takes the picker away, and the next round needs
                // a menu that presents nothing.
                menu->dismissViewControllerAnimated(false);
            } else {
                EXPECT_EQ(listener->modes, std::vector<std::uint64_t>{1});
                EXPECT_EQ(menu->presentedViewController(), nullptr);
            }
        });
        drain();
    }
}

// Goes through both modes in one session, signing out between them so that the menu can present
// the picker again. It then calls the menu directly with a mode outside the picker's two rows and
// with the short cut.
TEST_F(CertificationModeTest, ChoiceOpensItsScreen) {
    useCatalogue({});
    showMenu();
    auto service = pick(0);
    ASSERT_TRUE(std::dynamic_pointer_cast<vetrix::DMTestViewController>(service));
    // The certification screen derives from the service-test screen, so the cast above would
    // succeed for both. This second check is what tells them apart.
    EXPECT_FALSE(std::dynamic_pointer_cast<DMCertificationViewController>(service));
    ASSERT_TRUE(tapAlert("Accept"));
    signOut(std::dynamic_pointer_cast<vetrix::DMTestViewController>(service));

    // Taken before the certification screen opens, so that the comparison below shows whether
    // opening changed the engine's screen.
    auto before = vetrix::VTDDomora::sharedInstance().testVC();
    auto certification = pick(1);
    ASSERT_TRUE(std::dynamic_pointer_cast<DMCertificationViewController>(certification));
    onMain([&] {
        EXPECT_EQ(menu->certificationTableView.lock()->alpha(), 0);
        EXPECT_EQ(vetrix::VTDDomora::sharedInstance().testVC(), before) << "not handed to the engine on opening";
    });
    ASSERT_TRUE(tapAlert("Accept"));
    signOut(std::dynamic_pointer_cast<vetrix::DMTestViewController>(certification));
    onMain([&] {
        // The picker offers only modes 0 and 1. Any screen presented here would mean that an
        // unknown mode had been treated as one of them.
        menu->userSelectedMode(2);
        EXPECT_EQ(menu->presentedViewController(), nullptr);
        // Goes to the service-test screen without the picker. The result is checked in the same
        // block, so the screen has to be presented before the call returns.
        menu->shortCircuitToTestMode();
        EXPECT_TRUE(std::dynamic_pointer_cast<vetrix::DMTestViewController>(menu->presentedViewController()));
    });
}

// Opens the certification screen twice. The first opening shows the list built from the catalogue
// and the locked table; the second shows that a new root is made while the old one stays in the
// store.
TEST_F(CertificationModeTest, CertificationScreenLoadsTheCatalogueOnceAndLocksItsTable) {
    // The steps that useCatalogue writes all name "readValue", so this record must exist before
    // the screen loads them.
    api("readValue");
    // Three entries with two distinct names: the expected list has one root and two rows for each
    // distinct name, 1 + 2 * 2 = 5, not 7.
    useCatalogue({"TCA001", "TCA002", "TCA001"});
    showMenu();
    auto first = openCertification();
    ASSERT_TRUE(first);
    // The root, then each test case's group and its one step; the name listed twice gives one group.
    EXPECT_EQ(names(first), (std::vector<std::string>{"Domora Certification", "TCA001", "TCA001", "TCA002", "TCA002"}));
    onMain([&] {
        auto table = first->testTableView.lock();
        EXPECT_FALSE(table->allowsSelection());
        for (std::int64_t r = 0; r < table->numberOfRowsInSection(0); ++r) {
            EXPECT_EQ(first->tableViewEditingStyleForRowAtIndexPath(*table, IndexPath{0, r}),
                      platform::ui::TableViewCellEditingStyle::None);
            // Passes when the tap is refused, and also when it is accepted but presents nothing.
            // The driver is still asked in spite of allowsSelection, so the behaviour is tested as
            // well as the setting.
            EXPECT_FALSE(platform::ui::Driver(window).selectRow(table, IndexPath{0, r}) &&
                         first->presentedViewController())
                << "row " << r << " opens nothing";
            EXPECT_FALSE(platform::ui::Driver(window).swipeToDelete(table, IndexPath{0, r}));
        }
        auto& header = *first->headerView;
        EXPECT_FALSE(header.settingsButton->isHidden());
        EXPECT_FALSE(header.playButton->isHidden());
        EXPECT_FALSE(header.closeButton->isHidden());
        for (const auto& hidden : {header.addButton, header.uploadButton, header.trashButton, header.shareDMTestResultButton})
            EXPECT_TRUE(hidden->isHidden());
    });
    // Kept before signing out, for comparison with the second screen's root.
    const auto firstRoot = first->rootIdentifier();
    signOut(first);
    auto second = openCertification();
    ASSERT_TRUE(second);
    onMain([&] {
        EXPECT_NE(second->rootIdentifier(), firstRoot) << "a new root each opening";
        // Looks in the store rather than on the screen, because the second screen lists only its
        // own root. Two matches mean that the second opening added a root and did not reuse or
        // delete the first.
        auto roots = store().fetchEntities(
            "TestHeader", platform::persistence::Predicate::parse("name == %@", {Value("Domora Certification")}).value(),
            "index");
        ASSERT_TRUE(roots);
        EXPECT_EQ(roots->size(), 2u) << "the earlier root stays";
    });
}

// Calls the alert and the upload button methods from outside the screen. The button calls come
// from a second thread to show that the change still reaches the main queue.
TEST_F(CertificationModeTest, AlertAndUploadButtonFromAnyThread) {
    useCatalogue({});
    showMenu();
    auto screen = openCertification();
    ASSERT_TRUE(screen);
    onMain([&] { screen->presentAlertWithTitleAndMessage("Title", "Message"); });
    onMain([&] {
        auto alert = alertOn(screen);
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->title(), "Title");
        EXPECT_EQ(alert->message(), "Message");
        ASSERT_EQ(alert->actions().size(), 1u);
        EXPECT_EQ(alert->actions()[0]->title(), "Dismiss");
    });
    ASSERT_TRUE(tapAlert("Dismiss"));

    // The join comes before the drain, so the call has put its step on the queue by the time the
    // queue is emptied.
    std::thread([&] { screen->enableUploadButton(); }).join();
    drain();
    onMain([&] {
        EXPECT_TRUE(screen->headerView->uploadButton->isEnabled());
        // Enabling does not reveal the button, which certification mode hides.
        EXPECT_TRUE(screen->headerView->uploadButton->isHidden());
    });
    std::thread([&] { screen->disableUploadButton(); }).join();
    drain();
    onMain([&] { EXPECT_FALSE(screen->headerView->uploadButton->isEnabled()); });

    // Gone by the time the main queue runs the step: nothing happens.
    auto header = screen->headerView;
    // Signing out makes the menu let go of the screen, so the test's pointer can be the last one.
    // The header is held separately, since its button is examined after the screen has gone.
    signOut(screen);
    std::weak_ptr<DMCertificationViewController> weak = screen;
    // Called while the screen is alive, but its step waits for the drain below. The reset in
    // between is what makes the screen disappear first.
    screen->enableUploadButton();
    screen.reset();
    // Also shows that the waiting step holds no owning pointer to the screen, as that would have
    // kept it alive.
    EXPECT_TRUE(weak.expired());
    drain();
    // The button was disabled just before, so it would be enabled now if the step had still acted.
    EXPECT_FALSE(header->uploadButton->isEnabled());
}

}  // namespace
