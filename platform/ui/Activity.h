#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/ui/Image.h"

namespace platform::ui {

class ViewController;

// The system's share-sheet activity types.
namespace ActivityType {
inline constexpr const char* Message = "activity.message";
inline constexpr const char* Mail = "activity.mail";
inline constexpr const char* Print = "activity.print";
inline constexpr const char* CopyToPasteboard = "activity.copyToPasteboard";
inline constexpr const char* AssignToContact = "activity.assignToContact";
inline constexpr const char* SaveToCameraRoll = "activity.saveToCameraRoll";
inline constexpr const char* AddToReadingList = "activity.addToReadingList";
inline constexpr const char* PostToFlickr = "activity.postToFlickr";
inline constexpr const char* PostToVimeo = "activity.postToVimeo";
inline constexpr const char* NearbyTransfer = "activity.nearbyTransfer";
inline constexpr const char* SaveToFiles = "activity.saveToFiles";
// All of them, in the order a share sheet lists them.
const std::vector<std::string>& systemTypes();
}  // namespace ActivityType

enum class ActivityCategory { Action, Share };

// An application's own share-sheet activity.  The sheet asks whether it can perform with the
// items, prepares it, then performs it; the activity reports the end with activityDidFinish.
class Activity : public std::enable_shared_from_this<Activity> {
public:
    virtual ~Activity() = default;
    virtual std::string activityType() const = 0;
    virtual std::string activityTitle() const = 0;
    virtual std::shared_ptr<Image> activityImage() const { return nullptr; }
    virtual ActivityCategory activityCategory() const { return ActivityCategory::Action; }
    virtual bool canPerformWithActivityItems(const std::vector<foundation::Value>& items) = 0;
    virtual void prepareWithActivityItems(const std::vector<foundation::Value>& /*items*/) {}
    // A screen to show instead of performing at once (nullptr: perform).
    virtual std::shared_ptr<ViewController> activityViewController() { return nullptr; }
    virtual void performActivity() { activityDidFinish(true); }

    // Called by the activity when its work is done.
    void activityDidFinish(bool completed);
    // Set by the share sheet that runs the activity.
    void setFinishHandler(std::function<void(bool)> handler) { finish_ = std::move(handler); }

private:
    std::function<void(bool)> finish_;
};

}  // namespace platform::ui
