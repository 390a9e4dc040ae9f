/*
 * Lists the system activity types and reports an activity's end to its handler.
 */
#include "platform/ui/Activity.h"

namespace platform::ui {

const std::vector<std::string>& ActivityType::systemTypes() {
    static const std::vector<std::string> types = {
        NearbyTransfer,   Message,          Mail,         CopyToPasteboard, Print,      AssignToContact,
        SaveToCameraRoll, AddToReadingList, PostToFlickr, PostToVimeo,      SaveToFiles};
    return types;
}

void Activity::activityDidFinish(bool completed) {
    // Cleared before the call, so a second finish reports nothing and the handler may set a new
    // one.
    auto handler = std::move(finish_);
    finish_ = nullptr;
    if (handler) handler(completed);
}

}  // namespace platform::ui
