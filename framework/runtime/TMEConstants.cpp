#include "framework/runtime/TMEConstants.h"

#include <algorithm>

namespace trelmo {

namespace {

bool isWhiteSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

std::optional<std::string> TMEConstants::pulsorKeyFromSettingName(std::optional<std::string_view> name) {
    if (!name || std::all_of(name->begin(), name->end(), isWhiteSpace)) return std::nullopt;
    std::string compact;
    compact.reserve(name->size());
    for (char c : *name) {
        if (c != ' ') compact += c;
    }
    return "com.norvale.Trelmo.settingToggled" + compact;
}

}  // namespace trelmo
