/*
 * Drives a navigation stack through segues, row taps, bar items and alerts, and reads back what
 * the table cells show. SetUp loads the world; a test then makes the home manager, adds homes and
 * pairs accessories, and calls showStressStack, which fills the window, stack and root that the
 * screen helpers use. Those helpers reach the screens inside onMain and carry results out through
 * captured locals. The ones that act call settle afterwards, so that a later read sees the
 * outcome, while the ones that only read do not.
 */
#pragma once

// The stress tester's pushed screens on the storyboard's navigation stack, driven as a user does:
// a small simulated world (a bridge with three switches, a lamp, a bridge with a camera, a lock
// with only its management service, two plugs of one name), the engine's home manager made as
// the main stress screen's loading does, and the main stress screen shown as the stack's root.
// The test thread runs the main queue; the clock is manual.

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/engine/VTDDomora.h"
#include "app/stress/AccessoryStressTableViewController.h"
#include "app/stress/Model.h"
#include "app/stress/StressStoryboard.h"
#include "framework/runtime/Logging.h"
#include "platform/dispatch/Queue.h"
#include "platform/home/DXAccessory.h"
#include "platform/home/DXAccessoryBrowser.h"
#include "platform/home/DXCharacteristic.h"
#include "platform/home/DXHome.h"
#include "platform/home/DXHomeManager.h"
#include "platform/home/DXService.h"
#include "platform/home/HomeJson.h"
#include "platform/home/device/AccessorySimulator.h"
#include "platform/oslog/LogCapture.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Driver.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TableViewController.h"
#include "tests/support/Outcome.h"
#include "tests/support/SimulatedWorldTest.h"

namespace stressscreens {

using HomeRef = std::shared_ptr<platform::home::DXHome>;
using AccessoryRef = std::shared_ptr<platform::home::DXAccessory>;

// What a row shows.
struct Row {
    // All three fields keep their defaults when the table gives no cell, and a text stays empty
    // when its label was not made, so an empty text alone does not tell these cases apart.
    std::string text;
    std::string detail;
    platform::ui::TableViewCellAccessoryType mark = platform::ui::TableViewCellAccessoryType::None;
};

// Each entry is a file name and that accessory's JSON. Both plugs are called "Twin Plug", so only
// their file names and setup codes tell them apart. The bridges list no services of their own;
// their switches and camera sit under "bridged".
inline const char* kWorld[][2] = {
    {"alpha-bridge.json", R"({"name": "Alpha Bridge", "category": "Bridge", "setupCode": "201-48-001",
      "transports": ["ip"], "services": [],
      "bridged": [
        {"name": "X Switch", "category": "Switch", "services": [{"type": "Switch", "name": "X", "primary": true,
          "characteristics": [{"type": "PowerState", "value": false}]}]},
        {"name": "Y Switch", "category": "Switch", "services": [{"type": "Switch", "name": "Y", "primary": true,
          "characteristics": [{"type": "PowerState", "value": false}]}]},
        {"name": "Z Switch", "category": "Switch", "services": [{"type": "Switch", "name": "Z", "primary": true,
          "characteristics": [{"type": "PowerState", "value": false}]}]}]})"},
    {"bare-lock.json", R"({"name": "Bare Lock", "category": "DoorLock", "setupCode": "201-48-002",
      "transports": ["ip"], "services": [{"type": "LockManagement", "name": "Lock Management",
        "characteristics": [{"type": "LockManagementControlPoint"}, {"type": "Version", "value": "1.0"}]}]})"},
    {"cam-bridge.json", R"({"name": "Cam Bridge", "category": "Bridge", "setupCode": "201-48-003",
      "transports": ["ip"], "services": [],
      "bridged": [
        {"name": "Bridged Cam", "category": "IPCamera", "services": [{"type": "CameraRTPStreamManagement",
          "name": "Camera Stream", "primary": true, "characteristics": [
            {"type": "SupportedVideoStreamConfiguration", "value": {"hex": "01130101000201"}},
            {"type": "SupportedAudioStreamConfiguration", "value": {"hex": "0101000201"}},
            {"type": "SupportedRTPConfiguration", "value": {"hex": "020100"}},
            {"type": "SelectedStreamConfiguration", "value": {"hex": ""}},
            {"type": "StreamingStatus", "value": {"hex": "010100"}},
            {"type": "SetupStreamEndpoint", "value": {"hex": ""}}]}]}]})"},
    {"lamp.json", R"({"name": "Stress Lamp", "category": "Lightbulb", "setupCode": "201-48-004",
      "transports": ["ip"], "services": [{"type": "Lightbulb", "name": "Light", "primary": true,
        "characteristics": [{"type": "PowerState", "value": false}, {"type": "Brightness", "value": 80},
                            {"type": "Hue", "value": 30.0}]}]})"},
    {"plug-a.json", R"({"name": "Twin Plug", "category": "Outlet", "setupCode": "201-48-005",
      "transports": ["ip"], "services": [{"type": "Outlet", "name": "Outlet", "primary": true,
        "characteristics": [{"type": "PowerState", "value": false}, {"type": "OutletInUse", "value": true}]}]})"},
    {"plug-b.json", R"({"name": "Twin Plug", "category": "Outlet", "setupCode": "201-48-006",
      "transports": ["ip"], "services": [{"type": "Outlet", "name": "Outlet", "primary": true,
        "characteristics": [{"type": "PowerState", "value": false}, {"type": "OutletInUse", "value": true}]}]})"},
};

