/*
 * Builds a settings toggle's counter name at run time by joining a fixed start and the setting's
 * title without spaces, so "Run As Root" gives the text of TMEPulsorKeySettingToggledRunAsRoot.
 */
#include "framework/runtime/TMEConstants.h"

#include "framework/runtime/UtilitiesString.h"

namespace trelmo {

std::optional<std::string> TMEConstants::pulsorKeyFromSettingName(std::optional<std::string_view> name) {
    if (!name || isWhiteSpaceOnly(*name)) return std::nullopt;
    std::string compact;
    compact.reserve(name->size());
    for (char c : *name) {
        if (c != ' ') compact += c;
    }
    return "com.norvale.Trelmo.settingToggled" + compact;
}

}  // namespace trelmo
