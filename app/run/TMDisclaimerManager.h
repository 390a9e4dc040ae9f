#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace platform::ui {
class AlertController;
}

namespace vetrix {

// Makes the data-collection disclaimer alert: "Accept" runs the caller's block, "Decline" ends the
// program with status 0 through Application::exit (so the program's own shut-down, the web front
// end's streams included, still runs).  The caller presents it.
class TMDisclaimerManager {
public:
    static std::shared_ptr<platform::ui::AlertController> createAlertWithDisclaimerType(
        std::uint64_t type, std::function<void()> acceptActionBlock);

    // Copies DMGlobalData's appType.
    TMDisclaimerManager();
    std::int32_t appType() const { return appType_; }
    void setAppType(std::int32_t appType) { appType_ = appType; }

    std::shared_ptr<platform::ui::AlertController> createDisclaimerWithType(std::uint64_t type,
                                                                            std::function<void()> block) const;

private:
    std::int32_t appType_ = 0;
};

}  // namespace vetrix
