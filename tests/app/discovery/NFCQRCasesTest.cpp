// The NFC and QR test cases called by name on simulated accessories, on the virtual clock, with a
// person who holds the phone to the tag, the label up to the camera and types the label's code;
// and the setup-code procedure's comparison of codes.
#include <gtest/gtest.h>

#include "app/discovery/DiscoveryCases.h"
#include "app/engine/EngineOperations.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/TextField.h"
#include "tests/app/discovery/ScanFixture.h"

namespace discoverytest {
namespace {

using namespace std::chrono_literals;
using trelmo::DMGlobalData;
using trelmo::Response;
using vetrix::DiscoveryOperations;

class NFCQRCasesTest : public ScanFixture {
protected:
    void SetUp() override {
        ScanFixture::SetUp();
        vetrix::registerDiscoveryTestCases();
        startHomeManager();
    }

    // The case run by its selector on a worker.
    enginetest::Timed<std::optional<Response>> runCase(const std::string& selector) {
        return runOnWorker([&] {
            auto answer = vetrix::EngineOperations::shared().invoke(selector, engine(), {});
            return answer ? *answer : std::optional<Response>(Response(platform::foundation::Value("not registered")));
        });
    }
    // The person answers the prompts the fixture's person does not know: the positioning prompt
    // with OK, the setup-code prompt with `typed` and Done.
    void answersOtherPrompts(std::string typed = "") {
        handleOtherAlert = [this, typed](const std::shared_ptr<platform::ui::AlertController>& alert) {
            const std::string message = alert->message().value_or("");
            if (message.find("position the device") != std::string::npos) return true;
            if (alert->alertTitle() == DiscoveryOperations::kSetupCodeAlertTitle) {
                if (!typed.empty())
                    testsupport::runOnMainQueue(
                        [&] { EXPECT_TRUE(platform::ui::Driver(keyWindow.window).fillAlertTextField(0, typed)); },
                        "the code typed");
                return true;
            }
            return false;
        };
    }
    static std::string verdictOf(const std::optional<Response>& r) {
        if (!r || !r->error()) return "pass";
        return r->error()->code == 106 ? "not applicable" : "fail";
    }
};

// The codes compared as digits: a payload's number with its leading zeros, typed text without its
// dashes and spaces.
TEST(SetupCodeDigitsTest, PayloadNumbersAndTypedTextCompareAsEightDigits) {
    EXPECT_EQ(DiscoveryOperations::setupCodeDigits(std::uint64_t{1234567}), "01234567");
    EXPECT_EQ(DiscoveryOperations::setupCodeDigits(std::uint64_t{10148001}), "10148001");
    EXPECT_EQ(DiscoveryOperations::setupCodeDigits(std::uint64_t{0}), "00000000");
    EXPECT_EQ(DiscoveryOperations::setupCodeDigits(std::string_view("012-34-567")), "01234567");
    EXPECT_EQ(DiscoveryOperations::setupCodeDigits(std::string_view(" 012 34 567\n")), "01234567");
    EXPECT_EQ(DiscoveryOperations::setupCodeDigits(std::string_view("abc")), "");
    EXPECT_EQ(DiscoveryOperations::maskedButLastTwo(std::string("01234567")), "******67");
    EXPECT_EQ(DiscoveryOperations::maskedButLastTwo(std::string("7")), "7");
    EXPECT_EQ(DiscoveryOperations::maskedButLastTwo(std::nullopt), "(null)");
}

// The agreement of the codes, on the lightbulb (101-48-001), for each source and each way of
// typing the label's code.
TEST_F(NFCQRCasesTest, SetupCodesAgreeAsDigitsWhateverSourceIsChosen) {
    struct Source {
        const char* name;
        bool nfc, qr;
    };
    const Source sources[] = {{"NFC", true, false}, {"QR", false, true}, {"both", true, true}, {"neither", false, false}};
    struct Typed {
        const char* text;
        bool agrees;
    };
    const Typed typings[] = {{"10148001", true}, {"101-48-001", true}, {"1014800", false}};
    for (const auto& source : sources) {
        for (const auto& typed : typings) {
            SCOPED_TRACE(std::string(source.name) + " typed " + typed.text);
            person({.stem = "lightbulb", .label = "lightbulb"});
            answersOtherPrompts(typed.text);
            auto run = runOnWorker([&] {
                return operations.verifyPayloadsHaveConsistentSetupCodeForTest("TCNFC028", source.nfc, source.qr);
            });
            ASSERT_TRUE(run.result);
            const bool asked = std::any_of(prompts.begin(), prompts.end(), [](const std::string& p) {
                return p.rfind(DiscoveryOperations::kSetupCodeAlertTitle, 0) == 0;
            });
            EXPECT_TRUE(asked) << "the person is asked for the code in every case";
            if (!source.nfc && !source.qr) {
                ASSERT_TRUE(run.result->error());
                EXPECT_EQ(run.result->error()->code, 106);
                EXPECT_EQ(textOf(*run.result), "Did not specify what to check for consistency");
                EXPECT_TRUE(consoleHas("TCNFC028 SKIP"));
            } else if (typed.agrees) {
                EXPECT_FALSE(run.result->error()) << textOf(*run.result);
                EXPECT_EQ(textOf(*run.result), "TCNFC028 is successful");
            } else {
                ASSERT_TRUE(run.result->error());
                const std::string expected =
                    source.nfc ? std::string("Setup codes are inconsistent\n NFC Payload Setup Code : ******01\n QR "
                                             "Code Payload Setup Code : ") +
                                     (source.qr ? "******01" : "(null)") + "\n User Entered Setup Code : *****00"
                               : "Setup codes are inconsistent\n QR Code Payload Setup Code : ******01\n User Entered "
                                 "Setup Code : *****00";
                EXPECT_EQ(textOf(*run.result), expected);
            }
            expectNoSecretOf({"lightbulb"});
        }
    }
}

// The code printed on a faulty label ("labelSetupCode") against the QR code's, and an empty entry.
TEST_F(NFCQRCasesTest, ALabelCodeOtherThanThePayloadsFailsAndNoInputFails) {
    const auto label = AccessorySimulator::shared().description("faulty-label-code");
    ASSERT_TRUE(label && label->labelSetupCode);
    answersOtherPrompts(*label->labelSetupCode);
    person({.stem = "faulty-label-code", .label = "faulty-label-code"});
    auto wrong = runCase("funcTCQR005:withTimeout:");
    ASSERT_TRUE(wrong.result && *wrong.result);
    EXPECT_EQ(textOf(**wrong.result),
              "Setup codes are inconsistent\n QR Code Payload Setup Code : ******10\n User Entered Setup Code : ******61");
    expectNoSecretOf({"faulty-label-code"});

    answersOtherPrompts("");
    person({.stem = "lightbulb", .label = "lightbulb"});
    auto none = runCase("funcTCQR005:withTimeout:");
    ASSERT_TRUE(none.result && *none.result);
    EXPECT_EQ(textOf(**none.result), DiscoveryOperations::kNoUserInputText);
    EXPECT_TRUE(consoleHas("TCQR005 FAIL"));
}

// TCNFC013 and TCNFC014 wait 5 and 30 minutes of platform time, which the virtual clock passes
// at once; each passes on a sound lightbulb and fails on the accessory that breaks it then.
TEST_F(NFCQRCasesTest, IdleWaitsRunOnThePlatformClock) {
    struct Case {
        const char* selector;
        const char* stem;
        std::chrono::seconds wait;
        bool passes;
    };
    const Case cases[] = {
        {"funcTCNFC013:withTimeout:", "lightbulb", 300s, true},
        {"funcTCNFC013:withTimeout:", "faulty-pairing-window", 300s, false},
        {"funcTCNFC014:withTimeout:", "lightbulb", 1800s, true},
        {"funcTCNFC014:withTimeout:", "faulty-idle-offline", 1800s, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.selector) + " on " + c.stem);
        person({.stem = c.stem});
        auto run = runCase(c.selector);
        ASSERT_TRUE(run.result && *run.result);
        EXPECT_EQ(verdictOf(*run.result), c.passes ? "pass" : "fail") << textOf(**run.result);
        EXPECT_GE(run.elapsed, c.wait);
        expectNoSecretOf({c.stem});
    }
}

// TCNFC022's second pairing is a real one: the engine's own pairing would answer for the accessory
// already in the home, so the case must browse for it as a new accessory.
TEST_F(NFCQRCasesTest, TCNFC022PairsAgainAsANewAccessory) {
    person({.stem = "lightbulb"});
    auto sound = runCase("funcTCNFC022:withTimeout:");
    ASSERT_TRUE(sound.result && *sound.result);
    EXPECT_EQ(verdictOf(*sound.result), "pass") << textOf(**sound.result);
    EXPECT_TRUE(consoleHas("TCNFC022 PASS"));

    // What the case would have done with the engine's pairing, handed the home and the accessory
    // its flow paired: the paired lightbulb is reused and the "second pairing" passes.
    auto reused = runOnWorker([&] {
        std::shared_ptr<platform::home::DXHome> home =
            engine().findHomeWithName(std::string(DMGlobalData::kDefaultHomeName));
        std::shared_ptr<platform::home::DXAccessory> accessory = DiscoveryOperations::fetchFirstAccessoryFromHome(home);
        DMGlobalData::sharedInstance().setGlobalSettingsEnabled(false);
        auto r = engine().pairSetup(std::string("Vetrix Lightbulb"),
                                    AccessorySimulator::shared().description("lightbulb")->setupCode,
                                    std::string(DMGlobalData::kDefaultHomeName), platform::foundation::Value(60), home,
                                    accessory, false);
        DMGlobalData::sharedInstance().setGlobalSettingsEnabled(true);
        return r;
    });
    ASSERT_TRUE(reused.result);
    EXPECT_EQ(textOf(*reused.result), "Accessory is paired and reachable.");

    person({.stem = "faulty-pairing-while-paired"});
    auto faulty = runCase("funcTCNFC022:withTimeout:");
    ASSERT_TRUE(faulty.result && *faulty.result);
    EXPECT_EQ(textOf(**faulty.result), "Pairing is successful using the setup code.");
}

// TCNFC025 turns verifyWrite off on every way out, a failing write scan included.
TEST_F(NFCQRCasesTest, TCNFC025LeavesVerifyWriteOff) {
    for (const bool cancelWrite : {false, true}) {
        SCOPED_TRACE(cancelWrite ? "the write scan cancelled" : "a sound run");
        person({.stem = "lightbulb"});
        if (cancelWrite) {
            auto base = atQuietMoments;
            atQuietMoments = [this, base] {
                std::shared_ptr<Scanning> scanning;
                testsupport::runOnMainQueue(
                    [&] {
                        scanning = keyWindow.screen ? std::dynamic_pointer_cast<Scanning>(
                                                          keyWindow.screen->presentedViewController())
                                                    : nullptr;
                    },
                    "a look");
                if (scanning && scanning->isPresent() && engine().verifyWrite()) {
                    bool tapped = false;
                    testsupport::runOnMainQueue(
                        [&] { tapped = platform::ui::Driver(keyWindow.window).tapButton(Scanning::kCancelTitle); },
                        "the cancel");
                    return tapped;
                }
                return base();
            };
        }
        auto run = runCase("funcTCNFC025:withTimeout:");
        ASSERT_TRUE(run.result && *run.result);
        EXPECT_EQ(verdictOf(*run.result), cancelWrite ? "fail" : "pass") << textOf(**run.result);
        if (cancelWrite) { EXPECT_EQ(textOf(**run.result), DiscoveryOperations::kNFCCancelledText); }
        EXPECT_FALSE(engine().verifyWrite());
    }
}

// TCNFC020: a security-class accessory whose tag hides its code passes; one whose tag shows its
// payload while paired fails with the payload masked; a lightbulb is not applicable (" Skip").
TEST_F(NFCQRCasesTest, TCNFC020OnSecurityAndOtherAccessories) {
    struct Case {
        const char* stem;
        std::string verdict, text;
    };
    const Case cases[] = {
        {"lock", "pass", "SUCCESS"},
        {"faulty-lock-tag", "fail", "X-DX://*********VN12, not equal to X-DX://0100000000000 when the accessory is paired"},
        {"lightbulb", "not applicable", "The accessory is not security class."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stem);
        person({.stem = c.stem});
        auto run = runCase("funcTCNFC020:withTimeout:");
        ASSERT_TRUE(run.result && *run.result);
        EXPECT_EQ(verdictOf(*run.result), c.verdict);
        EXPECT_EQ(textOf(**run.result), c.text);
        if (c.verdict == "not applicable") { EXPECT_TRUE(consoleHas("TCNFC020 Skip")); }
        expectNoSecretOf({c.stem});
    }
}

// TCNFC002 turns the global settings off for its own pairing and back to what they were, whether
// the pairing passes or fails.
TEST_F(NFCQRCasesTest, TCNFC002RestoresTheGlobalSwitch) {
    for (const bool pairingFails : {false, true}) {
        SCOPED_TRACE(pairingFails ? "the pairing fails" : "the pairing passes");
        DMGlobalData::sharedInstance().setGlobalSettingsEnabled(true);
        person({.stem = "lightbulb"});
        if (pairingFails) {
            platform::home::SimScript refuse;
            refuse.error = platform::foundation::Error("DXErrorDomain", 9, {});
            AccessorySimulator::shared().setScript("lightbulb", platform::home::SimOperation::Pair, refuse);
        }
        auto run = runCase("funcTCNFC002:withTimeout:");
        ASSERT_TRUE(run.result && *run.result);
        EXPECT_EQ(verdictOf(*run.result), pairingFails ? "fail" : "pass") << textOf(**run.result);
        EXPECT_TRUE(DMGlobalData::sharedInstance().globalSettingsEnabled());
        AccessorySimulator::shared().clearScripts();
    }
}

// TCNFC011 passes only when no tag answers in its window: a programmable tag without power is
// silent, a printed sticker answers.
TEST_F(NFCQRCasesTest, TCNFC011FailsWhenTheTagAnswersWithoutPower) {
    for (const auto& [stem, passes] : {std::pair{"lightbulb", true}, std::pair{"faulty-nfc-sticker", false}}) {
        SCOPED_TRACE(stem);
        ASSERT_TRUE(OperatorActions(AccessorySimulator::shared()).unplug(stem));
        // The lightbulb's tag has no power and cannot answer; the sticker is held to the phone.
        person({.stem = stem, .tag = passes ? AtTag::Nothing : AtTag::Present});
        auto run = runCase("funcTCNFC011:withTimeout:");
        ASSERT_TRUE(run.result && *run.result);
        EXPECT_EQ(verdictOf(*run.result), passes ? "pass" : "fail");
        if (!passes) { EXPECT_EQ(textOf(**run.result), "Scan successful."); }
    }
}

}  // namespace
}  // namespace discoverytest
