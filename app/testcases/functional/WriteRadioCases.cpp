/*
 * Runs four write tests against a paired accessory and enters them in the engine's operations
 * table. Case bodies and their helpers share one convention: a helper that returns a filled
 * optional has ended the case, and its caller passes that Response on, while an empty one means
 * carry on. TCF016 and TCF017 loop over the accessory's services, TCF022 compares values around
 * two power cycles, and TCF028 draws characteristics at random while the radios are off. In TCF028
 * the order matters: verifyDrawn closes a checkpoint that its caller must have opened, whereas
 * radiosOff opens and closes its own.
 */
#include "app/testcases/functional/WriteRadioCases.h"

#include <algorithm>
#include <memory>
#include <string>

#include "app/discovery/BLEDiscovery.h"
#include "app/engine/CharacteristicDescriptions.h"
#include "app/engine/EngineLog.h"
#include "app/engine/EngineNumbers.h"
#include "app/engine/Utilities.h"
#include "app/engine/VTDDomora.h"
#include "app/testcases/functional/FunctionalCase.h"
#include "app/testcases/protocol/DCPTestCases.h"
#include "framework/runtime/NetworkService.h"
#include "platform/ble/CentralManager.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/Semaphore.h"
#include "platform/home/DXAccessory.h"
#include "platform/home/DXCharacteristic.h"
#include "platform/home/DXConstants.h"
#include "platform/home/DXService.h"

