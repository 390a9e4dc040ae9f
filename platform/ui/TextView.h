#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Font.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextInputTraits.h"
#include "platform/ui/TextRange.h"
#include "platform/ui/TextViewDelegate.h"

namespace platform::ui {

// Multi-line text, editable or not.  Only an editable text view becomes first responder.
class TextView : public ScrollView {
public:
    using ScrollView::ScrollView;
    std::string className() const override { return "TextView"; }

    const std::string& text() const { return text_; }
    void setText(std::string text);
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

    Size sizeThatFits(Size size) const override { return font_.measure(text_, size.width); }
    void describeProperties(Properties& out) const override;

private:
    std::string text_;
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
