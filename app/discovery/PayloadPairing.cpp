// Status-flag checks and pairing from a setup payload: the steps of the scan-and-pair flow that
// run after the accessory's setup payload has been read.
#include <memory>
#include <mutex>

#include "app/discovery/BLEDiscovery.h"
#include "app/discovery/DiscoveryOperations.h"
#include "app/discovery/EchowayDiscovery.h"
#include "app/discovery/SetupSecrets.h"
#include "app/discovery/ZOVPayload.h"
#include "app/engine/EngineLog.h"
#include "app/engine/EngineNumbers.h"
#include "framework/runtime/DMGlobalData.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/Semaphore.h"
#include "platform/ui/Application.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace vetrix {

using platform::dispatch::Queue;
using platform::dispatch::Semaphore;
using platform::foundation::Value;
using platform::home::DXAccessory;
using platform::home::DXHome;

namespace {

// The timeout is looked up anew at each call, so a changed global setting takes effect from the
// next wait on, even within one running flow.
std::chrono::seconds nfcWait() { return std::chrono::seconds(DiscoveryOperations::fetchTimeoutForNFC()); }

// Takes every signal a semaphore holds now.
void drain(const VTDDomora::SemaphoreRef& semaphore) {
    if (!semaphore) return;
    // A wait of zero length takes a signal if there is one and otherwise fails at once, so this
    // never blocks. With three signals pending, three waits succeed and the fourth ends the loop.
    while (semaphore->waitFor(platform::dispatch::Clock::Duration::zero())) {
    }
}

// What the pairing completion leaves for the worker: written on the main queue before the
// signal, read by the worker only after its wait succeeded.  Shared, so a completion that comes
// after the wait has run out still writes into valid memory, which nobody reads.
struct PairingOutcome {
    // Guards the four fields below. It matters most when the wait runs out, since the completion
    // may be writing at the very moment the worker looks at the error.
    std::mutex m;
    std::optional<std::string> message;
    std::optional<platform::foundation::Error> error;
    // Set only when the completion reported no error and delivered at least one accessory;
    // otherwise it stays null and pairSetupInHome looks in the home instead.
    std::shared_ptr<DXAccessory> accessory;
    // Built last, from message and error. While it is empty the completion has not run yet.
    std::optional<trelmo::Response> result;
};

}  // namespace

// The global timeout counts only while global settings are enabled and the value is not null; in
// the other cases the default applies. The result is in seconds and serves both the NFC waits here
// and the timeout handed to addHome.
std::int64_t DiscoveryOperations::fetchTimeoutForNFC() {
    auto& global = trelmo::DMGlobalData::sharedInstance();
    if (global.globalSettingsEnabled()) {
        const Value timeout = global.globalTimeout();
        if (!timeout.isNull()) return integerValue(timeout);
    }
    return kDefaultNFCTimeoutSeconds;
}

// Returns null both for a missing home and for a home without accessories, so callers need only
// one test. The emptiness test must come first, because front() on an empty vector is undefined.
std::shared_ptr<DXAccessory> DiscoveryOperations::fetchFirstAccessoryFromHome(const std::shared_ptr<DXHome>& home) {
    if (!home) return nullptr;
    const auto accessories = home->accessories();
    return accessories.empty() ? nullptr : accessories.front();
}

// Picks one transport and scans over it. IP has precedence: a payload that supports both IP and
// BTLE is scanned over IP only. An empty optional means that neither is supported and nothing was
// scanned, which is different from a scan that ran and failed.
std::optional<trelmo::Response> DiscoveryOperations::scanStatusFlagsForPayload(const ZOVPayload& payload) {
    // The setup ID goes into the engine before either scan starts, so the engine holds this
    // payload's ID while the scan runs and not that of an earlier one.
    engine_.setSetupID(payload.setupID);
    if (payload.supportsIP)
        return EchowayDiscovery(engine_).scanEchowayDcpDataWithType(EchowayDiscovery::kHandlerStatusFlags);
    if (payload.supportsBTLE) return scanForBTSFOnly();
    return std::nullopt;
}