namespace vetrix {

using platform::foundation::Value;
using trelmo::Response;

namespace {

using CharacteristicRef = VTDDomora::CharacteristicRef;

// A null reference counts as lacking the property, and that test has to come first because the
// search dereferences it. The search takes its begin and end from separate calls, so it relies on
// properties() handing out the same container each time.
bool hasCharacteristicProperty(const CharacteristicRef& c, const char* property) {
    return c && std::find(c->properties().begin(), c->properties().end(), property) != c->properties().end();
}

// TCF016: every characteristic with a description that says it is writable passes a write
// verification (read first when the description says it is readable).
std::optional<Response> tcf016(TestCaseFrame& tc) {
    if (auto failed = tc.titleAndPair()) return failed;
    auto& engine = tc.engine();
    const std::string& name = tc.testName();
    DCPTestCases protocol(engine);
    tc.heading("Verifying writable characteristics");
    for (const auto& service : tc.accessory()->services()) {
        for (const auto& c : service->characteristics()) {
            if (!DCPTestCases::isNorvaleDefined(c->characteristicType())) {
                tc.heading("Custom characteristic skipped. \rName: " + c->localizedDescription() +
                           " UUID: " + c->characteristicType());
                continue;
            }
            // The test goes by the description, not by the property list that tcf017 consults, so
            // the two cases can select different characteristics.
            if (!DCPTestCases::isCharacteristicsWritable(c, true)) {
                tc.heading("Characteristic " + service->name() + " | " + c->localizedDescription() + " not writable. SKIP");
                continue;
            }
            // Stays a default Value when the description does not say readable, and verifyWrite
            // then gets no previous value to work from.
            Value read;
            if (DCPTestCases::isCharacteristicsReadable(c, true)) {
                Response readResponse;
                read = engine.readCharacteristic(c, true, name, &readResponse);
                // The first failed read or write ends the whole case, so characteristics further
                // down are not tried.
                if (readResponse.didFail()) return readResponse;
            }
            Response written = protocol.verifyWrite(c, read, true, true, name);
            if (written.didFail()) return written;
        }
    }
    // Reached when nothing failed, which includes an accessory whose characteristics were all
    // skipped.
    verdictLine(tc, "PASS");
    return Response(Value(name + " is successful."));
}

// TCF017: each writable protocol characteristic outside the Information service passes twenty
// attribute verifications, ten seconds of platform time apart.
std::optional<Response> tcf017(TestCaseFrame& tc) {
    if (auto failed = tc.titleAndPair()) return failed;
    auto& engine = tc.engine();
    const std::string& name = tc.testName();
    // Starts from the frame's last Response, so an accessory without a matching characteristic
    // still gives the case something to return.
    std::optional<Response> last = tc.lastResponse();
    // The delayed block below can outlive this call, so it holds the engine weakly and does not
    // extend its life. shared_from_this needs an engine that is already owned by a shared_ptr.
    std::weak_ptr<VTDDomora> weak = engine.shared_from_this();
    for (const auto& service : tc.accessory()->services()) {
        if (service->serviceType() == platform::home::DXServiceTypeAccessoryInformation) continue;
        for (const auto& c : service->characteristics()) {
            // Both conditions must hold: the writable property, and kPlatformTypeTail found
            // somewhere in the type string, which keeps custom types out.
            if (!hasCharacteristicProperty(c, platform::home::DXCharacteristicPropertyWritable) ||
                c->characteristicType().find(VTDDomora::kPlatformTypeTail) == std::string::npos)
                continue;
            const auto description = characteristicDescription(c);
            tc.heading("Verifying read/write " + std::to_string(WriteRadioCases::kIterations) + " times for '" +
                       c->localizedDescription() + "'");
            // The pause also follows the twentieth verification, so one characteristic takes about
            // 20 x 10 = 200 seconds of pauses on top of its verifications.
            for (int i = 1; i <= WriteRadioCases::kIterations; ++i) {
                tc.heading("Iteration " + std::to_string(i));
                auto verified = engine.verifyAttribute(description, c, true, name);
                // An empty result is not a failure here; it is stored in last like a passed one.
                if (verified && verified->didFail()) return verified;
                last = verified;
                // The semaphore is shared: a signal another operation left on it would end this
                // pause at once.
                auto timer = engine.timerFiredSemaphore();
                // A zero wait takes one signal if there is one and returns at once. With two
                // signals left over, the loop runs twice and the third wait ends it, so the count
                // is zero before the new signal is scheduled.
                if (timer)
                    while (timer->waitFor(platform::dispatch::Clock::Duration::zero())) {
                    }
                // The signal goes to whichever semaphore the engine holds when it fires.
                platform::dispatch::Queue::main()->after(WriteRadioCases::kIterationPause, [weak] {
                    // Both locks can come up empty, when the engine is gone or holds no semaphore
                    // by then; the signal is then dropped.
                    if (auto e = weak.lock())
                        if (auto s = e->timerFiredSemaphore()) s->signal();
                });
                // A missing semaphore fails at once with the same text as a timeout. Otherwise the
                // signal is due after 10 seconds and the wait gives up after 30, which leaves 20
                // seconds for a busy main queue.
                if (!timer || !timer->waitFor(WriteRadioCases::kIterationPauseLimit)) {
                    const std::string text = WriteRadioCases::kNoTimerSignalText;
                    (void)engine.handleSemaphoreTimeoutWithMessage(text);
                    return Response(Value(text), TestCaseFrame::failureError(text));
                }
            }
        }
    }
    verdictLine(tc, "PASS");
    return last;
}

// TCF022: the 'On' characteristic keeps 0 and then 1 over a power cycle of the accessory and the
// access point.
std::optional<Response> tcf022(TestCaseFrame& tc) {
    auto& engine = tc.engine();
    const std::string& name = tc.testName();
    // The pairing's own failure is dropped, and the case ends with the common pairing heading
    // instead.
    if (auto failed = tc.titleAndPair(true)) {
        (void)failed;
        return failWithHeading(tc, TestCaseFrame::kPairingFailureHeading);
    }
    const auto power = engine.findACharacteristicsByCharType(std::string(platform::home::DXCharacteristicTypePowerState),
                                                             tc.accessory());
    if (!power) {
        tc.heading("Test case not applicable");
        verdictLine(tc, "SKIP");
        return VTDDomora::failWithNotApplicableErrorAndDescription("The accessory does not have an 'ON' characteristic");
    }
    tc.heading("Verifying the 'On' characteristic");
    constexpr const char* kReadFailed = "Failed to read 'On' characteristic";
    constexpr const char* kPowerCycle =
        "Please power cycle the accessory and the access point. Allow 2 minutes for the access point to recover. Once "
        "both are up and running again, tap 'OK' to proceed.";

    Response read;
    // This first read just proves that the characteristic answers; its value is not compared with
    // anything.
    if (engine.readCharacteristic(power, true, name, &read).isNull()) return failWithHeading(tc, kReadFailed);
    if (engine.writeValue(Value(std::int64_t{0}), power, true, name).didFail())
        return failWithHeading(tc, "Failed to write to the 'On' characteristic");
    if (auto unseen = askOperator(tc, kManualChangeTitle, kPowerCycle)) return unseen;
    Value value = engine.readCharacteristic(power, true, name, &read);
    // Null has to be ruled out before boolValue, so that a failed read is reported as such and not
    // as a wrong value.
    if (value.isNull()) return failWithHeading(tc, kReadFailed);
    // After writing 0, a value that reads as true means the accessory did not keep it.
    if (boolValue(value)) return failWithHeading(tc, "The value of 'On' characteristic is not NO");
    // The second round uses the opposite value: an accessory that simply starts up switched off
    // would pass the round with 0, but not this one with 1.
    if (engine.writeValue(Value(std::int64_t{1}), power, true, name).didFail())
        return failWithHeading(tc, "Failed to write to 'On' characteristic");
    if (auto unseen = askOperator(tc, kManualChangeTitle, kPowerCycle)) return unseen;
    value = engine.readCharacteristic(power, true, name, &read);
    if (!value.isNull() && boolValue(value)) {
        verdictLine(tc, "PASS");
        return read;
    }
    // These two failures have no heading of their own.
    verdictLine(tc, "FAIL");
    return VTDDomora::handleVerificationFailure(value.isNull() ? kReadFailed
                                                               : "The value of 'On' characteristic is not YES");
}

// The radio check: on when the network service sees Wi-Fi, or else when the engine's central
// manager reports powered on.  Nothing when both are off; else the case's failure.
std::optional<Response> radiosOff(TestCaseFrame& tc) {
    auto& engine = tc.engine();
    engine.logCreateCheckpoint("Verifying WIFI and Bluetooth state", "OFF");
    // Bluetooth is looked at only when Wi-Fi is already off, since one active radio is enough to
    // fail. An engine without a central manager counts as Bluetooth off.
    bool on = trelmo::NetworkService::getInstance()->isWiFiEnabled();
    if (!on) {
        const auto manager = engine.centralManager();
        on = manager && manager->state() == platform::ble::CentralManagerState::PoweredOn;
    }
    if (on) {
        // The third argument adds the verdict: true here because the case ends, false on the way
        // out below because the case goes on.
        engine.logPassCheckpoint(false, "ON", true, tc.testName());
        return VTDDomora::handleVerificationFailure("WIFI or BT is still ON");
    }
    engine.logPassCheckpoint(true, "OFF", false, tc.testName());
    return std::nullopt;
}

// One of the writable characteristics drawn at random and verified in the open checkpoint.
// Nothing and the checkpoint passed when it passed (with the verdict when `ends`); else its
// failure, after the failed checkpoint and the verdict.
std::optional<Response> verifyDrawn(TestCaseFrame& tc, const VTDDomora::CharacteristicList& list, bool ends,
                                    std::optional<Response>& passed) {
    auto& engine = tc.engine();
    // The list must not be empty; tcf028 returns before its first draw if it is. Each call draws
    // afresh, so the two writes of a run may hit different characteristics or the same one.
    const auto c = list[randomIndexBelow(list.size())];
    auto verified = engine.verifyAttribute(characteristicDescription(c), c, true, tc.testName());
    if (verified && verified->didFail()) {
        // A failure closes with the verdict whatever `ends` says, because the caller returns
        // straight away.
        engine.logPassCheckpoint(false, enginelog::kFailure, true, tc.testName());
        return verified;
    }
    engine.logPassCheckpoint(true, enginelog::kSuccess, ends, tc.testName());
    // The passing Response goes out through the parameter, since a filled return value would be
    // taken for a failure.
    passed = verified;
    return std::nullopt;
}

// TCF028: with a resident controller in the home and this controller's Wi-Fi and Bluetooth off,
// writes still reach the accessory, also once it fell asleep.
std::optional<Response> tcf028(TestCaseFrame& tc) {
    auto& engine = tc.engine();
    const std::string& name = tc.testName();
    // The title is logged here because this case calls pair() and not titleAndPair().
    engine.displayUserLog(name, VTDDomora::kLogTitle);
    // A manager that exists is left as it is, powered on or not.
    if (!engine.centralManager() && BLEDiscovery(engine).powerOnCentralManager() != BLEDiscovery::kPowerOnReady) {
        const std::string text = "Error initializing Bluetooth";
        tc.heading(text);
        verdictLine(tc, "ERROR");
        return VTDDomora::handleVerificationFailure(text);
    }
    if (auto failed = tc.pair()) return failed;
    // Checks the accessory before the operator is asked to change anything, so a failure at this
    // point does not involve the resident controller.
    Response information = engine.verifyReadInfoSvcInAccessory(tc.accessory(), name, true);
    if (information.didFail()) return information;
    if (auto unseen = askOperator(tc, kManualChangeTitle,
                                  "Please configure a resident controller in the home. Once ready, tap OK to proceed."))
        return unseen;
    if (auto unseen = askOperator(tc, "User Action Required",
                                  "Please turn off WIFI and Bluetooth on the Kelvos controller. Once ready, tap OK to "
                                  "proceed."))
        return unseen;
    if (auto on = radiosOff(tc)) return on;

    engine.logCreateCheckpoint("Verifying write operation", enginelog::kSuccess);
    VTDDomora::CharacteristicList list;
    auto collected = engine.collectCharacteristicWithPropertiesInHome({platform::home::DXCharacteristicPropertyWritable},
                                                                      tc.accessoryName(), tc.homeName(), list);
    if (collected && collected->didFail()) {
        tc.heading("Error finding writable characteristic");
        verdictLine(tc, "ERROR");
        return collected;
    }
    // Not applicable rather than failed, and it also protects the random draw below from an empty
    // list.
    if (list.empty()) {
        const std::string text = "No writable characteristic found";
        tc.heading(text);
        verdictLine(tc, "N/A");
        return VTDDomora::failWithNotApplicableErrorAndDescription(text);
    }
    std::optional<Response> passed;
    // Passing false keeps the test open for the second write after the sleep.
    if (auto failed = verifyDrawn(tc, list, false, passed)) return failed;

    if (auto unseen = askOperator(tc, "User Action Required",
                                  "Please wait for at least 30 seconds for the accessory to enter low power/sleep mode, "
                                  "then tap 'OK' to proceed."))
        return unseen;
    // The radios are checked again because the operator had the controller in hand during the wait
    // and could have switched one back on.
    if (auto on = radiosOff(tc)) return on;
    engine.logCreateCheckpoint("Verifying write to accessory", enginelog::kSuccess);
    // Passing true adds the verdict, and passed now holds this second Response in place of the
    // first.
    if (auto failed = verifyDrawn(tc, list, true, passed)) return failed;
    return passed;
}

}  // namespace

// The case bodies have internal linkage, so this registration is the way to reach them from
// outside.
void WriteRadioCases::registerIn(EngineOperations& operations) {
    addFunctionalCase(operations, "funcTCF016:password:toHome:withTimeout:", tcf016);
    addFunctionalCase(operations, "funcTCF017:password:toHome:withTimeout:", tcf017);
    addFunctionalCase(operations, "funcTCF022:password:toHome:withTimeout:", tcf022);
    addFunctionalCase(operations, "funcTCF028:password:toHome:withTimeout:", tcf028);
}

}  // namespace vetrix
