#pragma once

// A test screen in a key window, for engine tests whose prompts a person answers: the engine's
// alerts are presented over it as on the device, its console lines go to the fixture's recording
// screen, and the test answers the alerts through the UI driver, as a user would.
//
//     KeyWindowScreen keyWindow;
//     void SetUp() override { EngineFixture::SetUp(); keyWindow.install(screen); }
//     void TearDown() override { keyWindow.remove(); EngineFixture::TearDown(); }
//     ... keyWindow.shownAlert(), keyWindow.tap("OK")

#include <memory>
#include <string>
#include <vector>

#include "app/engine/TestScreen.h"
#include "app/engine/VTDDomora.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Driver.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "tests/app/engine/EngineFixture.h"
#include "tests/support/TestResets.h"

namespace enginetest {

// Presents what the engine hands it, as the service-test screen does; its console is the
// recording screen's.
class PresentingTestScreen : public platform::ui::ViewController, public vetrix::TestScreen {
public:
    explicit PresentingTestScreen(std::shared_ptr<RecordingScreen> console) : console_(std::move(console)) {}
    std::string className() const override { return "PresentingTestScreen"; }
    void updateHeaderViewWithText(const std::optional<std::string>& text, bool isCameraView) override {
        if (console_) console_->updateHeaderViewWithText(text, isCameraView);
    }
    void updateCameraSource(const std::shared_ptr<platform::home::DXCameraSource>& source) override {
        if (console_) console_->updateCameraSource(source);
    }
    // Console saves and restores go to the console as the lines "[save]" and "[restore]".
    void textBackup(std::uint64_t action) override {
        if (console_ && action <= 1) console_->updateHeaderViewWithText(action == 0 ? "[save]" : "[restore]", false);
    }
    void presentViewController(const std::shared_ptr<platform::ui::ViewController>& controller, bool animated,
                               std::function<void()> completion) override {
        ViewController::presentViewController(controller, animated, std::move(completion));
    }

private:
    std::shared_ptr<RecordingScreen> console_;
};

class KeyWindowScreen {
public:
    // A new key window whose root is the screen, which becomes the engine's test screen.
    void install(std::shared_ptr<RecordingScreen> console) {
        testsupport::runOnMainQueue(
            [&] {
                screen = std::make_shared<PresentingTestScreen>(std::move(console));
                window = std::make_shared<platform::ui::Window>();
                window->setRootViewController(screen);
                window->makeKeyAndVisible();
            },
            "the test screen");
        vetrix::VTDDomora::sharedInstance().setTestVC(screen);
    }
    void remove() {
        testsupport::runOnMainQueue(
            [this] {
                screen.reset();
                window.reset();
            },
            "the test screen to go");
    }

    // The alert on screen now, looked at on the main queue.
    std::shared_ptr<platform::ui::AlertController> shownAlert() const {
        std::shared_ptr<platform::ui::AlertController> alert;
        testsupport::runOnMainQueue([&] { alert = platform::ui::Driver(window).presentedAlert(); }, "a look");
        return alert;
    }
    // A user's tap on the shown alert's button.
    bool tap(const std::string& title) const {
        bool tapped = false;
        testsupport::runOnMainQueue([&] { tapped = platform::ui::Driver(window).tapAlertAction(title); }, "a tap");
        return tapped;
    }
    // The titles of an alert's buttons, in order.
    static std::vector<std::string> buttons(const platform::ui::AlertController& alert) {
        std::vector<std::string> titles;
        for (const auto& a : alert.actions()) titles.push_back(a->title());
        return titles;
    }

    std::shared_ptr<PresentingTestScreen> screen;
    std::shared_ptr<platform::ui::Window> window;
};

}  // namespace enginetest
