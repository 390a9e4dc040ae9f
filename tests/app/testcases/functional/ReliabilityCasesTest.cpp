// The Wi-Fi prompt and the pairing, idle and Wi-Fi reliability cases called by name, with the
// person at the controller and the accessory scripted.  Their passes and most failures are
// verdict-table rows; here what a row cannot show cheaply or exactly.
#include "app/testcases/functional/BatchVerification.h"
#include "app/testcases/functional/ReliabilityCases.h"
#include "app/testcases/protocol/Registration.h"
#include "framework/runtime/NetworkService.h"
#include "platform/home/ControllerRadios.h"
#include "platform/net/SimulatedWiFiNetworkState.h"
#include "tests/app/testcases/functional/FunctionalCaseFixture.h"

namespace functionaltest {
namespace {

using namespace std::chrono_literals;
using platform::home::ControllerRadios;
using platform::home::SimOperation;
using platform::home::SimScript;
using vetrix::ReliabilityCases;
using vetrix::TestCaseFrame;

class ReliabilityCasesTest : public FunctionalCaseFixture {
protected:
    void SetUp() override {
        FunctionalCaseFixture::SetUp();
        vetrix::registerProtocolTestCases();  // read-all's write verification, as the program installs it
        platform::net::setNetworkStateSource(
            std::make_shared<platform::net::SimulatedWiFiNetworkState>([] { return ControllerRadios::wifiOn(); }));
        ControllerRadios::setWiFiOn(true);
    }
    void TearDown() override {
        ControllerRadios::setWiFiOn(true);
        FunctionalCaseFixture::TearDown();
    }
    std::size_t linesEqual(const std::string& text) {
        const auto lines = console();
        return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), text));
    }
    // The person at the controller switches Wi-Fi as each prompt asks, or (`leftOn`) leaves it on.
    void wifiPerson(bool leftOn = false) {
        prompts.clear();
        atQuietMoments = [this, leftOn] {
            auto alert = keyWindow.shownAlert();
            if (!alert) return false;
            const std::string message = alert->message().value_or("");
            prompts.push_back(alert->alertTitle().value_or("") + ": " + message);
            if (message.find("Please turn off WIFI") != std::string::npos && !leftOn) ControllerRadios::setWiFiOn(false);
            if (message.find("Please turn on WIFI") != std::string::npos) ControllerRadios::setWiFiOn(true);
            return keyWindow.tap(alert->actions().front()->title());
        };
    }
};

// The Wi-Fi prompt: wanted state × the state the person leaves.
TEST_F(ReliabilityCasesTest, WifiPromptChecksTheStateAsked) {
    struct Case {
        bool wantOn, leaveOn;
        std::string failure;
        const char* actual;
        std::vector<std::string> verdicts;
    };
    const Case cases[] = {
        {true, true, "(passed)", "=> Actual: ON", {}},
        {false, false, "(passed)", "=> Actual: OFF", {}},
        {false, true, "WIFI is still ON", "=> Actual: ON", {"TCS106 FAIL"}},
        {true, false, "WIFI is still OFF", "=> Actual: OFF", {"TCS106 FAIL"}},
    };
    useAccessories({}, {});
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.wantOn ? "want on" : "want off") + (c.leaveOn ? ", left on" : ", left off"));
        screen->clear();
        const bool leaveOn = c.leaveOn;
        person("", {{.at = c.wantOn ? "Please turn on WIFI on the Kelvos controller. Once ready, tap OK to proceed."
                                    : "Please turn off WIFI on the Kelvos controller. Once ready, tap OK to proceed.",
                     .action = [leaveOn] { ControllerRadios::setWiFiOn(leaveOn); }}});
        const auto run = runOnWorker([&] {
            TestCaseFrame tc(engine(), "TCS106", {});
            return ReliabilityCases::instructUserOperateWifi(tc, c.wantOn);
        });
        ASSERT_TRUE(run.result);
        EXPECT_EQ(failureOf(*run.result), c.failure);
        EXPECT_EQ(prompts.size(), 1u);
        EXPECT_TRUE(consoleHas(std::string("=> Expected: ") + (c.wantOn ? "ON" : "OFF"))) << consoleText();
        EXPECT_TRUE(consoleHas(c.actual)) << consoleText();
        EXPECT_EQ(verdicts(), c.verdicts);
    }
}

// TCS011 with a removal that fails in iteration 7: the removal checkpoint fails and ends the
// test, no wait line follows it, no PASS, and the removal's failure is answered.
TEST_F(ReliabilityCasesTest, TCS011EndsAtAFailedRemoval) {
    useAccessories({"lightbulb"}, {});
    auto armed = std::make_shared<bool>(false);
    atQuietMoments = [this, armed] {
        if (*armed || !consoleHas(vetrix::BatchVerification::iterationLine(7))) return false;
        *armed = true;
        AccessorySimulator::shared().setScript(
            "lightbulb", SimOperation::Remove,
            SimScript{.error = platform::home::makeHomeError(platform::home::DXErrorCommunicationFailure, "scripted"),
                      .count = 1});
        return false;
    };
    const auto run = runCase("TCS011", "lightbulb");
    ASSERT_TRUE(run.result && *run.result);
    EXPECT_EQ(codeOf(*run.result), platform::home::DXErrorCommunicationFailure) << failureOf(*run.result);
    EXPECT_EQ(linesEqual("Wait for 30 seconds"), 6u) << consoleText();
    EXPECT_EQ(linesEqual("=> Verifying removing accessory"), 7u);
    EXPECT_EQ(console().back(), ">>>>>> TCS011 FAIL <<<<<<\r\r");
    EXPECT_EQ(verdicts(), std::vector<std::string>{"TCS011 FAIL"});
    EXPECT_GE(run.elapsed, 6 * ReliabilityCases::kRemovalPause);
}

