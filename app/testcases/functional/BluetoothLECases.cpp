/*
 * Runs five functional cases on a paired Bluetooth LE accessory: three check the state number it
 * advertises, two check that it can be removed and paired again. Every case starts with openCase;
 * the number cases then take a first reading through getInitialGSN4Accessory and go on to operator
 * prompts, further scans or a new pairing. A scan leaves the number in the engine, where
 * stateNumberOf picks it up, so a case copies it into a local before the next scan can replace it.
 * Most helpers answer with an optional Response: nothing means go on, a value ends the case and is
 * returned as it is.
 */
#include "app/testcases/functional/BluetoothLECases.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>

#include "app/discovery/BLEDiscovery.h"
#include "app/engine/CharacteristicDescriptions.h"
#include "app/engine/EngineLog.h"
#include "app/engine/EngineNumbers.h"
#include "app/testcases/functional/FunctionalCase.h"
#include "platform/ble/CentralManager.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/Semaphore.h"
#include "platform/home/DXAccessoryAdvertisementInformation.h"
#include "platform/home/DXCharacteristic.h"
#include "platform/home/DXConstants.h"
#include "platform/home/DXService.h"

namespace vetrix {

using platform::dispatch::Semaphore;
using platform::foundation::Value;
using trelmo::Response;

namespace {

using CharacteristicRef = VTDDomora::CharacteristicRef;

// tcb016 and tcb024 append their own list to this text, one "<service | characteristic>" entry at
// a time. The closing \r separates the instructions from the first entry, as the \r after each
// entry separates it from the next.
constexpr const char* kDisconnectedModeMessage =
    "Please wait at least 30 seconds for the controller to disconnect the accessory. Then change the value of any "
    "following characteristics multiple times to a different one than before. Tap OK to continue. If none of the "
    "characteristics is controllable, tap SKIP.\r";

// Takes every signal the semaphore holds now.
void drain(const VTDDomora::SemaphoreRef& semaphore) {
    // A missing semaphore counts as already empty.
    if (!semaphore) return;
    // A zero wait answers at once: true while a signal was there to take, false when none is left.
    // With two signals held, the loop takes both and the third wait ends it.
    while (semaphore->waitFor(platform::dispatch::Clock::Duration::zero())) {
    }
}

// The stored global state number as the comparisons read it: its signed 32-bit value.
std::int32_t stateNumberOf(const VTDDomora& engine) {
    // Expected and actual numbers both pass through this conversion, so the two sides of a
    // comparison have the same width and sign.
    return static_cast<std::int32_t>(integerValue(engine.stateNumber()));
}

// "<service name> | <characteristic description>".
std::string nameOf(const CharacteristicRef& c, const char* separator = " | ") {
    // A null characteristic or one without a service still yields readable text with "(null)" in
    // the gap, so messages can be built without checking first.
    const auto service = c ? c->service() : nullptr;
    return (service ? service->name() : std::string("(null)")) + separator +
           (c ? c->localizedDescription() : std::string("(null)"));
}

// False for a null characteristic, so the property list is not touched in that case.
bool hasProperty(const CharacteristicRef& c, const char* property) {
    return c && std::find(c->properties().begin(), c->properties().end(), property) != c->properties().end();
}

// One scan for the accessory under test: takes stale found signals, starts the scan (a failed
// start is answered at once), waits for the find, then a further second whatever came of it.
// `seen` says whether the accessory was found; when it was not, the answer is the time-out's.
std::optional<Response> scanForAccessory(VTDDomora& engine, bool& seen) {
    BLEDiscovery ble(engine);
    const auto found = engine.foundDeviceSemaphore();
    // Draining has to come before the start. A signal left from an earlier scan would end the wait
    // below at once, and the caller would take the old state number for a new one; draining after
    // the start could throw away a genuine find.
    drain(found);
    auto started = ble.startBrowsingForDCPBLEAccessories();
    seen = false;
    // `seen` is already false here, so a caller can tell a scan that never started from one that
    // found the accessory.
    if (started && started->didFail()) return started;
    std::optional<Response> result = started;
    // Without a semaphore there is nothing to wait on, and the scan is answered like one that
    // timed out.
    seen = found && found->waitFor(BluetoothLECases::kDiscoveryWait);
    if (!seen) result = engine.handleSemaphoreTimeoutWithMessage("Timed out waiting for accessory to be found.");
    // This wait is on the same semaphore, so another find during the pause ends it early and is
    // used up. The outcome is ignored because `seen` and the result are already settled.
    if (found) (void)found->waitFor(BluetoothLECases::kFoundPause);
    return result;
}

// The advertisement wait after each of the operator's actions.  Nothing when the accessory was
// seen (its number is then in stateNumber; `result` holds the scan start's answer); otherwise the
// Response that ends the case.
std::optional<Response> advertisementWait(TestCaseFrame& tc, std::optional<Response>& result) {
    bool seen = false;
    auto scanned = scanForAccessory(tc.engine(), seen);
    if (seen) {
        // `result` is written only on this path. After a failed scan it keeps the previous scan's
        // answer, which does not matter because the caller returns the failure instead.
        result = scanned;
        return std::nullopt;
    }
    // The text must stay identical to the one scanForAccessory passes for its time-out, since it
    // is what tells a time-out from a scan that failed to start. Only the time-out gets the
    // heading and the FAIL verdict here; a failed start is returned without them.
    if (scanned && scanned->didFail() && scanned->errorDescription() == "Timed out waiting for accessory to be found.") {
        tc.heading("Timed out waiting for found controllers.");
        verdictLine(tc, "FAIL");
    }
    return scanned;
}

// Pairing, then the Bluetooth LE transport.  Nothing when both passed.
std::optional<Response> openCase(TestCaseFrame& tc, bool quietPairingFailure = false) {
    // Pairing comes first because the transport check works on the accessory that pairing leaves
    // in the frame.
    if (auto failed = tc.titleAndPair(quietPairingFailure)) return failed;
    Response transport =
        tc.engine().verifyAccessoryTransport(tc.accessory(), BluetoothLECases::kBluetoothLETransport, tc.testName());
    if (transport.didFail()) return transport;
    return std::nullopt;
}

// The first reading of the number; nothing when it came.
std::optional<Response> initialReading(TestCaseFrame& tc) {
    auto read = BluetoothLECases::getInitialGSN4Accessory(tc.engine(), tc.accessory());
    // An empty answer counts as success here: the scan's start may have nothing to report, and
    // only a Response that failed ends the case.
    if (read && read->didFail()) {
        tc.heading("Failed to get GSN");
        verdictLine(tc, "FAIL");
        return read;
    }
    return std::nullopt;
}

// The prompt with "OK" and "SKIP", waited for without limit.  Nothing after "OK"; the case's
// not-applicable answer after "SKIP"; its failure when no screen showed the prompt.
std::optional<Response> askWithSkip(TestCaseFrame& tc, const std::string& message) {
    // The flag and the semaphore slot are shared with the prompt, which reports the operator's
    // choice through them while this thread is blocked.
    auto skip = std::make_shared<std::atomic<bool>>(false);
    auto slot = std::make_shared<VTDDomora::SemaphoreSlot>(Semaphore::make(0));
    const auto prompt = tc.engine().showPopupWithSkipOption(kManualChangeTitle, message, skip, slot);
    slot->get()->wait();
    // Checked before the skip flag, because the flag says nothing about the operator if the prompt
    // was never on a screen. The wait above must therefore also be released for a prompt that
    // could not be shown.
    if (!prompt->shown()) return failWithHeading(tc, VTDDomora::kUserNotAskedText);
    if (skip->load()) {
        verdictLine(tc, "N/A");
        return VTDDomora::failWithNotApplicableErrorAndDescription("Test case skipped");
    }
    return std::nullopt;
}

// One comparison of the number: its detail lines, then "PASS", or "FAIL", the fail verdict and
// the failure of `failure`.
std::optional<Response> compareNumber(TestCaseFrame& tc, const std::string& what, const std::string& expected,
                                      std::int32_t actual, bool passed, const std::string& failure) {
    // `expected` is display text and is never evaluated; the verdict comes from `passed`, which
    // the caller works out. A change to a caller's condition needs the matching change in its
    // text, or the log will contradict the result.
    tc.detail(what);
    tc.detail("Expected: " + expected);
    tc.detail("Actual: " + std::to_string(actual));
    if (passed) {
        tc.detail("PASS");
        return std::nullopt;
    }
    tc.detail("FAIL");
    verdictLine(tc, "FAIL");
    return VTDDomora::handleVerificationFailure(failure);
}

// Pauses `duration` of platform time on a semaphore nothing signals.
void pause(BluetoothLECases::Duration duration) { (void)Semaphore::make(0)->waitFor(duration); }

// TCB016: the number grows on a change while disconnected and on a write while connected, and
// does not fall over a power cycle.
std::optional<Response> tcb016(TestCaseFrame& tc) {
    if (auto failed = openCase(tc)) return failed;
    if (auto failed = initialReading(tc)) return failed;
    auto& engine = tc.engine();
    const std::string& name = tc.testName();
    // Baseline for the disconnected check, copied now because the next scan stores a new number in
    // the engine.
    const std::int32_t g0 = stateNumberOf(engine);

    VTDDomora::CharacteristicList list;
    list.reserve(3);
    auto collected = engine.collectCharacteristicWithProperties(
        {platform::home::DXCharacteristicPropertySupportsEventNotification}, tc.accessory(), list);
    // A failed collection and an empty list end the same way, as not applicable, since the case
    // has nothing to observe without a notifying characteristic.
    if ((collected && collected->didFail()) || list.empty())
        return VTDDomora::failWithNotApplicableErrorAndDescription(
            "Did not find any characteristic that supports notification");
    std::string listText;
    for (const auto& c : list) {
        // Notifications are switched on for the whole list before the operator is asked to change
        // anything; one that cannot be enabled ends the case.
        if (!engine.enableNotification(Value(true), c))
            return VTDDomora::errorResponseWithMessage("Failed to enable notification for " + nameOf(c, "|"));
        tc.heading("Notification enabled for " + nameOf(c));
        listText += "<" + nameOf(c) + ">\r";
    }
    if (auto answered = askWithSkip(tc, kDisconnectedModeMessage + listText)) return answered;

    std::optional<Response> result;
    if (auto failed = advertisementWait(tc, result)) return failed;
    const std::int32_t n1 = stateNumberOf(engine);
    tc.heading("Verifying GSN");
    // The sum is made in 64 bits. With g0 = 4, a reading of 5 passes and 4 fails; with g0 =
    // 2147483647 the bound becomes 2147483648, which no 32-bit reading reaches, so the check fails
    // instead of overflowing.
    if (auto failed = compareNumber(tc, "Checking GSN in disconnected mode", ">" + std::to_string(g0), n1,
                                    std::int64_t{n1} >= std::int64_t{g0} + 1,
                                    "Disconnected mode: State number should increment\r"))
        return failed;

    // Connected mode: three writes to the first writable one.
    CharacteristicRef writable;
    // The search covers just the notifying characteristics collected above. If none of them is
    // writable, the connected check is left out and the case goes straight to the power cycle.
    for (const auto& c : list) {
        if (hasProperty(c, platform::home::DXCharacteristicPropertyWritable)) {
            writable = c;
            break;
        }
    }
    if (writable) {
        if (auto notAsked = askOperator(tc, "Attention",
                                        "ZOV is going to write to " + nameOf(writable) + " 3 times. Tap OK to proceed.\r"))
            return notAsked;
        // A type without a description gives an empty dictionary, so the writes are still
        // attempted.
        const auto description =
            CharacteristicDescriptions::load(writable->characteristicType()).value_or(platform::foundation::Dictionary{});
        // A new baseline, so that the increment already seen in disconnected mode cannot satisfy
        // the connected check.
        const std::int32_t g1 = stateNumberOf(engine);
        for (int i = 0; i < 3; ++i) {
            auto written = engine.verifyAttribute(description, writable, true, name);
            const auto timerFired = engine.timerFiredSemaphore();
            // Clears a signal that a late timer from an earlier round may have left, which would
            // otherwise cut this pause short.
            drain(timerFired);
            // The timer signals from the main queue while this thread waits, so the case must not
            // itself run on that queue. The semaphore is captured by value, which keeps the
            // handler independent of this loop round.
            platform::dispatch::Queue::main()->after(BluetoothLECases::kWritePause, [timerFired] {
                if (timerFired) timerFired->signal();
            });
            // The limit has to be longer than kWritePause, or each round would end in the
            // time-out. Running into it is reported, but its answer is dropped and the case goes
            // on.
            if (!timerFired || !timerFired->waitFor(BluetoothLECases::kWritePauseLimit))
                (void)engine.handleSemaphoreTimeoutWithMessage("Internal error: Timeout");
            // The write's outcome is looked at after the pause, so a failed write also waits
            // before it ends the case.
            if (written && written->didFail()) {
                tc.heading("Failed to Write to " + nameOf(writable));
                verdictLine(tc, "FAIL");
                return written;
            }
        }
        if (auto failed = advertisementWait(tc, result)) return failed;
        const std::int32_t n2 = stateNumberOf(engine);
        // One increment is enough for the three writes together: with g1 = 5, a reading of 6
        // passes just as 8 does.
        if (auto failed = compareNumber(tc, "Checking GSN in connected mode", ">" + std::to_string(g1), n2,
                                        std::int64_t{n2} >= std::int64_t{g1} + 1,
                                        "Connected mode: State number should increment\r"))
            return failed;
    }

    // Power cycle.
    const std::int32_t g2 = stateNumberOf(engine);
    if (auto notAsked =
            askOperator(tc, kManualChangeTitle, "Please power cycle the accessory. Once the accessory comes back up, tap OK."))
        return notAsked;
    if (auto failed = advertisementWait(tc, result)) return failed;
    const std::int32_t n3 = stateNumberOf(engine);
    // Staying the same is allowed here, unlike in the two checks before: with g2 = 7, readings of
    // 7 and 8 pass and 6 fails.
    if (auto failed = compareNumber(tc, "Checking GSN after power cycle", ">=" + std::to_string(g2), n3, n3 >= g2,
                                    "After power cycle, state number should either stay the same or increment\r"))
        return failed;
    verdictLine(tc, "PASS");
    // Holds the answer of the last scan's start, which may be empty; the PASS verdict has been
    // logged separately.
    return result;
}

// TCB024: the number stays when only characteristics without notifications change while
// disconnected.
std::optional<Response> tcb024(TestCaseFrame& tc) {
    if (auto failed = openCase(tc)) return failed;
    if (auto failed = initialReading(tc)) return failed;
    auto& engine = tc.engine();
    const std::string& name = tc.testName();
    const std::int32_t g0 = stateNumberOf(engine);

    VTDDomora::CharacteristicList list;
    list.reserve(3);
    // The opposite selection to tcb016: these characteristics do not notify, so changing them
    // should leave the number alone.
    auto collected = engine.collectCharacteristicWithoutProperties(
        {platform::home::DXCharacteristicPropertySupportsEventNotification}, tc.accessory(), list);
    if (collected && collected->didFail()) return collected;
    std::map<std::string, Value> firstValues;
    std::string listText;
    for (const auto& c : list) {
        listText += "<" + nameOf(c) + ">\r";
        Response read;
        // The values are read before the prompt, because they are the only evidence later that the
        // operator really changed something. They are kept by unique identifier, and a failed read
        // ends the case.
        const Value value = engine.readCharacteristic(c, true, name, &read);
        if (read.didFail()) return read;
        firstValues[c->uniqueIdentifier()] = value;
    }
    if (auto answered = askWithSkip(tc, kDisconnectedModeMessage + listText)) return answered;

    bool changed = false;
    // One differing value is enough, so the loop stops at the first. Both loops walk the same
    // list, so each lookup finds a stored value.
    for (const auto& c : list) {
        Response read;
        const Value value = engine.readCharacteristic(c, true, name, &read);
        if (read.didFail()) return read;
        if (!(value == firstValues[c->uniqueIdentifier()])) {
            changed = true;
            break;
        }
    }
    // Without a proven change, an unchanged number would show nothing, so the case fails before
    // scanning. An empty list ends here too, as no value can differ.
    if (!changed) {
        tc.heading("No suggested value change detected");
        engine.logPassCheckpoint(false, enginelog::kFailure, true, name);
        return VTDDomora::errorResponseWithMessage("No suggested value change detected");
    }

    std::optional<Response> result;
    if (auto failed = advertisementWait(tc, result)) return failed;
    const std::int32_t n1 = stateNumberOf(engine);
    tc.heading("Verifying GSN");
    // Equality in both directions: with g0 = 4, only 4 passes, and 3 fails as well as 5.
    if (auto failed = compareNumber(tc, "Checking GSN in disconnected mode", std::to_string(g0), n1, n1 == g0,
                                    "State number should not change. (" + std::to_string(n1) + ") \r"))
        return failed;
    verdictLine(tc, "PASS");
    return result;
}

// TCB046: after a reset and a new pairing the number is 1.
std::optional<Response> tcb046(TestCaseFrame& tc) {
    if (auto failed = openCase(tc, true)) return failed;
    auto& engine = tc.engine();
    if (auto notAsked = askOperator(tc, kManualChangeTitle,
                                    "Please reset the accessory. Once the accessory begins broadcasting again, tap OK to "
                                    "proceed."))
        return notAsked;
    (void)engine.removeAccessory(tc.accessory(), tc.home());
    VTDDomora::HomeRef home;
    VTDDomora::AccessoryRef accessory;
    // The old pairing has been removed by now with the answer ignored, so pairing is attempted
    // even if that removal was not confirmed. It reuses the names, password and time-out held in
    // the frame.
    Response paired = engine.beginPairSetup(tc.accessoryName(), tc.password(), tc.homeName(), tc.timeout(), home,
                                            accessory, tc.testName());
    if (paired.didFail()) return paired;
    const auto found = engine.findAccessoryWithNameHomeName(tc.accessoryName(), tc.homeName());
    if (!found) {
        enginelog::general("Accessory not found");
        return VTDDomora::errorResponseWithMessage("Accessory not found");
    }
    // The full first reading is repeated for the newly found accessory, which also replaces the
    // device identifier stored in the engine before the scan.
    auto read = BluetoothLECases::getInitialGSN4Accessory(engine, found);
    if (read && read->didFail()) {
        tc.heading("Failed to get GSN");
        verdictLine(tc, "FAIL");
        return read;
    }
    const std::int32_t number = stateNumberOf(engine);
    tc.heading("Verifying GSN");
    // An exact check with no baseline: the number from before the reset plays no part, and a
    // reading of 2 already fails.
    if (auto failed = compareNumber(tc, "Checking GSN after reset", "1", number, number == 1,
                                    "State number is not reset to 1. (" + std::to_string(number) + ") \r"))
        return failed;
    verdictLine(tc, "PASS");
    return read;
}

// The removal checkpoint: nothing when the framework confirmed the removal, else its Response.
std::optional<Response> removeChecked(TestCaseFrame& tc) {
    auto& engine = tc.engine();
    // Opens a checkpoint that both branches below close, the failing one with the failure verdict.
    engine.logCreateCheckpoint("Verifying removing accessory", enginelog::kSuccess);
    Response removed = engine.removeAccessory(tc.accessory(), tc.home());
    if (removed.didFail()) {
        engine.logPassCheckpoint(false, enginelog::kFailure, true, tc.testName());
        return removed;
    }
    engine.logPassCheckpoint(true, enginelog::kSuccess, false, tc.testName());
    return std::nullopt;
}

// Pairs again with the inputs as the first pairing left them.
Response pairAgain(TestCaseFrame& tc, VTDDomora::AccessoryRef& accessory) {
    // The home is filled in for the call and then dropped. Callers read from `accessory`
    // afterwards, as the frame's own accessory is the one that was removed.
    VTDDomora::HomeRef home;
    return tc.engine().beginPairSetup(tc.accessoryName(), tc.password(), tc.homeName(), tc.timeout(), home, accessory,
                                      tc.testName());
}

// TCB028: the removal succeeds (a slow one is flagged), and after a pause the accessory pairs
// again and answers a read.
std::optional<Response> tcb028(TestCaseFrame& tc) {
    if (auto failed = openCase(tc)) return failed;
    auto& engine = tc.engine();
    const std::string& name = tc.testName();
    Response read = engine.verifyReadInfoSvcInAccessory(tc.accessory(), name, true);
    if (read.didFail()) return read;

    // The measured span covers the removal together with its checkpoint logging.
    const auto started = platform::dispatch::clock().now();
    if (auto failed = removeChecked(tc)) return failed;
    // Slowness alone does not fail the case: the operator gets a warning and the case continues.
    // It ends here only if the prompt could not be put to the operator.
    if (platform::dispatch::clock().now() - started > BluetoothLECases::kSlowRemoval) {
        if (auto notAsked = askOperator(tc, "Warning", "Removing accessory took long than 7 second.")) return notAsked;
    }
    tc.heading("Pause 10 seconds for the accessory to begin broadcasting again");
    pause(BluetoothLECases::kTCB028Pause);

    engine.logCreateCheckpoint("Verifying pairing accessory", enginelog::kSuccess);
    VTDDomora::AccessoryRef accessory;
    Response paired = pairAgain(tc, accessory);
    if (paired.didFail()) {
        engine.logPassCheckpoint(false, enginelog::kFailure, true, name);
        return paired;
    }
    engine.logPassCheckpoint(true, enginelog::kSuccess, false, name);
    read = engine.verifyReadInfoSvcInAccessory(accessory, name, true);
    if (read.didFail()) return read;
    verdictLine(tc, "PASS");
    return read;
}

// TCB038: after the removal a read fails; after a pause the accessory pairs again and answers a
// read.
std::optional<Response> tcb038(TestCaseFrame& tc) {
    // Must precede openCase, which does the pairing and so would report a failure without this
    // heading.
    tc.setPairingFailureHeading("Failed to pair with the accessory");
    if (auto failed = openCase(tc)) return failed;
    auto& engine = tc.engine();
    const std::string& name = tc.testName();
    Response read = engine.verifyReadInfoSvcInAccessory(tc.accessory(), name, true);
    if (read.didFail()) return read;
    if (auto failed = removeChecked(tc)) return failed;
    // The last argument is the expected outcome. With false, the removed accessory not answering
    // is what passes, and a failed Response means that it still did.
    read = engine.verifyReadInfoSvcInAccessory(tc.accessory(), name, false);
    if (read.didFail()) return read;
    pause(BluetoothLECases::kTCB038Pause);
    VTDDomora::AccessoryRef accessory;
    Response paired = pairAgain(tc, accessory);
    if (paired.didFail()) return paired;
    read = engine.verifyReadInfoSvcInAccessory(accessory, name, true);
    if (read.didFail()) return read;
    verdictLine(tc, "PASS");
    return read;
}

}  // namespace

std::string BluetoothLECases::getDeviceId(VTDDomora& engine, const VTDDomora::AccessoryRef& accessory) {
    // An empty string means success and any other text is the failure message, so each early
    // return here must give a non-empty text.
    if (!accessory) return "Accessory advertisement info is empty.\r";
    // What the completion leaves: shared, so a completion after the wait ran out writes into
    // valid memory that nobody reads.
    struct Answer {
        // Guards the two fields below, since the completion can run on another thread while this
        // one reads them after its wait.
        std::mutex m;
        std::shared_ptr<platform::home::DXAccessoryAdvertisementInformation> information;
        std::optional<platform::foundation::Error> error;
    };
    auto answer = std::make_shared<Answer>();
    auto done = Semaphore::make(0);
    accessory->queryAdvertisementInformationWithCompletionHandler(
        [answer, done](std::shared_ptr<platform::home::DXAccessoryAdvertisementInformation> information,
                       std::optional<platform::foundation::Error> error) {
            {
                std::lock_guard lock(answer->m);
                answer->information = std::move(information);
                answer->error = std::move(error);
            }
            // Signalled after the fields are written and the lock is released, so the waiting
            // thread finds a complete answer and does not block on the mutex.
            done->signal();
        });
    if (!done->waitFor(kDiscoveryWait)) return kAdvertisementTimeoutText;
    std::lock_guard lock(answer->m);
    // An error takes precedence over any information delivered with it.
    if (answer->error)
        return "Failed to get accessory advertisement info: " + enginelog::describe(answer->error) + " \r";
    if (!answer->information) return "Accessory advertisement info is empty.\r";
    // Reached only with information and no error; on every other path the engine keeps the
    // identifier it had.
    engine.setDeviceId(answer->information->deviceIdentifier());
    return "";
}

std::optional<trelmo::Response> BluetoothLECases::getInitialGSN4Accessory(VTDDomora& engine,
                                                                          const VTDDomora::AccessoryRef& accessory) {
    // The steps build on each other: the identifier is stored first, then the central manager is
    // powered on, and the scan comes last. The first step that fails is answered, and the later
    // ones do not run.
    if (const std::string failure = getDeviceId(engine, accessory); !failure.empty())
        return VTDDomora::errorResponseWithMessage(failure);
    const std::int64_t code = BLEDiscovery(engine).powerOnCentralManager();
    if (code != BLEDiscovery::kPowerOnReady) {
        const std::string text = "Failed to power on central manager with error code " + std::to_string(code) + " \r";
        enginelog::general(text);
        return VTDDomora::handleVerificationFailure(text);
    }
    const auto manager = engine.centralManager();
    // The wait is skipped when the manager is already powered on, because no further state update
    // need come and waiting for one could run into the time-out.
    if (!manager || manager->state() != platform::ble::CentralManagerState::PoweredOn) {
        const auto updated = engine.centralManagerDidUpdateStateSemaphore();
        if (!updated || !updated->waitFor(kDiscoveryWait))
            return engine.handleSemaphoreTimeoutWithMessage("Timed out waiting for centralManagerDidUpdateStateSemaphore.");
    }
    bool seen = false;
    // `seen` is not needed afterwards: an accessory that was not found is already expressed in the
    // returned time-out answer.
    return scanForAccessory(engine, seen);
}

void BluetoothLECases::registerIn(EngineOperations& operations) {
    // The case functions have internal linkage, so this table is the only way to reach them from
    // outside; a new case needs its own line here.
    addFunctionalCase(operations, "funcTCB016:password:toHome:withTimeout:", tcb016);
    addFunctionalCase(operations, "funcTCB024:password:toHome:withTimeout:", tcb024);
    addFunctionalCase(operations, "funcTCB046:password:toHome:withTimeout:", tcb046);
    addFunctionalCase(operations, "funcTCB028:password:toHome:withTimeout:", tcb028);
    addFunctionalCase(operations, "funcTCB038:password:toHome:withTimeout:", tcb038);
}

}  // namespace vetrix
