// TCH001, TCH002 and their shared routines over simulated accessories.  TCH002's reset prompt is
// answered through the UI driver by an operator thread, as the person at the accessory would.
#include <thread>

#include "app/testcases/protocol/InformationCases.h"
#include "platform/home/DXTypeConstants.h"
#include "platform/home/device/OperatorActions.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Driver.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "tests/app/testcases/protocol/ProtocolCaseFixture.h"

namespace protocoltest {
namespace {

namespace home = platform::home;
using vetrix::InformationServiceCases;

constexpr const char* kVersionFailureTail =
    " should conform to format of x[.y[.z]] with all numeric numbers. Build version is acceptable to be specified "
    "with a semi-colon suffix to the version string.";

// Calls the InformationServiceCases routines directly on an engine instead of through the registry
// by name, so the shared helper routines can be tested in the same way as the whole case.
class InformationCaseTest : public ProtocolCaseFixture {
protected:
    // The arguments are moved into the lambda as `a`, so they belong to the call that runCase
    // makes and do not refer back to this method's parameters.
    Response tch001(const std::string& stem, std::optional<std::string> setupCode = std::nullopt) {
        return runCase([a = arguments(stem, std::move(setupCode))] {
            return InformationServiceCases(engine()).funcTCH001(a);
        });
    }
};

TEST_F(InformationCaseTest, TCH001PassesOnlyWithEveryRequiredCharacteristicInItsFormat) {
    useAccessories({"lightbulb", "faulty-thermostat", "faulty-serial"},
                   {{"no-information", accessoryJson("Info None", "201-01-001",
                                                     R"({"type": "Lightbulb", "name": "Light", "characteristics": [
                                                            {"type": "PowerState", "value": false}]})",
                                                     R"("informationService": false)")},
                    {"suffix", accessoryJson("Info Suffix", "201-01-002",
                                             R"({"type": "Lightbulb", "name": "Light", "characteristics": [
                                                    {"type": "PowerState", "value": false}]})",
                                             R"("informationExtras": [])")}});
    // `failure` is the beginning of the expected text, whereas `lastActual` is compared as a whole
    // line.
    struct Case {
        const char* stem;
        std::optional<std::string> failure;  // nothing: passes
        std::string lastActual;  // the last checkpoint's actual line
    };
    const Case cases[] = {
        {"lightbulb", std::nullopt, "=> Actual: All present"},
        // The faulty thermostat's Thermostat service is never read: its firmware revision fails it.
        {"faulty-thermostat", std::string("1.2.0.1") + kVersionFailureTail, "=> Actual: Doesn't conform | 1.2.0.1"},
        {"faulty-serial", "Should contain at least 2 characters: Serial Number | ", "=> Actual: Doesn't conform | "},
        {"no-information", "Required characteristic(s) missing from Information Service: (", "=> Actual: Missing required characteristics"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stem);
        screen->clear();
        // The screen was cleared just before, so the title is expected as the first line and all
        // counts below belong to this accessory.
        const auto r = tch001(c.stem);
        const auto lines = consoleLines();
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines.front(), "<<<<<< TCH001 >>>>>>");
        const auto actual = linesStartingWith("=> Actual: ");
        ASSERT_FALSE(actual.empty());
        EXPECT_EQ(actual.back(), c.lastActual) << console();
        if (!c.failure) {
            EXPECT_FALSE(r.didFail()) << desc(r);
            EXPECT_EQ(r.response(), Value(""));
            EXPECT_EQ(lines.back(), ">>>>>> TCH001 PASS <<<<<<\r\r");
            // Formats are checked before the list of required characteristics. A lightbulb that
            // passes therefore shows four format checks and then "All present" as the last actual
            // line.
            EXPECT_EQ(linesStartingWith("=> Verify format conformity to spec: ").size(), 4u)
                << "Model, Serial Number, Firmware and Hardware Revision";
            continue;
        }
        ASSERT_TRUE(r.didFail());
        EXPECT_EQ(r.error()->domain, "DomoraCert");
        EXPECT_EQ(r.error()->code, 1);
        // Compares the beginning only: the text for the missing information service goes on with
        // the list of types, which is searched separately below.
        EXPECT_EQ(desc(r).rfind(*c.failure, 0), 0u) << desc(r);
        EXPECT_EQ(r.response(), Value(desc(r)));
        EXPECT_EQ(lines.back(), ">>>>>> TCH001 FAIL <<<<<<\r\r");
        EXPECT_EQ(countLines(">>>>>> TCH001 FAIL <<<<<<\r\r"), 1u);
        // `stem` is a const char*, so it is made into a string first; == on two pointers would
        // compare addresses and not text.
        if (std::string(c.stem) == "no-information") {
            // All six required types are listed.
            for (const char* type : {home::DXCharacteristicTypeIdentify, home::DXCharacteristicTypeManufacturer,
                                     home::DXCharacteristicTypeSerialNumber, home::DXCharacteristicTypeModel,
                                     home::DXCharacteristicTypeName, home::DXCharacteristicTypeFirmwareVersion})
                EXPECT_NE(desc(r).find(type), std::string::npos) << type;
        } else {
            // The first failing format check ends the case.
            EXPECT_TRUE(linesStartingWith("=> Verify required characteristics").empty()) << console();
        }
    }
}

