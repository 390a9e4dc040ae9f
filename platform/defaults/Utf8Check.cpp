#include "platform/defaults/Utf8Check.h"

#include <vector>

namespace platform::defaults {

using foundation::Value;

bool isWellFormedUtf8(std::string_view text) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char b0 = byte(i);
        if (b0 < 0x80) {
            ++i;
            continue;
        }
        std::size_t extra = 0;
        unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            extra = 1;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            extra = 2;
            if (b0 == 0xE0) low = 0xA0;  // no overlong forms
            if (b0 == 0xED) high = 0x9F;  // no surrogates
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            extra = 3;
            if (b0 == 0xF0) low = 0x90;  // no overlong forms
            if (b0 == 0xF4) high = 0x8F;  // nothing beyond U+10FFFF
        } else {
            return false;  // a continuation byte, an overlong lead (C0, C1) or F5 and above
        }
        if (text.size() - i <= extra) return false;
        if (byte(i + 1) < low || byte(i + 1) > high) return false;
        for (std::size_t k = 2; k <= extra; ++k) {
            if ((byte(i + k) & 0xC0) != 0x80) return false;
        }
        i += extra + 1;
    }
    return true;
}

bool holdsOnlyWellFormedUtf8(const Value& value) {
    std::vector<const Value*> pending{&value};
    while (!pending.empty()) {
        const Value* v = pending.back();
        pending.pop_back();
        if (const auto* text = v->text()) {
            if (!isWellFormedUtf8(*text)) return false;
        } else if (const auto* array = v->array()) {
            for (const auto& item : *array) pending.push_back(&item);
        } else if (const auto* set = v->set()) {
            for (const auto& item : *set) pending.push_back(&item);
        } else if (const auto* dictionary = v->dictionary()) {
            for (const auto& [key, item] : *dictionary) {
                if (!isWellFormedUtf8(key)) return false;
                pending.push_back(&item);
            }
        }
    }
    return true;
}

}  // namespace platform::defaults
