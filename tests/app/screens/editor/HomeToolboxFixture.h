/*
 * Sets up the home toolbox's screens for tests and gives the helpers that fill, show and read
 * them. SetUp loads the accessories and waits for the home manager's first load, so a test body
 * starts with homes ready to be changed. A test then adds a home, pairs accessories into it by
 * file stem, and shows the homes list or a detail screen. Screen work is passed to onMain, and a
 * settle follows before anything is read back. What the homes screen hands its test delegate ends
 * up in the recording delegate's list.
 */
#pragma once

// The home toolbox's screens over a small simulated world (a lamp whose hue does not notify, a
// bridge with a bridged switch), a home manager of the test's own that adds homes and pairs, and
// a test delegate that records the characteristics it is handed.  The test thread runs the main
// queue; the clock is manual.

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/screens/editor/CharacteristicsTableViewCell.h"
#include "app/screens/editor/DMToolboxDetailedViewController.h"
#include "app/screens/editor/DomoraToolboxViewController.h"
#include "app/screens/editor/EditorInterfaces.h"
#include "app/screens/editor/TMTestDelegate.h"
#include "platform/dispatch/Queue.h"
#include "platform/home/DXAccessory.h"
#include "platform/home/DXAccessoryBrowser.h"
#include "platform/home/DXCharacteristic.h"
#include "platform/home/DXHome.h"
#include "platform/home/DXHomeManager.h"
#include "platform/home/DXService.h"
#include "platform/home/HomeJson.h"
#include "platform/home/device/AccessorySimulator.h"
#include "platform/foundation/Folders.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "tests/support/Outcome.h"
#include "tests/support/SimulatedWorldTest.h"

namespace hometoolbox {

using HomeRef = std::shared_ptr<platform::home::DXHome>;
using AccessoryRef = std::shared_ptr<platform::home::DXAccessory>;
using ServiceRef = std::shared_ptr<platform::home::DXService>;
using CharacteristicRef = std::shared_ptr<platform::home::DXCharacteristic>;

// Each row is a file name and its JSON text. The stem is the name pair() takes, so "hub" pairs the
// bridge, and "Hub Switch" has no file of its own because it is nested in the bridge's. Hue lists
// its properties explicitly to leave notification out.
inline const char* kWorld[][2] = {
    {"lamp.json", R"({"name": "Toolbox Lamp", "category": "Lightbulb", "setupCode": "301-48-001",
      "transports": ["ip"], "services": [{"type": "Lightbulb", "name": "Light", "primary": true,
        "characteristics": [{"type": "PowerState", "value": true}, {"type": "Brightness", "value": 80},
                            {"type": "Hue", "value": 30.0, "properties": ["readable", "writable"]}]}]})"},
    {"hub.json", R"({"name": "Toolbox Hub", "category": "Bridge", "setupCode": "301-48-002",
      "transports": ["ip"], "services": [],
      "bridged": [{"name": "Hub Switch", "category": "Switch", "services": [{"type": "Switch", "name": "Relay",
        "primary": true, "characteristics": [{"type": "PowerState", "value": false}]}]}]})"},
};

// What the add buttons hand the test tree screen.
struct AddedCharacteristic {
    // The order matches the delegate method's parameters. All four have the same type, so a swap
    // here would still compile and only mix up the recorded names.
    std::string characteristic, service, accessory, home;
    bool writable;
};
// Keeps each call in order of arrival, so a test can check how many there were as well as what
// they held.
class RecordingDelegate : public vetrix::TMTestDelegate {
public:
    void addTestForDomoraCharacteristic(const std::string& characteristic, const std::string& service,
                                        const std::string& accessory, const std::string& home,
                                        bool isWritable) override {
        added.push_back({characteristic, service, accessory, home, isWritable});
    }
    std::vector<AddedCharacteristic> added;
};

class HomeToolboxFixture : public uitest::SimulatedWorldTest {
protected:
    void SetUp() override {
        // The world goes in before the manager is made, in a folder under this test's own
        // temporary root.
        loadWorld(dataRoot.path() / "world", kWorld);
        onMain([] {
            vetrix::registerEditorInterfaceDescriptions();
            platform::ui::Image::addResourceFolder(platform::foundation::Folders::resources() / "images");
        });
        delegate = std::make_shared<RecordingDelegate>();
        homesLoaded = std::make_shared<LoadWatch>();
        manager = platform::home::DXHomeManager::make(homesLoaded);
        // The handler reports the load later, so SetUp waits for it here. A failed wait is fatal,
        // and the test body is then not run against a manager without its homes.
        ASSERT_TRUE(settleUntil([&] { return homesLoaded->loaded.load(); })) << "the test's homes did not load";
    }
    void TearDown() override {
        // The window goes first, then the stack it shows, both on the main queue and before the
        // base class takes down the world beneath them.
        onMain([&] {
            window.reset();
            stack.reset();
        });
        uitest::SimulatedWorldTest::TearDown();
    }

