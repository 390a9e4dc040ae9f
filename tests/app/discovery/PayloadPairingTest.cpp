// Status-flag checks and pairing from a setup payload over the simulated accessories, on the
// virtual clock.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/discovery/DiscoveryOperations.h"
#include "app/discovery/ZOVPayload.h"
#include "framework/runtime/DMGlobalData.h"
#include "platform/home/DXConstants.h"
#include "tests/app/engine/KeyWindowScreen.h"

namespace {

using platform::foundation::Url;
using platform::foundation::Value;
using platform::home::AccessorySimulator;
using trelmo::DMGlobalData;
using vetrix::DiscoveryOperations;
using vetrix::ZOVPayload;

// The setup screen of the home framework, as the operator would see it.
class SetupScreen : public platform::ui::ViewController {
public:
    // This name is all that sets the screen apart from a plain ViewController. The test of the
    // withheld completion depends on it: there this screen is closed, while a plain one on top
    // stays.
    std::string className() const override { return "DXSetupViewController"; }
};

// Each test builds a payload from a simulated accessory's URI, runs an operation on a worker and
// compares the Response with the engine's and the simulator's state. The key window gives the
// operations a screen to present on and dismiss from.
class PayloadPairingTest : public enginetest::EngineFixture {
protected:
    void SetUp() override {
        // The base fixture goes up first and comes down last, so the key window exists only within
        // its lifetime.
        EngineFixture::SetUp();
        keyWindow.install(screen);
    }
    void TearDown() override {
        keyWindow.remove();
        EngineFixture::TearDown();
    }
    // The result is dereferenced without a check, so the id has to be one the simulator knows.
    static std::string uri(const std::string& id) { return *AccessorySimulator::shared().setupPayloadURI(id); }
    static ZOVPayload payloadOf(const std::string& id) {
        ZOVPayload payload(Url{uri(id)});
        // A false result means that no error came back. EXPECT is used because ASSERT can't be
        // used in a function that returns a value.
        EXPECT_FALSE(payload.parseSetupPayload());
        return payload;
    }
    trelmo::Response checkFlag(const ZOVPayload& payload, std::int64_t target) {
        auto run = runOnWorker([&] { return operations.checkSFFLagWithPayload(payload, Value(target)); });
        EXPECT_TRUE(run.result);
        // After a missing result has been reported, an empty Response stands in, so the caller's
        // checks fail normally instead of reading an empty optional.
        return run.result.value_or(trelmo::Response());
    }
    // The error text wins over the value's text. ScanFixture::textOf has the opposite order, so a
    // Response holding both reads differently in the two test files.
    static std::string textOf(const trelmo::Response& r) {
        return r.errorDescription().value_or(r.response().textOr("(no text)"));
    }

