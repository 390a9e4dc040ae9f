/*
 * Holds a progress value and two optional colours for the bar; the setters just store state.
 */
#pragma once

#include <optional>

#include "platform/ui/View.h"

namespace platform::ui {

// A bar filled to `progress` (0 to 1).
class ProgressView : public View {
public:
    std::string className() const override { return "ProgressView"; }
    double progress() const { return progress_; }
    // Values outside the range are clamped, and progress() returns the new value at once whatever
    // `animated` says.
    void setProgress(double progress, bool animated = false);
    std::optional<Color> progressTintColor() const { return progressTint_; }
    void setProgressTintColor(std::optional<Color> color) { progressTint_ = color; }
    std::optional<Color> trackTintColor() const { return trackTint_; }
    void setTrackTintColor(std::optional<Color> color) { trackTint_ = color; }
    void describeProperties(Properties& out) const override;

private:
    double progress_ = 0;
    // Empty until a colour is set; setting nullopt clears it again.
    std::optional<Color> progressTint_;
    std::optional<Color> trackTint_;
};

}  // namespace platform::ui