class StressScreensFixture : public uitest::SimulatedWorldTest {
protected:
    // The storyboard is registered here, before any test body runs, because showStressStack looks
    // one up by name.
    void SetUp() override {
        trelmo::initializeTrelmoAppLogging();  // the engine's own lines reach the captured log
        loadWorld(dataRoot.path() / "world", kWorld);
        onMain([] { vetrix::registerStressStoryboard(); });
    }
    // The screens are released on the main queue, where the other helpers use them, and before the
    // base class tears down the world they show.
    void TearDown() override {
        onMain([&] {
            window.reset();
            stack.reset();
            root.reset();
        });
        // Runs last, so the fixture's own references to the screens are gone by then.
        uitest::SimulatedWorldTest::TearDown();
    }

    // Static, so the worker's block in startEngineHomeManager can call it without capturing the
    // fixture.
    static vetrix::VTDDomora& engine() { return vetrix::VTDDomora::sharedInstance(); }

    // The engine's home manager, made as the main stress screen's loading makes it (on a worker,
    // the main queue running meanwhile).
    void startEngineHomeManager() {
        // The block captures this by value and so never refers to a local of this function, even
        // if the wait below gives up first.
        auto done = testsupport::Outcome<bool>::make();
        platform::dispatch::Queue::global(platform::dispatch::Priority::Default)->async([done] {
            done->set(engine().setupHomeManager());
        });
        // Waits until an outcome is set, whatever it is; the check after it is what shows that
        // there is a manager. A failed ASSERT ends only this helper, so the calling test goes on
        // unless it checks HasFatalFailure.
        ASSERT_TRUE(pumpUntil([&] { return done->peek().has_value(); }, "the engine's home manager"));
        ASSERT_TRUE(engine().homeManager());
    }

    // Call startEngineHomeManager first, since the manager is used here without a check. The error
    // is dropped: a refused home shows only as whatever home the callback was given.
    HomeRef addHome(const std::string& name) {
        auto added = testsupport::Outcome<HomeRef>::make();
        engine().homeManager()->addHomeWithName(name, [added](HomeRef home, std::optional<platform::foundation::Error>) {
            added->set(home);
        });
        // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot stand in a
        // function that returns one. If the callback never comes, the failure names the home and
        // the result is null.
        EXPECT_TRUE(settleUntil([&] { return added->peek().has_value(); })) << name;
        return added->peek().value_or(nullptr);
    }

    // Pairs the world's accessory `file` (its stem) into `home` with its label's code; gives the
    // home's own object for it.
    AccessoryRef pair(const HomeRef& home, const std::string& file) {
        // The accessory that was paired serves only for its name, which is then looked up in the
        // home: "lamp" pairs lamp.json and looks for "Stress Lamp". Once both plugs are in one
        // home, that name no longer says which of them is meant.
        const auto found = pairFromWorld(home, file);
        return found ? accessoryNamed(home, found->name()) : nullptr;
    }
    // Gives the first match in the order of the services, or null if no service has the type. The
    // accessory itself must not be null, so check the result of pair first.
    static std::shared_ptr<platform::home::DXCharacteristic> characteristic(const AccessoryRef& a,
                                                                            const std::string& type) {
        for (const auto& s : a->services())
            for (const auto& c : s->characteristics())
                if (c->characteristicType() == type) return c;
        return nullptr;
    }

    // The storyboard's stack in a window, the main stress screen at its root.
    void showStressStack(std::int32_t testType = vetrix::kStressReadWriteByAccessory) {
        // An ASSERT inside this block leaves only the block; settle still runs, and the members
        // not yet assigned keep their earlier values.
        onMain([&] {
            auto initial = platform::ui::Storyboard::named("StressTestController")->instantiateInitialViewController();
            stack = std::dynamic_pointer_cast<platform::ui::NavigationController>(initial);
            ASSERT_TRUE(stack);
            window = show(stack);
            root = std::dynamic_pointer_cast<vetrix::AccessoryStressTableViewController>(stack->topViewController());
            ASSERT_TRUE(root);
            // Set in the same block that shows the stack, before settle gives queued work its
            // turn.
            root->setTestType(testType);
        });
        settle();
    }
    // What one of the main screen's rows does: a segue with its sender.
    void segueFromRoot(const std::string& identifier, const std::any& sender = {}) {
        // Needs the root from showStressStack. The segue starts at the root whichever screen is on
        // top.
        onMain([&] { ASSERT_TRUE(root->performSegueWithIdentifier(identifier, sender)); });
        settle();
    }
    // Null when the top screen is of another class, so a test can use it both to fetch a screen
    // and to check that the right one was pushed.
    template <typename Screen>
    std::shared_ptr<Screen> top() {
        std::shared_ptr<Screen> screen;
        onMain([&] { screen = std::dynamic_pointer_cast<Screen>(stack->topViewController()); });
        return screen;
    }
    // Names instead of objects, so a test can compare the whole stack with a list of strings in
    // one check.
    std::vector<std::string> stackClasses() {
        std::vector<std::string> names;
        onMain([&] {
            for (const auto& vc : stack->viewControllers()) names.push_back(vc->className());
        });
        return names;
    }

