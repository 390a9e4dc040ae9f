/*
 * Works out which activities a share sheet offers and carries out the user's choice or
 * cancellation. The offered list is computed afresh from the items, the exclusions and the
 * application's activities at each call, so a choice is checked against the state at that moment.
 * Choosing and cancelling both need a presented sheet, and both dismiss it before reporting to the
 * completion handler.
 */
#include "platform/ui/ActivityViewController.h"

#include <algorithm>

#include "platform/ui/MainThread.h"

namespace platform::ui {

ActivityViewController::ActivityViewController(std::vector<foundation::Value> items,
                                               std::vector<std::shared_ptr<Activity>> applicationActivities)
    : items_(std::move(items)), activities_(std::move(applicationActivities)) {
    setModalPresentationStyle(ModalPresentationStyle::Popover);
}

std::vector<std::string> ActivityViewController::availableActivityTypes() {
    std::vector<std::string> out;
    // Exclusions filter the system types here; the application's own activities are filtered by
    // whether they accept the items, and null entries are skipped.
    for (const auto& t : ActivityType::systemTypes())
        if (std::find(excluded_.begin(), excluded_.end(), t) == excluded_.end()) out.push_back(t);
    for (const auto& a : activities_)
        if (a && a->canPerformWithActivityItems(items_)) out.push_back(a->activityType());
    return out;
}

std::vector<std::string> ActivityViewController::availableActivityTitles() {
    std::vector<std::string> out;
    for (const auto& t : availableActivityTypes()) {
        // The type string serves as the title unless an application activity of that type supplies
        // one.
        std::string title = t;
        for (const auto& a : activities_)
            if (a && a->activityType() == t) title = a->activityTitle();
        out.push_back(title);
    }
    return out;
}

bool ActivityViewController::userPerformActivity(const std::string& typeOrTitle) {
    PLATFORM_UI_MAIN_ONLY("ActivityViewController::userPerformActivity");
    // Dismissal may drop the last outside reference, so this one keeps the object alive until the
    // method returns.
    auto keep = shared_from_this();
    // Only a shown sheet takes a choice: the first one dismissed it.
    if (!presentingViewController()) return false;
    const auto available = availableActivityTypes();
    std::shared_ptr<Activity> own;
    // There is no break, so the last matching activity wins.
    for (const auto& a : activities_)
        if (a && (a->activityType() == typeOrTitle || a->activityTitle() == typeOrTitle) &&
            a->canPerformWithActivityItems(items_))
            own = a;
    // Turns a title into its type before the lookup: for an activity of type "print" titled "Print
    // now", the choice "Print now" becomes "print", which is what the available list holds.
    const std::string type = own ? own->activityType() : typeOrTitle;
    if (std::find(available.begin(), available.end(), type) == available.end()) return false;
    auto completion = completion_;
    // With no application activity behind the type, success is reported straight after dismissal.
    if (!own) {
        dismissViewControllerAnimated(true);
        if (completion) completion(type, true, {}, std::nullopt);
        return true;
    }
    own->prepareWithActivityItems(items_);
    // Captures copies of the completion handler and type rather than the controller, so the
    // activity can finish after the sheet is gone. It is installed before performActivity, which
    // might finish at once.
    own->setFinishHandler([completion, type](bool completed) {
        if (completion) completion(type, completed, {}, std::nullopt);
    });
    dismissViewControllerAnimated(true);
    own->performActivity();
    return true;
}

bool ActivityViewController::userCancel() {
    PLATFORM_UI_MAIN_ONLY("ActivityViewController::userCancel");
    auto keep = shared_from_this();
    if (!presentingViewController()) return false;
    dismissViewControllerAnimated(true);
    // An empty type with completed false tells the handler that nothing was chosen.
    if (completion_) completion_(std::nullopt, false, {}, std::nullopt);
    return true;
}

void ActivityViewController::describeProperties(Properties& out) const {
    auto self = const_cast<ActivityViewController*>(this);
    std::string list;
    for (const auto& t : self->availableActivityTitles()) list += (list.empty() ? "" : ", ") + t;
    out.emplace_back("activities", list);
    out.emplace_back("items", std::to_string(items_.size()));
}

}  // namespace platform::ui
