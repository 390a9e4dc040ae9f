// The settings screen for the accessory under test: Done and its checks, spaces in the name, the
// nearby accessories found by the browser, picking one, leaving, and the reset cell.
#include "app/run/DMAccessoryManager.h"
#include "app/screens/certification/DMTestSettingsTableViewController.h"
#include "platform/home/DXAccessory.h"
#include "tests/support/Outcome.h"
#include "platform/home/device/AccessorySimulator.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"
#include "platform/dispatch/Timer.h"
#include "platform/webui/Actions.h"
#include "tests/app/screens/certification/RunScreensFixture.h"

namespace {

using certificationtest::RunScreensFixture;
using platform::foundation::Value;
using platform::home::AccessorySimulator;
using platform::home::DXAccessory;
using platform::ui::IndexPath;
using platform::ui::TextField;
using trelmo::DMGlobalData;
using vetrix::DMAccessoryCollectionViewCell;
using vetrix::DMAccessoryManager;
using vetrix::DMTestSettingsTableViewController;

// One UTF-16 unit, the same as a plain space, so swapping one for the other leaves every typing
// position in the name tests unchanged.
const std::string kNbsp = "\u00A0";

// UI work in the helpers goes through onMain, and those that cause queued work drain afterwards,
// so a test can check the result as soon as the helper returns.
class SettingsScreenTest : public RunScreensFixture {
protected:
    // These values are the baseline the tests compare against: a check for "Stored Lamp" or
    // "11112222" after Done means nothing was written. They are set before showScreen so that the
    // screen starts from them.
    void SetUp() override {
        RunScreensFixture::SetUp();
        auto& global = DMGlobalData::sharedInstance();
        global.setGlobalAccessory(std::string("Stored Lamp"));
        global.setGlobalPassword(std::string("11112222"));
        global.setGlobalTimeout(Value(std::int64_t{180}));
        showScreen();
    }
    // Opens the settings from the header's button, as a user does.
    void openSettings() {
        // The button is tapped and the presented container unwrapped in one main-thread block. If
        // anything but a navigation controller with the settings on top is presented, settings
        // becomes null and the assertion below stops the helper before it waits for the browser.
        onMain([&] {
            screen->domoraSettingsButtonTapped();
            auto container = std::dynamic_pointer_cast<platform::ui::NavigationController>(
                screen->presentedViewController());
            settings = container ? std::dynamic_pointer_cast<DMTestSettingsTableViewController>(
                                       container->topViewController())
                                 : nullptr;
        });
        ASSERT_TRUE(settings);
        settleBrowser();
    }
    // Lets the browser's callbacks from the simulated world and the reloads they ask for run.
    void settleBrowser() {
        // The order matters: callbacks on the simulator's queue may post reloads to the main
        // queue, so the simulator is emptied first. The other way round, those reloads would still
        // be waiting when the test reads the table.
        hometestDrain();
        drain();
    }
    // Posts a marker block and waits for it, which relies on the queue running its blocks in
    // order: once the marker runs, whatever was queued earlier has run too. The block holds its
    // own reference to the outcome, so it can still set it if the wait has given up.
    static void hometestDrain() {
        auto done = testsupport::Outcome<void>::make();
        AccessorySimulator::queue()->async([done] { done->set(); });
        ASSERT_TRUE(done->wait());
    }
    // Builds the full identifier from the row's name, so "Timeout" looks for
    // "cell.Timeout.textField". The result is null when no such view exists or it is not a text
    // field. Some tests call this inside an onMain block, so onMain has to work when nested.
    std::shared_ptr<TextField> field(const std::string& identifier) {
        std::shared_ptr<TextField> found;
        onMain([&] {
            found = std::dynamic_pointer_cast<TextField>(platform::ui::Driver(window).findByAccessibilityIdentifier(
                "cell." + identifier + ".textField"));
        });
        return found;
    }
    // Puts the switch into the given position rather than flipping it, so callers need not know
    // the state left by an earlier round.
    void setSwitch(bool on) {
        onMain([&] {
            auto view = platform::ui::Driver(window).findByAccessibilityIdentifier("cell.GlobalSettingsEnabled.switch");
            auto toggle = std::dynamic_pointer_cast<platform::ui::Switch>(view);
            ASSERT_TRUE(toggle);
            platform::ui::Driver(window).setSwitch(toggle, on);
        });
    }
    // The identifier goes into the failure message because a test fills several fields, and a
    // missing one would otherwise be hard to tell apart.
    void fill(const std::string& identifier, const std::string& text) {
        auto f = field(identifier);
        ASSERT_TRUE(f) << identifier;
        onMain([&] { platform::ui::Driver(window).fillTextField(f, text); });
    }
    // The drain runs what the tap has queued, so callers can look for a closed screen or an alert
    // straight away.
    void tapDone() {
        onMain([&] { ASSERT_TRUE(platform::ui::Driver(window).tapBarItem("Done")); });
        drain();
    }
    // Asks the certification screen whether it presents anything, so it also works after the
    // settings controller has gone from view while settings still points to it.
    bool settingsShown() {
        bool shown = false;
        onMain([&] { shown = screen->presentedViewController() != nullptr; });
        return shown;
    }
    // Gives nothing both when no alert is up and when the presented object is not an
    // AlertController, so comparing it with a title fails in either case.
    std::optional<std::string> settingsAlertTitle() {
        std::optional<std::string> title;
        onMain([&] {
            if (auto a = std::dynamic_pointer_cast<platform::ui::AlertController>(platform::ui::Driver(window).presentedAlert()))
                title = a->alertTitle();
        });
        return title;
    }
    // The names on the picker's tiles.
    std::vector<std::string> tileNames() {
        // Asks the collection for each item in turn, so the names come in item order; the picking
        // test turns a position in this list into an index path. The list is empty while the
        // picker cell does not exist, and items with another cell class are skipped.
        std::vector<std::string> names;
        onMain([&] {
            auto cell = settings->accessoryPickercell();
            if (!cell) return;
            auto& collection = *cell->accessoryPickerCollectionView;
            for (std::int64_t i = 0; i < collection.numberOfItemsInSection(0); ++i)
                if (auto tile = std::dynamic_pointer_cast<DMAccessoryCollectionViewCell>(
                        collection.cellForItemAtIndexPath(IndexPath{0, i})))
                    names.push_back(tile->accessoryName());
        });
        return names;
    }
    // Borrows the description of the first simulated accessory, so the simulated world must hold
    // at least one. It is fetched once and shared by later calls; only the identifier and the name
    // differ. Calling it twice with one identifier gives two objects for the same accessory, which
    // the browser test uses.
    static std::shared_ptr<DXAccessory> accessory(const std::string& id, const std::string& name) {
        static const auto description =
            *AccessorySimulator::shared().description(AccessorySimulator::shared().accessoryIdentifiers().front());
        return DXAccessory::make(description, id, name);
    }
    // A browser callback, delivered on the home framework's queue as the framework does.
    void found(const std::shared_ptr<DXAccessory>& a, bool removed = false) {
        // The block gets its own copy of the pointer, so it keeps the controller alive and does
        // not read the fixture's member from another queue.
        auto target = settings;
        AccessorySimulator::queue()->async([target, a, removed] {
            if (removed) target->accessoryBrowserDidRemoveNewAccessory(target->accessoryBrowser(), a);
            else target->accessoryBrowserDidFindNewAccessory(target->accessoryBrowser(), a);
        });
        settleBrowser();
    }
    // Counts exact matches only, so "Desk Lamp 2" does not count as "Desk Lamp".
    static std::size_t count(const std::vector<std::string>& names, const std::string& name) {
        return static_cast<std::size_t>(std::count(names.begin(), names.end(), name));
    }