// TCS017 on a camera: the stream decides with the person's answer.  A stream that does not start
// fails the checkpoint without the Yes/No prompt; the answer No fails the case with the prompt's
// error.
TEST_F(ReliabilityCasesTest, TCS017CameraVerdictFollowsStreamAndAnswer) {
    struct Case {
        const char* what;
        bool streamFails;
        std::string answer;
        std::string value;
        std::string failurePrefix;
        std::size_t prompts;
    };
    const Case cases[] = {
        {"Yes", false, "Yes", "TCS017 is successful.", "(passed)", 2},
        {"No", false, "No", "TCS017 failed with error.",
         "User choose No for video streaming and snapshot notification verification result.", 2},
        {"no stream", true, "", "", "Video streaming is not started properly. Error = ", 1},
    };
    useAccessories({"camera"}, {});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        screen->clear();
        AccessorySimulator::shared().clearScripts();
        std::vector<Step> steps{{.at = ReliabilityCases::kIdleMessage}};
        if (c.streamFails) {
            steps[0].action = [] {
                AccessorySimulator::shared().setScript(
                    "camera", SimOperation::StartStream,
                    SimScript{.error = platform::home::makeHomeError(platform::home::DXErrorCommunicationFailure, "no stream")});
            };
        } else {
            steps.push_back({.at = "Result Verification", .button = c.answer});
        }
        person("camera", steps);
        const auto run = runCase("TCS017", "camera");
        ASSERT_TRUE(run.result && *run.result);
        const std::string failure = failureOf(*run.result);
        EXPECT_EQ(failure.rfind(c.failurePrefix, 0), 0u) << failure << consoleText();
        EXPECT_EQ((*run.result)->response(), c.value.empty() ? Value() : Value(c.value));
        EXPECT_EQ(prompts.size(), c.prompts);
        EXPECT_EQ(verdicts(), std::vector<std::string>{std::string("TCS017 ") + (c.answer == "Yes" ? "PASS" : "FAIL")})
            << consoleText();
        EXPECT_TRUE(consoleHas("=> Verifying stream and take snapshots for IP camera:")) << consoleText();
        if (!c.streamFails) {
            EXPECT_GE(run.elapsed, 60s);
        }
    }
}

// TCS106 asks 2n + 2m times, always off first; a Bluetooth LE accessory still takes writes with
// Wi-Fi off; Wi-Fi left on fails the first off check; no writable characteristic asks nothing.
TEST_F(ReliabilityCasesTest, TCS106SwitchesWifiAroundEachCharacteristic) {
    struct Case {
        const char* what;
        const char* stem;
        bool leftOn;
        std::string failure;
        std::size_t prompts;
        std::vector<std::string> verdicts;
    };
    const Case cases[] = {
        // Four writable and five readable characteristics.
        {"lightbulb", "lightbulb", false, "(passed)", 2 * 4 + 2 * 5, {"TCS106 PASS"}},
        {"Wi-Fi left on", "lightbulb", true, "WIFI is still ON", 1, {"TCS106 FAIL"}},
        // The failed check writes its verdict, then the case its own.
        {"Bluetooth LE", "lock", false, "", 1, {"TCS106 FAIL", "TCS106 FAIL"}},
        {"nothing writable", "multisensor", false, "", 0, {"TCS106 N/A"}},
    };
    useAccessories({"lightbulb", "lock", "multisensor"}, {});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        screen->clear();
        ControllerRadios::setWiFiOn(true);
        wifiPerson(c.leftOn);
        const auto run = runCase("TCS106", c.stem);
        ASSERT_TRUE(run.result);
        if (!c.failure.empty()) {
            EXPECT_EQ(failureOf(*run.result), c.failure) << consoleText();
        } else {
            EXPECT_TRUE(*run.result && (*run.result)->didFail());
        }
        EXPECT_EQ(prompts.size(), c.prompts) << consoleText();
        for (std::size_t i = 0; i < prompts.size(); ++i)
            EXPECT_NE(prompts[i].find(i % 2 == 0 ? "turn off WIFI" : "turn on WIFI"), std::string::npos) << prompts[i];
        EXPECT_EQ(verdicts(), c.verdicts) << consoleText();
        if (std::string(c.stem) == "lock") {
            EXPECT_TRUE(consoleHas("Writing to characteristc should fail")) << consoleText();
        }
        if (std::string(c.stem) == "multisensor") {
            EXPECT_EQ(codeOf(*run.result), VTDDomora::kErrorCodeFailed);
        }
    }
}

}  // namespace
}  // namespace functionaltest
