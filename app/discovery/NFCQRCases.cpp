// The test cases of an accessory's NFC tag (TCNFC…) and of its setup QR code (TCQR…).  They name
// no accessory: the person chooses it by holding the phone to its tag or its label up to the
// camera, and the scan-and-pair flow takes the home from the global settings, else the default
// home.  Each is entered under its catalogue selector and takes the home name and the time-out.
#include <chrono>
#include <memory>
#include <string>

#include "app/discovery/DiscoveryCases.h"
#include "app/discovery/DiscoveryOperations.h"
#include "app/discovery/SetupSecrets.h"
#include "app/discovery/ZOVPayload.h"
#include "app/engine/EngineLog.h"
#include "app/engine/VTDDomora.h"
#include "app/testcases/protocol/DCPTestCases.h"
#include "framework/runtime/DMGlobalData.h"
#include "platform/dispatch/Semaphore.h"
#include "platform/home/DXAccessory.h"
#include "platform/home/DXAccessoryBrowser.h"
#include "platform/home/DXHome.h"

namespace vetrix {

using platform::foundation::Value;
using platform::home::DXAccessory;
using platform::home::DXHome;
using trelmo::Response;

namespace NFCQRCases {

namespace {

// The exact text that tcnfc020 expects from the tag of a paired accessory. The whole payload is
// compared, so a difference in one character fails the case.
constexpr const char* kPayloadWhilePaired = "X-DX://0100000000000";

// One case's run: its name, the engine and the flow's operations.
struct Case {
    // Held by reference, so the engine has to outlive the case; add builds the case inside the
    // call that receives the engine.
    VTDDomora& engine;
    std::string name;
    DiscoveryOperations ops;

    Case(VTDDomora& e, std::string n) : engine(e), name(std::move(n)), ops(e) {}

    void title() { (void)engine.displayUserLog(name, VTDDomora::kLogTitle); }
    void heading(const std::string& text) { (void)engine.displayUserLog(text, VTDDomora::kLogHeading); }
    // The suffix follows the name directly, so it has to bring its own leading blank, as in "
    // PASS".
    void verdict(const char* suffix) { (void)engine.displayUserLog(name + suffix, VTDDomora::kLogVerdict); }
    // The usual end of a successful case: logs the verdict and gives the response in one step, so
    // it must be called once, as the last thing.
    Response pass() {
        verdict(" PASS");
        return Response(Value("SUCCESS"));
    }
    // "Test failed with error: …", the error's payloads masked.
    void failedWith(const Response& r) {
        heading("Test failed with error: " + setupsecrets::maskedText(enginelog::describe(r.error())));
    }

    // The flow's switches in its order; `refs` hands it the case's home and accessory.
    struct Flow {
        // Each switch is off unless a case names it. The cases use designated initializers, which
        // C++ requires in declaration order, so moving a field here breaks those calls.
        bool expectSuccess = false, doReset = false, doNFCScan = false, doQRCodeScan = false, verifyFormat = false,
             checkSF1 = false, pairAccessory = false, checkSF0 = false, refs = false;
    };
    Response flow(const Flow& f) {
        // The switches are passed by position and are all booleans, so a swapped pair would still
        // compile. Without refs the flow gets null pointers, and the case's home and accessory
        // stay as they were.
        return ops.doAllWithOption(name, f.expectSuccess, f.doReset, f.doNFCScan, f.doQRCodeScan, f.verifyFormat,
                                   f.checkSF1, f.pairAccessory, f.checkSF0, f.refs ? &home : nullptr,
                                   f.refs ? &accessory : nullptr);
    }
    // A plain pause on the platform clock that nothing cuts short.
    static void idle(std::chrono::seconds time) { (void)platform::dispatch::Semaphore::make(0)->waitFor(time); }
    // An OK prompt; the failure when no screen showed it.
    std::optional<Response> askOK(const std::string& title, const std::string& message) {
        // An empty result means that the prompt was shown and the case goes on; callers return the
        // failure at once if there is one.
        if (DCPTestCases(engine).presentPopUPWithOKOnly(title, message)) return std::nullopt;
        heading(DCPTestCases::kPromptNotShownText);
        verdict(" FAIL");
        return VTDDomora::errorResponseWithMessage(DCPTestCases::kPromptNotShownText);
    }

