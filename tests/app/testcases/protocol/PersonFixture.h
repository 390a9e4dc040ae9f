#pragma once

// The protocol cases with a person at the accessory: a test screen in a key window shows the
// prompts as on the device, and the person answers them through the UI driver at each quiet
// moment of the run, after doing with their hands (OperatorActions) what the prompt asks.
//
//     useWorld({"lock"});
//     personAnswers({{"Locked Position", "OK", [] { hands().changeValue("lock", "CurrentLockMechanismState", Value(1)); }}});
//     auto r = runByName("TCH015", "lock");
//     EXPECT_EQ(prompts.size(), 2u);

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/home/device/OperatorActions.h"
#include "tests/app/engine/KeyWindowScreen.h"
#include "tests/app/testcases/protocol/ProtocolCaseFixture.h"

namespace protocoltest {

class PersonFixture : public ProtocolCaseFixture {
protected:
    void TearDown() override {
        keyWindow.remove();
        ProtocolCaseFixture::TearDown();
    }

    // The world: the default accessories given and files of the test's own; a screen in a key
    // window that shows prompts, whose console saves and restores read "[save]" and "[restore]".
    void useWorld(const std::vector<std::string>& stems, const std::vector<std::pair<std::string, std::string>>& own = {}) {
        useAccessories(stems, own);
        keyWindow.install(screen);
    }

    // One answer of the person: at a prompt whose title or message holds `key`, first `action`
    // (with their hands), then a tap on `button`, or on the button `decide` names when given (an
    // answer from what they see).
    struct Answer {
        Answer(std::string key, std::string button, std::function<void()> action = nullptr,
               std::function<std::string()> decide = nullptr)
            : key(std::move(key)), button(std::move(button)), action(std::move(action)), decide(std::move(decide)) {}
        std::string key;
        std::string button;
        std::function<void()> action;
        std::function<std::string()> decide;
    };
    // The first answer whose key the prompt holds is given; every prompt shown is noted in
    // `prompts` as "title: message".  A prompt no answer fits fails the test.
    void personAnswers(std::vector<Answer> answers) {
        prompts.clear();
        atQuietMoments = [this, answers = std::move(answers)] {
            const auto alert = keyWindow.shownAlert();
            if (!alert) return false;
            const std::string title = alert->alertTitle().value_or(""), message = alert->message().value_or("");
            prompts.push_back(title + ": " + message);
            for (const auto& a : answers) {
                if (title.find(a.key) == std::string::npos && message.find(a.key) == std::string::npos) continue;
                if (a.action) a.action();
                return keyWindow.tap(a.decide ? a.decide() : a.button);
            }
            ADD_FAILURE() << "an unexpected prompt: " << title;
            return false;
        };
    }

    static platform::home::OperatorActions hands() { return platform::home::OperatorActions(AccessorySimulator::shared()); }

    // Whether the person sees `text` at the accessory `stem` (its observed texts).
    static bool sees(const std::string& stem, const std::string& text) {
        auto state = hands().state(stem);
        return state && std::find(state->observed.begin(), state->observed.end(), text) != state->observed.end();
    }

    enginetest::KeyWindowScreen keyWindow;
    std::vector<std::string> prompts;
};

}  // namespace protocoltest