    // Still points to the last opened controller after the screen closes, until openSettings
    // replaces it.
    std::shared_ptr<DMTestSettingsTableViewController> settings;
};

TEST_F(SettingsScreenTest, RowsShowTheStoredValuesTheSetupCodeMasked) {
    openSettings();
    onMain([&] {
        EXPECT_EQ(settings->navigationItem()->title(), "Settings");
        auto table = settings->tableView();
        EXPECT_EQ(table->numberOfSections(), 3);
        EXPECT_EQ(settings->tableViewTitleForHeaderInSection(*table, 2), "Nearby Accessories");
        EXPECT_EQ(settings->tableViewHeightForRowAtIndexPath(*table, IndexPath{2, 0}), 240);
    });
    auto code = field("SetupCode");
    ASSERT_TRUE(code);
    // Masking is checked through the secure-entry flag.
    onMain([&] {
        EXPECT_TRUE(code->isSecureTextEntry());
        EXPECT_EQ(code->keyboardType(), platform::ui::KeyboardType::NumberPad);
        EXPECT_EQ(field("AccessoryName")->text(), "Stored Lamp");
        EXPECT_EQ(field("Timeout")->text(), "180");
        EXPECT_EQ(field("HomeName")->text(), "ZOV Test Home");
        // The home's name is shown for information only; unlike the other rows it cannot be
        // edited.
        EXPECT_FALSE(field("HomeName")->isEnabled());
        // Every row has room: a finger reaches each field and the switch.
        for (const char* name : {"AccessoryName", "SetupCode", "Timeout"})
            EXPECT_EQ(platform::ui::Driver(window).unreachableReason(field(name)), std::nullopt) << name;
    });
}

// The code "12" and the timeout "5" would each raise an alert with the switch on. Closing without
// one shows that Done skips the checks, and the unchanged globals show that it skips storing too.
TEST_F(SettingsScreenTest, DoneWithTheSwitchOffStoresNothingAndCloses) {
    openSettings();
    // Turned on behind the open screen's back, so the false expected at the end can only come from
    // Done writing the switch's position.
    DMGlobalData::sharedInstance().setGlobalSettingsEnabled(true);
    setSwitch(false);
    fill("AccessoryName", "Other");
    fill("SetupCode", "12");
    fill("Timeout", "5");
    tapDone();
    EXPECT_FALSE(settingsShown());
    auto& global = DMGlobalData::sharedInstance();
    EXPECT_FALSE(global.globalSettingsEnabled());
    EXPECT_EQ(global.globalAccessory(), "Stored Lamp");
    EXPECT_EQ(global.globalPassword(), "11112222");
    EXPECT_EQ(global.globalTimeout(), Value(std::int64_t{180}));
}

TEST_F(SettingsScreenTest, DoneWithTheSwitchOnChecksTheSetupCodeThenTheTimeout) {
    struct Case {
        const char* code;
        const char* timeout;
        std::optional<std::string> alert;  // nothing: stored and closed
        Value storedTimeout;
    };
    const std::string timeoutAlert = "Increase Timeout";
    // A valid code is eight digits: seven fail, and so do eight characters with a letter among
    // them. The timeout limit is inclusive, 59 failing and 60 passing, and an empty or negative
    // timeout gets the same alert as one that is too small. A whole number is stored as an integer
    // value and "60.5" as a floating-point one.
    const Case cases[] = {
        {"1234567", "60", "Invalid Setup Code", {}},
        {"1234567a", "60", "Invalid Setup Code", {}},
        {"1234567", "59", "Invalid Setup Code", {}},  // only the first failure shows
        {"12345678", "59", timeoutAlert, {}},
        {"12345678", "", timeoutAlert, {}},
        {"12345678", "-5", timeoutAlert, {}},
        {"12345678", "60", std::nullopt, Value(std::int64_t{60})},
        {"87654321", "60.5", std::nullopt, Value(60.5)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.code) + " / " + c.timeout);
        auto& global = DMGlobalData::sharedInstance();
        // Each round ends with the setting on, so it is turned off again here; otherwise the check
        // after Done would pass without Done having done anything. The password is put back for
        // the same reason, as a successful round replaces it.
        global.setGlobalSettingsEnabled(false);
        global.setGlobalPassword(std::string("11112222"));
        openSettings();
        setSwitch(true);
        fill("AccessoryName", "Desk Lamp");
        fill("SetupCode", c.code);
        fill("Timeout", c.timeout);
        tapDone();
        EXPECT_TRUE(global.globalSettingsEnabled()) << "the switch applies before the checks";
        // On failure the stored name and code must both be untouched, although the name itself was
        // valid: nothing is written until both checks have passed.
        if (c.alert) {
            EXPECT_EQ(settingsAlertTitle(), *c.alert);
            if (*c.alert == timeoutAlert) {
                onMain([&] {
                    EXPECT_EQ(platform::ui::Driver(window).alertMessage(),
                              "Please enter a timeout value greater than or equal to 60 seconds.");
                });
            }
            EXPECT_EQ(global.globalPassword(), "11112222") << "nothing stored";
            EXPECT_EQ(global.globalAccessory(), "Stored Lamp");
            // The alert is dismissed first and the settings looked at afterwards, which shows that
            // Dismiss closes the alert alone.
            ASSERT_TRUE(tapAlert("Dismiss"));
            EXPECT_TRUE(settingsShown()) << "the screen stays open";
            // A refused Done leaves the settings open, so they are closed by hand; the next round
            // opens them afresh.
            onMain([&] { screen->presentedViewController()->dismissViewControllerAnimated(false); });
            continue;
        }
        EXPECT_FALSE(settingsShown());
        EXPECT_EQ(global.globalAccessory(), "Desk Lamp");
        EXPECT_EQ(global.globalPassword(), c.code);
        EXPECT_EQ(global.globalTimeout(), c.storedTimeout);
        // Puts the name back so that a refused case could follow a successful one and still find
        // "Stored Lamp".
        global.setGlobalAccessory(std::string("Stored Lamp"));
    }
}

