#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/foundation/Value.h"

namespace trelmo {

class SettingEntry;

// An element of an entry's children: a child entry, or a schema element that was not a
// dictionary, kept as it was and skipped by every recursive operation.
using SettingItem = std::variant<std::shared_ptr<SettingEntry>, platform::foundation::Value>;
// The position of an entry in its tree: one index per level.
using SettingIndexPath = std::vector<std::uint64_t>;

// One node of a settings schema: a labelled, typed, user-editable option with a kind of editing
// control, a default, optional choices and optional children.  A tree is built from schema
// dictionaries; switch collections act on their siblings; values are saved to and loaded from
// the nested dictionary under "Settings" in the standard user defaults.
//
// Entries are used on one thread at a time.  Saves from several threads are safe: each update of
// the stored tree holds the settings store's lock.
class SettingEntry : public std::enable_shared_from_this<SettingEntry> {
public:
    using Value = platform::foundation::Value;
    using Dictionary = platform::foundation::Dictionary;
    using Array = platform::foundation::Array;

    // Control kinds.
    enum UIType : std::uint64_t {
        kUIButtonCell = 0,
        kUICategory = 1,
        kUISelectionMenu = 2,
        kUISegmentedControl = 3,
        kUISettings = 4,
        kUIGlobalSettings = 5,
        kUISwitch = 6,
        kUISwitchCollection = 7,
        kUITextField = 8,
        kUICheckmark = 9,
    };

    static constexpr const char* kSettingsDefaultsKey = "Settings";
    static constexpr const char* kSynchronizedSwitch = "Synchronized Switch";
    static constexpr const char* kEnableDisable = "Enable/Disable";

    // initWithSetting:entryPath:indexPath: builds the entry and its whole subtree from a schema
    // dictionary.  `entryPath` is the parent's entry path (none for a top entry).
    static std::shared_ptr<SettingEntry> make(const Dictionary& setting, const std::optional<std::string>& entryPath,
                                              SettingIndexPath indexPath);
    SettingEntry() = default;

    // The control-kind texts: "UIButtonCell" ... "UICheckmark".  Any kind above 8 gives
    // "UICheckmark"; an absent or unknown text gives 8 (text field).
    static std::string stringForUIType(std::uint64_t uiType);
    static std::uint64_t _uiTypeForUITypeString(const std::optional<std::string>& text);

    // --- values ---
    const Value& value() const { return value_; }
    // Stores the value, then runs the collection action.
    void setValue(Value value) { setValue(std::move(value), false); }
    // With `independently` true, only stores the value.
    void setValue(Value value, bool independently);

    bool isSynchronizedSwitch() const { return collectionAction_ && *collectionAction_ == kSynchronizedSwitch; }
    bool isEnableDisableCollection() const { return collectionAction_ && *collectionAction_ == kEnableDisable; }

    // --- the stored tree ---
    // Stores this entry's value (and, for categories and settings pages, its subtree's values).
    // True when at least one value was stored.  A level of the stored path that holds something
    // other than a dictionary is left as it is: that entry is logged and not stored.
    bool saveToUserDefaults();
    // Sets this entry's value (and its subtree's) from the stored tree; a value stored as the null
    // marker, a missing level or a missing value leaves the entry as it is.
    void loadFromUserDefaults();
    // The values as a dictionary: {name: value}; a category merges its children's.
    Dictionary toDefaultsDictionary() const;
    // Names of the required text fields left empty, depth first through categories.
    static std::vector<std::string> requiredFieldsFromSettings(const std::vector<SettingItem>& settings);
    static std::vector<std::string> requiredFieldsFromSettings(const std::vector<std::shared_ptr<SettingEntry>>& settings);

    // --- derived ---
    // The second-to-last component of the entry path, when it has two or more.
    std::optional<std::string> category() const;
    std::vector<SettingItem>& mutableSettings() { return settings_; }
    // The child entries, without the elements that are not entries.
    std::vector<std::shared_ptr<SettingEntry>> childEntries() const;

    // --- kind predicates ---
    bool isButtonCell() const { return uiType_ == kUIButtonCell; }
    bool isCategory() const { return uiType_ == kUICategory; }
    bool isSelectionMenu() const { return uiType_ == kUISelectionMenu; }
    bool isSegmentedControl() const { return uiType_ == kUISegmentedControl; }
    bool isSettings() const { return uiType_ == kUISettings; }
    bool isGlobalSettings() const { return uiType_ == kUIGlobalSettings; }
    bool isSwitch() const { return uiType_ == kUISwitch; }
    bool isSwitchCollection() const { return uiType_ == kUISwitchCollection; }
    bool isTextField() const { return uiType_ == kUITextField; }
    bool isCheckmark() const { return uiType_ == kUICheckmark; }

