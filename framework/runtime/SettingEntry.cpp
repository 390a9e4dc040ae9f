/*
 * Builds a tree of settings from a schema dictionary and moves its values to and from the user
 * defaults. make() creates an entry and, recursively, its children, then links switch collections
 * to the siblings they control; setValue() can pass a change on along those links. Parents own
 * children through settings_, while the links are weak. All values are stored in one nested
 * dictionary under kSettingsDefaultsKey, and an entry's dotted path tells at which level its value
 * lies.
 */
#include "framework/runtime/SettingEntry.h"

#include <array>
#include <mutex>

#include "framework/runtime/GlobalSettings.h"
#include "framework/runtime/Logging.h"
#include "platform/defaults/UserDefaults.h"

namespace trelmo {

using platform::defaults::UserDefaults;
using platform::foundation::Array;
using platform::foundation::Dictionary;
using platform::foundation::Value;

namespace {

// The position of a name is its numeric UI type, in both directions of the conversion, so the
// order must agree with the kUI constants.
constexpr std::array<const char*, 10> kUITypeNames = {
    "UIButtonCell", "UICategory", "UISelectionMenu", "UISegmentedControl", "UISettings",
    "UIGlobalSettings", "UISwitch", "UISwitchCollection", "UITextField", "UICheckmark",
};

std::optional<std::string> schemaText(const Dictionary& setting, std::string_view key) {
    auto it = setting.find(key);
    if (it == setting.end()) return std::nullopt;
    if (const auto* text = it->second.text()) return *text;
    return std::nullopt;
}

// The result refers into `setting` when the key is present, so it must not outlive that
// dictionary.
const Value& schemaValue(const Dictionary& setting, std::string_view key) {
    auto it = setting.find(key);
    return it == setting.end() ? platform::foundation::nullValue() : it->second;
}

// The fallback stands in for a missing key and for an explicit null alike.
bool schemaTruth(const Dictionary& setting, std::string_view key, bool fallback) {
    auto it = setting.find(key);
    if (it == setting.end() || it->second.isNull()) return fallback;
    return UserDefaults::boolValue(it->second);
}

// Empty components are kept: "A..B" gives "A", "", "B", and an empty path gives one empty
// component, so the result is never empty.
std::vector<std::string> splitEntryPath(const std::string& path) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        const auto dot = path.find('.', start);
        out.push_back(path.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos) return out;
        start = dot + 1;
    }
}

void logSchemaLine(LogType type, const std::string& message) { logToFacility("SETTINGS", type, message); }

// Drops the raw schema values and null pointers and keeps the order of the rest.
std::vector<std::shared_ptr<SettingEntry>> entriesAmong(const std::vector<SettingItem>& items) {
    std::vector<std::shared_ptr<SettingEntry>> out;
    for (const auto& item : items)
        if (const auto* entry = std::get_if<std::shared_ptr<SettingEntry>>(&item); entry && *entry)
            out.push_back(*entry);
    return out;
}

}  // namespace

// Numbers above kUITextField all read as the checkmark's name, which also keeps a large number
// from indexing past the table.
std::string SettingEntry::stringForUIType(std::uint64_t uiType) {
    return kUITypeNames[uiType > kUITextField ? kUICheckmark : uiType];
}

// The match is exact, including case; a missing or unknown name counts as a text field.
std::uint64_t SettingEntry::_uiTypeForUITypeString(const std::optional<std::string>& text) {
    if (text) {
        for (std::size_t i = 0; i < kUITypeNames.size(); ++i)
            if (*text == kUITypeNames[i]) return i;
    }
    return kUITextField;
}