    // Filled by a flow that runs with refs and kept between flows, so a later step can work on
    // what an earlier one paired. Both are null until then, which is why cases test them before a
    // removal.
    std::shared_ptr<DXHome> home;
    std::shared_ptr<DXAccessory> accessory;
};

// The global-settings switch off for a pairing that uses the case's own inputs, on again after it
// whatever the outcome.
class GlobalSettingsOff {
public:
    // The earlier setting is saved before the switch goes off, as the destructor needs it.
    GlobalSettingsOff() : was_(trelmo::DMGlobalData::sharedInstance().globalSettingsEnabled()) {
        trelmo::DMGlobalData::sharedInstance().setGlobalSettingsEnabled(false);
    }
    // Puts back the saved setting and not simply "on": if the global settings were off before,
    // they stay off.
    ~GlobalSettingsOff() { trelmo::DMGlobalData::sharedInstance().setGlobalSettingsEnabled(was_); }
    // A copy would restore the setting a second time, at the end of its own life, so copying is
    // ruled out.
    GlobalSettingsOff(const GlobalSettingsOff&) = delete;
    GlobalSettingsOff& operator=(const GlobalSettingsOff&) = delete;

private:
    bool was_;
};

// The home a case pairs into: the step's home name, or the global one while the global settings
// are on, else the default home (where the flow's own pairing goes).
std::string homeNameFor(const Value& argument) {
    // With the global settings on and a global name "Lab", an argument "Home" loses and "Lab" is
    // used; with them off, "Home" is used. An empty name counts as not given at either step.
    auto& global = trelmo::DMGlobalData::sharedInstance();
    if (global.globalSettingsEnabled())
        if (auto name = global.globalHomeName(); name && !name->empty()) return *name;
    if (const auto* text = argument.text(); text && !text->empty()) return *text;
    return trelmo::DMGlobalData::kDefaultHomeName;
}

// Resets and scans without letting the flow pair, pairs through the engine with the code taken
// from the tag, then scans again to see that the tag reports the pairing. Each input is validated
// first, so a missing one fails under its own name.
Response tcnfc002(Case& c, const Value& homeArgument) {
    c.title();
    if (Response r = c.flow({.expectSuccess = true, .doReset = true, .doNFCScan = true, .checkSF1 = true, .refs = true});
        r.error())
        return r;
    // Copied out of the engine after the first flow; this name, not one given by the caller, is
    // what the pairing looks for.
    const auto accessoryName = c.engine.accessoryName();
    if (auto invalid = DiscoveryOperations::validateParameter(accessoryName ? Value(*accessoryName) : Value(),
                                                              "accessoryName")) {
        c.verdict(" FAIL");
        return *invalid;
    }
    // Filled by checkPayload. It is read only after that call returned without an error.
    std::optional<ZOVPayload> payload;
    if (Response r = c.ops.checkPayload(c.engine.setupURL(), payload, c.name); r.error()) {
        c.verdict(" FAIL");
        return r;
    }
    if (auto invalid = DiscoveryOperations::validateParameter(
            payload->setupCode ? Value(*payload->setupCode) : Value(), "setupCode")) {
        c.verdict(" FAIL");
        return *invalid;
    }
    // Has to be worked out before GlobalSettingsOff is in force, since homeNameFor looks at that
    // very switch and would otherwise pass over the global home name.
    const std::string homeName = homeNameFor(homeArgument);
    if (auto invalid = DiscoveryOperations::validateParameter(Value(homeName), "homeName")) {
        c.verdict(" FAIL");
        return *invalid;
    }
    // Empties the name table before the pairing, so entries of earlier pairings are not mixed with
    // this one's.
    c.engine.setAccessoryName2UniqueID({});
    Value timeout(DiscoveryOperations::fetchTimeoutForNFC());
    std::optional<std::string> name = accessoryName, code = payload->setupCode, home = homeName;
    Response paired;
    {
        // The block ends right after the pairing, so the flow that follows runs with the global
        // settings as they were.
        GlobalSettingsOff own;
        paired = c.engine.beginPairSetup(name, code, home, timeout, c.home, c.accessory, c.name);
    }
    if (paired.error()) return paired;
    if (Response r = c.flow({.expectSuccess = true, .doNFCScan = true, .checkSF0 = true, .refs = true}); r.error())
        return r;
    // 1 is the flag expected of a paired accessory; tcnfc006 expects 0 once it has been removed
    // and reset.
    if (Response r = c.ops.checkPairFlagFromScan(Value(1), c.name); r.error()) return r;
    return c.pass();
}

// Runs three full rounds of prompt, scan and pair, flag check, removal, and reset. Each round has
// to end with the accessory unpaired, because the next one pairs it again; the first failure ends
// the case.
Response tcnfc006(Case& c) {
    for (int iteration = 0; iteration < 3; ++iteration) {
        if (auto notAsked = c.askOK(discoverycase::kManualChangeTitle,
                                    "Please locate the center of the NFC tag and position the device at (50,0,0), a "
                                    "50mm plane measured 3/5 points including center"))
            return *notAsked;
        if (Response r = c.flow({.expectSuccess = true, .doNFCScan = true, .pairAccessory = true, .checkSF0 = true,
                                 .refs = true});
            r.error())
            return r;
        if (Response r = c.ops.scanAndCheckPairedFlag(c.name, Value(1)); r.error()) return r;
        // The removal needs both objects, so a flow that succeeded without handing them over is
        // reported as a failed removal.
        if (!c.home || !c.accessory) {
            const std::string message = "Fail to remove accessory from home error = " + std::string(enginelog::kNull);
            c.verdict(" FAIL");
            return VTDDomora::errorResponseWithMessage(message);
        }
        if (Response r = c.ops.removeAccessory(c.home, c.accessory, c.name, true); r.error()) {
            c.verdict(" FAIL");
            return r;
        }
        // Runs without refs, so c.home and c.accessory still hold the old objects until the next
        // round's flow is handed them again.
        if (Response r = c.flow({.expectSuccess = true, .doReset = true, .checkSF1 = true}); r.error()) return r;
        // The counterpart of the check for 1 above: after removal and reset the tag has to report
        // an unpaired accessory.
        if (Response r = c.ops.scanAndCheckPairedFlag(c.name, Value(0)); r.error()) return r;
    }
    return c.pass();
}

// The one case here that expects its scan to fail: the flow runs with doNFCScan alone and
// expectSuccess left off, after the prompt has had the power removed.
Response tcnfc011(Case& c) {
    c.title();
    if (auto notAsked = c.askOK(discoverycase::kManualChangeTitle,
                                "Please reset the accessory by performing a factory reset, and remove battery or "
                                "unplug the accessory from a power source. Tap OK when ready to continue"))
        return *notAsked;
    // No tag may answer while the accessory has no power.
    if (Response r = c.flow({.doNFCScan = true}); r.error()) return r;
    return Response(Value("SUCCESS"));
}

// Scans first and pairs five minutes later. The second flow has neither reset nor scan, so the
// pairing has to work with what the first flow left behind.
Response tcnfc013(Case& c) {
    c.title();
    if (Response r = c.flow({.expectSuccess = true, .doReset = true, .doNFCScan = true, .verifyFormat = true,
                             .checkSF1 = true, .refs = true});
        r.error())
        return r;
    c.heading("Waiting for 5 minutes");
    Case::idle(std::chrono::minutes(5));
    if (Response r = c.flow({.expectSuccess = true, .pairAccessory = true, .checkSF0 = true, .refs = true}); r.error())
        return r;
    return c.pass();
}

// Pairs straight away and puts the checkSF0 step into a flow of its own, so that it runs after the
// thirty minutes and not right after the pairing.
Response tcnfc014(Case& c) {
    c.title();
    if (Response r = c.flow({.expectSuccess = true, .doReset = true, .doNFCScan = true, .checkSF1 = true,
                             .pairAccessory = true, .refs = true});
        r.error())
        return r;
    c.heading("Idle for 30 mins");
    Case::idle(std::chrono::minutes(30));
    if (Response r = c.flow({.expectSuccess = true, .checkSF0 = true, .refs = true}); r.error()) return r;
    return c.pass();
}

// One flow with every switch on except the QR code scan.
Response tcnfc019(Case& c) {
    c.title();
    if (Response r = c.flow({.expectSuccess = true, .doReset = true, .doNFCScan = true, .verifyFormat = true,
                             .checkSF1 = true, .pairAccessory = true, .checkSF0 = true, .refs = true});
        r.error())
        return r;
    return c.pass();
}

// Checks a programmable tag through a whole cycle: pair, find the tag writable, scan the fixed
// payload of a paired accessory, remove the accessory, and scan a payload of regular format again.
Response tcnfc020(Case& c) {
    c.title();
    if (Response r = c.flow({.expectSuccess = true, .doReset = true, .doNFCScan = true, .checkSF1 = true,
                             .pairAccessory = true, .refs = true});
        r.error()) {
        c.failedWith(r);
        return r;
    }
    // The class check and the later removal both need the object, so the case ends here without
    // it.
    if (!c.accessory) {
        const std::string message = "No accessory object returned from pair.";
        c.heading(message);
        c.verdict(" FAIL");
        return VTDDomora::errorResponseWithMessage(message);
    }
    // An accessory of another class is not a failure: the verdict is Skip and the response says
    // that the case does not apply.
    if (!DiscoveryOperations::isSecurityAccessory(c.accessory)) {
        const std::string message = "The accessory is not security class.";
        c.heading(message);
        c.verdict(" Skip");
        return VTDDomora::failWithNotApplicableErrorAndDescription(message);
    }
    c.engine.logCreateCheckpoint("The tag is programmable", "The NFC tag is programmable");
    // Asked before the next scan, so the answer belongs to the scan that came with the pairing.
    if (!c.engine.isWritable()) {
        const std::string message = "The NFC tag is not programmable.";
        c.engine.logPassCheckpoint(false, message, true, c.name);
        return VTDDomora::errorResponseWithMessage(message);
    }
    c.engine.logPassCheckpoint(true, "The NFC tag is programmable", false, c.name);
    // A second scan is needed because the first one was made before the pairing; the payload
    // compared below has to come from a paired accessory.
    if (Response r = c.flow({.expectSuccess = true, .doNFCScan = true, .refs = true}); r.error()) {
        c.failedWith(r);
        return r;
    }
    c.engine.logCreateCheckpoint("Checking payload format", kPayloadWhilePaired);
    const auto url = c.engine.setupURL();
    // A missing payload fails like a wrong one. The test for url comes first, so its text is not
    // read when there is none.
    if (!url || url->text != kPayloadWhilePaired) {
        // The tag gives its setup code away: the payload read is shown masked.
        const std::string message = (url ? setupsecrets::maskedPayload(url->text) : std::string(enginelog::kNull)) +
                                    ", not equal to " + kPayloadWhilePaired + " when the accessory is paired";
        c.engine.logPassCheckpoint(false, message, true, c.name);
        return VTDDomora::errorResponseWithMessage(message);
    }
    c.engine.logPassCheckpoint(true, "Payload has the correct format.", false, c.name);
    // The accessory must leave the home before the last flow, which resets it and expects the
    // format of an unpaired tag.
    if (Response r = c.ops.removeAccessory(c.home, c.accessory, c.name, true); r.error()) return r;
    if (Response r = c.flow({.expectSuccess = true, .doReset = true, .doNFCScan = true, .verifyFormat = true,
                             .refs = true});
        r.error()) {
        c.verdict(" FAIL");
        return r;
    }
    return c.pass();
}

// A pairing of the accessory as a new one: the browser must offer it under its name, and the home
// adds it with the code.  An accessory already paired is not offered, so this fails for it.
Response pairAsNewAccessory(VTDDomora& engine, const std::shared_ptr<DXHome>& home, const std::string& name,
                            const std::string& code, std::int64_t seconds) {
    // Checked before a browser is created, so this way out has nothing to release.
    if (!home) return VTDDomora::errorResponseWithMessage("Home not found");
    const auto browser = engine.createAccessoryBrowser();
    // The same number of seconds bounds the search and then the adding, each on its own: with 30,
    // the call can take about 60 seconds.
    const auto found = engine.startSearchingForNewAccessories(browser, name, Value(seconds));
    if (!found) {
        engine.stopAndReleaseAccessoryBrowser(browser);
        return VTDDomora::errorResponseWithMessage("Could not find accessory with name: " + name);
    }
    // Shared between this function and the completion handler. The handler may run after the wait
    // has timed out and the function has returned, so the state cannot live on the stack.
    struct Added {
        std::shared_ptr<platform::dispatch::Semaphore> done = platform::dispatch::Semaphore::make(0);
        std::mutex m;
        bool answered = false;
        std::optional<platform::foundation::Error> error;
    };
    auto added = std::make_shared<Added>();
    home->addAccessory(found, code, [added](std::optional<platform::foundation::Error> error) {
        {
            // The lock is given up before the signal, so the waiting thread does not wake only to
            // block on the mutex.
            std::lock_guard lock(added->m);
            added->answered = true;
            added->error = std::move(error);
        }
        added->done->signal();
    });
    (void)added->done->waitFor(std::chrono::seconds(seconds));
    // Done before the outcome is looked at, so the browser is released after success, error and
    // time-out alike.
    engine.stopAndReleaseAccessoryBrowser(browser);
    std::lock_guard lock(added->m);
    // The flag decides, not the result of the wait, so an answer that arrives just after the
    // time-out but before this lock still counts.
    if (!added->answered) return VTDDomora::errorResponseWithMessage("timeout waiting");
    if (added->error)
        return VTDDomora::errorResponseWithMessage("Error adding accessory with name: " + name +
                                                   " with error: " + enginelog::describe(added->error));
    return Response(Value("Accessory is paired and reachable."));
}

// Passes when a second pairing with the same setup code fails. The accessory is paired by the
// flow, its flag checked, and the code parsed from the payload is then used as if for a new
// accessory.
Response tcnfc022(Case& c) {
    c.title();
    if (Response r = c.flow({.expectSuccess = true, .doReset = true, .doNFCScan = true, .checkSF1 = true,
                             .pairAccessory = true, .checkSF0 = true, .refs = true});
        r.error()) {
        c.failedWith(r);
        return r;
    }
    if (Response r = c.ops.scanAndCheckPairedFlag(c.name, Value(1)); r.error()) return r;
    ZOVPayload payload(c.engine.setupURL());
    // Has to succeed before setupCode is used. On failure the response carries a text as its value
    // together with the parser's error.
    if (auto error = payload.parseSetupPayload()) {
        c.heading("Invalid payload URL.");
        return Response(Value("Parsing Setup Payload failed with error = " + enginelog::describe(error) + "."), error);
    }
    // The setup code is a secret that would otherwise end up in the log, so it is shown masked.
    c.engine.logCreateCheckpoint("Pairing with setup code " + setupsecrets::maskedCode(payload.setupCode.value_or("")),
                                 "The pair attempt is not successful.");
    const std::string name = c.accessory ? c.accessory->name() : std::string();
    Response second;
    {
        // The second attempt uses the name and code given here, so the global settings are off for
        // its duration and back before the result is judged.
        GlobalSettingsOff own;
        second = pairAsNewAccessory(c.engine, c.home, name, payload.setupCode.value_or(""),
                                    DiscoveryOperations::fetchTimeoutForNFC());
    }
    // The outcome is turned round: no error means that the accessory let itself be paired twice,
    // which fails the case.
    if (!second.error()) {
        const std::string message = "Pairing is successful using the setup code.";
        c.engine.logPassCheckpoint(false, message, true, c.name);
        return VTDDomora::errorResponseWithMessage(message);
    }
    c.engine.logPassCheckpoint(true, "The pair attempt was not successful.", true, c.name);
    return Response(Value("SUCCESS"));
}

// Pairs, checks the flag, runs offRemoveOn on the accessory and then tries to pair again with the
// payload already read, without a new scan. That second attempt has to fail.
Response tcnfc023(Case& c) {
    c.title();
    if (Response r = c.flow({.expectSuccess = true, .doReset = true, .doNFCScan = true, .checkSF1 = true,
                             .pairAccessory = true, .checkSF0 = true, .refs = true});
        r.error())
        return r;
    if (Response r = c.ops.scanAndCheckPairedFlag(c.name, Value(1)); r.error()) return r;
    // Both objects are handed to offRemoveOn, so their absence ends the case first.
    if (!c.home || !c.accessory) return VTDDomora::errorResponseWithMessage("Home or accessory is nil after successful paring");
    if (Response r = c.ops.offRemoveOn(c.home, c.accessory, c.name); r.error()) return r;
    c.engine.logCreateCheckpoint("Verifying pairing accessory", "FAIL");
    const auto url = c.engine.setupURL();
    Response again = url ? c.ops.pairSetupInHome(std::nullopt, *url, nullptr, nullptr)
                         : VTDDomora::errorResponseWithMessage(DiscoveryOperations::kNoPayloadText);
    // Turned round as in tcnfc022: an error is the expected outcome, and the checkpoint text
    // "FAIL" is therefore logged as a pass.
    if (!again.error()) {
        c.engine.logPassCheckpoint(false, "SUCCESS", true, c.name);
        return VTDDomora::errorResponseWithMessage("Second pair attempt should fail with error");
    }
    c.engine.logPassCheckpoint(true, "FAIL", false, c.name);
    return c.pass();
}

// The engine's verifyWrite is on only for the one scan that checks the write; every way out of
// the case turns it off, so later scanning screens do not ask for a write.
class VerifyWriteScope {
public:
    // Building the scope does not turn the flag on; tcnfc025 does that itself, just before the
    // scan it is meant for.
    explicit VerifyWriteScope(VTDDomora& engine) : engine_(engine) {}
    // Runs on the early returns too, so a scan that fails with the flag on does not leave it on
    // for the next case.
    ~VerifyWriteScope() { engine_.setVerifyWrite(false); }
    VerifyWriteScope(const VerifyWriteScope&) = delete;
    VerifyWriteScope& operator=(const VerifyWriteScope&) = delete;

private:
    VTDDomora& engine_;
};

// Checks writability after a first scan, pairs without scanning, then scans once more with
// verifyWrite on and checks again. The scope stands first so that it covers every return below it.
Response tcnfc025(Case& c) {
    VerifyWriteScope scope(c.engine);
    c.title();
    if (Response r = c.flow({.expectSuccess = true, .doReset = true, .doNFCScan = true, .checkSF1 = true, .refs = true});
        r.error()) {
        c.failedWith(r);
        return r;
    }
    // isWritable is asked at the moment of the call, so this check rests on the first scan and the
    // one at the end on the verifying scan.
    if (Response r = c.ops.verifyNFCWrite(c.name, false, c.engine.isWritable()); r.error()) return r;
    if (Response r = c.flow({.expectSuccess = true, .pairAccessory = true, .refs = true}); r.error()) return r;
    // Set after the pairing flow, so of the case's three flows only the last runs with it.
    c.engine.setVerifyWrite(true);
    c.heading("Starting NFC scan to verify write");
    if (Response r = c.flow({.expectSuccess = true, .doNFCScan = true, .refs = true}); r.error()) return r;
    // Turned off as soon as the scan is over, before the result is checked; the scope then only
    // repeats it.
    c.engine.setVerifyWrite(false);
    if (Response r = c.ops.verifyNFCWrite(c.name, false, c.engine.isWritable()); r.error()) return r;
    return c.pass();
}

// Resets and pairs the accessory twice by its QR code and compares the two identities. With S1 and
// D1 first, S1 and D2 pass; S1 and D1 fail because the device ID stayed, and S2 and D2 fail
// because the setup ID changed.
Response tcqr001(Case& c) {
    // One set of switches for both runs, so a difference between them comes from the accessory and
    // not from the steps.
    const Case::Flow pairing{.expectSuccess = true, .doReset = true, .doQRCodeScan = true, .checkSF1 = true,
                             .pairAccessory = true, .checkSF0 = true, .refs = true};
    c.heading("Attempting to pair first time");
    if (Response r = c.flow(pairing); r.error()) return r;
    // Copies taken before the second flow, which goes through the same engine fields.
    const auto firstSetupID = c.engine.setupID();
    const auto firstDeviceID = c.engine.deviceId();
    c.heading("Attempting to pair second time");
    Response second = c.flow(pairing);
    if (second.error()) return second;
    const auto secondSetupID = c.engine.setupID();
    const auto secondDeviceID = c.engine.deviceId();
    c.engine.logCreateCheckpoint(
        "Verifying accessory's device ID changes after re-pairing the accessory but setup ID doesn't change",
        "Setup ID: " + enginelog::textOrNull(firstSetupID) +
            " | Accessory's device ID is not " + enginelog::textOrNull(firstDeviceID));
    const std::string actual =
        "Setup ID: " + enginelog::textOrNull(secondSetupID) + " | AID: " + enginelog::textOrNull(secondDeviceID);
    // A missing first device ID does not count as the same device.
    const bool sameDevice = firstDeviceID && firstDeviceID == secondDeviceID;
    // A missing first setup ID counts as changed, since nothing then shows that it stayed the
    // same.
    const bool setupIDChanged = !firstSetupID || firstSetupID != secondSetupID;
    if (sameDevice || setupIDChanged) {
        c.engine.logPassCheckpoint(false, actual, true, c.name);
        return VTDDomora::errorResponseWithMessage(
            "Failed to verify accessory's device ID changed and setup ID remained same after re-pairing");
    }
    c.engine.logPassCheckpoint(true, actual, false, c.name);
    c.verdict(" PASS");
    // Gives back the response of the second pairing, not the "SUCCESS" text that pass would give.
    return second;
}

// For cases made of a single flow. The flow's response is returned as it came, and a PASS verdict
// is logged only if it has no error.
Response flowThenPass(Case& c, const Case::Flow& flow) {
    c.title();
    Response r = c.flow(flow);
    if (!r.error()) c.verdict(" PASS");
    return r;
}

using Body = std::function<Response(Case&, const EngineOperations::Arguments&)>;

// The test name comes from the selector, so the log and the catalogue entry cannot drift apart.
// Name and body are captured by value because the entry outlives this call.
void add(EngineOperations& operations, const std::string& selector, Body body) {
    const std::string name = EngineOperations::testNameForSelector(selector);
    operations.add(selector, name,
                   [name, body = std::move(body)](VTDDomora& engine, const EngineOperations::Arguments& arguments)
                       -> std::optional<Response> {
                       // A new case for each run, so no home or accessory carries over from the
                       // run before.
                       Case c(engine, name);
                       return body(c, arguments);
                   });
}

// A missing trailing argument becomes a null value, so a body can ask for a position without
// checking the count.
Value argument(const EngineOperations::Arguments& arguments, std::size_t i) {
    return i < arguments.size() ? arguments[i] : Value();
}

}  // namespace

// Position 0 is the home name and position 1 the time-out, as in the selectors. Most bodies take
// neither, since their flows find the home themselves.
void registerIn(EngineOperations& operations) {
    add(operations, "funcTCNFC002:withTimeout:", [](Case& c, const auto& a) { return tcnfc002(c, argument(a, 0)); });
    add(operations, "funcTCNFC006:withTimeout:", [](Case& c, const auto&) { return tcnfc006(c); });
    add(operations, "funcTCNFC011:withTimeout:", [](Case& c, const auto&) { return tcnfc011(c); });
    add(operations, "funcTCNFC013:withTimeout:", [](Case& c, const auto&) { return tcnfc013(c); });
    add(operations, "funcTCNFC014:withTimeout:", [](Case& c, const auto&) { return tcnfc014(c); });
    // The two flags choose the source, tag or QR code: true, false here, and the reverse for the
    // same check in TCQR004.
    add(operations, "funcTCNFC018:withTimeout:", [](Case& c, const auto& a) {
        return c.ops.verifyValidInformationInPayloadForTest(c.name, true, false, argument(a, 0), argument(a, 1));
    });
    add(operations, "funcTCNFC019:withTimeout:", [](Case& c, const auto&) { return tcnfc019(c); });
    add(operations, "funcTCNFC020:withTimeout:", [](Case& c, const auto&) { return tcnfc020(c); });
    add(operations, "funcTCNFC022:withTimeout:", [](Case& c, const auto&) { return tcnfc022(c); });
    add(operations, "funcTCNFC023:withTimeout:", [](Case& c, const auto&) { return tcnfc023(c); });
    add(operations, "funcTCNFC025:withTimeout:", [](Case& c, const auto&) { return tcnfc025(c); });
    // Uses the same pair of flags for the source; TCQR005 is its QR code counterpart.
    add(operations, "funcTCNFC028:withTimeout:", [](Case& c, const auto&) {
        return c.ops.verifyPayloadsHaveConsistentSetupCodeForTest(c.name, true, false);
    });
    add(operations, "funcTCQR001:withTimeout:", [](Case& c, const auto&) { return tcqr001(c); });
    add(operations, "funcTCQR002:withTimeout:", [](Case& c, const auto&) {
        return flowThenPass(c, {.expectSuccess = true, .doReset = true, .doQRCodeScan = true, .checkSF1 = true,
                                .pairAccessory = true, .checkSF0 = true, .refs = true});
    });
    // Differs from TCQR002 in checking the payload's format and leaving the accessory unpaired.
    add(operations, "funcTCQR003:withTimeout:", [](Case& c, const auto&) {
        return flowThenPass(c, {.expectSuccess = true, .doReset = true, .doQRCodeScan = true, .verifyFormat = true,
                                .checkSF1 = true, .refs = true});
    });
    add(operations, "funcTCQR004:withTimeout:", [](Case& c, const auto& a) {
        return c.ops.verifyValidInformationInPayloadForTest(c.name, false, true, argument(a, 0), argument(a, 1));
    });
    add(operations, "funcTCQR005:withTimeout:", [](Case& c, const auto&) {
        return c.ops.verifyPayloadsHaveConsistentSetupCodeForTest(c.name, false, true);
    });
}

}  // namespace NFCQRCases
}  // namespace vetrix