TEST_F(InformationCaseTest, ABuildSuffixAndAOneCharacterModelConform) {
    // The accessory is written out as full JSON because the test needs its own model, serial
    // number and versions at the top level.
    useAccessories({}, {{"suffix", R"({"name": "Info Suffix", "category": "Lightbulb", "manufacturer": "Norvale Labs",
                                       "model": "X", "serialNumber": "S-1", "firmwareVersion": "1.2.3;45",
                                       "hardwareVersion": "1..2", "setupCode": "201-01-003", "transports": ["ip"],
                                       "services": [{"type": "Lightbulb", "name": "Light", "characteristics": [
                                           {"type": "PowerState", "value": false}]}]})"}});
    const auto r = tch001("suffix");
    EXPECT_FALSE(r.didFail()) << desc(r) << console();
    // The version "1.2.3;45" is reported as "1.2.3": the build suffix is cut off at the semicolon
    // before the check. A model of a single character is accepted, although the serial number
    // needs two.
    for (const char* line : {"=> Actual: Conform | 1.2.3", "=> Actual: Conform | X", "=> Actual: Conform | 1..2"})
        EXPECT_EQ(countLines(line), 1u) << line << console();
}

// Unlike the shared frame, this case adds no verdict of its own when pairing fails. One fail
// verdict is expected here where FrameTest counts two.
TEST_F(InformationCaseTest, AFailedPairingIsHandedBackWithoutTheCasesOwnLines) {
    useAccessories({"lightbulb"}, {});
    const auto r = tch001("lightbulb", "000-00-000");
    ASSERT_TRUE(r.didFail());
    EXPECT_EQ(r.response(), Value("Failed to pair with accessory"));
    // Only the pairing checkpoint's verdict; no heading of the case.
    EXPECT_EQ(countLines(">>>>>> TCH001 FAIL <<<<<<\r\r"), 1u) << console();
    EXPECT_EQ(countLines("Failed to pair with accessory"), 0u) << console();
    EXPECT_TRUE(linesStartingWith("Verifying Information Service").empty());
}

// All three characteristics are looked up before the first read, so an accessory that lacks any
// one of them fails without a single reading and with the three outputs untouched. Otherwise the
// values are read in the order manufacturer, model, serial number.
TEST_F(InformationCaseTest, InformationValuesAreFoundFirstThenReadInOrder) {
    useAccessories({"lightbulb"}, {{"no-information", accessoryJson("Info None", "201-01-004", "",
                                                                    R"("informationService": false)")},
                                   {"no-manufacturer", accessoryJson("Info NoMaker", "201-01-005", "",
                                                                     R"("informationOmits": ["Manufacturer"])")},
                                   {"no-model", accessoryJson("Info NoModel", "201-01-006", "",
                                                              R"("informationOmits": ["Model"])")},
                                   {"no-serial", accessoryJson("Info NoSerial", "201-01-007", "",
                                                               R"("informationOmits": ["SerialNumber"])")}});
    struct Case {
        const char* stem;
        std::optional<std::string> failure;
    };
    // Each of the failing accessories lacks one thing: the whole service, or just one of the three
    // characteristics. The failure text must name exactly that.
    for (const auto& c : {Case{"lightbulb", std::nullopt}, Case{"no-information", "Failed to find Information Service"},
                          Case{"no-manufacturer", "Failed to find characteristic: Manufacturer"},
                          Case{"no-model", "Failed to find characteristic: Model"},
                          Case{"no-serial", "Failed to find characteristic: Serial Number"}}) {
        SCOPED_TRACE(c.stem);
        auto accessory = pair(c.stem);
        ASSERT_TRUE(accessory);
        // Pairing leaves checkpoint lines of its own. They are removed so that the lines below
        // come from the routine alone.
        screen->clear();
        // These are filled in by reference. Declaring them inside the loop starts each accessory
        // with null values, so the null check on a failure cannot be misled by an earlier success.
        Value manufacturer, model, serial;
        const auto r = runCase([&] {
            return InformationServiceCases(engine()).readAccessoryInformationValues(accessory, manufacturer, model,
                                                                                    serial, "TCX900");
        });
        const auto reads = linesStartingWith("=> Reading: ");
        if (c.failure) {
            ASSERT_TRUE(r.didFail());
            EXPECT_EQ(desc(r), *c.failure);
            EXPECT_EQ(r.response(), Value(*c.failure));
            EXPECT_TRUE(reads.empty()) << "nothing is read before all three are found" << console();
            EXPECT_TRUE(manufacturer.isNull() && model.isNull() && serial.isNull());
            continue;
        }
        EXPECT_FALSE(r.didFail()) << desc(r);
        EXPECT_EQ(r.response(), Value());
        EXPECT_EQ(manufacturer, Value("Norvale Labs"));
        EXPECT_EQ(model, Value("VL-100"));
        EXPECT_EQ(serial, Value("VL100-0001"));
        EXPECT_EQ(reads, (std::vector<std::string>{"=> Reading: Vetrix Lightbulb | Manufacturer",
                                                   "=> Reading: Vetrix Lightbulb | Model",
                                                   "=> Reading: Vetrix Lightbulb | Serial Number"}));
        // No line of its own besides the reads' checkpoints.
        for (const auto& line : consoleLines()) EXPECT_EQ(line.rfind("=> ", 0), 0u) << line;
    }
}

TEST_F(InformationCaseTest, AReadThatFailsEndsTheRoutineAndACharacteristicWithoutRuleIsRefused) {
    useAccessories({"lightbulb"}, {});
    auto lamp = pair("lightbulb");
    ASSERT_TRUE(lamp);
    // The script is set after pairing, so its single failing read is left for the routine, whose
    // first read is the manufacturer. Reads after that one would succeed, so one "=> Reading: "
    // line shows that the routine really stopped.
    AccessorySimulator::shared().setScript(
        "lightbulb", home::SimOperation::Read,
        home::SimScript{.error = platform::foundation::Error{"platform.home", 4, {}}, .count = 1});
    Value manufacturer, model, serial;
    auto r = runCase([&] {
        return InformationServiceCases(engine()).readAccessoryInformationValues(lamp, manufacturer, model, serial,
                                                                                "TCX901");
    });
    EXPECT_EQ(desc(r), "Failed to read characteristic: Manufacturer");
    EXPECT_EQ(linesStartingWith("=> Reading: ").size(), 1u) << console();
    EXPECT_TRUE(manufacturer.isNull() && model.isNull() && serial.isNull());

    // Clears the lines of the failed read, since the next check expects verifyFormat to write
    // nothing at all.
    screen->clear();
    auto maker = characteristicOf(lamp, home::DXCharacteristicTypeManufacturer);
    ASSERT_TRUE(maker);
    // The manufacturer is a required characteristic, but no format rule exists for it. Asking for
    // one is answered with a failure and not with a silent pass.
    r = runCase([&] { return InformationServiceCases(engine()).verifyFormat(maker, "TCX901"); });
    EXPECT_EQ(desc(r), "Unexpected characteristic for format verification: Manufacturer");
    EXPECT_EQ(r.error()->code, 1);
    EXPECT_TRUE(consoleLines().empty()) << console();
}

// --- TCH002 ------------------------------------------------------------------------------------

// A test screen in a key window that presents what the engine hands it, and passes its console
// lines to the recording screen.
class ConsoleAndAlerts : public platform::ui::ViewController, public vetrix::TestScreen {
public:
    explicit ConsoleAndAlerts(std::shared_ptr<enginetest::RecordingScreen> console) : console_(std::move(console)) {}
    std::string className() const override { return "ConsoleAndAlerts"; }
    void updateHeaderViewWithText(const std::optional<std::string>& text, bool isCameraView) override {
        console_->updateHeaderViewWithText(text, isCameraView);
    }
    void updateCameraSource(const std::shared_ptr<platform::home::DXCameraSource>&) override {}
    void presentViewController(const std::shared_ptr<platform::ui::ViewController>& controller, bool animated,
                               std::function<void()> completion) override {
        // The call names the base class because an unqualified call would come back to this
        // override and recurse without end.
        ViewController::presentViewController(controller, animated, std::move(completion));
    }

private:
    std::shared_ptr<enginetest::RecordingScreen> console_;
};

// Puts a real window under the engine so that the reset prompt can be found and tapped. Both
// accessories are loaded for all tests of the fixture.
class ResetCaseTest : public ProtocolCaseFixture {
protected:
    void SetUp() override {
        ProtocolCaseFixture::SetUp();
        useAccessories({"lightbulb", "faulty-reset-identity"}, {});
        // View controllers and windows belong to the main queue. The helper has to be finished
        // when it returns, since `presenting` is handed to the engine right afterwards.
        testsupport::runOnMainQueue(
            [this] {
                presenting = std::make_shared<ConsoleAndAlerts>(screen);
                window = std::make_shared<platform::ui::Window>();
                window->setRootViewController(presenting);
                window->makeKeyAndVisible();
            },
            "the test screen");
        engine().setTestVC(presenting);
    }
    void TearDown() override {
        // The controller and window are released on the main queue as well, before the base
        // fixture takes down the rest.
        testsupport::runOnMainQueue(
            [this] {
                presenting.reset();
                window.reset();
            },
            "the test screen to go");
        ProtocolCaseFixture::TearDown();
    }

    // The person at the accessory: once the prompt is shown, notes it, does `action` and taps "OK".
    void operatorAnswers(std::function<void()> action) {
        tapped = false;
        shownButtons.clear();
        // Returning false means that nothing was done, either because no prompt is up yet or
        // because it has been answered already. `action` is moved into the handler, which needs it
        // long after this method has returned.
        atQuietMoments = [this, action = std::move(action)] {
            if (tapped) return false;
            std::shared_ptr<platform::ui::AlertController> alert;
            // Looking at the window has to happen on the main queue. The result comes back through
            // the captured reference, which works because the helper waits for the lambda.
            testsupport::runOnMainQueue([&] { alert = platform::ui::Driver(window).presentedAlert(); }, "a look");
            if (!alert) return false;
            shownTitle = alert->alertTitle().value_or("");
            shownMessage = alert->message().value_or("");
            for (const auto& a : alert->actions()) shownButtons.push_back(a->title());
            // The action comes before the tap: the case goes on to read the accessory as soon as
            // OK is chosen, so a later change could be missed.
            if (action) action();
            testsupport::runOnMainQueue([&] { tapped = platform::ui::Driver(window).tapAlertAction("OK"); }, "a tap");
            return true;
        };
    }
    // Runs the whole reset case with the arguments for the accessory `stem`; operatorAnswers has
    // to be called first if the prompt is expected to be answered.
    Response tch002(const std::string& stem) {
        return runCase([a = arguments(stem)] { return InformationServiceCases(engine()).funcTCH002(a); });
    }

    std::shared_ptr<ConsoleAndAlerts> presenting;
    std::shared_ptr<platform::ui::Window> window;
    std::string shownTitle, shownMessage;
    std::vector<std::string> shownButtons;
    // Atomic because it is set in a main queue block and read by the handler and the test, which
    // may be on other threads.
    std::atomic<bool> tapped{false};
};

// The case pairs, reads the three values, removes the accessory, waits at the prompt, pairs again
// and compares. The reset in between is what makes the accessory ready to be paired once more with
// its values intact.
TEST_F(ResetCaseTest, IdentityThatSurvivesAFactoryResetPasses) {
    // ASSERT_TRUE returns from the lambda alone. A failed reset is recorded, but the handler still
    // goes on to tap OK, so the case does not hang.
    operatorAnswers([] { ASSERT_TRUE(platform::home::OperatorActions(AccessorySimulator::shared()).factoryReset("lightbulb")); });
    const auto r = tch002("lightbulb");
    EXPECT_TRUE(tapped);
    EXPECT_FALSE(r.didFail()) << desc(r) << console();
    // The leading "\r" appears here as well as before each mismatch in the failing texts, so it
    // has to be part of any comparison with the result.
    EXPECT_EQ(r.response(), Value(std::string("\r") + InformationServiceCases::kPersistText));
    {
        EXPECT_EQ(shownTitle, "Manual Change Required");
        EXPECT_EQ(shownMessage, "Please do a manufacturer's reset of the accessory and tap OK when you are ready for "
                                "verification.");
        EXPECT_EQ(shownButtons, std::vector<std::string>{"OK"});
    }
    for (const char* line : {"Removing accessory 'Vetrix Lightbulb'", "Accessory 'Vetrix Lightbulb' removed",
                             "Verifying Manufacturer, Model and Serial Number", "=> Checking characteristic 'Serial Number'",
                             "=> Expected: 'VL100-0001'", "=> Actual: 'VL100-0001'"})
        EXPECT_EQ(countLines(line), 1u) << line << console();
    EXPECT_EQ(countLines("=> PASS"), 11u) << "two pairings, six reads and three comparisons" << console();
    EXPECT_EQ(consoleLines().back(), ">>>>>> TCH002 PASS <<<<<<\r\r");
    EXPECT_TRUE(AccessorySimulator::shared().isPaired("lightbulb")) << "left paired after a pass";
}

// Mismatches are collected and not cut short at the first one. Each adds a part that begins with
// "\r" and ends with a space, in the order in which the values are compared.
TEST_F(ResetCaseTest, ChangedIdentityValuesFailWithEveryMismatch) {
    struct Case {
        const char* stem;
        std::function<void()> action;
        std::string result;
    };
    // The first accessory changes its own serial number when it is reset, from VL918-0001 to
    // VL918-0002. The second is not reset at all: the action changes its model and serial number
    // directly, which gives two mismatches in one text, the model first.
    const Case cases[] = {
        {"faulty-reset-identity",
         [] { ASSERT_TRUE(platform::home::OperatorActions(AccessorySimulator::shared()).factoryReset("faulty-reset-identity")); },
         "\rSerial Numbers are not equal. Initial value = VL918-0001 Current value = VL918-0002 "},
        {"lightbulb",
         [] {
             auto& sim = AccessorySimulator::shared();
             ASSERT_TRUE(sim.changeValue("lightbulb", home::DXCharacteristicTypeModel, Value("VL-101")));
             ASSERT_TRUE(sim.changeValue("lightbulb", home::DXCharacteristicTypeSerialNumber, Value("VL100-0002")));
         },
         "\rModel values are not equal. Initial value = VL-100 Current value = VL-101 "
         "\rSerial Numbers are not equal. Initial value = VL100-0001 Current value = VL100-0002 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stem);
        screen->clear();
        // Must be repeated for each row, since the handler of the row before has already tapped
        // and would leave the new prompt unanswered.
        operatorAnswers(c.action);
        const auto r = tch002(c.stem);
        ASSERT_TRUE(r.didFail()) << console();
        EXPECT_EQ(r.response(), Value(c.result));
        EXPECT_EQ(desc(r), c.result);
        EXPECT_EQ(r.error()->code, 1);
        EXPECT_EQ(countLines("=> Checking characteristic 'Manufacturer'"), 1u) << "all three are compared";
        EXPECT_EQ(consoleLines().back(), ">>>>>> TCH002 FAIL <<<<<<\r\r");
    }
}

// The failed removal comes before the prompt, so no person is set up. The text continues after the
// error code, which is why only its beginning is compared.
TEST_F(ResetCaseTest, ARemovalErrorEndsTheCaseBeforeThePrompt) {
    AccessorySimulator::shared().setScript(
        "lightbulb", home::SimOperation::Remove,
        home::SimScript{.error = platform::foundation::Error{"platform.home", 2, {}}});
    const auto r = tch002("lightbulb");
    ASSERT_TRUE(r.didFail());
    const std::string text = desc(r);
    EXPECT_EQ(text.rfind("Failed to remove accessory with error = Error Domain=platform.home Code=2", 0), 0u) << text;
    EXPECT_EQ(r.response(), Value(text));
    EXPECT_EQ(countLines("Failed to remove accessory 'Vetrix Lightbulb'"), 1u) << console();
    EXPECT_EQ(consoleLines().back(), ">>>>>> TCH002 FAIL <<<<<<\r\r");
    EXPECT_EQ(presenting->presentedViewController(), nullptr) << "no prompt";
}

// The recording screen takes the prompt but has nothing to show it in, so nobody could choose OK.
// The case must notice this and fail with its own text, because waiting for an answer would block
// the run.
TEST_F(ResetCaseTest, APromptNoScreenShowsFailsTheCaseInsteadOfWaitingForever) {
    engine().setTestVC(screen);  // records lines, presents nothing
    const auto r = tch002("lightbulb");
    ASSERT_TRUE(r.didFail());
    EXPECT_EQ(desc(r), InformationServiceCases::kResetPromptNotShownText);
    EXPECT_EQ(consoleLines().back(), ">>>>>> TCH002 FAIL <<<<<<\r\r");
}

}  // namespace
}  // namespace protocoltest
