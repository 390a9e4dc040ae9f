/*
 * Splits a script's URL into folder and name, loads its settings from a property list, renders
 * them as a command line and saves them back. Construction stores folder and name before loading,
 * because the settings file's path is derived from them. Saving reads the file afresh and lays the
 * current settings over the stored dictionaries by position, so keys that this code does not write
 * stay in place. The text properties are read under the lock; the settings vector is not guarded
 * by it.
 */
#include "framework/runtime/Script.h"

#include <filesystem>

#include "framework/runtime/Logging.h"
#include "platform/defaults/PrivateFile.h"
#include "platform/foundation/Serialization.h"

namespace trelmo {

using platform::defaults::PrivateFile;
using platform::foundation::Array;
using platform::foundation::Dictionary;
using platform::foundation::PropertyListFormat;
using platform::foundation::Value;

namespace {

constexpr const char* kFileScheme = "file://";

int urlHexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The path of a file URL ("file:///a/b", "file://localhost/a/b"), its escapes decoded; any other
// text is taken as a path.
std::string pathOfScriptUrl(const std::string& url) {
    std::string path = url;
    if (path.rfind(kFileScheme, 0) == 0) {
        path.erase(0, std::string_view(kFileScheme).size());
        const auto slash = path.find('/');
        path.erase(0, slash == std::string::npos ? path.size() : slash);
    }
    std::string decoded;
    for (std::size_t i = 0; i < path.size(); ++i) {
        // An escape needs two hex digits after the percent sign: "%41" becomes "A", while a "%"
        // followed by fewer is kept as it stands.
        if (path[i] == '%' && i + 2 < path.size() && urlHexDigit(path[i + 1]) >= 0 && urlHexDigit(path[i + 2]) >= 0) {
            decoded.push_back(static_cast<char>(urlHexDigit(path[i + 1]) * 16 + urlHexDigit(path[i + 2])));
            i += 2;
        } else {
            decoded.push_back(path[i]);
        }
    }
    return decoded;
}

void scriptLogLine(LogType type, const std::string& message) { logToFacility("GENERAL", type, message); }

}  // namespace

Script::Script(const platform::foundation::Url& url, std::optional<std::string> arguments)
    : arguments_(std::move(arguments)) {
    const std::filesystem::path file(pathOfScriptUrl(url.text));
    name_ = file.filename().string();
    path_ = file.parent_path().string();
    _initializeSettings();
}

bool Script::exists() const {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::path(path()) / name(), ec);
}

std::string Script::settingsFilePath() const {
    // Both "/a/run.sh" and "/a/run" give "/a/run.plist": a missing extension is added.
    return (std::filesystem::path(path()) / name()).replace_extension("plist").string();
}

std::optional<Dictionary> Script::readSettingsFile() const {
    const auto file = settingsFilePath();
    auto bytes = PrivateFile::read(file);
    if (!bytes.ok()) {
        scriptLogLine(LogType::Error, "Cannot read script settings " + file + ": " + bytes.error().localizedDescription());
        return std::nullopt;
    }
    // A read that succeeds but yields no contents ends quietly; the two failures around it are
    // logged.
    if (!bytes.value()) return std::nullopt;
    auto parsed = platform::foundation::readPropertyList(*bytes.value());
    if (!parsed.ok() || !parsed.value().dictionary()) {
        scriptLogLine(LogType::Error, "Script settings " + file + " are not a property-list dictionary");
        return std::nullopt;
    }
    return *parsed.value().dictionary();
}

void Script::_initializeSettings() {
    const auto file = readSettingsFile();
    if (!file) return;
    const Value contents(*file);
    if (const auto* description = contents["Description"].text()) setDesc(*description);
    const auto* elements = contents["Settings"].array();
    if (!elements) return;
    // A bad element is logged and skipped, so the ones after it still load. Calling this method
    // again would append the settings a second time.
    for (const auto& element : *elements) {
        const auto* setting = element.dictionary();
        if (!setting) {
            scriptLogLine(LogType::Error, "Script setting is not a dictionary: " + element.description());
            continue;
        }
        settings_.push_back(SettingEntry::make(*setting, std::nullopt, SettingIndexPath{0}));
    }
}

