#include "platform/ui/TextView.h"

#include "platform/foundation/Text.h"
#include "platform/ui/MainThread.h"

namespace platform::ui {

void TextView::setText(std::string text) {
    PLATFORM_UI_MAIN_ONLY("TextView::setText");
    text_ = std::move(text);
    setContentSize(font_.measure(text_, frame().size.width));
}
void TextView::setFont(Font font) {
    PLATFORM_UI_MAIN_ONLY("TextView::setFont");
    font_ = std::move(font);
}
void TextView::setTextColor(Color color) {
    PLATFORM_UI_MAIN_ONLY("TextView::setTextColor");
    textColor_ = color;
}
void TextView::setTextAlignment(TextAlignment alignment) {
    PLATFORM_UI_MAIN_ONLY("TextView::setTextAlignment");
    alignment_ = alignment;
}
void TextView::setEditable(bool on) {
    PLATFORM_UI_MAIN_ONLY("TextView::setEditable");
    editable_ = on;
    if (!on && isFirstResponder()) resignFirstResponder();
}
void TextView::setSelectable(bool on) {
    PLATFORM_UI_MAIN_ONLY("TextView::setSelectable");
    selectable_ = on;
}
void TextView::setDelegate(const std::shared_ptr<TextViewDelegate>& delegate) {
    PLATFORM_UI_MAIN_ONLY("TextView::setDelegate");
    delegate_ = delegate;
}

void TextView::scrollRangeToVisible(TextRange range) {
    PLATFORM_UI_MAIN_ONLY("TextView::scrollRangeToVisible");
    lastScrolled_ = range;
    const Size content = font_.measure(text_, frame().size.width);
    setContentSize(content);
    if (range.location + range.length >= foundation::text::utf16Length(text_) && content.height > frame().size.height)
        setContentOffset(Point{0, content.height - frame().size.height});
}

bool TextView::becomeFirstResponder() {
    PLATFORM_UI_MAIN_ONLY("TextView::becomeFirstResponder");
    if (isFirstResponder()) return true;
    if (!canBecomeFirstResponder()) return false;
    auto keep = shared_from_this();
    if (auto d = delegate(); d && !d->textViewShouldBeginEditing(*this)) return false;
    if (!ScrollView::becomeFirstResponder()) return false;
    editing_ = true;
    if (auto d = delegate()) d->textViewDidBeginEditing(*this);
    return true;
}

bool TextView::resignFirstResponder() {
    PLATFORM_UI_MAIN_ONLY("TextView::resignFirstResponder");
    if (!isFirstResponder()) return true;
    auto keep = shared_from_this();
    if (auto d = delegate(); d && !d->textViewShouldEndEditing(*this) && !isResignationForced()) return false;
    ScrollView::resignFirstResponder();
    editing_ = false;
    if (auto d = delegate()) d->textViewDidEndEditing(*this);
    return true;
}

bool TextView::replaceCharacters(TextRange range, const std::string& replacement) {
    PLATFORM_UI_MAIN_ONLY("TextView::replaceCharacters");
    namespace text = foundation::text;
    if (!editable_) return false;
    const std::size_t length = text::utf16Length(text_);
    if (range.location > length) range.location = length;
    if (range.length > length - range.location) range.length = length - range.location;
    auto keep = shared_from_this();
    if (auto d = delegate(); d && !d->textViewShouldChangeTextInRange(*this, range, replacement)) return false;
    text_ = text::utf16Substring(text_, 0, range.location) + replacement +
            text::utf16Substring(text_, range.location + range.length, length);
    if (auto d = delegate()) d->textViewDidChange(*this);
    return true;
}

bool TextView::isScrolledToEnd() const {
    return contentOffset().y + frame().size.height >= contentSize().height - 0.5;
}

void TextView::describeProperties(Properties& out) const {
    out.emplace_back("text", text_);
    ScrollView::describeProperties(out);
    if (!editable_) {
        out.emplace_back("editable", "no");
        // A read-only text shown at its end (a console following its output).
        if (isScrolledToEnd()) out.emplace_back("atEnd", "yes");
    }
}

}  // namespace platform::ui
