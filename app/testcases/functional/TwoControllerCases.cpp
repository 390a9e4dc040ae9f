#include "app/testcases/functional/TwoControllerCases.h"

#include <string>

#include "app/discovery/IPAccessoryOperations.h"
#include "app/engine/EngineLog.h"
#include "app/testcases/functional/FunctionalCase.h"
#include "app/testcases/functional/HomeUsers.h"
#include "app/testcases/functional/RemoteRequests.h"
#include "app/testcases/protocol/TestCaseFrame.h"
#include "framework/peer/TMMultipeerManager.h"
#include "platform/dispatch/Semaphore.h"
#include "platform/home/DXCharacteristic.h"
#include "platform/home/DXConstants.h"

namespace vetrix {

using platform::dispatch::Semaphore;
using platform::foundation::Dictionary;
using platform::foundation::Value;
using trelmo::Response;

namespace {

// One run of a two-controller case: the frame (name, inputs, console) and what pairing gave.
// The title comes before the reminder and the pairing after it, so the case pairs here rather
// than through the frame's titleAndPair.
class TwoControllerRun {
public:
    explicit TwoControllerRun(TestCaseFrame& tc) : tc(tc), engine(tc.engine()), name(tc.testName()) {}

    TestCaseFrame& tc;
    VTDDomora& engine;
    const std::string& name;
    VTDDomora::HomeRef home;
    VTDDomora::AccessoryRef accessory;

    void title() { engine.displayUserLog(name, VTDDomora::kLogTitle); }
    void verdict(const char* suffix) { engine.displayUserLog(name + suffix, VTDDomora::kLogVerdict); }

    // The "Reminder" prompt, waited for without limit.
    std::optional<Response> remind(const char* message) {
        return askOperator(tc, TwoControllerCases::kReminderTitle, message);
    }

    // Pairs with the four inputs (pairing may replace them by the global settings; the later
    // steps use what it left).  A failure: `heading` (when one is given) and the fail verdict,
    // then the pairing's Response.
    std::optional<Response> pair(const char* heading) {
        Response paired = engine.beginPairSetup(tc.accessoryName(), tc.password(), tc.homeName(), tc.timeout(), home,
                                                accessory, name);
        if (!paired.didFail()) return std::nullopt;
        if (heading) {
            tc.heading(heading);
            verdict(" FAIL");
        }
        return paired;
    }

    // The second controller makes its home manager ready.  A failure (no peer linked, or no
    // answer within twice the time-out): `heading`, the ERROR verdict and the set-up's Response.
    std::optional<Response> setUpPeer(const char* heading) {
        auto failed = engine.setupPeer("setupHomeManager", tc.accessoryName().value_or(""), tc.password().value_or(""),
                                       tc.homeName().value_or(""), tc.timeout());
        if (!failed) return std::nullopt;
        tc.heading(heading);
        verdict(" ERROR");
        return failed;
    }

    // How every case starts: the title, the "Reminder" prompt with `reminder`, pairing (a failure
    // as pair() reports it with `pairingHeading`), the accessory's transport when the case checks
    // one (`transport`: the transport type it must have), and the second controller's set-up (a
    // failure under `peerHeading`).  The first failure's Response.
    std::optional<Response> begin(const char* reminder, const char* pairingHeading,
                                  std::optional<std::uint64_t> transport, const char* peerHeading) {
        title();
        if (auto r = remind(reminder)) return r;
        if (auto r = pair(pairingHeading)) return r;
        if (transport) {
            if (Response t = engine.verifyAccessoryTransport(accessory, *transport, name); t.didFail()) return t;
        }
        return setUpPeer(peerHeading);
    }

    // A checkpoint the second controller's answer to `operation` closes.
    std::optional<Response> remoteCheck(const char* checkpoint, const char* operation, const char* expect) {
        engine.logCreateCheckpoint(checkpoint, expect);
        return RemoteRequests::verifyRemoteRequest(engine, operation, expect, accessory, tc.password().value_or(""),
                                                   home, tc.timeout(), name);
    }

    // The Information service read from the second controller, success expected.
    std::optional<Response> remoteRead() {
        return remoteCheck("Verifying reading from the secondary Kelvos controller", "readInformationService",
                           enginelog::kSuccess);
    }

    // The Information service read on this controller, success expected.
    std::optional<Response> readInformation() {
        Response r = engine.verifyReadInfoSvcInAccessory(accessory, name, true);
        if (r.didFail()) return r;
        return std::nullopt;
    }

