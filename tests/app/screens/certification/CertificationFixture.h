/*
 * Gives each certification test a fresh store and a fixed environment, and the taps that lead from
 * the root menu to the service-test screen. SetUp replaces process-wide settings, and TearDown
 * puts them back after the menu and window are released, so that one test does not affect the
 * next. The menu is not shown by SetUp: a test calls showMenu() first, since the later helpers act
 * on the window it makes. Those helpers touch the interface inside onMain and then drain the
 * queue, so queued follow-up work has run before they return.
 */
#pragma once

#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "app/screens/certification/CertificationViewController.h"
#include "app/screens/certification/DMTestViewController.h"
#include "app/screens/editor/EditorInterfaces.h"
#include "framework/runtime/DMGlobalData.h"
#include "framework/store/DataManager.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Application.h"
#include "platform/ui/Driver.h"
#include "tests/support/UiTestSupport.h"

namespace certificationtest {

// A memory store, the screens' descriptions, local time in UTC (so console time stamps are
// fixed), and the root menu shown in a window.  The test thread is the main queue's thread.
class CertificationFixture : public uitest::UiTest {
public:
    void SetUp() override {
        // Copied into a string before setenv, because the pointer from getenv may no longer be
        // valid once the environment changes.
        previousTz_ = std::getenv("TZ") ? std::optional<std::string>(std::getenv("TZ")) : std::nullopt;
        setenv("TZ", "UTC", 1);
        tzset();
        // Always reports 1 << 20, which is 1048576, so a test does not depend on how full the
        // machine's disk is.
        trelmo::DataManager::setFreeSpaceProviderForTesting(
            [](const std::filesystem::path&) { return std::optional<std::int64_t>(std::int64_t{1} << 20); });
        trelmo::DataManager::setMainContextUsesMainQueue(true);
        // Comes after the two settings above, so the store used by the test is one obtained with
        // them in place.
        trelmo::DataManager::resetInstance();
        onMain([&] {
            vetrix::registerEditorInterfaceDescriptions();
            vetrix::registerCertificationInterfaceDescriptions();
            // The handler captures this fixture and notes each status in exits. TearDown has to
            // remove it, or the application would keep a pointer to a destroyed fixture.
            platform::ui::Application::shared().setExitHandler([this](int status) { exits.push_back(status); });
        });
    }
    void TearDown() override {
        // The screens are released on the main queue and before the store is reset, so they do not
        // outlive the store they were using.
        onMain([&] {
            menu.reset();
            window.reset();
            platform::ui::Application::shared().setExitHandler(nullptr);
        });
        uitest::UiTest::TearDown();
        trelmo::DataManager::resetInstance();
        trelmo::DataManager::setMainContextUsesMainQueue(false);
        trelmo::DataManager::setFreeSpaceProviderForTesting({});
        trelmo::DMGlobalData::sharedInstance().setAppType(0);
        // A variable that was unset is removed again rather than set to an empty string, as the
        // two are different states.
        if (previousTz_) {
            setenv("TZ", previousTz_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        // The C library keeps its own copy of the time zone, so changing TZ has to be followed by
        // tzset here as in SetUp.
        tzset();
    }

    void showMenu() {
        onMain([&] {
            menu = std::make_shared<vetrix::CertificationViewController>();
            window = show(menu);
        });
    }
    // Taps row 0 and gives the service-test screen it presents.
    std::shared_ptr<vetrix::DMTestViewController> openServiceScreen() {
        std::shared_ptr<vetrix::DMTestViewController> screen;
        onMain([&] {
            platform::ui::Driver driver(window);
            // A failed ASSERT leaves only this lambda, not the test. The helper then returns null,
            // which is why callers check the screen.
            ASSERT_TRUE(driver.selectRow(menu->certificationTableView.lock(), platform::ui::IndexPath{0, 0}));
            // Gives null as well when the menu presents nothing or a controller of another class.
            screen = std::dynamic_pointer_cast<vetrix::DMTestViewController>(menu->presentedViewController());
        });
        drain();
        return screen;
    }
    // The alert the service-test screen presents, or nothing.
    static std::shared_ptr<platform::ui::AlertController> alertOn(const std::shared_ptr<platform::ui::ViewController>& s) {
        return std::dynamic_pointer_cast<platform::ui::AlertController>(s->presentedViewController());
    }
    bool tapAlert(const std::string& title) {
        bool tapped = false;
        // Returns false when no alert action with this title could be tapped, leaving it to the
        // caller to decide whether that is a failure.
        onMain([&] { tapped = platform::ui::Driver(window).tapAlertAction(title); });
        drain();
        return tapped;
    }

    // Declared before the menu and window, so it is created before them and destroyed after them.
    testsupport::TempDataRoot dataRoot;
    std::shared_ptr<vetrix::CertificationViewController> menu;
    std::shared_ptr<platform::ui::Window> window;
    std::vector<int> exits;

private:
    // Holds no value when TZ was not set before the test.
    std::optional<std::string> previousTz_;
};

}  // namespace certificationtest
