// The small operations the NFC and QR tests share: removal with a checkpoint, the
// off-remove-on sequence and the blocking text-entry alert.
#include <memory>
#include <mutex>

#include "app/discovery/DiscoveryCases.h"
#include "app/discovery/DiscoveryOperations.h"
#include "app/engine/EngineLog.h"
#include "app/testcases/protocol/DCPTestCases.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/Semaphore.h"
#include "platform/foundation/Assert.h"
#include "platform/ui/AlertAction.h"
#include "platform/ui/AlertController.h"

namespace vetrix {

using platform::dispatch::Queue;
using platform::home::DXAccessory;
using platform::home::DXHome;

namespace {

// What the alert's buttons leave for the worker.  Written only on the main queue; the worker
// reads it there too, once its wait is over, and closes it so that a later tap is ignored.
struct TextAlertState {
    // The field texts in the order of the fields; stays empty unless Done was tapped in time.
    std::vector<std::string> results;
    bool closed = false;
};

}  // namespace

// Passes the engine's response through on success and wraps its error in a message on failure.
// That failure is reported in one place: the checkpoint if one was asked for, otherwise the user
// log.
trelmo::Response DiscoveryOperations::removeAccessory(const std::shared_ptr<DXHome>& home,
                                                      const std::shared_ptr<DXAccessory>& accessory,
                                                      const std::string& tcName, bool generateCheckPoint) {
    // Opened before the removal; each path below closes it with one `logPassCheckpoint`, and a new
    // early return would have to do so too.
    if (generateCheckPoint) engine_.logCreateCheckpoint("Verifying removing accessory", "SUCCESS");
    Response removal = engine_.removeAccessory(accessory, home);
    if (removal.error()) {
        const std::string message = "Failed to remove accessory with error = " + enginelog::describe(removal.error());
        if (generateCheckPoint) {
            engine_.logPassCheckpoint(false, "FAIL", true, tcName);
        } else {
            (void)engine_.displayUserLog(message, VTDDomora::kLogHeading);
        }
        return VTDDomora::errorResponseWithMessage(message);
    }
    if (generateCheckPoint) engine_.logPassCheckpoint(true, "SUCCESS", false, tcName);
    return removal;
}

// Runs prompt, removal and prompt strictly in order, each step only if the one before succeeded.
// The result is the removal's response, or an error if a prompt failed.
trelmo::Response DiscoveryOperations::offRemoveOn(const std::shared_ptr<DXHome>& home,
                                                  const std::shared_ptr<DXAccessory>& accessory,
                                                  const std::string& tcName) {
    DCPTestCases prompts(engine_);
    auto notAsked = [this] {
        (void)engine_.displayUserLog(DCPTestCases::kPromptNotShownText, VTDDomora::kLogHeading);
        return VTDDomora::errorResponseWithMessage(DCPTestCases::kPromptNotShownText);
    };
    if (!prompts.presentPopUPWithOKOnly(discoverycase::kManualChangeTitle,
                                        "Please turn off the accessory and tap OK when you are ready to verify"))
        return notAsked();
    Response removal = removeAccessory(home, accessory, tcName, true);
    if (removal.error()) return removal;
    // The accessory is already removed at this point, so an error from here doesn't mean it is
    // still in the home.
    if (!prompts.presentPopUPWithOKOnly(
            discoverycase::kManualChangeTitle, "Accessory removed. Please turn on the accessory and tap OK when you are ready to verify"))
        return notAsked();
    return removal;
}

// Shows the alert from the main queue while the calling worker waits for a button, a failed
// presentation or the time-out. Texts come back only if each field was filled in; otherwise the
// result is `nullopt`.
std::optional<std::vector<std::string>> DiscoveryOperations::presentAndWaitForAlert(
    const std::string& title, const std::string& message, const std::vector<TextFieldConfig>& textFieldConfigs) {
    PLATFORM_DEBUG_ASSERT(!Queue::isMainQueue(), "presentAndWaitForAlert waits for the user; call it on a worker");
    // The alert needs the main queue to appear and to take taps, so a wait on it could not be
    // answered.
    if (Queue::isMainQueue()) return std::nullopt;
    // Shared with the button handler, which can still run after a time-out has let this call
    // return.
    auto state = std::make_shared<TextAlertState>();
    auto answered = platform::dispatch::Semaphore::make(0);
    std::shared_ptr<platform::ui::AlertController> alert;
    // Sync, because the block fills the local `alert` and reads the caller's configs by reference.
    Queue::main()->sync([&] {
        alert = platform::ui::AlertController::make(title, message, platform::ui::AlertControllerStyle::Alert);
        for (const auto& config : textFieldConfigs) {
            if (const auto* placeholder = std::get_if<std::string>(&config)) {
                // The text is copied into the closure, so it doesn't depend on how long the
                // caller's config lives.
                alert->addTextField([text = *placeholder](platform::ui::TextField& field) { field.setPlaceholder(text); });
            } else {
                alert->addTextField(std::get<std::function<void(platform::ui::TextField&)>>(config));
            }
        }
        // The alert is given this handler through its actions; a strong pointer back to it would
        // form a cycle that keeps the alert alive.
        std::weak_ptr<platform::ui::AlertController> weakAlert = alert;
        auto handler = [state, answered, weakAlert](const std::shared_ptr<platform::ui::AlertAction>& action) {
            // One handler serves both buttons, and title and style tell them apart. Changing the
            // Done button below without this test would lose the texts.
            if (!state->closed && action && action->title() == "Done" &&
                action->style() == platform::ui::AlertActionStyle::Default) {
                if (auto shown = weakAlert.lock()) {
                    for (const auto& field : shown->textFields()) state->results.push_back(field->text());
                }
            }
            // Comes after the texts are stored, and for Cancel too, so the worker wakes at either
            // button and finds the results complete.
            answered->signal();
        };
        alert->addAction(platform::ui::AlertAction::make("Done", platform::ui::AlertActionStyle::Default, handler));
        alert->addAction(platform::ui::AlertAction::make("Cancel", platform::ui::AlertActionStyle::Cancel, handler));
        // Shown by no screen: nobody can answer, so the wait ends at once with no texts.
        engine_.presentAlertViewInMainThread(alert, [answered] { answered->signal(); });
    });
    (void)answered->waitFor(std::chrono::seconds(fetchTimeoutForNFC()));
    std::vector<std::string> results;
    // Running this on the main queue takes the place of a lock. A tap is handled either wholly
    // before it, and then counts even if the wait has just timed out, or wholly after it, and then
    // finds `closed` set.
    Queue::main()->sync([&] {
        state->closed = true;
        results = state->results;
    });
    // Takes down an alert still on screen, as after a time-out; one that a button has closed has
    // no presenter any more. Async, since the result doesn't depend on it.
    Queue::main()->async([alert] {
        if (alert->presentingViewController()) alert->dismissViewControllerAnimated(true);
    });
    // With two fields, Cancel gives 0 texts, and 0 < 2 ends in `nullopt`; Done with "A" and ""
    // passes this test but fails the next. With no fields configured, an empty list is returned
    // whichever button was tapped.
    if (results.size() < textFieldConfigs.size()) return std::nullopt;
    for (const auto& text : results)
        if (text.empty()) return std::nullopt;
    return results;
}

}  // namespace vetrix