    static std::optional<Response> failed(std::optional<Response> r) {
        if (r && r->didFail()) return r;
        return std::nullopt;
    }

    // This controller reads the Information service and invites the second controller's user,
    // who then reads it too.  The first failure's Response.
    std::optional<Response> inviteAndReadRemotely() {
        if (auto r = readInformation()) return r;
        if (auto r = failed(HomeUsers::inviteUserToHome(engine, home, name, true))) return r;
        return remoteRead();
    }
};

// A pause of platform time that nothing ends early.
void twoControllerPause(TwoControllerCases::Duration d) { static_cast<void>(Semaphore::make(0)->waitFor(d)); }

// TCF031: a write from the second controller reaches this one as a notification while the
// accessory sleeps.
std::optional<Response> tcf031(TestCaseFrame& tc) {
    TwoControllerRun run(tc);
    auto& engine = run.engine;
    if (auto r = run.begin(TwoControllerCases::kSameAccountReminder, TestCaseFrame::kPairingFailureHeading, std::nullopt,
                           TwoControllerCases::kLinkFailedHeading))
        return r;

    tc.heading("Searching for characteristic that supports notifications");
    auto characteristic = engine.findFirstCharacteristicWithProperties(
        {platform::home::DXCharacteristicPropertySupportsEventNotification, platform::home::DXCharacteristicPropertyWritable},
        run.accessory);
    if (!characteristic) {
        const std::string text = TwoControllerCases::kNoNotifyingCharacteristicText;
        engine.displayHeaderView(text, false);
        tc.heading(text);
        return VTDDomora::errorResponseWithMessage(text);
    }
    tc.heading("Found a characteristic that supports notifications");
    // Every notification counts from now on, whatever its characteristic.
    engine.setCharType(characteristic->characteristicType());
    engine.setSkipCharTypeCheck(true);
    if (auto r = TwoControllerRun::failed(engine.notificationVerification(characteristic, 1, 0, 0, false, false, true))) {
        run.verdict(" FAIL");
        return r;
    }
    engine.setCharUpdateCount(0);
    if (auto r = askOperator(tc, kManualChangeTitle, "Please allow accessory to enter low power/sleep state.")) return r;

    tc.heading("Sending message to secondary controller");
    // Only the second controller's write reply releases the wait below.
    engine.expectPeerReply(VTDDomora::kWriteReplyOperation);
    if (auto manager = engine.multipeerManager()) {
        manager->sendMessageToPeers(Dictionary{{"responseRequest", Value(VTDDomora::kWriteReplyOperation)},
                                               {"accessoryName", Value(tc.accessoryName().value_or(""))},
                                               {"password", Value(tc.password().value_or(""))},
                                               {"home", Value(tc.homeName().value_or(""))},
                                               {"characteristicUUID", Value(characteristic->uniqueIdentifier())},
                                               {"timeout", tc.timeout()}});
    }
    // The reply's text is not looked at: a write that failed there shows as missing notifications.
    if (auto r = engine.waitForMultipeerResponseWithTimeout(tc.timeout())) {
        run.verdict(" FAIL");
        return r;
    }

    engine.logCreateCheckpoint("Verifying the number of notifications received", "> 0");
    twoControllerPause(TwoControllerCases::kNotificationWindow);
    const std::int64_t count = engine.charUpdateCount();
    if (count < 1) {
        engine.logPassCheckpoint(false, std::to_string(count), true, run.name);
        return VTDDomora::errorResponseWithMessage(TwoControllerCases::kNoNotificationsText);
    }
    engine.logPassCheckpoint(true, std::to_string(count), true, run.name);
    return std::nullopt;
}

// TCF034: the invited second user, made administrator, renames the accessory from the second
// controller.
std::optional<Response> tcf034(TestCaseFrame& tc) {
    TwoControllerRun run(tc);
    if (auto r = run.begin(TwoControllerCases::kTwoAccountReminder, TestCaseFrame::kPairingFailureHeading, std::nullopt,
                           TwoControllerCases::kLinkFailedHeading))
        return r;

    if (auto r = run.readInformation()) return r;
    if (auto r = TwoControllerRun::failed(HomeUsers::inviteUserToHome(run.engine, run.home, run.name, true))) return r;
    if (auto r = TwoControllerRun::failed(HomeUsers::grantUserPrivilege(run.engine, run.home, run.name, true))) return r;
    auto renamed = run.remoteCheck("Verifying renaming accessory by secondary controller", "changeAccessoryName",
                                   enginelog::kSuccess);
    if (!TwoControllerRun::failed(renamed)) run.verdict(" PASS");
    return renamed;
}

// TCB040: the invited user reads, and may not invite, before and after holding the administrator
// right.
std::optional<Response> tcb040(TestCaseFrame& tc) {
    TwoControllerRun run(tc);
    auto& engine = run.engine;
    if (auto r = run.begin(TwoControllerCases::kTwoAccountReminder, "Failed to pair with the accessory", 2,
                           TwoControllerCases::kPeersFailedHeading))
        return r;

    if (auto r = run.inviteAndReadRemotely()) return r;
    constexpr const char* kAddingUser = "Verifying adding user from secondary Kelvos controller ";
    if (auto r = run.remoteCheck(kAddingUser, "inviteUser", enginelog::kFailure)) return r;
    if (auto r = TwoControllerRun::failed(HomeUsers::grantUserPrivilege(engine, run.home, run.name, true))) return r;
    if (auto r = TwoControllerRun::failed(HomeUsers::grantUserPrivilege(engine, run.home, run.name, false))) return r;
    auto last = run.remoteCheck(kAddingUser, "inviteUser", enginelog::kFailure);
    if (last) return last;
    run.verdict(" PASS");
    return last;
}

// TCB042: the invited user reads, and is removed from the home.
std::optional<Response> tcb042(TestCaseFrame& tc) {
    TwoControllerRun run(tc);
    if (auto r = run.begin(TwoControllerCases::kTwoAccountReminder, nullptr, 2, TwoControllerCases::kPeersFailedHeading))
        return r;

    if (auto r = run.inviteAndReadRemotely()) return r;
    auto removed = HomeUsers::removeUserFromHome(run.engine, run.home, run.name, true);
    run.verdict(TwoControllerRun::failed(removed) ? " FAIL" : " PASS");
    return removed;
}

// The body's name: "TCName" of its test data, when that is a text.
std::string tcb047BodyName(const Value& testData) {
    const std::string named = testData["TCName"].textOr("");
    return named.empty() ? std::string(TwoControllerCases::kBodyDefaultName) : named;
}

// The IP transport: the IP cases are not applicable to any other accessory.
constexpr std::int64_t kIPTransport = 1;

// The opening of TCI007 and TCI014: title, reminder, pairing, the IP transport, the second
// controller's home manager and the Information read on this controller.
std::optional<Response> openIPCase(TwoControllerRun& run, const std::string& reminder, const char* pairingHeading) {
    run.title();
    if (auto r = run.remind(reminder.c_str())) return r;
    if (auto r = run.pair(pairingHeading)) return r;
    if (Response t = run.engine.verifyAccessoryTransport(run.accessory, kIPTransport, run.name); t.didFail()) return t;
    if (auto r = run.setUpPeer(TwoControllerCases::kLinkFailedHeading)) return r;
    return run.readInformation();
}

// TCI007: the second controller of another account, invited into the home, reads the accessory;
// its user is removed again.
std::optional<Response> tci007(TestCaseFrame& tc) {
    TwoControllerRun run(tc);
    if (auto r = openIPCase(run, TwoControllerCases::kOtherAccountReminder, "Failed to pair with accessory")) return r;
    if (auto r = TwoControllerRun::failed(HomeUsers::inviteUserToHome(run.engine, run.home, run.name, true))) return r;
    tc.heading("Waiting " + std::to_string(TwoControllerCases::kInvitationSyncSeconds) +
               " seconds for changes to be synced over");
    twoControllerPause(std::chrono::seconds(TwoControllerCases::kInvitationSyncSeconds));
    if (auto r = run.remoteCheck(TwoControllerCases::kSecondaryReadCheckpoint, "readInformationService",
                                 enginelog::kSuccess))
        return r;
    auto removed = HomeUsers::removeUserFromHome(run.engine, run.home, run.name, true);
    run.verdict(TwoControllerRun::failed(removed) ? " FAIL" : " PASS");
    return removed;
}

// TCI014: two endpoints added to the paired bridge appear in the home; this controller writes to
// the last, the second controller (same account) to the one before.
std::optional<Response> tci014(TestCaseFrame& tc) {
    TwoControllerRun run(tc);
    auto& engine = run.engine;
    if (auto r = openIPCase(run, TwoControllerCases::kBridgeReminder, nullptr)) return r;
    tc.heading("Waiting " + std::to_string(TwoControllerCases::kAccountSyncSeconds) + " seconds for Skyvault sync over");
    twoControllerPause(std::chrono::seconds(TwoControllerCases::kAccountSyncSeconds));
    if (auto r = run.remoteCheck(TwoControllerCases::kSecondaryReadCheckpoint, "readInformationService",
                                 enginelog::kSuccess))
        return r;

    engine.logCreateCheckpoint("Verifying an accessory adding multiple endpoints", enginelog::kSuccess);
    const std::size_t before = run.home ? run.home->accessories().size() : 0;
    if (auto r = askOperator(tc, kManualChangeTitle, TwoControllerCases::kAddEndpointsPrompt)) return r;
    // The new endpoints are the home's last two accessories.
    const auto accessories = run.home ? run.home->accessories() : std::vector<VTDDomora::AccessoryRef>{};
    if (accessories.size() != before + 2) {
        const std::string text = TwoControllerCases::kNotExposedText;
        tc.heading(text);
        engine.logPassCheckpoint(false, enginelog::kFailure, true, run.name);
        return VTDDomora::errorResponseWithMessage(text);
    }
    engine.logPassCheckpoint(true, enginelog::kSuccess, false, run.name);

    if (auto r = TwoControllerRun::failed(IPAccessoryOperations::operateOnAccessory(
            engine, accessories.back(), IPAccessoryOperations::kOperationWrite, true, run.name)))
        return r;
    engine.logCreateCheckpoint("Verifying writing to accessory from the secondary Kelvos controller",
                               enginelog::kSuccess);
    auto written = RemoteRequests::verifyRemoteRequest(engine, "writeAccessory", enginelog::kSuccess,
                                                       accessories[accessories.size() - 2], tc.password().value_or(""),
                                                       run.home, tc.timeout(), run.name);
    if (!TwoControllerRun::failed(written)) run.verdict(" PASS");
    return written;
}

}  // namespace

std::optional<Response> TwoControllerCases::tcb047Body(VTDDomora& engine, const EngineOperations::Arguments& arguments,
                                                      const Value& testData) {
    TestCaseFrame tc(engine, tcb047BodyName(testData), arguments);
    TwoControllerRun run(tc);
    if (auto r = run.begin(kSyncedAccountReminder, nullptr, std::nullopt, kPeersFailedHeading)) return r;

    if (auto r = run.readInformation()) return r;
    tc.heading("Wait " + std::to_string(kSyncPauseSeconds) + " seconds for changes to be synced over");
    twoControllerPause(std::chrono::seconds(kSyncPauseSeconds));
    if (auto r = run.remoteRead()) return r;
    engine.logCreateCheckpoint("Verifying removing accessory", enginelog::kSuccess);
    Response removed = engine.removeAccessory(run.accessory, run.home);
    const bool passed = !removed.didFail();
    engine.logPassCheckpoint(passed, passed ? enginelog::kSuccess : enginelog::kFailure, true, run.name);
    return removed;
}

void TwoControllerCases::registerIn(EngineOperations& operations) {
    addFunctionalCase(operations, "funcTCF031:password:toHome:withTimeout:", tcf031);
    addFunctionalCase(operations, "funcTCF034:password:toHome:withTimeout:", tcf034);
    addFunctionalCase(operations, "funcTCB040:password:toHome:withTimeout:", tcb040);
    addFunctionalCase(operations, "funcTCB042:password:toHome:withTimeout:", tcb042);
    operations.add("funcTCB047:password:toHome:withTimeout:", "TCB047",
                   [](VTDDomora& engine, const EngineOperations::Arguments& arguments) {
                       return tcb047Body(engine, arguments, Value(Dictionary{{"TCName", Value("TCB047")}}));
                   });
    addFunctionalCase(operations, "funcTCI007:password:toHome:withTimeout:", tci007);
    addFunctionalCase(operations, "funcTCI014:password:toHome:withTimeout:", tci014);
    // The IP variant of TCB047: the body under its own name, with no transport check.
    operations.add("funcTCI039:password:toHome:withTimeout:", "TCI039",
                   [](VTDDomora& engine, const EngineOperations::Arguments& arguments) {
                       return tcb047Body(engine, arguments, Value(Dictionary{{"TCName", Value("TCI039")}}));
                   });
    operations.add(kBodySelector, kBodyDefaultName,
                   [](VTDDomora& engine, const EngineOperations::Arguments& arguments) {
                       return tcb047Body(engine, arguments, arguments.size() > 4 ? arguments[4] : Value());
                   });
}

}  // namespace vetrix