    DiscoveryOperations operations;
    enginetest::KeyWindowScreen keyWindow;
};

TEST_F(PayloadPairingTest, FetchTimeoutForNFCTakesTheGlobalTimeoutOnlyWhenOnAndSet) {
    auto& global = DMGlobalData::sharedInstance();
    // The global timeout counts when the switch is on and a value is set; otherwise 240 applies. A
    // fraction is cut off, not rounded: 90.7 gives 90.
    const struct {
        bool enabled;
        Value timeout;
        std::int64_t expected;
    } rows[] = {{false, Value(75), 240}, {true, Value(), 240}, {true, Value(75), 75}, {true, Value(90.7), 90}};
    for (const auto& row : rows) {
        global.setGlobalSettingsEnabled(row.enabled);
        global.setGlobalTimeout(row.timeout);
        EXPECT_EQ(DiscoveryOperations::fetchTimeoutForNFC(), row.expected);
    }
    EXPECT_FALSE(DiscoveryOperations::fetchFirstAccessoryFromHome(nullptr));
}

TEST_F(PayloadPairingTest, StatusFlagIsOneBeforePairingAndZeroAfterOverIPAndBluetoothLE) {
    startHomeManager();
    const auto home = addHomeNamed("Flag Home");
    const struct {
        const char* id;
        bool ip;
    } rows[] = {{"lightbulb", true}, {"lock", false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.id);
        const ZOVPayload payload = payloadOf(row.id);
        // The payload must offer exactly one transport, or the row would not show which one
        // carried the flag.
        ASSERT_EQ(payload.supportsIP, row.ip);
        ASSERT_EQ(payload.supportsBTLE, !row.ip);
        // Both rows share one engine, so the name and the device id are cleared to keep the lock's
        // check from starting with anything left by the lightbulb's.
        engine().setAccessoryName(std::nullopt);
        engine().setDeviceId(std::nullopt);

        auto r = checkFlag(payload, 1);
        EXPECT_TRUE(r.didPass()) << textOf(r);
        EXPECT_EQ(textOf(r), "SF value returned from DCP 1 matches target 1");
        // The test sets neither value itself: the check takes the setup ID from the payload and
        // leaves the accessory's name as the search name.
        EXPECT_EQ(engine().setupID(), payload.setupID);
        EXPECT_EQ(engine().accessorySearchName(), AccessorySimulator::shared().description(row.id)->name);

        ASSERT_TRUE(pairAccessory(home, row.id));
        // Work queued by the pairing has to finish before the flag is read again.
        drainFrameworkQueue();
        r = checkFlag(payload, 0);
        EXPECT_TRUE(r.didPass()) << textOf(r);
        // The flag is still 0, so asking for 1 must fail. This shows that the pass just before
        // came from a real comparison.
        r = checkFlag(payload, 1);
        ASSERT_TRUE(r.error());
        EXPECT_EQ(textOf(r), "SF value returned from DCP 0 doesn't match target 1");
        EXPECT_EQ(r.error()->domain, "DomoraCert");
    }
}

TEST_F(PayloadPairingTest, APayloadWithoutTransportFailsInsteadOfComparingAnOldFlag) {
    ZOVPayload payload = payloadOf("lightbulb");
    payload.supportsIP = false;
    payload.supportsBTLE = false;
    // The old flag equals the target, so a check that skipped the scan and compared anyway would
    // pass. The error proves that it stops earlier.
    engine().setSfflag(1);
    const auto r = checkFlag(payload, 1);
    ASSERT_TRUE(r.error());
    EXPECT_EQ(textOf(r), DiscoveryOperations::kNoTransportText);
}

TEST_F(PayloadPairingTest, ASignalLeftByAnEarlierScanDoesNotEndANewOne) {
    // The lock is off the air: only the old signals could end the wait.
    AccessorySimulator::shared().unplug("lock");
    // With two signals waiting, taking back just one before the scan would still let the other end
    // the wait at once.
    engine().foundDeviceSemaphore()->signal();
    engine().foundDeviceSemaphore()->signal();
    // The old flag matches the target as well, so a wait ended by an old signal would show up as a
    // pass instead of the time-out.
    engine().setSfflag(1);
    const auto r = checkFlag(payloadOf("lock"), 1);
    ASSERT_TRUE(r.error());
    EXPECT_EQ(textOf(r), "Timed out waiting for accessory to be found.");
}

TEST_F(PayloadPairingTest, TheHomeNameComesFromTheArgumentTheGlobalSettingsOrTheDefault) {
    auto& global = DMGlobalData::sharedInstance();
    // Without a global timeout the rows that turn the switch on still wait the default time, so
    // the switch affects just the home name here.
    global.setGlobalTimeout(Value());
    // A non-empty argument wins, then the global name if the switch is on, then the default. An
    // empty argument counts as none, as the "switch" row shows. Every row has its own accessory,
    // because a row leaves its accessory paired.
    const struct {
        const char* id;
        std::optional<std::string> argument;
        bool switchOn;
        std::optional<std::string> globalName;
        std::string home;
    } rows[] = {
        {"lightbulb", "Argument Home", true, "Global Home", "Argument Home"},
        {"fan", std::nullopt, true, "Global Home", "Global Home"},
        {"switch", std::string(), true, "Global Home", "Global Home"},
        {"outlet", std::nullopt, false, "Global Home", "ZOV Test Home"},
        {"lock", std::string(), true, std::nullopt, "ZOV Test Home"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.id);
        global.setGlobalSettingsEnabled(row.switchOn);
        global.setGlobalHomeName(row.globalName);
        const std::string name = AccessorySimulator::shared().description(row.id)->name;
        // pairSetupInHome gets no accessory name; it looks for the one stored in the engine, so
        // this must be set before the call.
        engine().setAccessorySearchName(name);
        std::shared_ptr<platform::home::DXHome> home;
        std::shared_ptr<platform::home::DXAccessory> accessory;
        auto run = runOnWorker([&] { return operations.pairSetupInHome(row.argument, Url{uri(row.id)}, &home, &accessory); });
        ASSERT_TRUE(run.result);
        EXPECT_TRUE(run.result->didPass()) << textOf(*run.result);
        // A pass carries no value; the home and the accessory come back through the
        // out-parameters.
        EXPECT_TRUE(run.result->response().isNull());
        ASSERT_TRUE(home);
        EXPECT_EQ(home->name(), row.home);
        ASSERT_TRUE(accessory);
        EXPECT_EQ(accessory->name(), name);
        // This asks the simulated device itself, not the home's view of it.
        EXPECT_TRUE(AccessorySimulator::shared().isPaired(row.id));
    }
}

TEST_F(PayloadPairingTest, AnAccessoryNeverOfferedRunsOutWithoutPairing) {
    engine().setAccessorySearchName(std::string("Nobody"));
    std::shared_ptr<platform::home::DXAccessory> accessory;
    // The URI belongs to an accessory that exists, so the unmatched search name is what prevents
    // pairing. The home out-parameter may be null.
    auto run = runOnWorker([&] { return operations.pairSetupInHome("Browse Home", Url{uri("lightbulb")}, nullptr, &accessory); });
    ASSERT_TRUE(run.result);
    EXPECT_EQ(run.result->errorDescription(), "Accessory Nobody not found during browsing");
    // The browse must use up the whole timeout before it gives up.
    EXPECT_GE(run.elapsed, std::chrono::seconds(DiscoveryOperations::fetchTimeoutForNFC()));
    EXPECT_FALSE(accessory);
    EXPECT_FALSE(AccessorySimulator::shared().isPaired("lightbulb"));
    bool infoLine = false;
    for (const auto& r : log.records()) {
        infoLine = infoLine || (r.type == platform::oslog::LogType::Info &&
                                r.message == "Domora: Accessory Nobody not found during browsing");
    }
    EXPECT_TRUE(infoLine);
}

TEST_F(PayloadPairingTest, AFrameworkErrorShowsTheUriMaskedAndStillFillsTheAccessoryFromTheHome) {
    startHomeManager();
    const auto home = addHomeNamed("Error Home");
    // The home needs an accessory before the failing call, as that is what the out-parameter is
    // filled with later.
    const auto bulb = pairAccessory(home, "lightbulb");
    ASSERT_TRUE(bulb);
    AccessorySimulator::shared().setScript(
        "fan", platform::home::SimOperation::Pair,
        {std::chrono::seconds(0), platform::foundation::Error::withDescription("Sim", 7, "refused"), true, -1});
    engine().setAccessorySearchName(std::string("Vetrix Fan"));
    const std::string fanUri = uri("fan");
    for (const bool withOut : {true, false}) {
        SCOPED_TRACE(withOut ? "with an accessory out-parameter" : "without");
        std::shared_ptr<platform::home::DXAccessory> accessory;
        auto run = runOnWorker(
            [&] { return operations.pairSetupInHome("Error Home", Url{fanUri}, nullptr, withOut ? &accessory : nullptr); });
        ASSERT_TRUE(run.result);
        ASSERT_TRUE(run.result->error());
        const std::string text = run.result->response().textOr("");
        // rfind from position 0 is a prefix test. Of the URI, the scheme and the last four
        // characters may show, with nine asterisks between them; the framework's own error text
        // follows and is not compared.
        EXPECT_EQ(text.rfind("Error adding accessory with URL: X-DX://*********" + fanUri.substr(fanUri.size() - 4) +
                                 " with error: ",
                             0),
                  0u)
            << text;
        // The prefix test says nothing about the text after it, so the whole message is searched
        // for the full URI.
        EXPECT_EQ(text.find(fanUri), std::string::npos) << "the URI is never shown in the clear";
        if (withOut) {
            // The call was for the fan and failed, yet the out-parameter holds the lightbulb. A
            // filled accessory is therefore no sign of success; callers have to look at the error.
            ASSERT_TRUE(accessory) << "the home's first accessory";
            EXPECT_EQ(accessory->uniqueIdentifier(), bulb->uniqueIdentifier());
        }
    }
}

TEST_F(PayloadPairingTest, AWithheldCompletionRunsOutAndClosesTheSetupScreen) {
    auto& global = DMGlobalData::sharedInstance();
    global.setGlobalSettingsEnabled(true);
    global.setGlobalTimeout(Value(30));  // within the framework's own pairing limit
    // The scripted pairing never reports back, so the operation's own timeout has to end the wait.
    AccessorySimulator::shared().setScript("lightbulb", platform::home::SimOperation::Pair,
                                           {std::chrono::seconds(0), std::nullopt, false, -1});
    auto setupScreen = std::make_shared<SetupScreen>();
    testsupport::runOnMainQueue([&] { keyWindow.screen->presentViewController(setupScreen, false, nullptr); },
                                "presenting the setup screen");
    engine().setAccessorySearchName(std::string("Vetrix Lightbulb"));
    auto run = runOnWorker([&] { return operations.pairSetupInHome("Slow Home", Url{uri("lightbulb")}, nullptr, nullptr); });
    ASSERT_TRUE(run.result);
    // No completion arrived, so there is no framework error to print, hence "(null)".
    EXPECT_EQ(run.result->errorDescription(), "Pair Setup timeout error = (null)");
    bool stillShown = true;
    testsupport::runOnMainQueue([&] { stillShown = keyWindow.screen->presentedViewController() != nullptr; },
                                "looking at the key window");
    EXPECT_FALSE(stillShown);

    // Another screen on top is left alone.
    auto other = std::make_shared<platform::ui::ViewController>();
    testsupport::runOnMainQueue([&] { keyWindow.screen->presentViewController(other, false, nullptr); }, "presenting");
    DiscoveryOperations::dismissTopmostViewController();
    // stillShown was false after the previous look, so a true value here can come only from this
    // one.
    testsupport::runOnMainQueue([&] { stillShown = keyWindow.screen->presentedViewController() == other; }, "looking");
    EXPECT_TRUE(stillShown);
}

}  // namespace