void Script::_appendSettings(const std::vector<std::shared_ptr<SettingEntry>>& settings, std::string& command) {
    for (const auto& setting : settings) {
        // A disabled category is skipped with its whole subtree, since the recursion below is not
        // reached.
        if (!setting || !setting->enabled()) continue;
        if (setting->isCategory()) {
            _appendSettings(setting->childEntries(), command);
            continue;
        }
        if (!setting->commandFlag()) continue;
        command += " " + *setting->commandFlag();
        // A null value leaves the flag alone on the line: flag "-v" adds " -v", and flag "-n" with
        // the value 3 adds " -n 3".
        if (!setting->value().isNull()) command += " " + setting->value().description();
    }
}

std::string Script::command() const {
    std::string line = path() + "/" + name();
    // Fixed arguments replace the flags altogether; an empty arguments text counts as none, so the
    // settings are used.
    if (auto args = arguments(); args && !args->empty()) return line + " " + *args;
    _appendSettings(settings_, line);
    return line;
}

namespace {

// The dictionaries of a stored "Settings" array in order (the entries were made from these; other
// elements made none), padded with nulls so that any position can be asked for.
struct StoredDictionaries {
    std::vector<Value> items;
    Value at(std::size_t i) const { return i < items.size() ? items[i] : Value(); }
};

StoredDictionaries storedDictionaries(const Value& settings) {
    StoredDictionaries out;
    // Keeps the same elements that _initializeSettings turns into entries, so an index means the
    // same setting in both. An array of a dictionary, a text and a dictionary gives two items:
    // at(1) is the second dictionary and at(2) is null.
    if (const auto* array = settings.array())
        for (const auto& item : *array)
            if (item.dictionary()) out.items.push_back(item);
    return out;
}

}  // namespace

Dictionary Script::dictionaryFromSetting(const SettingEntry& setting, const Value& stored) {
    // Over the setting's dictionary as the file holds it, so that the keys this layout does not
    // write (Enabled, Possible Values, Required, ...) survive a save.
    Dictionary out;
    if (const auto* original = stored.dictionary()) out = *original;
    out.insert_or_assign("Description", Value(setting.desc()));
    if (setting.name()) out.insert_or_assign("Label", Value(*setting.name()));
    out.insert_or_assign("UIType", Value(SettingEntry::stringForUIType(setting.uiType())));
    if (setting.isCategory()) {
        // Children are matched with their stored dictionaries by position, like the top level, and
        // the early return keeps flags and default values from being written for a category.
        Array children;
        const auto storedChildren = storedDictionaries(stored["Settings"]);
        std::size_t position = 0;
        for (const auto& child : setting.childEntries())
            children.emplace_back(dictionaryFromSetting(*child, storedChildren.at(position++)));
        out.insert_or_assign("Settings", Value(std::move(children)));
        return out;
    }
    if (setting.commandFlag()) out.insert_or_assign("Command Flag", Value(*setting.commandFlag()));
    // The current value is written under this key. A setting without a default value writes
    // nothing here, so a stored entry stays as it was.
    if (!setting.defaultValue().isNull()) out.insert_or_assign("Default Value", setting.value());
    return out;
}

bool Script::saveSettings() {
    const auto file = settingsFilePath();
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) return false;
    auto contents = readSettingsFile();
    if (!contents) return false;  // a file we cannot read back is left as it is
    Array settings;
    const auto stored = storedDictionaries((*contents)["Settings"]);
    std::size_t position = 0;
    for (const auto& setting : settings_) settings.emplace_back(dictionaryFromSetting(*setting, stored.at(position++)));
    (*contents)["Settings"] = Value(std::move(settings));
    // Serialising first means that contents the format cannot hold end the save before the file is
    // touched.
    auto bytes = platform::foundation::writePropertyList(Value(std::move(*contents)), PropertyListFormat::Xml);
    if (!bytes.ok()) {
        scriptLogLine(LogType::Error, "Cannot write script settings " + file + ": " + bytes.error().localizedDescription());
        return false;
    }
    auto written = PrivateFile::writeAtomically(file, bytes.value());
    if (!written.ok()) {
        scriptLogLine(LogType::Error, "Cannot write script settings " + file + ": " + written.error().localizedDescription());
        return false;
    }
    return true;
}

}  // namespace trelmo