    // --- fields ---
    const std::optional<std::string>& name() const { return name_; }
    void setName(std::optional<std::string> name) { name_ = std::move(name); }
    const std::optional<std::string>& parentName() const { return parentName_; }
    void setParentName(std::optional<std::string> name) { parentName_ = std::move(name); }
    const std::string& type() const { return type_; }
    void setType(std::string type) { type_ = std::move(type); }
    std::uint64_t uiType() const { return uiType_; }
    void setUiType(std::uint64_t uiType) { uiType_ = uiType; }
    const Value& defaultValue() const { return defaultValue_; }
    void setDefaultValue(Value value) { defaultValue_ = std::move(value); }
    const std::string& desc() const { return desc_; }
    void setDesc(std::string desc) { desc_ = std::move(desc); }
    const std::optional<std::string>& action() const { return action_; }
    void setAction(std::optional<std::string> action) { action_ = std::move(action); }
    const std::optional<std::string>& commandFlag() const { return commandFlag_; }
    void setCommandFlag(std::optional<std::string> flag) { commandFlag_ = std::move(flag); }
    const std::optional<Array>& possibleValues() const { return possibleValues_; }
    void setPossibleValues(std::optional<Array> values) { possibleValues_ = std::move(values); }
    const SettingIndexPath& indexPath() const { return indexPath_; }
    void setIndexPath(SettingIndexPath path) { indexPath_ = std::move(path); }
    const std::optional<std::string>& entryPath() const { return entryPath_; }
    void setEntryPath(std::optional<std::string> path) { entryPath_ = std::move(path); }
    const std::optional<std::string>& collectionAction() const { return collectionAction_; }
    void setCollectionAction(std::optional<std::string> action) { collectionAction_ = std::move(action); }
    const std::vector<SettingItem>& settings() const { return settings_; }
    void setSettings(std::vector<SettingItem> settings) { settings_ = std::move(settings); }
    // The sibling entries a switch collection acts on.  Enable/Disable collections of one parent
    // share one list (relatedSettingsList() tells which).
    std::vector<std::shared_ptr<SettingEntry>> relatedSettings() const;
    void setRelatedSettings(const std::vector<std::shared_ptr<SettingEntry>>& entries);
    using RelatedList = std::shared_ptr<std::vector<std::weak_ptr<SettingEntry>>>;
    const RelatedList& relatedSettingsList() const { return related_; }
    bool canReorder() const { return canReorder_; }
    void setCanReorder(bool on) { canReorder_ = on; }
    bool enabled() const { return enabled_; }
    void setEnabled(bool on) { enabled_ = on; }
    bool nonInternalAllowed() const { return nonInternalAllowed_; }
    void setNonInternalAllowed(bool on) { nonInternalAllowed_ = on; }
    bool required() const { return required_; }
    void setRequired(bool on) { required_ = on; }

private:
    bool isContainer() const { return isCategory() || isSettings() || isGlobalSettings(); }
    void runCollectionAction();
    bool saveOwnValue() const;
    std::vector<std::string> entryPathComponents() const;

    std::optional<std::string> name_;
    std::optional<std::string> parentName_;
    std::string type_ = "NSString";
    std::uint64_t uiType_ = kUITextField;
    Value defaultValue_;
    Value value_;
    std::string desc_;
    std::optional<std::string> action_;
    std::optional<std::string> commandFlag_;
    std::optional<Array> possibleValues_;
    SettingIndexPath indexPath_;
    std::optional<std::string> entryPath_;
    std::optional<std::string> collectionAction_;
    std::vector<SettingItem> settings_;
    RelatedList related_ = std::make_shared<std::vector<std::weak_ptr<SettingEntry>>>();
    bool canReorder_ = false;
    bool enabled_ = true;
    bool nonInternalAllowed_ = false;
    bool required_ = false;
    // Set while this entry's collection action runs: a schema whose switches drive each other
    // (or themselves) ends there instead of recursing without end.
    bool actionRunning_ = false;
};

}  // namespace trelmo
