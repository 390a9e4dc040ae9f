#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Control.h"
#include "platform/ui/Font.h"
#include "platform/ui/TextFieldDelegate.h"
#include "platform/ui/TextInputTraits.h"

namespace platform::ui {

enum class TextFieldViewMode { Never, WhileEditing, UnlessEditing, Always };
enum class TextBorderStyle { None, Line, Bezel, RoundedRect };

// One line of editable text.  Becoming and resigning first responder asks the delegate and sends
// the editing events; user edits (replaceCharacters) ask the delegate first.  Setting `text` in
// code asks nothing and sends nothing.
class TextField : public Control {
public:
    std::string className() const override { return "TextField"; }

    const std::string& text() const { return text_; }
    void setText(std::string text);
    const std::string& placeholder() const { return placeholder_; }
    void setPlaceholder(std::string placeholder);
    Color textColor() const { return textColor_; }
    void setTextColor(Color color);
    const Font& font() const { return font_; }
    void setFont(Font font);
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment alignment);
    TextBorderStyle borderStyle() const { return borderStyle_; }
    void setBorderStyle(TextBorderStyle style);

    KeyboardType keyboardType() const { return keyboardType_; }
    void setKeyboardType(KeyboardType type);
    bool isSecureTextEntry() const { return secure_; }
    void setSecureTextEntry(bool secure);
    AutocorrectionType autocorrectionType() const { return autocorrection_; }
    void setAutocorrectionType(AutocorrectionType type);
    AutocapitalizationType autocapitalizationType() const { return autocapitalization_; }
    void setAutocapitalizationType(AutocapitalizationType type);
    ReturnKeyType returnKeyType() const { return returnKey_; }
    void setReturnKeyType(ReturnKeyType type);
    TextFieldViewMode clearButtonMode() const { return clearButtonMode_; }
    void setClearButtonMode(TextFieldViewMode mode);

    std::shared_ptr<TextFieldDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<TextFieldDelegate>& delegate);
    // A view shown instead of the keyboard (a picker), and a bar above it (a toolbar).
    std::shared_ptr<View> inputView() const { return inputView_; }
    void setInputView(std::shared_ptr<View> view);
    std::shared_ptr<View> inputAccessoryView() const { return inputAccessoryView_; }
    void setInputAccessoryView(std::shared_ptr<View> view);

    bool isEditing() const { return editing_; }
    bool canBecomeFirstResponder() const override;
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;

    // What typing does: asks the delegate, then changes the text and sends EditingChanged.
    // `range` counts UTF-16 code units.  Returns whether the change was made.
    bool replaceCharacters(TextRange range, const std::string& replacement);
    // The return key: asks the delegate, then sends EditingDidEndOnExit.  Returns the answer.
    bool pressReturn();
    // The clear button: asks the delegate, then empties the text.
    bool clear();

    // The text as shown: secure entry shows one bullet per character.
    std::string displayedText() const;
    void describeProperties(Properties& out) const override;

private:
    std::string text_;
    std::string placeholder_;
    Color textColor_ = Color::blackColor();
    Font font_ = Font::systemFont(17);
    TextAlignment alignment_ = TextAlignment::Natural;
    TextBorderStyle borderStyle_ = TextBorderStyle::None;
    KeyboardType keyboardType_ = KeyboardType::Default;
    bool secure_ = false;
    AutocorrectionType autocorrection_ = AutocorrectionType::Default;
    AutocapitalizationType autocapitalization_ = AutocapitalizationType::Sentences;
    ReturnKeyType returnKey_ = ReturnKeyType::Default;
    TextFieldViewMode clearButtonMode_ = TextFieldViewMode::Never;
    std::weak_ptr<TextFieldDelegate> delegate_;
    std::shared_ptr<View> inputView_;
    std::shared_ptr<View> inputAccessoryView_;
    bool editing_ = false;
};

}  // namespace platform::ui