// The scan's Response only tells whether discovery worked; the flag itself is then read from the
// engine. Three outcomes are errors: no transport, a failed scan and a flag that differs from the
// target. With flag 1 and target 0 the text says "SF value returned from DCP 1 doesn't match
// target 0".
trelmo::Response DiscoveryOperations::checkSFFLagWithPayload(const ZOVPayload& payload, const Value& target) {
    auto found = scanStatusFlagsForPayload(payload);
    if (!found) {
        // Without a transport nothing is discovered: the flag held now belongs to an earlier
        // accessory, and comparing it could pass a check that never looked.
        engine_.displayUserLog(kNoTransportText, VTDDomora::kLogHeading);
        return VTDDomora::errorResponseWithMessage(kNoTransportText);
    }
    const Response& scan = *found;
    if (scan.error()) {
        engine_.displayUserLog(scan.errorDescription().value_or(""), VTDDomora::kLogHeading);
        return scan;
    }
    // Read only after the scan has succeeded, since before that the engine may still hold the flag
    // of another accessory.
    const std::int64_t flag = engine_.sfflag();
    const std::int64_t expected = integerValue(target);
    engine_.displayUserLog("Received SF = " + std::to_string(flag), VTDDomora::kLogHeading);
    if (flag == expected) {
        return Response(Value("SF value returned from DCP " + std::to_string(flag) + " matches target " +
                              std::to_string(expected)));
    }
    return VTDDomora::errorResponseWithMessage("SF value returned from DCP " + std::to_string(flag) +
                                               " doesn't match target " + std::to_string(expected));
}

// Runs in fixed stages: power on the manager, wait until it is ready, clear old signals, browse,
// wait for a find. It blocks the calling thread for up to one timeout in each of the two waits,
// plus one second at the end.
trelmo::Response DiscoveryOperations::scanForBTSFOnly() {
    BLEDiscovery ble(engine_);
    const std::int64_t powered = ble.powerOnCentralManager();
    if (powered != BLEDiscovery::kPowerOnReady) {
        return VTDDomora::handleVerificationFailure("Failed to power on Bluetooth manager with error code " +
                                                    std::to_string(powered) + " \r");
    }
    const auto manager = engine_.centralManager();
    // A manager that is already powered on is not waited for, as no further state change might
    // come to signal the semaphore. A missing semaphore is treated like a timeout.
    if (!manager || manager->state() != platform::ble::CentralManagerState::PoweredOn) {
        const auto updated = engine_.centralManagerDidUpdateStateSemaphore();
        if (!updated || !updated->waitFor(nfcWait()))
            return engine_.handleSemaphoreTimeoutWithMessage("Timed out waiting for centralManagerDidUpdateStateSemaphore.");
    }
    const auto found = engine_.foundDeviceSemaphore();
    // Must come before browsing starts. A signal left by an earlier scan would end the wait below
    // at once, and draining after the start could swallow the find of this scan.
    drain(found);
    // An empty optional counts as started; only a Response that carries an error ends the scan
    // here.
    if (auto started = ble.startBrowsingForDCPBLEAccessories(); started && started->error()) return *started;
    // The result of the extra one-second wait that follows is ignored: it either takes a second
    // signal or lets the second pass, and the scan succeeds both ways.
    if (!found || !found->waitFor(nfcWait()))
        return engine_.handleSemaphoreTimeoutWithMessage("Timed out waiting for accessory to be found.");
    (void)found->waitFor(std::chrono::seconds(1));
    return Response(Value("SUCCESS"));
}