TEST_F(SettingsScreenTest, TrailingSpaceShowsAsNoBreakSpaceAndIsStoredAsASpace) {
    struct Case {
        const char* name;
        std::string stored;     // before the screen opens
        std::string shown;      // in the field at opening
        std::size_t at;         // where a space is typed (UTF-16 units)
        std::string afterTyping;
        std::string storedAfterDone;
    };
    // A stored name that ends in a space is shown with all its spaces as no-break spaces; one with
    // inner spaces only is shown as it is. A space typed at the end becomes a no-break space, one
    // typed in the middle stays plain. Done turns them all back: "My Lamp " with a space typed at
    // 2 is stored as "My  Lamp ", with two spaces inside.
    const Case cases[] = {
        {"at the end", "Lamp", "Lamp", 4, "Lamp" + kNbsp, "Lamp "},
        {"in the middle", "Lamp", "Lamp", 2, "La mp", "La mp"},
        {"stored with a trailing space", "My Lamp ", "My" + kNbsp + "Lamp" + kNbsp, 2, "My " + kNbsp + "Lamp" + kNbsp,
         "My  Lamp "},
        {"stored with an inner space only", "My Lamp", "My Lamp", 7, "My Lamp" + kNbsp, "My Lamp "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto& global = DMGlobalData::sharedInstance();
        global.setGlobalAccessory(c.stored);
        // Done stores the name only if the other rows pass their checks, so the code needs eight
        // digits; the timeout of 180 from SetUp passes as well.
        global.setGlobalPassword(std::string("11112222"));
        openSettings();
        setSwitch(true);
        auto name = field("AccessoryName");
        ASSERT_TRUE(name);
        onMain([&] {
            EXPECT_EQ(name->text(), c.shown);
            // The range has length zero, so the space is inserted and replaces nothing. At 4 in
            // "Lamp" that is the very end, at 2 it is between "a" and "m".
            platform::ui::Driver(window).editText(name, {c.at, 0}, " ");
            EXPECT_EQ(name->text(), c.afterTyping);
        });
        tapDone();
        EXPECT_FALSE(settingsShown());
        EXPECT_EQ(global.globalAccessory(), c.storedAfterDone);
    }
}

TEST_F(SettingsScreenTest, BrowserFindsAndLosesAccessoriesAndPickingStoresTheNameAtOnce) {
    openSettings();
    // The simulated world's own accessories may already have tiles, so the steps below compare
    // against this count and not against zero.
    const auto before = tileNames();
    auto desk = accessory("settings-test-desk", "Desk Lamp");
    struct Step {
        const char* what;
        std::shared_ptr<DXAccessory> accessory;
        bool removed;
        std::size_t deskTiles;
        std::size_t added;
    };
    // The steps build on each other, so their order matters. Accessories are told apart by
    // identifier: a second object with the same one adds no tile and does not rename the first. A
    // name of white space only gets no tile. Losing an accessory twice does no harm, and it can be
    // found again afterwards.
    const Step steps[] = {
        {"found", desk, false, 1, 1},
        {"found again", desk, false, 1, 1},
        {"another object, same identifier", accessory("settings-test-desk", "Desk Lamp 2"), false, 1, 1},
        {"blank name", accessory("settings-test-blank", " \t "), false, 1, 1},
        {"lost", desk, true, 0, 0},
        {"lost again", desk, true, 0, 0},
        {"found after it was lost", desk, false, 1, 1},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        found(s.accessory, s.removed);
        const auto names = tileNames();
        EXPECT_EQ(count(names, "Desk Lamp"), s.deskTiles);
        EXPECT_EQ(names.size(), before.size() + s.added);
    }

    // A pick stores the name at once, whatever the switch, and refills the rows.
    DMGlobalData::sharedInstance().setGlobalSettingsEnabled(false);
    // An edit that is never saved, there to be overwritten when the pick refills the rows.
    fill("SetupCode", "99");
    const auto names = tileNames();
    // The last step above left the desk lamp found, so the search succeeds and its position is
    // also the item's index in the picker.
    const auto position = std::find(names.begin(), names.end(), "Desk Lamp") - names.begin();
    onMain([&] {
        ASSERT_TRUE(platform::ui::Driver(window).selectItem(settings->accessoryPickercell()->accessoryPickerCollectionView,
                                                            IndexPath{0, position}));
        // Checked in the same block as the tap, before queued work can run, so the name must be
        // stored by the selection itself.
        EXPECT_EQ(DMGlobalData::sharedInstance().globalAccessory(), "Desk Lamp") << "stored at once";
    });
    drain();
    EXPECT_EQ(field("AccessoryName")->text(), "Desk Lamp");
    EXPECT_EQ(field("SetupCode")->text(), "11112222") << "unsaved edits give way to the stored values";
    // With the switch off Done takes nothing from the fields, so the name still stored afterwards
    // is the one from the pick.
    setSwitch(false);
    tapDone();
    EXPECT_EQ(DMGlobalData::sharedInstance().globalAccessory(), "Desk Lamp");
}

// An accessory is found every 50 ms; each time, before the picker has caught up, the lightbulb's
// tile is tapped through the JSON interface by its accessibility identifier.  The found ones come
// before the lightbulb in the registry's list, so a pick by position would take one of them.
TEST_F(SettingsScreenTest, TapsWhileAccessoriesAppearPickTheTappedTilesAccessory) {
    openSettings();
    // The browser reports the simulated world's accessories in its own time.
    ASSERT_TRUE(testsupport::waitUntil([&] { return count(tileNames(), "Vetrix Lightbulb") == 1; },
                                       "the lightbulb's tile"));
    // The target names the tile by identifier and not by position, so the tap must follow the
    // lightbulb while tiles are inserted in front of it.
    const nlohmann::json tap = {{"action", "tap"},
                                {"target", {{"accessibilityIdentifier", "Nearby Accessory Vetrix Lightbulb"}}}};
    constexpr int kTaps = 100;
    struct Tap {
        int status;
        std::string picked;
    };
    std::vector<Tap> taps;
    // Finding, resetting and tapping happen in one block on the main queue, so no reload queued
    // there can slip in between. That is the moment when the registry already has the new
    // accessory and the picker does not show it yet.
    auto timer = platform::dispatch::Timer::schedule(
        platform::dispatch::Queue::main(), std::chrono::milliseconds(50), true, [&] {
            char id[32];
            // In ASCII "!" sorts before letters and digits, and the zero padding keeps the
            // identifiers in numeric order: "!found-009" comes before "!found-010".
            std::snprintf(id, sizeof id, "!found-%03zu", taps.size());
            settings->accessoryBrowserDidFindNewAccessory(settings->accessoryBrowser(),
                                                          accessory(id, "Found " + std::to_string(taps.size())));
            // Resets the name before each tap; otherwise a tap that picked nothing would still
            // show the lightbulb from the round before.
            DMGlobalData::sharedInstance().setGlobalAccessory(std::string("Stored Lamp"));
            const auto result = platform::webui::performAction(tap, window);
            taps.push_back({result.status, DMGlobalData::sharedInstance().globalAccessory().value_or("")});
        });
    for (int i = 1; i <= kTaps; ++i) {
        // Each round advances by one timer interval, waits until the round's tap is recorded, and
        // then drains so that the picker catches up before the next accessory appears.
        advance(0.05);
        ASSERT_TRUE(pumpUntil([&] { return taps.size() >= static_cast<std::size_t>(i); }, "tap " + std::to_string(i)));
        drain();
    }
    // Stopped before the results are read, so that neither the list of taps nor the tiles change
    // during the checks.
    timer->cancel();
    for (std::size_t i = 0; i < taps.size(); ++i) {
        EXPECT_EQ(taps[i].status, 200) << "tap " << i;
        EXPECT_EQ(taps[i].picked, "Vetrix Lightbulb") << "tap " << i;
    }
    EXPECT_EQ(count(tileNames(), "Vetrix Lightbulb"), 1u);
    // Once everything has settled, the picker shows one tile for each registry entry, with none
    // lost or doubled by the overlapping updates.
    EXPECT_EQ(tileNames().size(), DMAccessoryManager::sharedManager()->currentAccessories()->size());
}

TEST_F(SettingsScreenTest, LeavingStopsBrowsingAndForgetsFoundAccessories) {
    openSettings();
    auto desk = accessory("settings-test-leave", "Desk Lamp");
    found(desk);
    ASSERT_EQ(count(tileNames(), "Desk Lamp"), 1u);
    auto registry = DMAccessoryManager::sharedManager();
    // The registry refuses an accessory it already knows, so the return value tells whether the
    // desk lamp is on record.
    EXPECT_FALSE(registry->insertNewAccessory(desk)) << "known while the screen is open";
    setSwitch(false);
    tapDone();
    ASSERT_FALSE(settingsShown());
    EXPECT_TRUE(registry->insertNewAccessory(desk)) << "forgotten when the screen left";
    // The check above has itself inserted the accessory again, so it is taken out; otherwise the
    // reopened screen would meet it as already known.
    registry->removeAccessory(desk);

    // Opened again: a new browser, and the accessory counts as new.
    auto first = settings->accessoryBrowser();
    openSettings();
    EXPECT_NE(settings->accessoryBrowser(), first);
    found(desk);
    EXPECT_EQ(count(tileNames(), "Desk Lamp"), 1u);
}

TEST_F(SettingsScreenTest, ResetCellRestoresTheDefaultsButIsNotOffered) {
    openSettings();
    onMain([&] {
        // Walks every row of every section, so a reset cell offered anywhere in the table would be
        // caught.
        auto table = settings->tableView();
        for (std::int64_t s = 0; s < table->numberOfSections(); ++s)
            for (std::int64_t r = 0; r < table->numberOfRowsInSection(s); ++r)
                EXPECT_FALSE(std::dynamic_pointer_cast<vetrix::DMTestSettingResetTableViewCell>(
                    table->cellForRowAtIndexPath(IndexPath{s, r})));
        // No row leads to this cell, so it is created directly and its button is triggered by
        // sending the touch event.
        auto reset = settings->createResetCell();
        EXPECT_EQ(reset->resetButton()->titleForState(platform::ui::ControlState::Normal), "Reset");
        reset->resetButton()->sendActionsForControlEvents(platform::ui::ControlEvent::TouchUpInside);
    });
    drain();
    auto& global = DMGlobalData::sharedInstance();
    // Reset leaves empty strings, not missing values, for the name and the code, and the open rows
    // show the defaults without the screen being opened again.
    EXPECT_EQ(global.globalAccessory(), "");
    EXPECT_EQ(global.globalPassword(), "");
    EXPECT_EQ(global.globalTimeout(), Value(std::int64_t{180}));
    EXPECT_EQ(field("AccessoryName")->text(), "");
    EXPECT_EQ(field("Timeout")->text(), "180");
}

}  // namespace
