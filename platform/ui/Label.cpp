/*
 * Stores the text and its styling, checking for the main queue on each change, and works out the
 * size the text needs from the font. The setters only store their value, so a caller that wants a
 * new size asks sizeThatFits again.
 */
#include "platform/ui/Label.h"

#include <cmath>

#include "platform/ui/MainThread.h"

namespace platform::ui {

void Label::setText(std::string text) {
    PLATFORM_UI_MAIN_ONLY("Label::setText");
    text_ = std::move(text);
}
void Label::setTextColor(Color color) {
    PLATFORM_UI_MAIN_ONLY("Label::setTextColor");
    textColor_ = color;
}
void Label::setFont(Font font) {
    PLATFORM_UI_MAIN_ONLY("Label::setFont");
    font_ = std::move(font);
}
void Label::setTextAlignment(TextAlignment alignment) {
    PLATFORM_UI_MAIN_ONLY("Label::setTextAlignment");
    alignment_ = alignment;
}
void Label::setNumberOfLines(int lines) {
    PLATFORM_UI_MAIN_ONLY("Label::setNumberOfLines");
    numberOfLines_ = lines;
}
void Label::setLineBreakMode(LineBreakMode mode) {
    PLATFORM_UI_MAIN_ONLY("Label::setLineBreakMode");
    lineBreakMode_ = mode;
}
void Label::setAdjustsFontSizeToFitWidth(bool on) {
    PLATFORM_UI_MAIN_ONLY("Label::setAdjustsFontSizeToFitWidth");
    adjustsFontSize_ = on;
}
void Label::setEnabled(bool enabled) {
    PLATFORM_UI_MAIN_ONLY("Label::setEnabled");
    enabled_ = enabled;
}

Size Label::sizeThatFits(Size size) const {
    // A single line, or an offer without a positive width, is measured with width 0 instead of the
    // offered one.
    const bool wraps = numberOfLines_ != 1 && size.width > 0;
    Size s = font_.measure(text_, wraps ? size.width : 0);
    if (numberOfLines_ > 0) {
        // Caps the height at 1.2 times the point size per line, rounded up: two lines at 17 points
        // give 40.8, so 41. The width is left as measured, and a line count of 0 sets no cap.
        const double maxHeight = std::ceil(numberOfLines_ * font_.pointSize * 1.2);
        if (s.height > maxHeight) s.height = maxHeight;
    }
    return s;
}

void Label::describeProperties(Properties& out) const {
    // The text comes first, before the entries of View. Of the rest, the font is written each time
    // and the others only when they differ from their defaults.
    out.emplace_back("text", text_);
    View::describeProperties(out);
    if (textColor_ != Color::blackColor()) out.emplace_back("textColor", textColor_.hex());
    out.emplace_back("font", font_.description());
    if (alignment_ != TextAlignment::Natural) out.emplace_back("alignment", alignmentName(alignment_));
    if (numberOfLines_ != 1) out.emplace_back("lines", std::to_string(numberOfLines_));
    if (!enabled_) out.emplace_back("enabled", "no");
}

}  // namespace platform::ui
