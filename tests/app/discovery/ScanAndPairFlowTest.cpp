// The scan-and-pair flow on the default home, with a person at the accessory, and the shared
// operations under it: removal with a checkpoint, off-remove-on, and the text-entry alert.
#include <gtest/gtest.h>

#include "platform/foundation/UrlParts.h"
#include "platform/ui/AlertAction.h"
#include "platform/ui/TextField.h"
#include "tests/app/discovery/ScanFixture.h"

namespace discoverytest {
namespace {

using namespace std::chrono_literals;
using platform::foundation::Url;
using platform::foundation::Value;
using platform::home::DXAccessory;
using platform::home::DXHome;
using trelmo::DMGlobalData;

// The eight switches of a run, in the flow's order.
struct Switches {
    // Everything is off by default, so a row names just the steps it turns on.
    bool expectSuccess = false, doReset = false, doNFCScan = false, doQRCodeScan = false, verifyFormat = false,
         checkSF1 = false, pairAccessory = false, checkSF0 = false;
};

// One run of the flow: what to prepare, what the person does, and what must hold afterwards. The
// hooks are plain function pointers, so their lambdas can't capture and get the fixture as an
// argument instead.
struct FlowRow {
    const char* name;
    Switches switches;
    Person person;
    void (*before)(ScanFixture&);
    std::string failure;  // "" for a pass
    // What else holds after the run: its home and accessory, and the platform time it took.
    void (*after)(ScanFixture&, const std::shared_ptr<DXHome>&, const std::shared_ptr<DXAccessory>&,
                  enginetest::Duration);
};

// The test calls both hooks without a null check, so a row with nothing to do names one of these
// empty functions.
void nothingBefore(ScanFixture&) {}
void nothingAfter(ScanFixture&, const std::shared_ptr<DXHome>&, const std::shared_ptr<DXAccessory>&,
                  enginetest::Duration) {}

// ScanFixture already derives from the gtest Test class, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class ScanAndPairFlowTest : public ScanFixture, public ::testing::WithParamInterface<FlowRow> {};

TEST_P(ScanAndPairFlowTest, RunsTheChosenStepsInOrder) {
    const FlowRow& row = GetParam();
    // The row's preparation comes first: person() then empties the prompt list, so the prompts
    // counted afterwards belong to the run alone.
    row.before(*this);
    person(row.person);
    std::shared_ptr<DXHome> home;
    std::shared_ptr<DXAccessory> accessory;
    const Switches& s = row.switches;
    auto run = runOnWorker([&] {
        // The eight bools go by position, so a swapped pair would still compile. Keep this order
        // the same as in Switches and in the flow's signature.
        return operations.doAllWithOption("TCFLOW", s.expectSuccess, s.doReset, s.doNFCScan, s.doQRCodeScan,
                                          s.verifyFormat, s.checkSF1, s.pairAccessory, s.checkSF0, &home, &accessory);
    });
    ASSERT_TRUE(run.result);
    if (row.failure.empty()) {
        EXPECT_FALSE(run.result->error()) << textOf(*run.result) << "\nprompts: " << ::testing::PrintToString(prompts);
        EXPECT_EQ(textOf(*run.result), "SUCCESS");
    } else {
        // A failure text need not sound like one: when no result is expected, a tag that reads
        // well fails the run with "Scan successful." A cancel fails the run whichever outcome was
        // expected.
        EXPECT_TRUE(run.result->error());
        EXPECT_EQ(textOf(*run.result), row.failure);
    }
    row.after(*this, home, accessory, run.elapsed);
    // expectNoSecretOf looks at the console and the log but not at the returned Response, so the
    // result is checked here.
    const auto code = AccessorySimulator::shared().description(row.person.stem)->setupCode;
    EXPECT_EQ(textOf(*run.result).find(code), std::string::npos) << "the result holds no setup code";
    std::vector<std::string> stems{row.person.stem};
    // The label may belong to another accessory than the tag, as in the QR row with lightbulb and
    // fan; then neither one's secrets may appear.
    if (!row.person.label.empty()) stems.push_back(row.person.label);
    expectNoSecretOf(stems);
}

// Fields left out keep their defaults: a tag held to the phone, a label shown to the camera and
// "Yes" to the verification. The rows cover the scans and their refusals first, then the full path
// over each transport, and last a step that lacks its payload.
const FlowRow kFlowRows[] = {
    {"ResetNFCAndSF1RunThePairedBitCheck",
     {.expectSuccess = true, .doReset = true, .doNFCScan = true, .checkSF1 = true},
     {.stem = "lightbulb"},
     [](ScanFixture& t) {
         t.startHomeManager();
         // The accessory is paired beforehand so that the reset has something to undo. A failed
         // ASSERT leaves just this lambda; the test body would still go on to the run.
         ASSERT_TRUE(ScanFixture::pairAccessory(ScanFixture::addHomeNamed(DMGlobalData::kDefaultHomeName), "lightbulb"));
         // The map is seeded so that finding it empty later shows that the run cleared it.
         t.engine().setAccessoryName2UniqueID({{"Bulb", "old"}});
     },
     "",
     [](ScanFixture& t, const auto&, const auto&, auto) {
         // The single prompt is the one for the reset. The scan adds none, because the person acts
         // on the scanning screen and not on an alert.
         EXPECT_EQ(t.prompts.size(), 1u);
         EXPECT_FALSE(AccessorySimulator::shared().isPaired("lightbulb"));
         EXPECT_TRUE(t.engine().accessoryName2UniqueID().empty());
         // The paired-bit check comes with the reset, although no switch names it; the next row,
         // without a reset, expects this line to be absent.
         EXPECT_TRUE(t.consoleHas("Verifying paired flag"));
         EXPECT_TRUE(t.consoleHas("Expected SF: 1"));
     }},
    {"QRAfterNFCKeepsTheQRCodesURI",
     {.expectSuccess = true, .doNFCScan = true, .doQRCodeScan = true},
     {.stem = "lightbulb", .label = "fan"},
     nothingBefore,
     "",
     [](ScanFixture& t, const auto&, const auto&, auto) {
         ASSERT_TRUE(t.engine().setupURL());
         // The tag is the lightbulb's and the label the fan's, so the stored URI tells which scan
         // had the last word.
         EXPECT_EQ(t.engine().setupURL()->text, ScanFixture::uri("fan"));
         EXPECT_TRUE(t.consoleHas("QR Code scan successful"));
         EXPECT_FALSE(t.consoleHas("Verifying paired flag")) << "no reset: no paired-bit check";
     }},
    {"PairingWithoutAScanUsesThePreviousURI",
     {.expectSuccess = true, .pairAccessory = true},
     {.stem = "fan"},
     [](ScanFixture& t) { t.engine().setSetupURL(Url{ScanFixture::uri("fan")}); },
     "",
     [](ScanFixture&, const auto& home, const auto& accessory, auto) {
         // No scan runs in this row, so the URI put into the engine beforehand is all the pairing
         // has to go on.
         EXPECT_TRUE(AccessorySimulator::shared().isPaired("fan"));
         ASSERT_TRUE(home);
         EXPECT_EQ(home->name(), DMGlobalData::kDefaultHomeName);
         ASSERT_TRUE(accessory);
         EXPECT_EQ(accessory->name(), "Vetrix Fan");
     }},
    {"NoResultExpectedAndNoTagPassesAfterTheWindow",
     {.doNFCScan = true},
     {.stem = "lightbulb", .tag = AtTag::Nothing},
     nothingBefore,
     "",
     [](ScanFixture& t, const auto&, const auto&, auto elapsed) {
         // The virtual clock allows an exact comparison: the read lasts the whole window, neither
         // cut short nor extended.
         EXPECT_EQ(elapsed, vetrix::DiscoveryOperations::kNFCReadWindow);
         EXPECT_TRUE(t.consoleHas("No NFC scan result returned"));
         EXPECT_FALSE(t.engine().setupURL()) << "cleared for the scan";
     }},
    {"NoResultExpectedAndATagFails",
     {.doNFCScan = true},
     {.stem = "lightbulb"},
     nothingBefore,
     "Scan successful.",
     [](ScanFixture& t, const auto&, const auto&, auto) { EXPECT_TRUE(t.consoleHas("NFC Scan returned result")); }},
    {"ACancelFailsTheReadWhenAResultIsExpected",
     {.expectSuccess = true, .doNFCScan = true},
     {.stem = "lightbulb", .tag = AtTag::Cancel},
     nothingBefore,
     vetrix::DiscoveryOperations::kNFCCancelledText,
     [](ScanFixture& t, const auto&, const auto&, auto) { EXPECT_TRUE(t.consoleHas("NFC scan cancelled")); }},
    {"ACancelFailsTheReadWhenNoResultIsExpected",
     {.doNFCScan = true},
     {.stem = "lightbulb", .tag = AtTag::Cancel},
     nothingBefore,
     vetrix::DiscoveryOperations::kNFCCancelledText,
     nothingAfter},
    {"NoToResultVerificationFailsTheFormat",
     {.expectSuccess = true, .doNFCScan = true, .verifyFormat = true},
     {.stem = "lightbulb", .verification = "No"},
     nothingBefore,
     "Payload content is not correct.",
     [](ScanFixture& t, const auto&, const auto&, auto) {
         // The tag is the same one that passes in the "Yes" row, so the person's "No" alone makes
         // the payload invalid.
         EXPECT_TRUE(t.consoleHas("Invalid payload URL"));
         // This has to be an ASSERT, because the first prompt is indexed next.
         ASSERT_EQ(t.prompts.size(), 1u);
         // The person sees the decoded code; the console and the log never do (checked after).
         EXPECT_NE(t.prompts[0].find("SetupCode = 101-48-001 SetupID = VL01"), std::string::npos) << t.prompts[0];
     }},
    {"YesToResultVerificationPasses",
     {.expectSuccess = true, .doNFCScan = true, .verifyFormat = true},
     {.stem = "lightbulb"},
     nothingBefore,
     "",
     [](ScanFixture& t, const auto&, const auto&, auto) { EXPECT_TRUE(t.consoleHas("URL from NFC payload is valid")); }},
    {"AReaderErrorFailsTheQRRead",
     {.expectSuccess = true, .doQRCodeScan = true},
     {.stem = "lightbulb", .label = "lightbulb", .camera = AtCamera::Cancel},
     nothingBefore,
     "Failed to scan QR Code",
     [](ScanFixture& t, const auto&, const auto&, auto) { EXPECT_TRUE(t.consoleHas("QR Code scan error")); }},
    {"TheLightbulbOverIPPassesSF1PairingAndSF0",
     {.expectSuccess = true, .doNFCScan = true, .checkSF1 = true, .pairAccessory = true, .checkSF0 = true},
     {.stem = "lightbulb"},
     nothingBefore,
     "",
     [](ScanFixture& t, const auto&, const auto& accessory, auto) {
         // The same accessory has to give flag 1 before the pairing step and 0 after it, so this
         // row passes only if the steps run in that order.
         ASSERT_TRUE(accessory);
         EXPECT_EQ(accessory->name(), "Vetrix Lightbulb");
         EXPECT_EQ(t.engine().accessoryName(), "Vetrix Lightbulb");
         // This line shows that the second flag check really ran and was not skipped after the
         // pairing.
         EXPECT_TRUE(t.consoleHas("Expected SF: 0"));
     }},
    {"TheLockOverBluetoothLEPassesSF1PairingAndSF0",
     {.expectSuccess = true, .doNFCScan = true, .checkSF1 = true, .pairAccessory = true, .checkSF0 = true},
     {.stem = "lock"},
     nothingBefore,
     "",
     [](ScanFixture&, const auto&, const auto& accessory, auto) {
         ASSERT_TRUE(accessory);
         EXPECT_EQ(accessory->name(), "Vetrix Lock");
         EXPECT_TRUE(AccessorySimulator::shared().isPaired("lock"));
     }},
    {"AStepNeedingThePayloadFailsWhenNoneWasRead",
     {.checkSF1 = true},
     {.stem = "lightbulb"},
     nothingBefore,
     vetrix::DiscoveryOperations::kNoPayloadText,
     nothingAfter},
};

// The row's name becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Rows, ScanAndPairFlowTest, ::testing::ValuesIn(kFlowRows),
                         [](const auto& info) { return std::string(info.param.name); });

// --- The shared operations ------------------------------------------------------------------------

class NFCTestOperationsTest : public ScanFixture {};

TEST_F(NFCTestOperationsTest, ScanAndCheckPairedFlagReadsTheTagOnceMore) {
    startHomeManager();
    // Pairing comes first, so the tag reports "Yes" in both rows and just the expected value
    // differs.
    ASSERT_TRUE(pairAccessory(addHomeNamed("Tag Home"), "lightbulb"));
    // The expected number is turned into words: 1 reads as Yes and 0 as No. With a paired
    // accessory, 1 therefore passes and 0 fails.
    const struct {
        std::int64_t expected;
        std::string text;
        bool passes;
    } rows[] = {{1, "Paired from payload = Yes match expected result of Yes", true},
                {0, "Paired from payload = Yes doesn't match expected result of No", false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.expected);
        // A person remembers the last screen they acted on, so each scan starts with a new one,
        // who also starts with an empty prompt list.
        person({.stem = "lightbulb"});
        auto run = runOnWorker([&] { return operations.scanAndCheckPairedFlag("TCPAIR", Value(row.expected)); });
        ASSERT_TRUE(run.result);
        EXPECT_EQ(textOf(*run.result), row.text);
        EXPECT_EQ(!run.result->error(), row.passes);
    }
    EXPECT_TRUE(consoleHas("Scan to verify paired flag in the Setup URL"));
}

// The accessory is switched off before its removal: the removal passes, the device keeps its
// pairing, and the person is asked to switch it on again.
TEST_F(NFCTestOperationsTest, OffRemoveOnRemovesASwitchedOffAccessory) {
    startHomeManager();
    const auto home = addHomeNamed("Power Home");
    const auto bulb = pairAccessory(home, "lightbulb");
    ASSERT_TRUE(bulb);
    // The person finds out what to do from the prompt's words: "turn off" unplugs the accessory
    // and "turn on" plugs it in. Rewording a prompt can therefore break the run itself, not just
    // the comparisons below.
    person({.stem = "lightbulb"});
    auto run = runOnWorker([&] { return operations.offRemoveOn(home, bulb, "TCOFF"); });
    ASSERT_TRUE(run.result);
    EXPECT_FALSE(run.result->error()) << textOf(*run.result);
    ASSERT_EQ(prompts.size(), 2u);
    EXPECT_EQ(prompts[0], "Manual Change Required: Please turn off the accessory and tap OK when you are ready to verify");
    EXPECT_EQ(prompts[1],
              "Manual Change Required: Accessory removed. Please turn on the accessory and tap OK when you are ready to "
              "verify");
    // The two sides disagree on purpose: the home has dropped the accessory, but the device was
    // off and could not learn of it.
    EXPECT_TRUE(home->accessories().empty());
    EXPECT_TRUE(AccessorySimulator::shared().isPaired("lightbulb")) << "the device keeps its pairing";
    EXPECT_TRUE(consoleHas("Verifying removing accessory"));
}

TEST_F(NFCTestOperationsTest, AFailedRemovalShowsNoPowerOnPrompt) {
    startHomeManager();
    const auto home = addHomeNamed("Power Home");
    const auto bulb = pairAccessory(home, "lightbulb");
    ASSERT_TRUE(bulb);
    AccessorySimulator::shared().setScript(
        "lightbulb", platform::home::SimOperation::Remove,
        {0s, platform::foundation::Error::withDescription("Sim", 4, "refused"), true, 1});
    person({.stem = "lightbulb"});
    auto run = runOnWorker([&] { return operations.offRemoveOn(home, bulb, "TCOFF"); });
    ASSERT_TRUE(run.result);
    ASSERT_TRUE(run.result->error());
    // Just the start of the text is compared, since the framework's error follows it.
    EXPECT_EQ(textOf(*run.result).rfind("Failed to remove accessory with error = ", 0), 0u) << textOf(*run.result);
    // The one prompt is the request to switch off. The request to switch on again belongs to a
    // removal that worked.
    EXPECT_EQ(prompts.size(), 1u) << ::testing::PrintToString(prompts);
    // A failed removal is reported twice on the console, by the checkpoint and under the test
    // case's name.
    EXPECT_TRUE(consoleHas("Actual: FAIL"));
    EXPECT_TRUE(consoleHas("TCOFF FAIL"));
}

TEST_F(NFCTestOperationsTest, RemovalWithoutACheckpointLogsTheFailure) {
    startHomeManager();
    const auto home = addHomeNamed("Quiet Home");
    const auto bulb = pairAccessory(home, "lightbulb");
    ASSERT_TRUE(bulb);
    AccessorySimulator::shared().setScript(
        "lightbulb", platform::home::SimOperation::Remove,
        {0s, platform::foundation::Error::withDescription("Sim", 4, "refused"), true, 1});
    // The last argument turns the checkpoint off. The failure must then still reach the console,
    // as no checkpoint reports it.
    auto failed = runOnWorker([&] { return operations.removeAccessory(home, bulb, "TCRM", false); });
    ASSERT_TRUE(failed.result);
    ASSERT_TRUE(failed.result->error());
    EXPECT_TRUE(consoleHas(textOf(*failed.result)));
    // This must be asked before the next call, which turns the checkpoint on while the console
    // keeps its earlier lines.
    EXPECT_FALSE(consoleHas("Verifying removing accessory"));
    // The scripted refusal was used up by the first call, so the same removal now goes through.
    auto removed = runOnWorker([&] { return operations.removeAccessory(home, bulb, "TCRM", true); });
    ASSERT_TRUE(removed.result);
    EXPECT_FALSE(removed.result->error());
    EXPECT_TRUE(consoleHas("Actual: SUCCESS"));
}

// The text-entry alert: what the person does, and what the worker gets.
TEST_F(NFCTestOperationsTest, TheTextAlertGivesTextsOnlyAfterDoneWithEveryFieldFilled) {
    // Texts come back only if Done is tapped and no field is empty. Cancel, an empty field and no
    // tap all give the same empty result, so a caller can't tell them apart.
    const struct {
        const char* name;
        std::vector<std::string> typed;
        const char* button;  // nullptr: the person does nothing
        std::optional<std::vector<std::string>> result;
    } rows[] = {
        {"done", {"ABCD", "1234"}, "Done", std::vector<std::string>{"ABCD", "1234"}},
        {"cancel", {"ABCD", "1234"}, "Cancel", std::nullopt},
        {"an empty field", {"ABCD", ""}, "Done", std::nullopt},
        {"no tap", {"ABCD", "1234"}, nullptr, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        bool configured = false;
        std::vector<std::string> placeholders;
        // The hook can be called many times during one wait. The flag lives in the mutable lambda
        // and survives between calls, so the alert is filled in and tapped once.
        atQuietMoments = [&, acted = false]() mutable {
            auto alert = keyWindow.shownAlert();
            if (!alert || acted) return false;
            acted = true;
            testsupport::runOnMainQueue(
                [&] {
                    for (std::size_t i = 0; i < alert->textFields().size(); ++i) {
                        placeholders.push_back(alert->textFields()[i]->placeholder());
                        // The bound check allows a row to type fewer texts than the alert has
                        // fields.
                        if (i < row.typed.size()) alert->textFields()[i]->setText(row.typed[i]);
                    }
                },
                "typing");
            // False reports that the person did nothing that could end the wait, so the alert is
            // left to run out.
            if (!row.button) return false;
            return keyWindow.tap(row.button);
        };
        // A field is given either as a string, which becomes its placeholder, or as a function
        // that sets up the field itself. One of each is used, and the placeholders are compared in
        // the order given.
        const std::vector<vetrix::DiscoveryOperations::TextFieldConfig> fields{
            std::string("Setup ID"), std::function<void(platform::ui::TextField&)>([&](platform::ui::TextField& f) {
                configured = true;
                f.setPlaceholder("Setup code");
            })};
        auto run = runOnWorker([&] { return operations.presentAndWaitForAlert("Enter", "Type both", fields); });
        ASSERT_TRUE(run.result);
        EXPECT_EQ(*run.result, row.result);
        EXPECT_TRUE(configured);
        EXPECT_EQ(placeholders, (std::vector<std::string>{"Setup ID", "Setup code"}));
        if (!row.button) {
            // Without a tap the wait lasts the full fetch timeout, the same one the NFC operations
            // use.
            EXPECT_EQ(run.elapsed, std::chrono::seconds(vetrix::DiscoveryOperations::fetchTimeoutForNFC()));
        }
        // The main queue is emptied first, so that a dismissal still waiting there has happened
        // before the look.
        drainMainQueue();
        EXPECT_FALSE(keyWindow.shownAlert()) << "dismissed";
    }
}

// A tap that comes after the wait has run out changes nothing: the worker's answer was taken on
// the main queue, and the late handler neither writes into it nor touches freed memory.
TEST_F(NFCTestOperationsTest, ATapAfterTheTimeOutChangesNothing) {
    auto& global = DMGlobalData::sharedInstance();
    // The switch must be on for the 30 to count; otherwise the wait would be the default 240
    // seconds.
    global.setGlobalSettingsEnabled(true);
    global.setGlobalTimeout(Value(30));
    std::shared_ptr<platform::ui::AlertAction> done;
    std::shared_ptr<platform::ui::AlertController> alert;
    // The hook never returns true and never taps: it types a text, keeps the Done action and lets
    // the time run out.
    atQuietMoments = [&] {
        if (alert) return false;
        alert = keyWindow.shownAlert();
        if (!alert) return false;
        // The field is filled, so the late tap would yield a text if it still counted; lateness is
        // the one thing against it.
        testsupport::runOnMainQueue([&] { alert->textFields()[0]->setText("late"); }, "typing");
        // Holding the action keeps its handler alive after the alert has gone. The title check
        // below makes sure that the first action is Done.
        done = alert->actions().front();
        return false;
    };
    auto run = runOnWorker([&] {
        return operations.presentAndWaitForAlert("Enter", "Type", {std::string("Setup ID")});
    });
    ASSERT_TRUE(run.result);
    EXPECT_FALSE(run.result->has_value());
    EXPECT_EQ(run.elapsed, 30s);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->title(), "Done");
    // The handler is called directly, because the alert is no longer there to be tapped, and on
    // the main queue, where a real tap would run it.
    testsupport::runOnMainQueue([&] { done->handler()(done); }, "the late tap");
    EXPECT_FALSE(run.result->has_value());
}

TEST_F(NFCTestOperationsTest, WithoutATestScreenTheAlertAnswersAtOnce) {
    // With no view controller to present on, waiting would be pointless: the answer is empty, as
    // after a cancel, and no virtual time passes.
    engine().setTestVC(nullptr);
    auto run = runOnWorker([&] { return operations.presentAndWaitForAlert("Enter", "Type", {std::string("A")}); });
    ASSERT_TRUE(run.result);
    EXPECT_FALSE(run.result->has_value());
    EXPECT_EQ(run.elapsed, enginetest::Duration::zero());
}

}  // namespace
}  // namespace discoverytest
