/*
 * Small choices about how text is typed, kept as plain enums so that TextField and TextView can
 * share them without depending on each other.
 */
#pragma once

namespace platform::ui {

enum class KeyboardType {
    Default,
    AsciiCapable,
    NumbersAndPunctuation,
    Url,
    NumberPad,
    PhonePad,
    NamePhonePad,
    EmailAddress,
    DecimalPad
};
enum class AutocorrectionType { Default, No, Yes };
enum class AutocapitalizationType { None, Words, Sentences, AllCharacters };
enum class ReturnKeyType { Default, Go, Next, Done, Search, Send };

const char* keyboardTypeName(KeyboardType type);

}  // namespace platform::ui
