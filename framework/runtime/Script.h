#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "framework/runtime/SettingEntry.h"
#include "platform/foundation/Value.h"

namespace trelmo {

// One runnable script file of the test tool: where it lies, its fixed arguments, and a tree of
// user-adjustable settings that become command-line flags.  The settings come from the property
// list beside the script (its name with the extension "plist"): a dictionary with "Description"
// and "Settings" (schema dictionaries, see SettingEntry).
//
// `command` is a text for display: nothing runs it.
class Script {
public:
    using Value = platform::foundation::Value;
    using Dictionary = platform::foundation::Dictionary;

    // initWithURL:withArguments: and initWithURL: (a file URL, "file:///folder/name.sh", or a
    // plain absolute path).  Loads the settings file when there is one.
    explicit Script(const platform::foundation::Url& url, std::optional<std::string> arguments = std::nullopt);

    std::string name() const { return read(name_); }
    void setName(std::string name) { write(name_, std::move(name)); }
    std::string path() const { return read(path_); }
    void setPath(std::string path) { write(path_, std::move(path)); }
    std::optional<std::string> arguments() const { return read(arguments_); }
    void setArguments(std::optional<std::string> arguments) { write(arguments_, std::move(arguments)); }
    std::string desc() const { return read(desc_); }
    void setDesc(std::string desc) { write(desc_, std::move(desc)); }
    std::string usage() const { return read(usage_); }
    void setUsage(std::string usage) { write(usage_, std::move(usage)); }
    bool isDirectory() const { return isDirectory_; }
    void setIsDirectory(bool on) { isDirectory_ = on; }
    bool isIncluded() const { return included_; }
    void setIncluded(bool on) { included_ = on; }
    bool isDirty() const { return isDirty_; }
    void setIsDirty(bool on) { isDirty_ = on; }
    const std::vector<std::shared_ptr<SettingEntry>>& settings() const { return settings_; }
    std::vector<std::shared_ptr<SettingEntry>>& mutableSettings() { return settings_; }

    // A file exists at path/name.
    bool exists() const;
    // "path/name arguments" when there are arguments; else "path/name" and " flag [value]" for
    // every enabled setting with a flag (through enabled categories).
    std::string command() const;
    // path/name with its extension replaced by "plist".
    std::string settingsFilePath() const;

    // Replaces the "Settings" entry of the existing settings file by the current settings (their
    // values written as "Default Value") and keeps its other keys.  The file is replaced
    // atomically; without a settings file nothing is written.  True when the file was written.
    bool saveSettings();
    // `stored`: the setting's dictionary in the file (null for none), whose other keys are kept.
    static Dictionary dictionaryFromSetting(const SettingEntry& setting,
                                            const platform::foundation::Value& stored = platform::foundation::Value());

    void _initializeSettings();
    static void _appendSettings(const std::vector<std::shared_ptr<SettingEntry>>& settings, std::string& command);

private:
    // The settings file's dictionary; nothing (with a log line) when it is missing, unreadable or
    // not a property-list dictionary.
    std::optional<Dictionary> readSettingsFile() const;

    // The text properties may be read and set from several threads.
    template <typename T>
    T read(const T& field) const {
        std::lock_guard lock(m_);
        return field;
    }
    template <typename T>
    void write(T& field, T value) {
        std::lock_guard lock(m_);
        field = std::move(value);
    }

    mutable std::mutex m_;
    std::string name_;
    std::string path_;
    std::optional<std::string> arguments_;
    std::string desc_;
    std::string usage_;
    bool isDirectory_ = false;
    bool included_ = false;
    bool isDirty_ = false;
    std::vector<std::shared_ptr<SettingEntry>> settings_;
};

}  // namespace trelmo
