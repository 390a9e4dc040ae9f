/*
 * Turns a keyboard type into the short word used for it in text.
 */
#include "platform/ui/TextInputTraits.h"

namespace platform::ui {

// The switch has no default, so a compiler can warn when an enumerator is added without a name.
// The results are string literals, so the caller neither frees nor copies them.
const char* keyboardTypeName(KeyboardType type) {
    switch (type) {
        case KeyboardType::Default:
            return "default";
        case KeyboardType::AsciiCapable:
            return "ascii";
        case KeyboardType::NumbersAndPunctuation:
            return "numbersAndPunctuation";
        case KeyboardType::Url:
            return "url";
        case KeyboardType::NumberPad:
            return "numberPad";
        case KeyboardType::PhonePad:
            return "phonePad";
        case KeyboardType::NamePhonePad:
            return "namePhonePad";
        case KeyboardType::EmailAddress:
            return "email";
        case KeyboardType::DecimalPad:
            return "decimalPad";
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer.
    return "?";
}

}  // namespace platform::ui