    // The table of the stack's top screen (also under an alert it presents).
    std::shared_ptr<platform::ui::TableView> topTable() {
        // Does not go to the main queue itself; rows and cellAt call it from inside their onMain
        // blocks. It asks the stack and not the window, and gives null when the top screen is not
        // a table screen.
        auto screen = std::dynamic_pointer_cast<platform::ui::TableViewController>(stack->topViewController());
        return screen ? screen->tableView() : nullptr;
    }
    // The rows of the top screen's table, section by section.
    std::vector<std::vector<Row>> rows() {
        // Indexed as [section][row]. If the top screen has no table, the failure is recorded and
        // the list comes back empty.
        std::vector<std::vector<Row>> all;
        onMain([&] {
            auto table = topTable();
            ASSERT_TRUE(table);
            for (std::int64_t s = 0; s < table->numberOfSections(); ++s) {
                // Added before its rows are read, so a section without rows keeps its place and
                // the indexes match the table's.
                all.emplace_back();
                for (std::int64_t r = 0; r < table->numberOfRowsInSection(s); ++r) {
                    auto cell = table->cellForRowAtIndexPath(platform::ui::IndexPath{s, r});
                    Row row;
                    if (cell) {
                        if (auto l = cell->textLabelIfMade()) row.text = l->text();
                        if (auto l = cell->detailTextLabelIfMade()) row.detail = l->text();
                        row.mark = cell->accessoryType();
                    }
                    all.back().push_back(row);
                }
            }
        });
        return all;
    }
    // Reads the whole table anew on each call. A section past the end gives an empty list, and so
    // does a negative one, since -1 becomes the largest std::size_t in the comparison.
    std::vector<std::string> texts(std::int64_t section = 0) {
        std::vector<std::string> out;
        const auto all = rows();
        if (static_cast<std::size_t>(section) < all.size())
            for (const auto& r : all[static_cast<std::size_t>(section)]) out.push_back(r.text);
        return out;
    }
    // Unlike rows, records no failure when there is no table; the result is simply null.
    std::shared_ptr<platform::ui::TableViewCell> cellAt(std::int64_t section, std::int64_t row) {
        std::shared_ptr<platform::ui::TableViewCell> cell;
        onMain([&] {
            auto table = topTable();
            if (table) cell = table->cellForRowAtIndexPath(platform::ui::IndexPath{section, row});
        });
        return cell;
    }
    // Returns whether the driver could make the tap, not what the tap led to. The queue is settled
    // in both cases.
    bool tapRow(std::int64_t section, std::int64_t row) {
        bool tapped = false;
        onMain([&] { tapped = platform::ui::Driver(window).selectRow(platform::ui::IndexPath{section, row}); });
        settle();
        return tapped;
    }
    bool tapBar(const std::string& title) {
        bool tapped = false;
        onMain([&] { tapped = platform::ui::Driver(window).tapBarItem(title); });
        settle();
        return tapped;
    }
    bool back() {
        bool tapped = false;
        onMain([&] { tapped = platform::ui::Driver(window).tapBack(); });
        settle();
        return tapped;
    }
    // Only looks, without settling; the helper that raised the alert has already done so.
    std::shared_ptr<platform::ui::AlertController> alert() {
        std::shared_ptr<platform::ui::AlertController> shown;
        onMain([&] { shown = platform::ui::Driver(window).presentedAlert(); });
        return shown;
    }
    // Types into the alert's field and taps `action`.
    bool answerAlert(const std::string& text, const std::string& action) {
        // The && stops at a field that could not be filled, so the action is then not tapped and
        // the result is false.
        bool done = false;
        onMain([&] {
            platform::ui::Driver driver(window);
            done = driver.fillAlertTextField(0, text) && driver.tapAlertAction(action);
        });
        settle();
        return done;
    }
    bool tapAlert(const std::string& action) {
        bool done = false;
        onMain([&] { done = platform::ui::Driver(window).tapAlertAction(action); });
        settle();
        return done;
    }

    // Declared first among the members and so destroyed last of them, after the log capture and
    // the screen pointers.
    testsupport::TempDataRoot dataRoot;
    // Constructed with the fixture, before SetUp runs, so it is there when SetUp turns on the
    // engine's logging.
    platform::oslog::LogCapture log;
    std::shared_ptr<platform::ui::Window> window;
    std::shared_ptr<platform::ui::NavigationController> stack;
    // Kept apart from the stack so that segueFromRoot can reach the main screen while another lies
    // on top of it.
    std::shared_ptr<vetrix::AccessoryStressTableViewController> root;
};

}  // namespace stressscreens
