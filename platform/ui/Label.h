/*
 * Declares a view that shows text, with its font, colour, alignment and line settings. Reading a
 * property is a plain inline access, while changing one goes through a setter that checks for the
 * main queue. The text, font and line count together determine sizeThatFits.
 */
#pragma once

#include <string>

#include "platform/ui/Font.h"
#include "platform/ui/View.h"

namespace platform::ui {

// Read-only text.
class Label : public View {
public:
    using View::View;
    std::string className() const override { return "Label"; }

    // Refers to the label's own string, so copy it if it must survive the next setText or the
    // label.
    const std::string& text() const { return text_; }
    void setText(std::string text);
    Color textColor() const { return textColor_; }
    void setTextColor(Color color);
    const Font& font() const { return font_; }
    void setFont(Font font);
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment alignment);
    // 0: as many lines as needed.
    int numberOfLines() const { return numberOfLines_; }
    // Anything other than 1 lets the text wrap to the offered width; only a positive count limits
    // the height.
    void setNumberOfLines(int lines);
    LineBreakMode lineBreakMode() const { return lineBreakMode_; }
    void setLineBreakMode(LineBreakMode mode);
    bool adjustsFontSizeToFitWidth() const { return adjustsFontSize_; }
    void setAdjustsFontSizeToFitWidth(bool on);
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);

    Size sizeThatFits(Size size) const override;
    void describeProperties(Properties& out) const override;

private:
    std::string text_;
    Color textColor_ = Color::blackColor();
    Font font_ = Font::systemFont(17);
    TextAlignment alignment_ = TextAlignment::Natural;
    // Text stays on one line until this is changed, however narrow the width offered to
    // sizeThatFits.
    int numberOfLines_ = 1;
    LineBreakMode lineBreakMode_ = LineBreakMode::TruncatingTail;
    bool adjustsFontSize_ = false;
    bool enabled_ = true;
};

}  // namespace platform::ui
