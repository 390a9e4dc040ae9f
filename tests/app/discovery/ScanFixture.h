#pragma once

// The scan-and-pair flow and its checks over the simulated accessories, on the virtual clock: the
// engine fixture with a test screen in a key window, the scanning screen and the camera reader
// registered, and a person who answers the prompts through the UI driver and acts on the
// accessory through OperatorActions: resets it, holds the phone to its tag (or cancels the
// scan), holds a label up to the camera (or cancels the reader).
//
//     class FlowTest : public discoverytest::ScanFixture {};
//     TEST_F(FlowTest, ...) {
//         person({.stem = "lightbulb"});
//         auto run = runOnWorker([&] { return operations.doAllWithOption("TC", true, ...); });
//     }

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/discovery/DMAccessoryQROrSetupCodeReaderViewController.h"
#include "app/discovery/DMNFCScanningViewController.h"
#include "app/discovery/DiscoveryOperations.h"
#include "framework/runtime/DMGlobalData.h"
#include "platform/codereader/CameraReader.h"
#include "platform/codereader/SimulatedCamera.h"
#include "platform/home/device/OperatorActions.h"
#include "platform/ui/CaptureDevice.h"
#include "platform/ui/Driver.h"
#include "tests/app/engine/KeyWindowScreen.h"

namespace discoverytest {

using platform::home::AccessorySimulator;
using platform::home::OperatorActions;

enum class AtTag { Present, Cancel, Nothing };
enum class AtCamera { ShowLabel, Cancel };

// What the person does during a run.
struct Person {
    std::string stem = "";                // the accessory at hand: its tag, its reset, its power
    AtTag tag = AtTag::Present;           // at each scanning screen
    std::string label = "";               // the accessory whose label is held up to the camera
    AtCamera camera = AtCamera::ShowLabel;
    std::string verification = "Yes";     // the answer to "Result Verification"
};

class ScanFixture : public enginetest::EngineFixture {
public:
    using EngineFixture::addHomeNamed;
    using EngineFixture::engine;
    using EngineFixture::pairAccessory;
    using EngineFixture::startHomeManager;
    using Reader = vetrix::DMAccessoryQROrSetupCodeReaderViewController;
    using Scanning = vetrix::DMNFCScanningViewController;

    void SetUp() override {
        EngineFixture::SetUp();
        vetrix::registerNFCScanningInterfaceDescriptions();
        vetrix::registerCodeReaderInterfaceDescription();
        platform::ui::CaptureDevice::setAuthorizationStatus(platform::ui::CaptureMediaType::Video,
                                                            platform::ui::CaptureAuthorizationStatus::Authorized);
        keyWindow.install(screen);
    }
    void TearDown() override {
        atQuietMoments = nullptr;
        keyWindow.remove();
        platform::ui::CaptureDevice::reset();
        EngineFixture::TearDown();
    }

    // The person for the next run; every prompt they see is kept in `prompts` as "title: message".
    void person(Person who) {
        prompts.clear();
        auto seen = std::make_shared<std::weak_ptr<platform::ui::ViewController>>();
        atQuietMoments = [this, who, seen] {
            OperatorActions hands(AccessorySimulator::shared());
            if (auto alert = keyWindow.shownAlert()) {
                const std::string title = alert->alertTitle().value_or(""), message = alert->message().value_or("");
                prompts.push_back(title + ": " + message);
                auto has = [&](const char* words) { return message.find(words) != std::string::npos; };
                if (title == "Result Verification") return keyWindow.tap(who.verification);
                if (has("factory reset")) EXPECT_TRUE(hands.factoryReset(who.stem));
                else if (has("turn off")) EXPECT_TRUE(hands.unplug(who.stem));
                else if (has("turn on")) EXPECT_TRUE(hands.plug(who.stem, std::chrono::seconds(0)));
                else if (!handleOtherAlert(alert)) ADD_FAILURE() << "a prompt the person does not expect: " << prompts.back();
                return keyWindow.tap(alert->actions().front()->title());
            }
            std::shared_ptr<platform::ui::ViewController> shown;
            testsupport::runOnMainQueue(
                [&] { shown = keyWindow.screen ? keyWindow.screen->presentedViewController() : nullptr; }, "a look");
            if (!shown || shown == seen->lock()) return false;
            if (auto scanning = std::dynamic_pointer_cast<Scanning>(shown)) {
                if (!scanning->isPresent()) return false;
                *seen = shown;
                if (who.tag == AtTag::Present) {
                    EXPECT_TRUE(hands.presentNfcTag(who.stem));
                } else if (who.tag == AtTag::Cancel) {
                    testsupport::runOnMainQueue(
                        [&] { EXPECT_TRUE(platform::ui::Driver(keyWindow.window).tapButton(Scanning::kCancelTitle)); },
                        "the cancel tap");
                } else {
                    return false;
                }
                return true;
            }
            if (auto reader = std::dynamic_pointer_cast<Reader>(shown)) {
                if (!reader->cameraReader || !reader->cameraReader->isCapturing()) return false;
                *seen = shown;
                if (who.camera == AtCamera::ShowLabel) {
                    EXPECT_TRUE(platform::codereader::SimulatedCamera::shared().showLabel(who.label));
                } else {
                    testsupport::runOnMainQueue(
                        [&] { EXPECT_TRUE(platform::ui::Driver(keyWindow.window).tapButton("Cancel")); },
                        "the cancel tap");
                }
                return true;
            }
            return false;
        };
    }
    // A test's own answer to an alert the person does not know; true when it was expected.
    std::function<bool(const std::shared_ptr<platform::ui::AlertController>&)> handleOtherAlert =
        [](const auto&) { return false; };

    static std::string uri(const std::string& stem) { return *AccessorySimulator::shared().setupPayloadURI(stem); }
    // A Response's words: its value's text, else its "desc".
    static std::string textOf(const trelmo::Response& r) {
        return r.response().textOr(r.errorDescription().value_or("(no text)"));
    }
    std::vector<std::string> console() {
        drainMainQueue();
        return screen->lines();
    }
    bool consoleHas(const std::string& words) {
        const auto lines = console();
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& line) { return line.find(words) != std::string::npos; });
    }
    // No console line or log record holds a setup code or a payload in the clear.
    void expectNoSecretOf(const std::vector<std::string>& stems) {
        std::vector<std::string> lines = console();
        for (const auto& r : log.records()) lines.push_back(r.message);
        for (const auto& stem : stems) {
            const auto d = AccessorySimulator::shared().description(stem);
            ASSERT_TRUE(d) << stem;
            std::string digits;
            for (char c : d->setupCode)
                if (c != '-') digits += c;
            const std::string payload = uri(stem);
            const std::string value = payload.substr(payload.find("://") + 3, 9);
            for (const auto& line : lines) {
                EXPECT_EQ(line.find(d->setupCode), std::string::npos) << line;
                EXPECT_EQ(line.find(digits), std::string::npos) << line;
                EXPECT_EQ(line.find(value), std::string::npos) << line;
            }
        }
    }

    vetrix::DiscoveryOperations operations;
    enginetest::KeyWindowScreen keyWindow;
    std::vector<std::string> prompts;
};

}  // namespace discoverytest
