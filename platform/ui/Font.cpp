/*
 * Picks default fonts by text style and measures text by plain arithmetic, with no glyph data.
 * Font::measure passes a whole string to a TextMeasure, which can also be fed piece by piece: add
 * carries the open line's width, the widest ended line and the count of ended lines from call to
 * call, and size counts the open line in without ending it. A lookup from alignment to name stands
 * apart.
 */
#include "platform/ui/Font.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace platform::ui {

Font Font::preferred(TextStyle style) {
    double size = 17;
    FontWeight weight = FontWeight::Regular;
    switch (style) {
        case TextStyle::Title1:
            size = 28;
            break;
        case TextStyle::Title2:
            size = 22;
            break;
        case TextStyle::Title3:
            size = 20;
            break;
        case TextStyle::Headline:
            weight = FontWeight::Semibold;
            break;
        case TextStyle::Subheadline:
            size = 15;
            break;
        case TextStyle::Callout:
            size = 16;
            break;
        case TextStyle::Footnote:
            size = 13;
            break;
        case TextStyle::Caption1:
            size = 12;
            break;
        case TextStyle::Caption2:
            size = 11;
            break;
        case TextStyle::Body:
        case TextStyle::None:
            break;
    }
    return Font{"", size, weight, style};
}

std::string Font::description() const {
    // Indexed by the enum's value, so the order must follow FontWeight.
    static const char* weights[] = {"regular", "medium", "semibold", "bold"};
    char buf[96];
    std::snprintf(buf, sizeof buf, "%s %g %s", family.empty() ? "system" : family.c_str(), pointSize,
                  weights[static_cast<int>(weight)]);
    return buf;
}

Size Font::measure(std::string_view text, double maxWidth) const {
    TextMeasure m(pointSize, maxWidth);
    m.add(text);
    return m.size();
}

void TextMeasure::add(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // Counting lead bytes only lets a character be split between two add calls and still count
        // once.
        if ((c & 0xC0) == 0x80) continue;  // continuation byte of a UTF-8 sequence
        any_ = true;
        // The small tolerance keeps rounding from wrapping a line that fits exactly, and a line
        // takes at least one character however narrow the limit. At 10 points and width 20, four
        // characters fill a line and a fifth starts the next, giving 20x24.
        if (c == '\n' || (maxWidth_ > 0 && current_ + charWidth_ > maxWidth_ + 1e-9 && current_ > 0)) {
            widest_ = std::max(widest_, current_);
            lines_ += 1;
            current_ = 0;
            if (c == '\n') continue;
        }
        current_ += charWidth_;
    }
}

Size TextMeasure::size() const {
    // Empty text has no height, while a lone newline is two lines tall.
    if (!any_) return Size{0, 0};
    return Size{std::ceil(std::max(widest_, current_)), std::ceil((lines_ + 1) * lineHeight_)};
}

}  // namespace platform::ui

namespace platform::ui {

const char* alignmentName(TextAlignment a) {
    switch (a) {
        case TextAlignment::Natural:
            return "natural";
        case TextAlignment::Left:
            return "left";
        case TextAlignment::Center:
            return "center";
        case TextAlignment::Right:
            return "right";
        case TextAlignment::Justified:
            return "justified";
    }
    return "?";
}

}  // namespace platform::ui
