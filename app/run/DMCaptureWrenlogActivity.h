#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/ui/Activity.h"

namespace vetrix {

// The share-sheet entry "Capture Wrenlog": starts a system-wide diagnostic capture in the
// background on the engine's capture queue and reports it on the engine's console: the start
// (log type 4), then the stored archive's path (type 5) or the failure (type 2).  The share sheet
// closes at once; nothing goes back to the screen that opened it.  The screens make a new one
// each time they open a share sheet.
class DMCaptureWrenlogActivity : public platform::ui::Activity {
public:
    static constexpr const char* kTitle = "Capture Wrenlog";
    static constexpr const char* kImageName = "tools";
    static constexpr const char* kStartLine = "Starting wrenlog capture";
    static constexpr const char* kStoredLine = "Wrenlog successfully stored at ";
    static constexpr const char* kFailureLine =
        "Failed to capture wrenlog. Please make sure you do not already have a wrenlog capture in progress.";

    std::string activityType() const override;  // the program's bundle identifier
    std::string activityTitle() const override { return kTitle; }
    std::shared_ptr<platform::ui::Image> activityImage() const override;
    // Any items, also none; they are not used.
    bool canPerformWithActivityItems(const std::vector<platform::foundation::Value>& items) override;
    void prepareWithActivityItems(const std::vector<platform::foundation::Value>& items) override;
    std::shared_ptr<platform::ui::ViewController> activityViewController() override { return nullptr; }
    // Queues the capture and reports the activity finished at once.
    void performActivity() override;

    // Queues one capture on the engine's capture queue; the queued work holds the engine.
    void captureWrenlog();
};

}  // namespace vetrix