    struct LoadWatch : platform::home::DXHomeManagerDelegate {
        // Goes from false to true once and is not reset, so it marks the first load and says
        // nothing of later updates.
        std::atomic<bool> loaded{false};
        void homeManagerDidUpdateHomes(const std::shared_ptr<platform::home::DXHomeManager>&) override {
            loaded = true;
        }
    };

    // Returns null when the wait runs out, and also when the handler passes a null home. The error
    // itself is dropped, so callers check the result.
    HomeRef addHome(const std::string& name) {
        auto added = testsupport::Outcome<HomeRef>::make();
        // The handler captures its own copy of the outcome, which stays valid even if it runs
        // after the wait has given up.
        manager->addHomeWithName(name, [added](HomeRef home, std::optional<platform::foundation::Error>) {
            added->set(home);
        });
        EXPECT_TRUE(settleUntil([&] { return added->peek().has_value(); })) << name;
        return added->peek().value_or(nullptr);
    }
    void removeHome(const HomeRef& home) {
        auto removed = testsupport::Outcome<std::optional<platform::foundation::Error>>::make();
        manager->removeHome(home, [removed](std::optional<platform::foundation::Error> e) { removed->set(e); });
        // Waits for the handler to have run, with or without an error.
        EXPECT_TRUE(settleUntil([&] { return removed->peek().has_value(); }));
    }
    // Pairs the world's accessory `file` (its stem) into `home`.
    void pair(const HomeRef& home, const std::string& file) { pairFromWorld(home, file); }

    // The homes screen in a navigation stack in a window; its list as loaded.
    std::shared_ptr<vetrix::DomoraToolboxViewController> showHomes() {
        std::shared_ptr<vetrix::DomoraToolboxViewController> homes;
        onMain([&] {
            homes = std::make_shared<vetrix::DomoraToolboxViewController>();
            homes->setTestDelegate(delegate);
            stack = std::make_shared<platform::ui::NavigationController>(homes);
            window = show(stack);
        });
        settle();
        return homes;
    }
    // The screen's own objects: a home by name, its accessory by name, a service by name.
    static HomeRef homeNamed(const vetrix::DomoraToolboxViewController& screen, const std::string& name) {
        // Gives the first match, or null when the name is not listed.
        for (const auto& h : screen.homes())
            if (h->name() == name) return h;
        return nullptr;
    }
    static ServiceRef serviceNamed(const AccessoryRef& accessory, const std::string& name) {
        for (const auto& s : accessory->services())
            if (s->name() == name) return s;
        return nullptr;
    }

    // A detail screen pushed on a fresh stack in a window.
    void showDetail(const std::shared_ptr<vetrix::DMToolboxDetailedViewController>& detail) {
        onMain([&] {
            stack = std::make_shared<platform::ui::NavigationController>(detail);
            window = show(stack);
        });
        settle();
    }
    static std::shared_ptr<platform::ui::TableView> tableOf(const vetrix::DMToolboxDetailedViewController& screen) {
        return screen.dmToolboxDetailedTableView.lock();
    }
    // The placeholder tells a label that is gone from one whose text is empty.
    static std::string text(const std::weak_ptr<platform::ui::Label>& label) {
        auto l = label.lock();
        return l ? l->text() : std::string("(no label)");
    }
    static std::shared_ptr<vetrix::CharacteristicsTableViewCell> characteristicCell(
        const vetrix::DMToolboxDetailedViewController& screen, std::int64_t row) {
        // The table is used without a null check, so the detail screen must have been shown first.
        // The result is null when the row holds another kind of cell.
        return std::dynamic_pointer_cast<vetrix::CharacteristicsTableViewCell>(
            tableOf(screen)->cellForRowAtIndexPath(platform::ui::IndexPath{0, row}));
    }

    // Declared first and so destroyed last of these members, after the manager and the screens.
    testsupport::TempDataRoot dataRoot;
    std::shared_ptr<platform::home::DXHomeManager> manager;
    std::shared_ptr<LoadWatch> homesLoaded;
    std::shared_ptr<RecordingDelegate> delegate;
    std::shared_ptr<platform::ui::NavigationController> stack;
    std::shared_ptr<platform::ui::Window> window;
};

}  // namespace hometoolbox