// Works depth first: the entry's own path and index path must be complete before the children are
// made, since each child's are built from them.
std::shared_ptr<SettingEntry> SettingEntry::make(const Dictionary& setting, const std::optional<std::string>& entryPath,
                                                 SettingIndexPath indexPath) {
    auto entry = std::make_shared<SettingEntry>();
    entry->name_ = schemaText(setting, "Label");
    entry->parentName_ = schemaText(setting, "Parent");
    entry->desc_ = schemaText(setting, "Description").value_or("");
    entry->type_ = schemaText(setting, "Type").value_or("NSString");
    entry->uiType_ = _uiTypeForUITypeString(schemaText(setting, "UIType"));
    entry->defaultValue_ = schemaValue(setting, "Default Value");
    // Assigned directly, not through setValue(), so building the tree sets off no collection
    // action.
    entry->value_ = entry->defaultValue_;
    entry->action_ = schemaText(setting, "Action");
    entry->collectionAction_ = schemaText(setting, "Collection Action");
    entry->commandFlag_ = schemaText(setting, "Command Flag");
    if (const auto* values = schemaValue(setting, "Possible Values").array()) entry->possibleValues_ = *values;
    entry->nonInternalAllowed_ = schemaTruth(setting, "nonInternalAllowed", false);
    entry->required_ = schemaTruth(setting, "Required", false);
    entry->canReorder_ = schemaTruth(setting, "Allow Reordering", false);
    entry->enabled_ = schemaTruth(setting, "Enabled", true);

    const std::string name = entry->name_.value_or("");
    // Under the parent path "A.B" a setting labelled "C" gets "A.B.C". A schema's own "Entry Path"
    // counts only when no parent path is passed in.
    if (entryPath)
        entry->entryPath_ = *entryPath + "." + name;
    else
        entry->entryPath_ = schemaText(setting, "Entry Path").value_or(name);
    entry->indexPath_ = std::move(indexPath);

    // The child entries (a list that Enable/Disable collections come to share) and the switch
    // collections among them.
    auto children = std::make_shared<std::vector<std::weak_ptr<SettingEntry>>>();
    std::vector<std::shared_ptr<SettingEntry>> collections;
    if (const auto* elements = schemaValue(setting, "Settings").array()) {
        for (std::size_t i = 0; i < elements->size(); ++i) {
            const Value& element = (*elements)[i];
            const auto* childSetting = element.dictionary();
            // Elements that are not dictionaries stay in settings_ as raw values. They still take
            // up an index: in a list of one text and then one dictionary, the child's index path
            // ends in 1.
            if (!childSetting) {
                entry->settings_.emplace_back(element);
                continue;
            }
            auto childPath = entry->indexPath_;
            childPath.push_back(i);
            auto child = make(*childSetting, entry->entryPath_, std::move(childPath));
            children->push_back(child);
            if (child->isSwitchCollection()) collections.push_back(child);
            entry->settings_.emplace_back(child);
        }
    }
    // Needs a second pass, because a collection may control siblings that come after it in the
    // list.
    for (const auto& collection : collections) {
        if (collection->isSynchronizedSwitch()) {
            if (!collection->possibleValues_) continue;
            auto related = std::make_shared<std::vector<std::weak_ptr<SettingEntry>>>();
            // Goes through the children in their order, not that of the possible values, and adds
            // each child at most once even if its name is listed twice. Enable/Disable collections
            // handled earlier in this loop are already gone from the list.
            for (const auto& weakChild : *children) {
                auto child = weakChild.lock();
                if (!child || !child->name_) continue;
                for (const auto& choice : *collection->possibleValues_) {
                    if (const auto* text = choice.text(); text && *text == *child->name_) {
                        related->push_back(child);
                        break;
                    }
                }
            }
            collection->related_ = std::move(related);
        } else if (collection->isEnableDisableCollection()) {
            // Erases from the one list that all Enable/Disable collections here share, so none of
            // them controls itself or another. With children A, E1, E2, handling E1 leaves A, E2;
            // handling E2 leaves A, and E1 sees that too. Giving each collection a copy would
            // leave E2 under E1's control.
            std::erase_if(*children, [&](const std::weak_ptr<SettingEntry>& c) { return c.lock() == collection; });
            collection->related_ = children;
        }
    }
    return entry;
}

// With `independently` set, only this entry's value changes and no related entry is touched.
void SettingEntry::setValue(Value value, bool independently) {
    value_ = std::move(value);
    if (!independently) runCollectionAction();
}

// actionRunning_ stops the recursion when a change made here leads back to this entry, as when two
// synchronized switches name each other, or one names itself.
void SettingEntry::runCollectionAction() {
    if (!collectionAction_ || !isSwitchCollection() || actionRunning_) return;
    actionRunning_ = true;
    // Holds shared pointers for the whole loop, so the entries stay alive while they are changed.
    const auto related = relatedSettings();
    if (isEnableDisableCollection()) {
        const bool on = UserDefaults::boolValue(value_);
        // Sets only the flag of the directly related entries; their values and their own children
        // stay as they are.
        for (const auto& entry : related) entry->enabled_ = on;
    } else if (isSynchronizedSwitch()) {
        for (const auto& entry : related) entry->setValue(value_);
    }
    actionRunning_ = false;
}

// Entries that no longer exist are skipped. related_ must point to a list, even an empty one.
std::vector<std::shared_ptr<SettingEntry>> SettingEntry::relatedSettings() const {
    std::vector<std::shared_ptr<SettingEntry>> out;
    for (const auto& weak : *related_)
        if (auto entry = weak.lock()) out.push_back(std::move(entry));
    return out;
}

// Makes a new list instead of changing the present one, which other collections may share. The
// references are weak, so the caller or the tree must keep the entries alive.
void SettingEntry::setRelatedSettings(const std::vector<std::shared_ptr<SettingEntry>>& entries) {
    related_ = std::make_shared<std::vector<std::weak_ptr<SettingEntry>>>(entries.begin(), entries.end());
}

std::vector<std::shared_ptr<SettingEntry>> SettingEntry::childEntries() const { return entriesAmong(settings_); }

std::vector<std::string> SettingEntry::entryPathComponents() const {
    return entryPath_ ? splitEntryPath(*entryPath_) : std::vector<std::string>{};
}

