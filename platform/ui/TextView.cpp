/*
 * Keeps a text in a shared store that another thread can read while the main queue appends to it.
 * Replacing the text swaps in a new store, while appending grows the current one and adds only the
 * new part to the length and the running measure. The measure sets the scroll view's content size,
 * which scrolling to the end relies on. Editing passes through the delegate's questions before any
 * state changes.
 */
#include "platform/ui/TextView.h"

#include "platform/foundation/Text.h"
#include "platform/ui/MainThread.h"

namespace platform::ui {

// Clamps `to` to the present size and gives an empty string for an empty or reversed range. With 5
// bytes stored, slice(3, 9) gives the last two and slice(7, 9) gives nothing.
std::string SharedText::slice(std::size_t from, std::size_t to) const {
    std::lock_guard lock(m);
    to = std::min(to, text.size());
    return from < to ? text.substr(from, to - from) : std::string();
}

// A new store, so that what a renderer holds of the old text stays as it was.
void TextView::replaceText(std::string text) {
    // Filled before it is published in store_, so no lock is needed here: no renderer can hold it
    // yet.
    auto store = std::make_shared<SharedText>();
    store->text = std::move(text);
    store_ = std::move(store);
    utf16Length_ = foundation::text::utf16Length(store_->text);
    measure_.reset();
}

void TextView::setText(std::string text) {
    PLATFORM_UI_MAIN_ONLY("TextView::setText");
    replaceText(std::move(text));
    setContentSize(measuredContent());
}

void TextView::appendText(std::string_view more) {
    PLATFORM_UI_MAIN_ONLY("TextView::appendText");
    {
        // The lock covers just the write, because the append may move the string's buffer while a
        // renderer is inside slice().
        std::lock_guard lock(store_->m);
        store_->text.append(more);
    }
    utf16Length_ += foundation::text::utf16Length(more);
    // Without a measure nothing is added here: measuredContent() then measures the whole store,
    // which already holds `more`, so it is not counted twice.
    if (measure_) measure_->add(more);
    setContentSize(measuredContent());
}

// Starts over when there is no measure or the width has changed, since line breaks depend on the
// width; otherwise the running measure is already up to date.
Size TextView::measuredContent() {
    const double width = frame().size.width;
    if (!measure_ || measure_->maxWidth() != width) {
        measure_.emplace(font_.pointSize, width);
        measure_->add(store_->text);
    }
    return measure_->size();
}

void TextView::setFont(Font font) {
    PLATFORM_UI_MAIN_ONLY("TextView::setFont");
    font_ = std::move(font);
    // The measure was built with the old point size, so the next measuredContent() must start from
    // the whole text.
    measure_.reset();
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
    // editable_ is already off here, so a delegate called during the resignation sees a read-only
    // view.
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
    const Size content = measuredContent();
    setContentSize(content);
    // Only a range that reaches the end moves the offset; others are just remembered. Content 300
    // high in a frame 100 high gives an offset of 200, and content that fits stays where it is.
    if (range.location + range.length >= utf16Length_ && content.height > frame().size.height)
        setContentOffset(Point{0, content.height - frame().size.height});
}

bool TextView::becomeFirstResponder() {
    PLATFORM_UI_MAIN_ONLY("TextView::becomeFirstResponder");
    if (isFirstResponder()) return true;
    if (!canBecomeFirstResponder()) return false;
    // Keeps the view alive should a delegate drop the last other reference to it during the calls
    // below.
    auto keep = shared_from_this();
    if (auto d = delegate(); d && !d->textViewShouldBeginEditing(*this)) return false;
    if (!ScrollView::becomeFirstResponder()) return false;
    // Set only after the base class has agreed and before the delegate is told, so isEditing() is
    // true inside textViewDidBeginEditing.
    editing_ = true;
    if (auto d = delegate()) d->textViewDidBeginEditing(*this);
    return true;
}

bool TextView::resignFirstResponder() {
    PLATFORM_UI_MAIN_ONLY("TextView::resignFirstResponder");
    if (!isFirstResponder()) return true;
    auto keep = shared_from_this();
    // The delegate is asked even when the resignation is forced, but its refusal then does not
    // count.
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
    const std::string& old = store_->text;
    const std::size_t length = utf16Length_;
    // Location is clamped first, so the subtraction on the next line cannot wrap. For a text of 5
    // units, {3, 10} becomes {3, 2} and {9, 1} becomes {5, 0}, an insertion at the end. The
    // delegate is shown the clamped range.
    if (range.location > length) range.location = length;
    if (range.length > length - range.location) range.length = length - range.location;
    auto keep = shared_from_this();
    if (auto d = delegate(); d && !d->textViewShouldChangeTextInRange(*this, range, replacement)) return false;
    replaceText(text::utf16Substring(old, 0, range.location) + replacement +
                text::utf16Substring(old, range.location + range.length, length));
    if (auto d = delegate()) d->textViewDidChange(*this);
    return true;
}

bool TextView::isScrolledToEnd() const {
    // Half a point of slack absorbs rounding: content 300 high in a frame 100 high counts as at
    // its end from offset 199.5.
    return contentOffset().y + frame().size.height >= contentSize().height - 0.5;
}

void TextView::describeProperties(Properties& out) const {
    out.emplace_back("text", text());
    describePropertiesButText(out);
}

void TextView::describePropertiesButText(Properties& out) const {
    ScrollView::describeProperties(out);
    if (!editable_) {
        out.emplace_back("editable", "no");
        // A read-only text shown at its end (a console following its output).
        if (isScrolledToEnd()) out.emplace_back("atEnd", "yes");
    }
}

}  // namespace platform::ui
