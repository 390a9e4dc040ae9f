/*
 * Turns a disclaimer type into an alert with an accept and a decline action, taking the wording
 * from TMDisclaimerLanguage. The application type held by the manager decides the length of the
 * message.
 */
#include "app/run/TMDisclaimerManager.h"

#include "app/run/TMDisclaimerLanguage.h"
#include "framework/runtime/DMGlobalData.h"
#include "platform/ui/AlertAction.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Application.h"

namespace vetrix {

using namespace platform::ui;

std::shared_ptr<AlertController> TMDisclaimerManager::createAlertWithDisclaimerType(std::uint64_t type,
                                                                                   std::function<void()> block) {
    // The temporary manager may die at once, as neither action's handler refers to it.
    return TMDisclaimerManager().createDisclaimerWithType(type, std::move(block));
}

// A snapshot: later changes to the global value do not reach this manager.
TMDisclaimerManager::TMDisclaimerManager() : appType_(trelmo::DMGlobalData::sharedInstance().appType()) {}

std::shared_ptr<AlertController> TMDisclaimerManager::createDisclaimerWithType(std::uint64_t type,
                                                                               std::function<void()> block) const {
    const auto language = TMDisclaimerLanguage::createDisclaimerWithType(type, appType_);
    auto alert = AlertController::make(language->title(), language->message(), AlertControllerStyle::Alert);
    // The handler owns its copy of the block; an empty block is allowed and does nothing.
    alert->addAction(AlertAction::make("Accept", AlertActionStyle::Default, [block](const auto&) {
        if (block) block();
    }));
    alert->addAction(AlertAction::make("Decline", AlertActionStyle::Destructive,
                                       [](const auto&) { Application::shared().exit(0); }));
    return alert;
}

}  // namespace vetrix
