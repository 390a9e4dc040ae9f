/*
 * Declares a spinner view that keeps its style, an optional colour and two flags, one for running
 * and one for hiding at rest. The setters defined inline just store their value, while those that
 * can change visibility are defined out of line.
 */
#pragma once

#include <optional>

#include "platform/ui/View.h"

namespace platform::ui {

enum class ActivityIndicatorStyle { Medium, Large, White, WhiteLarge, Gray };

// A spinner.  With hidesWhenStopped (the default) it is hidden while not animating.
class ActivityIndicatorView : public View {
public:
    explicit ActivityIndicatorView(ActivityIndicatorStyle style = ActivityIndicatorStyle::Medium);
    std::string className() const override { return "ActivityIndicatorView"; }

    ActivityIndicatorStyle style() const { return style_; }
    void setStyle(ActivityIndicatorStyle style) { style_ = style; }
    std::optional<Color> color() const { return color_; }
    void setColor(std::optional<Color> color) { color_ = color; }
    bool hidesWhenStopped() const { return hidesWhenStopped_; }
    void setHidesWhenStopped(bool on);
    bool isAnimating() const { return animating_; }
    void startAnimating();
    void stopAnimating();

    Size sizeThatFits(Size) const override;
    void describeProperties(Properties& out) const override;

private:
    ActivityIndicatorStyle style_;
    // Empty until a colour is set, so callers can tell no choice from a chosen colour.
    std::optional<Color> color_;
    bool hidesWhenStopped_ = true;
    // Together with hidesWhenStopped_ this decides when the view gets hidden or shown.
    bool animating_ = false;
};

}  // namespace platform::ui
