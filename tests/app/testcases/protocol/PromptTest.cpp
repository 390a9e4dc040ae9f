// The prompts answered through the UI while a worker waits in them, and what they do when they
// cannot be shown.
#include <gtest/gtest.h>

#include "app/testcases/protocol/ThermoStatTestCase.h"
#include "tests/app/testcases/protocol/PromptFixture.h"

namespace protocoltest {
namespace {

using platform::foundation::Value;
using trelmo::Response;
using vetrix::DCPTestCases;
using vetrix::ThermoStatTestCase;

// Runs prompts on a worker, which blocks inside the call, while the test finds the alert on the
// main queue and taps a button; the answer then comes back through the worker's outcome. Prompts
// that cannot be shown, or that are called on the main queue itself, must return without an answer
// instead of waiting. The heating and cooling mode is kept in the engine between calls, so tests
// that need the question asked set it to 0 first.
class PromptTest : public PromptFixture {};

TEST_F(PromptTest, YesAndNoAreAnsweredThroughTheAlert) {
    struct Case {
        const char* button;
        bool passes;
        std::string value;
    };
    const Case answers[] = {{"Yes", true, "It turned"}, {"No", false, "It did not turn"}};
    for (const auto& c : answers) {
        SCOPED_TRACE(c.button);
        auto answer = startOnWorker(
            [] { return cases().presentPopUpWithYesAndNo("Fan", "Is the fan turning?", "It turned", "It did not turn"); });
        auto alert = waitForAlert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->alertTitle(), "Fan");
        EXPECT_EQ(alert->message(), "Is the fan turning?");
        EXPECT_EQ(alert->preferredStyle(), platform::ui::AlertControllerStyle::Alert);
        EXPECT_EQ(buttons(alert), (std::vector<std::string>{"Yes", "No"}));
        // An empty outcome after 50 ms shows the worker is still held; without this check, a
        // prompt that answered by itself could go unnoticed.
        EXPECT_FALSE(answer->wait(std::chrono::milliseconds(50))) << "returned before the user answered";
        ASSERT_TRUE(tap(c.button));
        auto response = answer->wait();
        ASSERT_TRUE(response) << "the worker was not released";
        EXPECT_EQ(response->response(), Value(c.value));
        EXPECT_EQ(response->didPass(), c.passes);
        if (!c.passes) {
            EXPECT_EQ(response->error()->domain, "DomoraCert");
            EXPECT_EQ(response->error()->code, 1);
            EXPECT_EQ(response->errorDescription(), c.value);
        }
        // The alert must be gone before the next round, or waitForAlert could find the old one.
        EXPECT_FALSE(shownAlert());
    }
}

TEST_F(PromptTest, TheOkPromptWaitsForOk) {
    auto answer = startOnWorker([] { return cases().presentPopUPWithOKOnly("Reset", "Reset the accessory now."); });
    auto alert = waitForAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->alertTitle(), "Reset");
    EXPECT_EQ(alert->message(), "Reset the accessory now.");
    EXPECT_EQ(buttons(alert), std::vector<std::string>{"OK"});
    EXPECT_FALSE(answer->wait(std::chrono::milliseconds(50)));
    ASSERT_TRUE(tap("OK"));
    // True means OK was tapped; a prompt that could not be shown returns false.
    EXPECT_EQ(answer->wait(), std::optional<bool>(true));
}

TEST_F(PromptTest, TheModeIsAskedOnceAndKept) {
    // 0 stands for a mode not yet known; a kept mode would be returned without a question.
    engine().setSupportedHeatingCoolingMode(0);
    auto first = startOnWorker([] { return ThermoStatTestCase(engine()).fetchSupportedHeatingCoolingMode(); });
    auto alert = waitForAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->alertTitle(), ThermoStatTestCase::kModeQuestionTitle);
    EXPECT_EQ(alert->message(), ThermoStatTestCase::kModeQuestionMessage);
    EXPECT_EQ(buttons(alert), (std::vector<std::string>{"Heating Only", "Cooling Only", "Heating Cooling"}));
    ASSERT_TRUE(tap("Heating Cooling"));
    EXPECT_EQ(first->wait(), std::optional<std::int64_t>(3));
    EXPECT_EQ(engine().supportedHeatingCoolingMode(), 3);

    // Asked again: answered from the engine, nothing shown.
    auto second = startOnWorker([] { return ThermoStatTestCase(engine()).fetchSupportedHeatingCoolingMode(); });
    // Nothing taps a button here, so a mode can arrive only if the call did not wait for an
    // answer.
    EXPECT_EQ(second->wait(), std::optional<std::int64_t>(3));
    EXPECT_FALSE(shownAlert());

    // Each button gives its own mode.
    const std::pair<const char*, std::int64_t> answers[] = {{"Heating Only", 1}, {"Cooling Only", 2}};
    for (const auto& [button, mode] : answers) {
        // Clears the mode kept by the round before, or the 3 from above; otherwise the call would
        // answer from the engine and no alert would come.
        engine().setSupportedHeatingCoolingMode(0);
        auto asked = startOnWorker([] { return ThermoStatTestCase(engine()).fetchSupportedHeatingCoolingMode(); });
        ASSERT_TRUE(waitForAlert());
        ASSERT_TRUE(tap(button));
        EXPECT_EQ(asked->wait(), std::optional<std::int64_t>(mode)) << button;
    }
}

