#pragma once

#include <string>
#include <string_view>

#include "platform/ui/Geometry.h"

namespace platform::ui {

enum class FontWeight { Regular, Medium, Semibold, Bold };
enum class TextStyle {
    None,
    Title1,
    Title2,
    Title3,
    Headline,
    Subheadline,
    Body,
    Callout,
    Footnote,
    Caption1,
    Caption2
};

// A font as data: a family (empty for the system font), a size in points, a weight, and the text
// style it was made for when it is a preferred font.
struct Font {
    std::string family;
    double pointSize = 17;
    FontWeight weight = FontWeight::Regular;
    TextStyle textStyle = TextStyle::None;

    static Font systemFont(double size, FontWeight weight = FontWeight::Regular) {
        return Font{"", size, weight, TextStyle::None};
    }
    static Font boldSystemFont(double size) { return systemFont(size, FontWeight::Bold); }
    static Font named(std::string family, double size) {
        return Font{std::move(family), size, FontWeight::Regular, TextStyle::None};
    }
    // The preferred font of a text style at the default content size.
    static Font preferred(TextStyle style);

    bool operator==(const Font&) const = default;
    std::string description() const;

    // A deterministic text metric: every character (code point) is half the point size wide and a
    // line is 1.2 times the point size high.  With `maxWidth` > 0 the text wraps at that width.
    Size measure(std::string_view text, double maxWidth = 0) const;
};

// The same metric taken as text arrives: measuring what is appended costs what is appended.
class TextMeasure {
public:
    TextMeasure(double pointSize, double maxWidth) : charWidth_(pointSize / 2), lineHeight_(pointSize * 1.2),
                                                     maxWidth_(maxWidth) {}
    void add(std::string_view text);
    Size size() const;
    double maxWidth() const { return maxWidth_; }

private:
    double charWidth_;
    double lineHeight_;
    double maxWidth_;
    double widest_ = 0;
    double lines_ = 0;  // ended lines
    double current_ = 0;
    bool any_ = false;
};

}  // namespace platform::ui

namespace platform::ui {

enum class TextAlignment { Natural, Left, Center, Right, Justified };
enum class LineBreakMode { WordWrapping, CharWrapping, Clipping, TruncatingHead, TruncatingTail, TruncatingMiddle };

const char* alignmentName(TextAlignment alignment);

}  // namespace platform::ui
