#pragma once

// Tests of the prompts: the engine's test screen is a real screen in a key window, so alerts are
// presented as on the device, and the test answers them through the UI driver, as a user would,
// while a worker waits in the prompt.
//
//     auto answer = startOnWorker([&] { return cases().presentPopUpWithYesAndNo("T", "M", "ok", "no"); });
//     ASSERT_TRUE(waitForAlert());
//     EXPECT_TRUE(tap("Yes"));
//     auto response = answer->wait();

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/engine/TestScreen.h"
#include "app/testcases/protocol/DCPTestCases.h"
#include "platform/dispatch/Queue.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Driver.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "tests/app/engine/EngineFixture.h"
#include "tests/support/Outcome.h"
#include "tests/support/TestResets.h"

namespace protocoltest {

// A test screen that presents what the engine hands it, as the service-test screen does.
class PresentingScreen : public platform::ui::ViewController, public vetrix::TestScreen {
public:
    std::string className() const override { return "PresentingScreen"; }
    void updateHeaderViewWithText(const std::optional<std::string>&, bool) override {}
    void updateCameraSource(const std::shared_ptr<platform::home::DXCameraSource>&) override {}
    void presentViewController(const std::shared_ptr<platform::ui::ViewController>& controller, bool animated,
                               std::function<void()> completion) override {
        ViewController::presentViewController(controller, animated, std::move(completion));
    }
};

class PromptFixture : public enginetest::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        testsupport::runOnMainQueue(
            [this] {
                presenting = std::make_shared<PresentingScreen>();
                window = std::make_shared<platform::ui::Window>();
                window->setRootViewController(presenting);
                window->makeKeyAndVisible();
            },
            "the test screen");
        engine().setTestVC(presenting);
    }
    void TearDown() override {
        testsupport::runOnMainQueue(
            [this] {
                presenting.reset();
                window.reset();
            },
            "the test screen to go");
        EngineFixture::TearDown();
    }

    static vetrix::DCPTestCases cases() { return vetrix::DCPTestCases(engine()); }

    // Runs `operation` on a worker of the high-priority queue, as a test step runs.
    template <typename F>
    static auto startOnWorker(F operation) {
        using R = std::invoke_result_t<F&>;
        auto out = testsupport::Outcome<R>::make();
        platform::dispatch::Queue::global(platform::dispatch::Priority::High)->async(
            [out, operation]() mutable { out->set(operation()); });
        return out;
    }

    // The alert on screen now, looked at on the main queue.
    std::shared_ptr<platform::ui::AlertController> shownAlert() {
        std::shared_ptr<platform::ui::AlertController> alert;
        testsupport::runOnMainQueue([&] { alert = platform::ui::Driver(window).presentedAlert(); }, "a look");
        return alert;
    }
    std::shared_ptr<platform::ui::AlertController> waitForAlert() {
        std::shared_ptr<platform::ui::AlertController> alert;
        testsupport::waitFor([&] { return (alert = shownAlert()) != nullptr; });
        return alert;
    }
    // The titles of the alert's buttons, in order.
    static std::vector<std::string> buttons(const std::shared_ptr<platform::ui::AlertController>& alert) {
        std::vector<std::string> titles;
        for (const auto& a : alert->actions()) titles.push_back(a->title());
        return titles;
    }
    // A user's tap on the shown alert's button.
    bool tap(const std::string& title) {
        bool tapped = false;
        testsupport::runOnMainQueue([&] { tapped = platform::ui::Driver(window).tapAlertAction(title); }, "a tap");
        return tapped;
    }

    std::shared_ptr<PresentingScreen> presenting;
    std::shared_ptr<platform::ui::Window> window;
};

}  // namespace protocoltest
