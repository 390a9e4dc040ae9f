// The stress log's share and trash buttons of the main stress screen.
#include <filesystem>
#include <system_error>

#include "app/run/DMCaptureWrenlogActivity.h"
#include "app/stress/AccessoryStressTableViewController.h"
#include "app/stress/Model.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/FileUrl.h"
#include "platform/ui/Activity.h"
#include "platform/ui/ActivityViewController.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/PopoverPresentationController.h"

namespace vetrix {

using namespace platform::ui;

// Looks at the disk only after a deletion. The flag stays set while the log file is missing, so
// each later call checks again, and the first one to find a new log enables the buttons and clears
// the flag.
void AccessoryStressTableViewController::updateLeftBarButtons() {
    if (!hasDeletedLogs) return;
    std::error_code error;
    // The overload with an error code does not throw; a check that fails gives false and counts as
    // no log.
    const bool exists = std::filesystem::exists(Model::sharedInstance().getPathToLogs(), error);
    for (const auto& item : navigationItem()->leftBarButtonItems()) item->setEnabled(exists);
    hasDeletedLogs = !exists;
}

// shareLogs and deleteLogs call this before they show anything, so a run stays paused even when
// the user then cancels. States other than kRunning are kept.
void AccessoryStressTableViewController::pauseForLogs() {
    if (state == kRunning) state = kPaused;
    camStress->abortRun();
    accStress->abortRun();
    pairStress->abortRun();
    reloadTableView();
}

void AccessoryStressTableViewController::shareLogs() {
    pauseForLogs();
    std::vector<std::shared_ptr<Activity>> activities{std::make_shared<DMCaptureWrenlogActivity>()};
    std::vector<platform::foundation::Value> items{
        platform::foundation::Value(platform::foundation::fileUrl(Model::sharedInstance().getPathToLogs()))};
    auto sheet = std::make_shared<ActivityViewController>(std::move(items), std::move(activities));
    sheet->setExcludedActivityTypes({ActivityType::Print, ActivityType::AssignToContact, ActivityType::SaveToCameraRoll,
                                     ActivityType::AddToReadingList, ActivityType::PostToFlickr,
                                     ActivityType::PostToVimeo});
    if (auto popover = sheet->popoverPresentationController()) {
        const auto& left = navigationItem()->leftBarButtonItems();
        if (!left.empty()) popover->setBarButtonItem(left.front());
    }
    presentViewController(sheet, true);
}

void AccessoryStressTableViewController::deleteLogs() {
    pauseForLogs();
    auto alert = AlertController::make(
        "Delete Logs?", "Are you sure you want to delete the stress logs from your device?  This is not reversible.",
        AlertControllerStyle::Alert);
    // The alert's action holds the screen weakly, so it does not keep a closed screen alive, and a
    // tap after the screen is gone deletes nothing.
    std::weak_ptr<AccessoryStressTableViewController> weak =
        std::static_pointer_cast<AccessoryStressTableViewController>(shared_from_this());
    alert->addAction(AlertAction::make("Delete", AlertActionStyle::Destructive, [weak](const auto&) {
        auto screen = weak.lock();
        if (!screen) return;
        Model::sharedInstance().deleteLogs();
        // Set before the update, which returns at once without it. If the file could not be
        // removed, the update finds it, leaves the buttons enabled and clears the flag again.
        screen->hasDeletedLogs = true;
        screen->updateLeftBarButtons();
    }));
    alert->addAction(AlertAction::make("Cancel", AlertActionStyle::Cancel));
    // The block owns the alert until it runs on the main queue, but not the screen.
    platform::dispatch::Queue::main()->async([weak, alert] {
        if (auto screen = weak.lock()) screen->presentViewController(alert, true);
    });
}

}  // namespace vetrix