// Without a screen that shows them, every prompt releases its worker at once.
TEST_F(PromptTest, WithNoScreenToShowThemThePromptsReturnAtOnce) {
    struct Setting {
        const char* what;
        std::function<void()> arrange;
    };
    const Setting settings[] = {
        {"no test screen", [] { engine().setTestVC(nullptr); }},
        {"a screen that shows nothing", [this] { engine().setTestVC(screen); }},
        {"a screen already presenting",
         [this] {
             engine().setTestVC(presenting);
             // Occupies the screen first, so that the prompt's own alert cannot be presented on
             // it. The call names the base class because PresentingScreen's override hides the
             // base method and has no default for the completion.
             testsupport::runOnMainQueue(
                 [this] { presenting->ViewController::presentViewController(std::make_shared<platform::ui::ViewController>(), false); },
                 "another screen");
         }},
    };
    for (const auto& s : settings) {
        SCOPED_TRACE(s.what);
        s.arrange();
        engine().setSupportedHeatingCoolingMode(0);
        // No tap follows, so getting an outcome at all proves the worker was released.
        auto yesNo = startOnWorker([] { return cases().presentPopUpWithYesAndNo("T", "M", "yes", "no"); })->wait();
        ASSERT_TRUE(yesNo) << "the Yes/No prompt kept its worker";
        // Neither of the caller's texts comes back, so a prompt nobody saw can be told from a No.
        EXPECT_EQ(yesNo->response(), Value(DCPTestCases::kPromptNotShownText));
        ASSERT_TRUE(yesNo->error());
        EXPECT_EQ(yesNo->error()->domain, "DomoraCert");
        EXPECT_EQ(yesNo->error()->code, 1);

        EXPECT_EQ(startOnWorker([] { return cases().presentPopUPWithOKOnly("T", "M"); })->wait(),
                  std::optional<bool>(false));
        EXPECT_EQ(startOnWorker([] { return ThermoStatTestCase(engine()).fetchSupportedHeatingCoolingMode(); })->wait(),
                  std::optional<std::int64_t>(0));
        // The engine still holds 0, so the question can be asked again once a screen is able to
        // show it.
        EXPECT_EQ(engine().supportedHeatingCoolingMode(), 0);
    }
}

TEST_F(PromptTest, OnTheMainQueueAPromptFailsADebugCheckInsteadOfDeadlocking) {
    std::optional<Response> yesNo;
    std::optional<bool> ok;
    std::optional<std::int64_t> mode;
    // Must exist before the prompts run, so that their failed debug checks are recorded here.
    testsupport::AssertionCapture assertions;
    engine().setSupportedHeatingCoolingMode(0);
    testsupport::runOnMainQueue(
        [&] {
            yesNo = cases().presentPopUpWithYesAndNo("T", "M", "yes", "no");
            ok = cases().presentPopUPWithOKOnly("T", "M");
            mode = ThermoStatTestCase(engine()).fetchSupportedHeatingCoolingMode();
        },
        "the prompts on the main queue");
    // These stay empty unless the block reached each prompt's return, so this also shows that none
    // of them deadlocked.
    ASSERT_TRUE(yesNo && ok && mode);
    EXPECT_EQ(yesNo->response(), Value(DCPTestCases::kPromptNotShownText));
    EXPECT_FALSE(*ok);
    EXPECT_EQ(*mode, 0);
    // One message for each of the three prompts with debug checks on, none with them off; the
    // returned values are the same either way.
    EXPECT_EQ(assertions.messages().size(), platform::foundation::kDebugChecks ? 3u : 0u);
    EXPECT_FALSE(shownAlert());
}

}  // namespace
}  // namespace protocoltest
