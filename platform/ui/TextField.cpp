/*
 * Runs a text field's editing cycle and stores its settings. Focus changes and edits made through
 * replaceCharacters or clear follow one pattern: ask the delegate, change the state, then send the
 * control event, so a refusal leaves the field untouched and silent. The focus methods also notify
 * the delegate before sending their event. Plain setters skip all of this.
 */
#include "platform/ui/TextField.h"

#include "platform/foundation/Text.h"
#include "platform/ui/MainThread.h"

namespace platform::ui {

void TextField::setText(std::string text) {
    PLATFORM_UI_MAIN_ONLY("TextField::setText");
    // Neither asks the delegate nor sends EditingChanged, unlike replaceCharacters.
    text_ = std::move(text);
}
void TextField::setPlaceholder(std::string placeholder) {
    PLATFORM_UI_MAIN_ONLY("TextField::setPlaceholder");
    placeholder_ = std::move(placeholder);
}
void TextField::setTextColor(Color color) {
    PLATFORM_UI_MAIN_ONLY("TextField::setTextColor");
    textColor_ = color;
}
void TextField::setFont(Font font) {
    PLATFORM_UI_MAIN_ONLY("TextField::setFont");
    font_ = std::move(font);
}
void TextField::setTextAlignment(TextAlignment alignment) {
    PLATFORM_UI_MAIN_ONLY("TextField::setTextAlignment");
    alignment_ = alignment;
}
void TextField::setBorderStyle(TextBorderStyle style) {
    PLATFORM_UI_MAIN_ONLY("TextField::setBorderStyle");
    borderStyle_ = style;
}
void TextField::setKeyboardType(KeyboardType type) {
    PLATFORM_UI_MAIN_ONLY("TextField::setKeyboardType");
    keyboardType_ = type;
}
void TextField::setSecureTextEntry(bool secure) {
    PLATFORM_UI_MAIN_ONLY("TextField::setSecureTextEntry");
    secure_ = secure;
}
void TextField::setAutocorrectionType(AutocorrectionType type) {
    PLATFORM_UI_MAIN_ONLY("TextField::setAutocorrectionType");
    autocorrection_ = type;
}
void TextField::setAutocapitalizationType(AutocapitalizationType type) {
    PLATFORM_UI_MAIN_ONLY("TextField::setAutocapitalizationType");
    autocapitalization_ = type;
}
void TextField::setReturnKeyType(ReturnKeyType type) {
    PLATFORM_UI_MAIN_ONLY("TextField::setReturnKeyType");
    returnKey_ = type;
}
void TextField::setClearButtonMode(TextFieldViewMode mode) {
    PLATFORM_UI_MAIN_ONLY("TextField::setClearButtonMode");
    clearButtonMode_ = mode;
}
void TextField::setDelegate(const std::shared_ptr<TextFieldDelegate>& delegate) {
    PLATFORM_UI_MAIN_ONLY("TextField::setDelegate");
    delegate_ = delegate;
}
void TextField::setInputView(std::shared_ptr<View> view) {
    PLATFORM_UI_MAIN_ONLY("TextField::setInputView");
    inputView_ = std::move(view);
}
void TextField::setInputAccessoryView(std::shared_ptr<View> view) {
    PLATFORM_UI_MAIN_ONLY("TextField::setInputAccessoryView");
    inputAccessoryView_ = std::move(view);
}

bool TextField::canBecomeFirstResponder() const { return isEnabled(); }

bool TextField::becomeFirstResponder() {
    PLATFORM_UI_MAIN_ONLY("TextField::becomeFirstResponder");
    // Already focused counts as success, with no second round of callbacks.
    if (isFirstResponder()) return true;
    if (!canBecomeFirstResponder()) return false;
    // Callbacks may drop the last outside reference to the field; this one keeps it alive until
    // the method returns.
    auto keep = shared_from_this();
    if (auto d = delegate(); d && !d->textFieldShouldBeginEditing(*this)) return false;
    if (!Control::becomeFirstResponder()) return false;
    // Set before the callbacks, so they already find the field editing.
    editing_ = true;
    // Fetched afresh, as the earlier callback may have changed the delegate.
    if (auto d = delegate()) d->textFieldDidBeginEditing(*this);
    sendActionsForControlEvents(ControlEvent::EditingDidBegin);
    return true;
}

bool TextField::resignFirstResponder() {
    PLATFORM_UI_MAIN_ONLY("TextField::resignFirstResponder");
    if (!isFirstResponder()) return true;
    auto keep = shared_from_this();
    // The delegate is asked even when resignation is forced, but its refusal then has no effect.
    if (auto d = delegate(); d && !d->textFieldShouldEndEditing(*this) && !isResignationForced()) return false;
    Control::resignFirstResponder();
    editing_ = false;
    if (auto d = delegate()) d->textFieldDidEndEditing(*this);
    sendActionsForControlEvents(ControlEvent::EditingDidEnd);
    return true;
}

bool TextField::replaceCharacters(TextRange range, const std::string& replacement) {
    PLATFORM_UI_MAIN_ONLY("TextField::replaceCharacters");
    namespace text = foundation::text;
    const std::size_t length = text::utf16Length(text_);
    // Ranges count UTF-16 units and are cut to the text before the delegate sees them. With 5
    // units, location 3 and length 10 become 3 and 2, while location 9 becomes 5 with length 0, an
    // append. Subtracting instead of adding location and length avoids overflow.
    if (range.location > length) range.location = length;
    if (range.length > length - range.location) range.length = length - range.location;
    auto keep = shared_from_this();
    if (auto d = delegate(); d && !d->textFieldShouldChangeCharactersInRange(*this, range, replacement)) return false;
    // Replacing location 1, length 3 of "hello" with "ipp" gives "hippo".
    text_ = text::utf16Substring(text_, 0, range.location) + replacement +
            text::utf16Substring(text_, range.location + range.length, length);
    sendActionsForControlEvents(ControlEvent::EditingChanged);
    return true;
}

bool TextField::pressReturn() {
    PLATFORM_UI_MAIN_ONLY("TextField::pressReturn");
    auto keep = shared_from_this();
    // Without a delegate, Return is accepted. This method doesn't give up focus itself.
    const bool answer = delegate() ? delegate()->textFieldShouldReturn(*this) : true;
    if (answer) sendActionsForControlEvents(ControlEvent::EditingDidEndOnExit);
    return answer;
}

bool TextField::clear() {
    PLATFORM_UI_MAIN_ONLY("TextField::clear");
    auto keep = shared_from_this();
    if (auto d = delegate(); d && !d->textFieldShouldClear(*this)) return false;
    text_.clear();
    // Sent even if the text was already empty.
    sendActionsForControlEvents(ControlEvent::EditingChanged);
    return true;
}

std::string TextField::displayedText() const {
    if (!secure_) return text_;
    std::string bullets;
    // One bullet for each UTF-16 unit, so a character outside the basic plane, such as most emoji,
    // shows as two.
    for (std::size_t i = 0; i < foundation::text::utf16Length(text_); ++i) bullets += "\u2022";
    return bullets;
}

void TextField::describeProperties(Properties& out) const {
    // Uses the displayed form, so a secure field is described by bullets.
    out.emplace_back("text", displayedText());
    if (!placeholder_.empty()) out.emplace_back("placeholder", placeholder_);
    Control::describeProperties(out);
    if (keyboardType_ != KeyboardType::Default) out.emplace_back("keyboard", keyboardTypeName(keyboardType_));
    if (secure_) out.emplace_back("secure", "yes");
    if (textColor_ != Color::blackColor()) out.emplace_back("textColor", textColor_.hex());
    if (alignment_ != TextAlignment::Natural) out.emplace_back("alignment", alignmentName(alignment_));
    if (editing_) out.emplace_back("editing", "yes");
}

}  // namespace platform::ui
