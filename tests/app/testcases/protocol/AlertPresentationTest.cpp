// The engine's presentation of alerts over the test screen.
#include <atomic>

#include <gtest/gtest.h>

#include "tests/app/testcases/protocol/PromptFixture.h"

namespace protocoltest {
namespace {

using platform::ui::AlertController;
using platform::ui::AlertControllerStyle;

// Extends PromptFixture with a factory for a plain alert. Tests that need to identify the alert
// keep the pointer and compare it with what the screen shows.
class AlertPresentationTest : public PromptFixture {
protected:
    static std::shared_ptr<AlertController> anAlert() {
        return AlertController::make("Title", "Message", AlertControllerStyle::Alert);
    }
};

// The flag is read in the same main-queue block as the call. A presentation merely queued for
// later could not have run by then, and presentingViewController() would still be null.
TEST_F(AlertPresentationTest, OnTheMainQueueItPresentsBeforeItReturns) {
    auto alert = anAlert();
    bool presentedOnReturn = false;
    bool notShown = false;
    testsupport::runOnMainQueue(
        [&] {
            engine().presentAlertViewInMainThread(alert, [&] { notShown = true; });
            presentedOnReturn = alert->presentingViewController() != nullptr;
        },
        "the presentation");
    EXPECT_TRUE(presentedOnReturn);
    EXPECT_FALSE(notShown);
    EXPECT_EQ(shownAlert(), alert);
}

TEST_F(AlertPresentationTest, ElsewhereItReturnsAndTheMainQueuePresents) {
    auto alert = anAlert();
    // The worker's result shows that the call came back. Waiting for the alert separately allows
    // the main queue to present it after that return.
    auto returned = startOnWorker([alert] {
        engine().presentAlertViewInMainThread(alert);
        return true;
    });
    EXPECT_TRUE(returned->wait());
    EXPECT_EQ(waitForAlert(), alert);
}

TEST_F(AlertPresentationTest, TheCallerHearsWhenNothingWasShown) {
    engine().setTestVC(nullptr);
    // The outcome is shared because the callback may run after the worker's lambda has ended. It
    // stores which queue it ran on, so an empty result means never told and false means told
    // elsewhere.
    auto notShown = testsupport::Outcome<bool>::make();
    auto alert = anAlert();
    auto returned = startOnWorker([alert, notShown] {
        engine().presentAlertViewInMainThread(alert, [notShown] {
            notShown->set(platform::dispatch::Queue::isMainQueue());
        });
        return true;
    });
    EXPECT_TRUE(returned->wait());
    EXPECT_EQ(notShown->wait(), std::optional<bool>(true)) << "not told, or told off the main queue";
    EXPECT_FALSE(shownAlert());
    // Without a way to tell, nothing happens either.
    testsupport::runOnMainQueue([&] { engine().presentAlertViewInMainThread(anAlert()); }, "no screen");
    EXPECT_FALSE(shownAlert());
}

}  // namespace
}  // namespace protocoltest
