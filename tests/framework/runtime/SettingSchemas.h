#pragma once

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "framework/runtime/SettingEntry.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/Value.h"

// Small builders for settings schemas in tests.
namespace settingschemas {

using platform::foundation::Value;

inline Value schema(std::initializer_list<std::pair<const std::string, Value>> keys) { return Value::dictionary(keys); }

// The entry (and subtree) built from `setting`, below `parentPath` when given.
inline std::shared_ptr<trelmo::SettingEntry> entry(const Value& setting,
                                                   const std::optional<std::string>& parentPath = std::nullopt,
                                                   trelmo::SettingIndexPath indexPath = {0}) {
    return trelmo::SettingEntry::make(*setting.dictionary(), parentPath, std::move(indexPath));
}

// What the standard user defaults hold under "Settings".
inline Value storedSettings() {
    return platform::defaults::UserDefaults::standard().object(trelmo::SettingEntry::kSettingsDefaultsKey);
}

}  // namespace settingschemas
