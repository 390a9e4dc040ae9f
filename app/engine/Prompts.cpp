// Prompts that the user answers while a test step waits, and the poll that looks for an alert.
#include <chrono>

#include "app/engine/VTDDomora.h"
#include "platform/dispatch/Queue.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"

namespace vetrix {

using platform::dispatch::Queue;
using platform::ui::AlertAction;
using platform::ui::AlertActionStyle;
using platform::ui::AlertController;
using platform::ui::AlertControllerStyle;

namespace {

// The poll looks every 2 s until it finds an alert or its counter passes 240.
constexpr auto kPollInterval = std::chrono::seconds(2);
constexpr std::int64_t kPollStep = 2;
constexpr std::int64_t kPollLimit = 240;

void signalSlot(const VTDDomora::SemaphoreSlotRef& slot) {
    if (slot) slot->signal();
}

void setFlag(const VTDDomora::SkipFlagRef& flag) {
    if (flag) flag->store(true);
}

// A button that queues `work` on the main queue: the caller it releases resumes only after the
// button's handler has returned.
std::shared_ptr<AlertAction> queueingButton(const char* title, std::function<void()> work) {
    return AlertAction::make(title, AlertActionStyle::Default,
                             [work = std::move(work)](const std::shared_ptr<AlertAction>&) { Queue::main()->async(work); });
}

}  // namespace

VTDDomora::PromptOutcomeRef VTDDomora::showPopupWithSkipOption(const std::string& title, const std::string& message,
                                                               SkipFlagRef isToSkip, SemaphoreSlotRef semaphore) {
    auto outcome = std::make_shared<PromptOutcome>();
    auto alert = AlertController::make(title, message, AlertControllerStyle::Alert);
    alert->addAction(queueingButton("OK", [semaphore] { signalSlot(semaphore); }));
    alert->addAction(queueingButton("SKIP", [semaphore, isToSkip] {
        setFlag(isToSkip);
        signalSlot(semaphore);
    }));
    presentAlertViewInMainThread(alert, [outcome, semaphore, isToSkip] {
        setFlag(isToSkip);
        outcome->setNotShown();
        signalSlot(semaphore);
    });
    return outcome;
}

VTDDomora::PromptOutcomeRef VTDDomora::showPopup(const std::string& title, const std::string& message,
                                                 SemaphoreSlotRef semaphore) {
    auto outcome = std::make_shared<PromptOutcome>();
    auto alert = AlertController::make(title, message, AlertControllerStyle::Alert);
    alert->addAction(queueingButton("OK", [semaphore] { signalSlot(semaphore); }));
    presentAlertViewInMainThread(alert, [outcome, semaphore] {
        outcome->setNotShown();
        signalSlot(semaphore);
    });
    return outcome;
}

void VTDDomora::verifyPopUp() {
    std::weak_ptr<VTDDomora> weak = weak_from_this();
    auto runAgain = [weak] {
        if (auto engine = weak.lock()) engine->verifyPopUp();
    };
    // The screens are the main queue's alone.
    if (!Queue::isMainQueue()) {
        Queue::main()->async(runAgain);
        return;
    }
    auto window = platform::ui::Application::shared().keyWindow();
    for (auto controller = window ? window->rootViewController() : nullptr; controller;
         controller = controller->presentedViewController()) {
        if (std::dynamic_pointer_cast<AlertController>(controller)) {
            setHasKVRPopup(true);
            break;
        }
    }
    const std::int64_t counter = popUpDispatchCounter_.fetch_add(kPollStep) + kPollStep;
    if (!hasKVRPopup() && counter <= kPollLimit) Queue::main()->after(kPollInterval, runAgain);
}

}  // namespace vetrix
