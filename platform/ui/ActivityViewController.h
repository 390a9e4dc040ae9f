#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"
#include "platform/ui/Activity.h"
#include "platform/ui/ViewController.h"

namespace platform::ui {

// The share sheet: items (texts, file URLs) and the activities that can take them: the system's
// minus the excluded types, then the application's own that accept the items.  Choosing one
// dismisses the sheet and performs it; the completion handler hears the outcome.  On a tablet it
// is a popover and needs an anchor.
class ActivityViewController : public ViewController {
public:
    using CompletionHandler = std::function<void(const std::optional<std::string>& activityType, bool completed,
                                                 const std::vector<foundation::Value>& returnedItems,
                                                 const std::optional<foundation::Error>& error)>;

    ActivityViewController(std::vector<foundation::Value> items,
                           std::vector<std::shared_ptr<Activity>> applicationActivities);
    std::string className() const override { return "ActivityViewController"; }

    const std::vector<foundation::Value>& activityItems() const { return items_; }
    const std::vector<std::shared_ptr<Activity>>& applicationActivities() const { return activities_; }
    const std::vector<std::string>& excludedActivityTypes() const { return excluded_; }
    void setExcludedActivityTypes(std::vector<std::string> types) { excluded_ = std::move(types); }
    void setCompletionWithItemsHandler(CompletionHandler handler) { completion_ = std::move(handler); }

    // What the sheet offers, in order.
    std::vector<std::string> availableActivityTypes();
    std::vector<std::string> availableActivityTitles();
    // The user's choice of the activity of `type` (or of the application activity titled so).
    bool userPerformActivity(const std::string& typeOrTitle);
    bool userCancel();

    void describeProperties(Properties& out) const override;

protected:
    bool keepsPresenterOnScreen() const override { return true; }

private:
    std::vector<foundation::Value> items_;
    std::vector<std::shared_ptr<Activity>> activities_;
    std::vector<std::string> excluded_;
    CompletionHandler completion_;
};

}  // namespace platform::ui
