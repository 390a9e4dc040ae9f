/*
 * Runs the pairing cases whose verdict needs a person or a special pairing history: whether a
 * warning popup was seen, whether a second user could be invited, whether a removed accessory
 * refuses a new pairing, and how low the state number is after a reset. The worker runs the case
 * and blocks; alert handlers and completions leave their findings in shared objects and then
 * release it through a semaphore. Findings are stored before the signal, so the worker reads them
 * only once they are complete.
 */
#include "app/testcases/functional/PairingPromptCases.h"

#include <atomic>
#include <memory>
#include <mutex>

#include "app/discovery/DiscoveryOperations.h"
#include "app/discovery/IPAccessoryOperations.h"
#include "app/engine/EngineLog.h"
#include "app/engine/EngineNumbers.h"
#include "app/engine/VTDDomora.h"
#include "app/testcases/functional/BluetoothLECases.h"
#include "app/testcases/functional/FunctionalCase.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/Semaphore.h"
#include "platform/foundation/UbiquityAccount.h"
#include "platform/home/DXAccessory.h"
#include "platform/home/DXHome.h"
#include "platform/ui/AlertController.h"

namespace vetrix {

using platform::dispatch::Queue;
using platform::dispatch::Semaphore;
using platform::foundation::Error;
using platform::foundation::Value;
using platform::ui::AlertAction;
using platform::ui::AlertActionStyle;
using platform::ui::AlertController;
using platform::ui::AlertControllerStyle;
using trelmo::Response;

namespace {

// A failure text and error that an alert's handler (main queue) or a framework completion writes
// and the worker reads once it was released.
struct SharedFailure {
    // Text and error are written and copied out together under the lock, so a reader never gets
    // the text of one failure with the error of another. No error means no failure: the cases test
    // `error`, not `text`.
    std::mutex m;
    std::string text;
    std::optional<Error> error;