// The last component but one: "A.B.C" gives "B", while a path of one component has no category.
std::optional<std::string> SettingEntry::category() const {
    const auto components = entryPathComponents();
    if (components.size() < 2) return std::nullopt;
    return components[components.size() - 2];
}

// A null value is not written, so whatever was stored earlier for this entry remains.
bool SettingEntry::saveOwnValue() const {
    if (!name_ || value_.isNull() || !entryPath_) return false;
    const auto components = entryPathComponents();
    auto& defaults = UserDefaults::standard();
    // Held from the read to the write: the whole tree is replaced each time, so another save in
    // between would lose its change.
    std::lock_guard lock(GlobalSettings::sharedSettings().lock());
    const Value stored = defaults.object(kSettingsDefaultsKey);
    Dictionary tree;
    if (const auto* dictionary = stored.dictionary())
        tree = *dictionary;
    else if (!stored.isNull()) {
        logSchemaLine(LogType::Error, "Stored settings are not a dictionary; not saving " + *entryPath_);
        return false;
    }
    Dictionary* level = &tree;
    // Walks all components but the last, creating missing levels; for "A.B.C" it goes through A
    // and B, and the value is then stored there under the entry's name. A level holding something
    // other than a dictionary ends the save. Only the local copy has been changed by then, so the
    // stored settings stay as they were.
    for (std::size_t i = 0; i + 1 < components.size(); ++i) {
        Value& slot = (*level)[components[i]];
        if (slot.isNull()) slot = Value(Dictionary{});
        level = slot.dictionary();
        if (!level) {
            logSchemaLine(LogType::Error, "Stored setting " + components[i] + " is not a level of settings; not saving " +
                                            *entryPath_);
            return false;
        }
    }
    (*level)[*name_] = value_;
    defaults.set(kSettingsDefaultsKey, Value(std::move(tree)));
    return true;
}

// True when at least one value in this subtree was saved, not necessarily all. A failed entry does
// not keep its children or siblings from being tried.
bool SettingEntry::saveToUserDefaults() {
    bool saved = saveOwnValue();
    if (isContainer()) {
        for (const auto& child : childEntries())
            if (child->saveToUserDefaults()) saved = true;
    }
    return saved;
}

// An entry with nothing stored keeps its current value, and its children are still loaded.
void SettingEntry::loadFromUserDefaults() {
    const Value stored = UserDefaults::standard().object(kSettingsDefaultsKey);
    if (stored.dictionary() && entryPath_ && name_) {
        const auto components = entryPathComponents();
        // Points into `stored`, which must therefore live until the value found has been passed
        // on.
        const Value* level = &stored;
        for (std::size_t i = 0; level && i + 1 < components.size(); ++i) {
            level = &(*level)[components[i]];
            if (!level->dictionary()) level = nullptr;
        }
        if (level && level->count() > 0) {
            const Value& found = (*level)[*name_];
            if (!found.isNull()) setValue(found);
        }
    }
    if (isContainer()) {
        for (const auto& child : childEntries()) child->loadFromUserDefaults();
    }
}

// Flattens small groups: a child that yields one pair is merged into this level, one that yields
// two or more is nested under its name, and one that yields none disappears. A child P with only
// "host" adds "host" directly; with "host" and "port" it adds P holding both. The layout can thus
// differ from the one saveOwnValue() writes.
Dictionary SettingEntry::toDefaultsDictionary() const {
    Dictionary out;
    const auto children = childEntries();
    if (isCategory() && !settings_.empty()) {
        for (const auto& child : children) {
            auto dictionary = child->toDefaultsDictionary();
            if (dictionary.size() == 1)
                out.merge(dictionary);
            else if (dictionary.size() >= 2 && child->name_)
                out.insert_or_assign(*child->name_, Value(std::move(dictionary)));
        }
        return out;
    }
    if (!value_.isNull() && name_) out.emplace(*name_, value_);
    return out;
}

std::vector<std::string> SettingEntry::requiredFieldsFromSettings(const std::vector<SettingItem>& settings) {
    return requiredFieldsFromSettings(entriesAmong(settings));
}

// Names the required text fields still to be filled in, in tree order. Null and empty text count
// as unfilled; a value of another kind counts as filled.
std::vector<std::string> SettingEntry::requiredFieldsFromSettings(
    const std::vector<std::shared_ptr<SettingEntry>>& settings) {
    std::vector<std::string> out;
    for (const auto& entry : settings) {
        if (!entry) continue;
        // An entry with contents is never reported itself. Only categories are searched further,
        // so required fields inside other containers are passed over.
        if (!entry->settings_.empty()) {
            if (entry->isCategory()) {
                auto inner = requiredFieldsFromSettings(entry->settings_);
                out.insert(out.end(), inner.begin(), inner.end());
            }
            continue;
        }
        if (!entry->isTextField() || !entry->required_ || !entry->name_) continue;
        const auto* text = entry->value_.text();
        if (entry->value_.isNull() || (text && text->empty())) out.push_back(*entry->name_);
    }
    return out;
}

}  // namespace trelmo
