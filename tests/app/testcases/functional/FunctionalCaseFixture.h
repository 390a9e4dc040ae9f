#pragma once

// The functional cases over simulated accessories, on the virtual clock: the protocol cases'
// fixture (the accessories the test chooses, the global switch off) with the build's own
// characteristic descriptions, a real test screen in a key window, and the person at the
// accessory, who answers each prompt as the test scripts it while the case waits.
//
//     class SleepTest : public functionaltest::FunctionalCaseFixture {};
//     TEST_F(SleepTest, ...) {
//         useAccessories({"sleepy-lock"}, {});
//         person("sleepy-lock", {{.at = "sleep state", .actions = {sleep("sleepy-lock")}}});
//         auto run = runCase("TCF029", "sleepy-lock");
//     }

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/engine/CharacteristicDescriptions.h"
#include "app/engine/EngineOperations.h"
#include "app/testcases/functional/Registration.h"
#include "platform/home/device/OperatorActions.h"
#include "tests/app/engine/KeyWindowScreen.h"
#include "tests/app/testcases/protocol/ProtocolCaseFixture.h"

namespace functionaltest {

using enginetest::Timed;
using platform::foundation::Value;
using platform::home::AccessorySimulator;
using platform::home::OperatorActions;
using trelmo::Response;
using vetrix::VTDDomora;

// A change made by hand on the accessory: a characteristic (name or type) and its new value.
struct Change {
    std::string characteristic;
    Value value;
    std::string serviceType = "";  // in a service of this type, when given
};

// What the person does at one prompt: waits for the prompt whose title or message holds `at`,
// makes the changes, does `action`, then taps `button`.
struct Step {
    std::string at;
    std::vector<Change> changes = {};
    std::function<void()> action = nullptr;
    std::string button = "OK";
    // Platform time the person lets pass after acting, before the tap.
    enginetest::Duration waitBeforeTap{0};
    // Platform time the person lets pass once the prompt is shown, before acting.
    enginetest::Duration waitBeforeActing{0};
};

class FunctionalCaseFixture : public protocoltest::ProtocolCaseFixture {
protected:
    void SetUp() override {
        ProtocolCaseFixture::SetUp();
        vetrix::CharacteristicDescriptions::setFolderForTesting(std::nullopt);  // the build's descriptions
        vetrix::registerFunctionalTestCases();
        keyWindow.install(screen);
    }
    void TearDown() override {
        atQuietMoments = nullptr;
        keyWindow.remove();
        ProtocolCaseFixture::TearDown();
    }

    // The person at accessory `stem` during the next run, step by step.  A prompt the script does
    // not expect fails the test and is answered with its first button, so the case ends.
    void person(const std::string& stem, std::vector<Step> steps) {
        prompts.clear();
        auto next = std::make_shared<std::size_t>(0);
        auto tapAt = std::make_shared<std::optional<platform::dispatch::Clock::TimePoint>>();
        auto actAt = std::make_shared<std::optional<platform::dispatch::Clock::TimePoint>>();
        atQuietMoments = [this, stem, steps, next, tapAt, actAt] {
            auto alert = keyWindow.shownAlert();
            if (!alert) return false;
            if (*tapAt) {  // acted already, waiting to tap
                if (platform::dispatch::clock().now() < **tapAt) return false;
                tapAt->reset();
                EXPECT_TRUE(keyWindow.tap(steps[*next - 1].button));
                return true;
            }
            const std::string title = alert->alertTitle().value_or(""), message = alert->message().value_or("");
            if (*actAt) {  // waiting to act at the step already taken
                if (platform::dispatch::clock().now() < **actAt) return false;
                actAt->reset();
            } else {
                prompts.push_back(title + ": " + message);
                const Step* step = *next < steps.size() ? &steps[(*next)++] : nullptr;
                if (!step || (title.find(step->at) == std::string::npos && message.find(step->at) == std::string::npos)) {
                    ADD_FAILURE() << "a prompt the script does not expect: " << prompts.back();
                    return keyWindow.tap(alert->actions().front()->title());
                }
                if (step->waitBeforeActing > enginetest::Duration::zero()) {
                    *actAt = platform::dispatch::clock().now() + step->waitBeforeActing;
                    platform::dispatch::Queue::main()->after(step->waitBeforeActing, [] {});
                    return true;
                }
            }
            const Step* step = &steps[*next - 1];
            OperatorActions hands(AccessorySimulator::shared());
            for (const auto& c : step->changes)
                EXPECT_TRUE(hands.changeValue(stem, c.characteristic, c.value, c.serviceType)) << "could not set " << c.characteristic;
            if (step->action) step->action();
            if (step->waitBeforeTap > enginetest::Duration::zero()) {
                *tapAt = platform::dispatch::clock().now() + step->waitBeforeTap;
                // A deadline for the clock to move to while the person waits.
                platform::dispatch::Queue::main()->after(step->waitBeforeTap, [] {});
                return true;
            }
            EXPECT_TRUE(keyWindow.tap(step->button)) << "no button " << step->button;
            return true;
        };
    }
    static std::function<void()> act(std::function<platform::foundation::Result<void>(OperatorActions&)> f) {
        return [f = std::move(f)] {
            OperatorActions hands(AccessorySimulator::shared());
            EXPECT_TRUE(f(hands));
        };
    }

    // The case `testCase` ("TCF029") called by its selector on the accessory `stem`, as the
    // test-run manager calls it, on the worker while the clock moves; its answer and platform time.
    Timed<std::optional<Response>> runCase(const std::string& testCase, const std::string& stem) {
        const std::string selector = "func" + testCase + ":password:toHome:withTimeout:";
        auto run = runOnWorker([selector, a = arguments(stem)]() -> std::optional<Response> {
            auto answer = vetrix::EngineOperations::shared().invoke(selector, engine(), a);
            if (!answer) return Response(Value("no operation " + selector), platform::foundation::Error{"test", -1, {}});
            return *answer;
        });
        if (!run.result) ADD_FAILURE() << testCase << " did not end";
        return run;
    }

    // The console as the case left it.
    std::vector<std::string> console() {
        drainMainQueue();
        return screen->lines();
    }
    std::string consoleText() {
        std::string all;
        for (const auto& line : console()) all += "\n  " + line;
        return all;
    }
    // The verdict lines (log type 1) the case wrote, as "<name> PASS".
    std::vector<std::string> verdicts() {
        std::vector<std::string> out;
        for (const auto& line : console()) {
            const std::string open = ">>>>>> ", close = " <<<<<<\r\r";
            if (line.rfind(open, 0) == 0 && line.size() >= open.size() + close.size() &&
                line.compare(line.size() - close.size(), close.size(), close) == 0)
                out.push_back(line.substr(open.size(), line.size() - open.size() - close.size()));
        }
        return out;
    }
    bool consoleHas(const std::string& line) {
        const auto lines = console();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

public:
    // The failure text of a case's answer: its "desc", else its value (a framework error carries
    // none); "(passed)" for no answer or a pass.
    static std::string failureOf(const std::optional<Response>& r) {
        if (!r || !r->didFail()) return "(passed)";
        return r->errorDescription().value_or(r->response().textOr("(no text)"));
    }
    static std::int64_t codeOf(const std::optional<Response>& r) {
        return r && r->error() ? r->error()->code : 0;
    }

protected:
    enginetest::KeyWindowScreen keyWindow;
    std::vector<std::string> prompts;  // "title: message" of each prompt the person saw
};

}  // namespace functionaltest