// Finds or creates the home, browses for the accessory and adds it by its setup payload. Call it
// from a worker, not from the main queue: the pairing completion is posted to the main queue while
// this method blocks, so on the main queue it would hold up its own signal until the timeout. Both
// out pointers may be null.
trelmo::Response DiscoveryOperations::pairSetupInHome(const std::optional<std::string>& homeName,
                                                      const platform::foundation::Url& payloadURL,
                                                      std::shared_ptr<DXHome>* homeOut,
                                                      std::shared_ptr<DXAccessory>* accessoryOut) {
    std::optional<std::string> name = homeName;
    // An empty home name is treated like a missing one when the global name is considered, and
    // that name replaces it only while global settings are enabled.
    if (!name || name->empty()) {
        auto& global = trelmo::DMGlobalData::sharedInstance();
        if (global.globalSettingsEnabled()) name = global.globalHomeName();
    }
    // From here on the name is dereferenced for the log and the error text, so the optional must
    // hold a value.
    if (!name) name = std::string(trelmo::DMGlobalData::kDefaultHomeName);

    (void)engine_.setupHomeManager();
    // Nothing is taken from this call directly. The lookup on the next line decides whether there
    // is a home to pair into.
    engine_.addHome(name, Value(fetchTimeoutForNFC()));
    const auto home = engine_.findHomeWithName(name);
    if (!home) {
        engine_.displayUserLog("Home '" + *name + "' not found", VTDDomora::kLogHeading);
        return VTDDomora::errorResponseWithMessage("Can't find home: " + *name);
    }
    // Handed out before browsing, so the caller has the home even when the accessory is not found
    // or the pairing fails.
    if (homeOut) *homeOut = home;

    // The browser lives until this returns.  Signals an earlier scan or browse left are taken
    // first, so only this browse's find ends the wait.
    const auto browser = engine_.createAccessoryBrowser();
    const auto found = engine_.foundDeviceSemaphore();
    drain(found);
    browser->startSearchingForNewAccessories();
    if (!found || !found->waitFor(nfcWait())) {
        const std::string searched = enginelog::textOrNull(engine_.accessorySearchName());
        trelmo::logToFacilityZOV("GENERAL", platform::oslog::LogType::Info,
                                 "Domora: Accessory " + searched + " not found during browsing");
        const std::string text = "Accessory " + searched + " not found during browsing";
        engine_.displayUserLog(text, VTDDomora::kLogHeading);
        return VTDDomora::errorResponseWithMessage(text);
    }
    (void)found->waitFor(std::chrono::seconds(1));

    auto outcome = std::make_shared<PairingOutcome>();
    // Shared and captured by value for the same reason as the outcome: a completion that comes
    // after the timeout still signals a live semaphore.
    auto completed = Semaphore::make(0);
    // Only the masked form is captured for the error text. The full URL with its setup code goes
    // to the add call alone.
    const std::string shownURL = setupsecrets::maskedPayload(payloadURL.text);
    home->addAccessoryWithSetupPayload(
        payloadURL.text, [outcome, completed, shownURL](std::vector<std::shared_ptr<DXAccessory>> accessories,
                                                        std::optional<platform::foundation::Error> error) {
            // The arguments are moved or copied into the block, because it runs after the
            // completion handler itself may have returned.
            Queue::main()->async([outcome, completed, shownURL, accessories = std::move(accessories), error] {
                {
                    std::lock_guard lock(outcome->m);
                    // An error takes precedence over any accessories delivered with it. Neither an
                    // error nor an accessory is also possible: the result is then a Response
                    // without error, and the accessory is looked up in the home later.
                    if (error) {
                        outcome->error = error;
                        outcome->message =
                            "Error adding accessory with URL: " + shownURL + " with error: " + enginelog::describe(error);
                    } else if (!accessories.empty()) {
                        outcome->accessory = accessories.front();
                    }
                    outcome->result = Response(outcome->message ? Value(*outcome->message) : Value(), outcome->error);
                }
                // Signalled after the inner block has released the lock, so the woken worker finds
                // the outcome complete and does not have to wait for the mutex.
                completed->signal();
            });
        });
    // On a timeout the result is not used, even if the completion arrives a moment later. Only an
    // error that is already there is copied out, under the lock, to be named in the message.
    if (!completed->waitFor(nfcWait())) {
        std::optional<platform::foundation::Error> kept;
        {
            std::lock_guard lock(outcome->m);
            kept = outcome->error;
        }
        const std::string text = "Pair Setup timeout error = " + enginelog::describe(kept);
        engine_.displayUserLog(text, VTDDomora::kLogHeading);
        // The setup screen may still be open when the wait runs out, and it would stay in front of
        // whatever the test run does next.
        dismissTopmostViewController();
        return VTDDomora::errorResponseWithMessage(text);
    }
    Response result;
    {
        std::lock_guard lock(outcome->m);
        result = outcome->result.value_or(Response());
        if (accessoryOut && outcome->accessory) *accessoryOut = outcome->accessory;
    }
    if (result.error()) engine_.displayUserLog(result.response().textOr(""), VTDDomora::kLogHeading);
    // The result stands as it is if the caller wants no accessory or already has one. Otherwise
    // the home's first accessory is taken, which covers a completion that named none.
    if (!accessoryOut || *accessoryOut) return result;
    *accessoryOut = fetchFirstAccessoryFromHome(home);
    if (*accessoryOut) return result;
    return VTDDomora::errorResponseWithMessage("No accessory found in home.");
}

// Follows the chain of presented controllers from the root to the last one and dismisses that one
// only if its class is the setup screen's. A different screen on top stays open, and without a key
// window nothing happens.
void DiscoveryOperations::dismissTopmostViewController() {
    auto dismiss = [] {
        const auto window = platform::ui::Application::shared().keyWindow();
        if (!window) return;
        auto top = window->rootViewController();
        while (top && top->presentedViewController()) top = top->presentedViewController();
        if (top && top->className() == kSetupScreenClassName) top->dismissViewControllerAnimated(true);
    };
    // A synchronous block sent to the main queue from the main queue would deadlock, so there the
    // work runs directly. From other threads sync makes sure the dismissal has been requested
    // before this returns.
    if (Queue::isMainQueue()) {
        dismiss();
    } else {
        Queue::main()->sync(dismiss);
    }
}

}  // namespace vetrix