    void set(std::string t, std::optional<Error> e) {
        std::lock_guard lock(m);
        text = std::move(t);
        error = std::move(e);
    }
    std::pair<std::string, std::optional<Error>> get() {
        std::lock_guard lock(m);
        return {text, error};
    }
};

Error pairingCaseError(const std::string& text) { return TestCaseFrame::failureError(text); }

// Presents `alert` and waits for it without limit.  False when no test screen showed it (the
// caller was released without an answer).
bool presentAndWait(VTDDomora& engine, const std::shared_ptr<AlertController>& alert,
                    const std::shared_ptr<Semaphore>& s, const std::shared_ptr<std::atomic<bool>>& notShown) {
    // The callback runs only when no screen showed the alert. It sets the flag before it signals,
    // so the flag is settled when the wait ends; a tapped button signals through its own handler
    // and leaves it false.
    engine.presentAlertViewInMainThread(alert, [s, notShown] {
        notShown->store(true);
        s->signal();
    });
    (void)engine.waitForeverForSemaphore(s);
    return !notShown->load();
}

// The case's answer when its prompt reached nobody.
Response promptReachedNobody(TestCaseFrame& tc) { return failWithHeading(tc, VTDDomora::kUserNotAskedText); }

// TCF001: the person says whether the platform warned about the accessory while it was added.
std::optional<Response> tcf001(TestCaseFrame& tc) {
    auto& engine = tc.engine();
    engine.displayUserLogNumberType(tc.testName(), Value(static_cast<std::int64_t>(VTDDomora::kLogTitle)));
    auto s = Semaphore::make(0);
    engine.setHasKVRPopup(false);
    engine.setPopUpDispatchCounter(2);
    // Nothing signals it yet: a pause on the platform clock.
    (void)s->waitFor(PairingPromptCases::kWarningPause);
    if (auto failed = tc.pair()) return failed;

    tc.heading("Verifying KVR pop-up");
    tc.detail("Checking user selection");
    tc.detail("Expected: NO");
    auto failure = std::make_shared<SharedFailure>();
    // Weak, so the alert's handlers do not keep the engine alive while it is open.
    std::weak_ptr<VTDDomora> weak = engine.shared_from_this();
    // Asked after pairing, since the question is about a popup that could appear only while the
    // accessory was being added.
    auto alert = AlertController::make("Verify Popup from Domora",
                                       "Did you see an \"Add Domora Accessory\" popup and tap \"Add Anyway\"?",
                                       AlertControllerStyle::Alert);
    alert->addAction(AlertAction::make("YES", AlertActionStyle::Default,
                                       [weak, failure, s](const std::shared_ptr<AlertAction>&) {
                                           // YES is the failing answer: the accessory is expected
                                           // to be added without the warning. The failure is
                                           // stored first, and the signal is queued last.
                                           const std::string text = "KVR popup detected.";
                                           if (auto e = weak.lock()) {
                                               e->setHasKVRPopup(true);
                                               failure->set(text, pairingCaseError(text));
                                               e->displayUserLog("Actual: YES", VTDDomora::kLogDetail);
                                               e->displayUserLog("FAIL", VTDDomora::kLogDetail);
                                           }
                                           Queue::main()->async([s] { s->signal(); });
                                       }));
    alert->addAction(AlertAction::make("NO", AlertActionStyle::Default,
                                       [weak, s](const std::shared_ptr<AlertAction>&) {
                                           if (auto e = weak.lock()) {
                                               e->displayUserLog("Actual: NO", VTDDomora::kLogDetail);
                                               e->displayUserLog("PASS", VTDDomora::kLogDetail);
                                           }
                                           Queue::main()->async([s] { s->signal(); });
                                       }));
    // The semaphore is the one used for the pause; that wait ran out without a signal, so its
    // count is 0 and only an answer or the unshown alert can end this one.
    if (!presentAndWait(engine, alert, s, std::make_shared<std::atomic<bool>>(false))) return promptReachedNobody(tc);
    auto [text, error] = failure->get();
    if (error) {
        verdictLine(tc, "FAIL");
        return Response(Value(text), error);
    }
    verdictLine(tc, "PASS");
    return Response();
}

// TCF011: with the device signed in to its platform account, the tester invites one user on the
// manage-users screen and the home has one user more.
std::optional<Response> tcf011(TestCaseFrame& tc) {
    auto& engine = tc.engine();
    engine.displayUserLog(tc.testName(), VTDDomora::kLogTitle);
    // The account's token is read where the platform hands it out, on the main queue.
    auto signedIn = std::make_shared<std::atomic<bool>>(false);
    auto tokenRead = Semaphore::make(0);
    // The worker blocks until the main queue has run this block, so the case must not run on the
    // main queue: its wait would hold up the very block it waits for.
    Queue::main()->async([signedIn, tokenRead] {
        signedIn->store(!platform::foundation::ubiquityIdentityToken().isNull());
        tokenRead->signal();
    });
    (void)engine.waitForeverForSemaphore(tokenRead);

    // Checked before pairing, so a device without an account fails without touching the accessory.
    if (!signedIn->load()) {
        const std::string text = "Skyvault account is not setup on this device.";
        auto acknowledged = Semaphore::make(0);
        auto alert = AlertController::make(
            "Skyvault Account Verification",
            "Please sign into your Skyvault account on the controller before sending out an invitation.",
            AlertControllerStyle::Alert);
        alert->addAction(AlertAction::make("OK", AlertActionStyle::Default,
                                           [acknowledged](const std::shared_ptr<AlertAction>&) {
                                               Queue::main()->async([acknowledged] { acknowledged->signal(); });
                                           }));
        // Unseen or acknowledged, the case fails the same way: nobody can invite from here.
        (void)presentAndWait(engine, alert, acknowledged, std::make_shared<std::atomic<bool>>(false));
        return Response(Value(text), pairingCaseError(text));
    }

    if (auto failed = tc.pair()) return failed;
    tc.heading("Verifying adding user");
    tc.detail("Checking new home user");
    tc.detail("Expected: User added");
    const auto home = tc.home();
    // Taken before the screen opens, as the base for the comparison in the completion: from 1
    // user, only 2 counts as added. Without a home it is 0 and goes unused.
    const std::size_t before = home ? home->users().size() : 0;
    auto failure = std::make_shared<SharedFailure>();
    auto closed = Semaphore::make(0);
    std::weak_ptr<VTDDomora> weak = engine.shared_from_this();
    if (!home) {
        // No home, no screen to close: the user was not added.
        failure->set("Home is not shared!", pairingCaseError("Home is not shared!"));
    } else {
        // The completion holds the home by a shared pointer so that it can count the users when
        // the screen closes, and does the comparison itself. An error from the screen takes
        // precedence over the count.
        home->manageUsersWithCompletionHandler([weak, failure, closed, home, before](std::optional<Error> error) {
            std::string text;
            if (error) text = "Adding user failed with error: " + enginelog::describe(error) + " \r";
            else if (home->users().size() != before + 1) text = "Home is not shared!";
            if (!text.empty()) {
                failure->set(text, pairingCaseError(text));
                if (auto e = weak.lock()) {
                    e->displayUserLog("Actual: User not added", VTDDomora::kLogDetail);
                    e->displayUserLog("FAIL", VTDDomora::kLogDetail);
                }
            }
            Queue::main()->async([closed] { closed->signal(); });
        });
        (void)engine.waitForeverForSemaphore(closed);
    }
    auto [text, error] = failure->get();
    if (error) {
        verdictLine(tc, "FAIL");
        return Response(Value(text), error);
    }
    tc.detail("Actual: User added");
    tc.detail("PASS");
    verdictLine(tc, "PASS");
    return Response(Value(std::string()));
}

// TCF012: an accessory removed from its home while switched off does not pair again (it still
// holds its old pairing).
std::optional<Response> tcf012(TestCaseFrame& tc) {
    auto& engine = tc.engine();
    if (auto failed = tc.pair()) return failed;
    // Has to succeed before the second attempt: an accessory removed while it was off keeps the
    // old pairing, and that is what the second attempt is to run into.
    Response removed = DiscoveryOperations(engine).offRemoveOn(tc.home(), tc.accessory(), tc.testName());
    if (removed.didFail()) return removed;
    engine.logCreateCheckpoint("Verifying pairing accessory", "FAIL");
    // The second attempt gets its own variables, so the frame's home and accessory are not
    // overwritten.
    VTDDomora::HomeRef home;
    VTDDomora::AccessoryRef accessory;
    Response again =
        engine.beginPairSetup(tc.accessoryName(), tc.password(), tc.homeName(), tc.timeout(), home, accessory, tc.testName());
    // The result counts the other way round here: a pairing that succeeds fails the case, one that
    // fails passes it.
    if (!again.didFail()) {
        engine.logPassCheckpoint(false, "SUCCESS", true, tc.testName());
        const std::string text = "Second pair attempt should fail";
        return Response(Value(text), pairingCaseError(text));
    }
    engine.logPassCheckpoint(true, "FAIL", false, tc.testName());
    verdictLine(tc, "PASS");
    return Response(Value("SUCCESS"));
}

// TCF100: after a factory reset and a new pairing the global state number is 3 or below.
std::optional<Response> tcf100(TestCaseFrame& tc) {
    if (auto failed = tc.titleAndPair()) return failed;
    auto& engine = tc.engine();
    // The reset comes first, while the home still holds the old pairing; removal and a new pairing
    // follow, so the number read below belongs to the fresh pairing.
    if (auto unseen = askOperator(tc, kManualChangeTitle,
                                  "Please reset the accessory. Once the accessory begins broadcasting again, tap OK to "
                                  "proceed."))
        return unseen;
    Response removed = engine.removeAccessory(tc.accessory(), tc.home());
    if (removed.didFail()) return removed;
    if (auto failed = tc.pair()) return failed;
    // Looked up again by name, because the object from before the removal stands for the old
    // pairing.
    const auto found = engine.findAccessoryWithNameHomeName(tc.accessoryName(), tc.homeName());
    if (!found) return VTDDomora::errorResponseWithMessage("Accessory not found");

    std::optional<Response> read;
    // Compared as a whole, not bit by bit: only the value 2 takes the Bluetooth LE scan, and any
    // other value, 3 included, takes the IP lookup.
    if (found->transportTypes() == static_cast<std::uint64_t>(BluetoothLECases::kBluetoothLETransport))
        read = BluetoothLECases::getInitialGSN4Accessory(engine, found);
    else
        read = IPAccessoryOperations::fetchStateNumber4IPAccessory(engine, tc.accessoryName());
    // Answered before stateNumber is read: the scan does not clear it first, so after a failure it
    // may still hold a number from an earlier operation.
    if (read && read->didFail()) {
        tc.heading("Failed to get GSN");
        verdictLine(tc, "FAIL");
        return read;
    }
    // Printed and compared as the signed 32-bit number it is stored as.
    const auto number = static_cast<std::int32_t>(integerValue(engine.stateNumber()));
    tc.heading("Verifying GSN");
    tc.detail("Checking GSN after reset");
    tc.detail("Expected: value less or equal to 3");
    tc.detail("Actual: " + std::to_string(number));
    // A number of 3 passes, and 4 fails with "(4)" in its text. A pass answers with whatever the
    // reading returned, which may be nothing.
    if (number <= 3) {
        tc.detail("PASS");
        verdictLine(tc, "PASS");
        return read;
    }
    tc.detail("FAIL");
    verdictLine(tc, "FAIL");
    return VTDDomora::handleVerificationFailure("State number is not reset to less or equal to 3. (" +
                                                std::to_string(number) + ") \r");
}

}  // namespace

void PairingPromptCases::registerIn(EngineOperations& operations) {
    addFunctionalCase(operations, "funcTCF001:password:toHome:withTimeout:", tcf001);
    addFunctionalCase(operations, "funcTCF011:password:toHome:withTimeout:", tcf011);
    addFunctionalCase(operations, "funcTCF012:password:toHome:withTimeout:", tcf012);
    addFunctionalCase(operations, "funcTCF100:password:toHome:withTimeout:", tcf100);
}

}  // namespace vetrix
