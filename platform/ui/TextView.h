#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ui/Font.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextInputTraits.h"
#include "platform/ui/TextRange.h"
#include "platform/ui/TextViewDelegate.h"

namespace platform::ui {

// A text view's text as a renderer on another thread may read it: it only grows at its end until
// the view's text is replaced, which starts a new one.  The main queue writes under `m`; other
// threads read a prefix of it under `m`.
struct SharedText {
    mutable std::mutex m;
    std::string text;
    // The text's bytes [from, to), read under the lock.
    std::string slice(std::size_t from, std::size_t to) const;
};

// Multi-line text, editable or not.  Text added at the end (appendText) costs what is added:
// a console that grows line by line stays as cheap per line however long it is.  Only an editable text view becomes first responder.
class TextView : public ScrollView {
public:
    using ScrollView::ScrollView;
    std::string className() const override { return "TextView"; }

    const std::string& text() const { return store_->text; }
    void setText(std::string text);
    // Adds `more` at the end of the text.
    void appendText(std::string_view more);
    // The text's length in UTF-16 units.
    std::size_t textLength() const { return utf16Length_; }
    // The text as it stands, for a renderer: the store and, at a later time, how much of it was there now.
    std::shared_ptr<const SharedText> sharedText() const { return store_; }
    const Font& font() const { return font_; }
    void setFont(Font font);
    Color textColor() const { return textColor_; }
    void setTextColor(Color color);
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment alignment);
    bool isEditable() const { return editable_; }
    void setEditable(bool on);
    bool isSelectable() const { return selectable_; }
    void setSelectable(bool on);
    KeyboardType keyboardType() const { return keyboardType_; }
    void setKeyboardType(KeyboardType type) { keyboardType_ = type; }

    std::shared_ptr<TextViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<TextViewDelegate>& delegate);

    // Remembers the range last scrolled to and moves the offset to the end when it reaches it.
    void scrollRangeToVisible(TextRange range);
    std::optional<TextRange> lastScrolledRange() const { return lastScrolled_; }
    // Whether the offset shows the end of the content (or all of it).
    bool isScrolledToEnd() const;

    bool isEditing() const { return editing_; }
    bool canBecomeFirstResponder() const override { return editable_; }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    // What typing does: asks the delegate, changes the text, tells the delegate.
    bool replaceCharacters(TextRange range, const std::string& replacement);

    Size sizeThatFits(Size size) const override { return font_.measure(text(), size.width); }
    void describeProperties(Properties& out) const override;
    // All but the text, which a renderer takes from sharedText().
    void describePropertiesButText(Properties& out) const;

private:
    // The text's size at the view's width, measured once and then as text is added.
    Size measuredContent();
    void replaceText(std::string text);

    std::shared_ptr<SharedText> store_ = std::make_shared<SharedText>();
    std::size_t utf16Length_ = 0;
    std::optional<TextMeasure> measure_;
    Font font_ = Font::systemFont(12);
    Color textColor_ = Color::blackColor();
    TextAlignment alignment_ = TextAlignment::Natural;
    bool editable_ = true;
    bool selectable_ = true;
    KeyboardType keyboardType_ = KeyboardType::Default;
    std::weak_ptr<TextViewDelegate> delegate_;
    std::optional<TextRange> lastScrolled_;
    bool editing_ = false;
};

}  // namespace platform::ui
