#pragma once

#include <memory>

#include "framework/peer/TMMultipeerDelegates.h"
#include "platform/ui/AlertAction.h"
#include "platform/ui/AlertController.h"

namespace vetrix {

// The alert the peer link describes: its title and message, one default-style button per action
// title, none with a handler.
inline std::shared_ptr<platform::ui::AlertController> makePeerAlert(const trelmo::TMAlertDescription& description) {
    using namespace platform::ui;
    auto alert = AlertController::make(description.title, description.message, AlertControllerStyle::Alert);
    for (const auto& title : description.actions) alert->addAction(AlertAction::make(title, AlertActionStyle::Default, nullptr));
    return alert;
}

}  // namespace vetrix
