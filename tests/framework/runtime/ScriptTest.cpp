/*
 * Exercises how a script's settings travel from the property list beside it into memory, into a
 * command line and back to disk. The fixture lays down run.sh in a folder with a blank in its
 * name, and tests that need settings write run.plist there before they construct a Script, so the
 * file is in place whenever it is read. Values changed through settings() reach the disk when
 * saveSettings() merges them into the existing file, and a second Script on the same URL shows
 * what was stored.
 */
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "framework/runtime/Logging.h"
#include "framework/runtime/Script.h"
#include "platform/foundation/Serialization.h"
#include "platform/oslog/LogCapture.h"
#include "tests/framework/runtime/RuntimeFixture.h"
#include "tests/framework/runtime/SettingSchemas.h"

namespace trelmo {
namespace {

namespace fs = std::filesystem;
using platform::foundation::PropertyListFormat;
using platform::foundation::Url;
using platform::foundation::Value;
using settingschemas::schema;

class ScriptTest : public RuntimeFixture {
protected:
    // The folder has to exist first, since std::ofstream creates a file but not its parent
    // directory. The temporary stream closes at the end of its statement, so the script is on disk
    // when the test body starts.
    ScriptTest() {
        initializeTrelmoAppLogging();
        fs::create_directories(folder_);
        std::ofstream(folder_ / "run.sh") << "#!/bin/sh\n";
    }
    // The script's URL, its blank percent-encoded.
    Url url() const { return Url{"file://" + root_.path().string() + "/my%20scripts/run.sh"}; }
    // The settings file shares the folder and stem of run.sh. An earlier run.plist is truncated,
    // so a test can call this again for its next case.
    void writeSettings(const Value& contents) const {
        std::ofstream(folder_ / "run.plist") << writePropertyList(contents, PropertyListFormat::Xml).value();
    }
    void writeSettingsBytes(const std::string& bytes) const { std::ofstream(folder_ / "run.plist") << bytes; }
    // Reads the file directly instead of asking a Script, so the assertions see what was saved and
    // not what is in memory. A file that does not parse gives a default Value.
    Value readSettings() const {
        auto parsed = platform::foundation::readPropertyList(fileBytes(folder_ / "run.plist"));
        return parsed.ok() ? parsed.value() : Value();
    }
    // The decoded form of url(): the blank stands as itself where the URL has %20. command() is
    // expected to begin with this text, without quotes or escapes.
    std::string scriptPath() const { return folder_.string() + "/run.sh"; }

    fs::path folder_ = root_.path() / "my scripts";
};

// The tests address these entries by index: 0 Verbose, 1 Quiet, 2 Count, 3 Dry, 4 Net, 5 Off.
// Inserting one in the middle shifts the indexes used in the save test, and adding one changes the
// expected size.
Value flagsFile() {
    return Value::dictionary(
        {{"Description", "Scans the radio"},
         {"Version", 3},
         {"Settings",
          Value::array({schema({{"Label", "Verbose"}, {"UIType", "UISwitch"}, {"Command Flag", "-v"}, {"Default Value", true}}),
                        schema({{"Label", "Quiet"}, {"UIType", "UISwitch"}, {"Command Flag", "-q"}}),
                        schema({{"Label", "Count"}, {"Default Value", 3}}),
                        schema({{"Label", "Dry"}, {"Command Flag", "-n"}, {"Default Value", "x"}, {"Enabled", false}}),
                        schema({{"Label", "Net"},
                                {"UIType", "UICategory"},
                                {"Settings", Value::array({schema({{"Label", "Host"}, {"Command Flag", "--host"},
                                                                   {"Default Value", "lab"}})})}}),
                        schema({{"Label", "Off"},
                                {"UIType", "UICategory"},
                                {"Enabled", false},
                                {"Settings", Value::array({schema({{"Label", "X"}, {"Command Flag", "-x"},
                                                                   {"Default Value", 1}})})}})})}});
}

TEST_F(ScriptTest, CommandLineFromArgumentsOrFromTheEnabledFlags) {
    writeSettings(flagsFile());
    const Script withArguments(url(), std::string("-v"));
    EXPECT_EQ(withArguments.name(), "run.sh");
    EXPECT_EQ(withArguments.path(), folder_.string());
    EXPECT_TRUE(withArguments.exists());
    // Disabled entries are loaded as well, and a category counts as one entry: Host and X are not
    // in this number.
    EXPECT_EQ(withArguments.settings().size(), 6u);
    EXPECT_EQ(withArguments.command(), scriptPath() + " -v");

    // No arguments (or empty ones): the flags of enabled settings, through enabled categories; a
    // flag without a value stands alone and a value without a flag adds nothing.
    for (const auto& arguments : {std::optional<std::string>(), std::optional<std::string>("")}) {
        const Script script(url(), arguments);
        EXPECT_EQ(script.desc(), "Scans the radio");
        // Verbose has the default true and gives "-v 1"; Quiet has no default, so "-q" stands
        // alone; Count has no flag. Dry is disabled, Net contributes its child's "--host lab", and
        // Off being disabled also drops X, although X itself is not.
        EXPECT_EQ(script.command(), scriptPath() + " -v 1 -q --host lab");
    }
}

TEST_F(ScriptTest, NewScriptStartsEmptyWithoutASettingsFile) {
    fs::remove(folder_ / "run.sh");
    // Here the URL is built from the plain path, without a file scheme or percent-encoding, and
    // command() still gives that same path.
    const Script script(Url{scriptPath()});
    EXPECT_FALSE(script.exists());
    EXPECT_EQ(script.desc(), "");
    EXPECT_EQ(script.usage(), "");
    EXPECT_FALSE(script.arguments());
    EXPECT_FALSE(script.isDirectory() || script.isIncluded() || script.isDirty());
    EXPECT_TRUE(script.settings().empty());
    EXPECT_EQ(script.command(), scriptPath());
}

TEST_F(ScriptTest, SaveWithoutASettingsFileWritesNothing) {
    Script script(url());
    EXPECT_FALSE(script.saveSettings());
    EXPECT_FALSE(fs::exists(folder_ / "run.plist"));
}

TEST_F(ScriptTest, SaveReplacesOnlyTheSettingsAndKeepsCurrentValuesAsDefaults) {
    writeSettings(flagsFile());
    Script script(url());
    script.settings()[0]->setValue(false);  // Verbose
    // This change lives in memory only, which the missing "Default Value" key in the saved entry
    // and the null value after reloading both confirm.
    script.settings()[1]->setValue(true);   // Quiet: has no default, so its value is not written
    script.settings()[4]->childEntries()[0]->setValue("field");
    ASSERT_TRUE(script.saveSettings());

    const Value saved = readSettings();
    EXPECT_EQ(saved["Version"], Value(3));
    EXPECT_EQ(saved["Description"], Value("Scans the radio"));
    // Whole dictionaries are compared, so a surplus key fails the test just as a wrong value does.
    EXPECT_EQ(saved["Settings"][0], Value::dictionary({{"Description", ""},
                                                        {"Label", "Verbose"},
                                                        {"UIType", "UISwitch"},
                                                        {"Command Flag", "-v"},
                                                        {"Default Value", false}}));
    EXPECT_EQ(saved["Settings"][1],
              Value::dictionary({{"Description", ""}, {"Label", "Quiet"}, {"UIType", "UISwitch"}, {"Command Flag", "-q"}}));
    EXPECT_EQ(saved["Settings"][2],
              Value::dictionary({{"Description", ""}, {"Label", "Count"}, {"UIType", "UITextField"}, {"Default Value", 3}}));
    // The change to Host, a child of Net, has to reach the nested list: "lab" becomes "field".
    EXPECT_EQ(saved["Settings"][4],
              Value::dictionary({{"Description", ""},
                                 {"Label", "Net"},
                                 {"UIType", "UICategory"},
                                 {"Settings", Value::array({Value::dictionary({{"Description", ""},
                                                                               {"Label", "Host"},
                                                                               {"UIType", "UITextField"},
                                                                               {"Command Flag", "--host"},
                                                                               {"Default Value", "field"}})})}}));
    // Keys this layout does not write stay as the file had them: a disabled setting stays disabled.
    EXPECT_EQ(saved["Settings"][3]["Enabled"], Value(false));
    EXPECT_EQ(saved["Settings"][5]["Enabled"], Value(false));
    // Written through a temporary file that is renamed over the old one: nothing else is left.
    std::size_t files = 0;
    // The two expected files are run.sh and run.plist.
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder_)) ++files;
    EXPECT_EQ(files, 2u);

    // The next load starts from the saved values.
    const Script reloaded(url());
    EXPECT_EQ(reloaded.settings()[0]->value(), Value(false));
    EXPECT_TRUE(reloaded.settings()[1]->value().isNull());
    EXPECT_EQ(reloaded.settings()[4]->childEntries()[0]->value(), Value("field"));
    EXPECT_FALSE(reloaded.settings()[3]->enabled());
    EXPECT_FALSE(reloaded.settings()[5]->enabled());
}

TEST_F(ScriptTest, MalformedSettingsFileGivesNoSettingsAndIsLeftAsItIs) {
    // The first case fails to parse, while the second parses but has the wrong kind of root. Both
    // must end the same way: no settings, a log line, a refused save and an unchanged file.
    const std::pair<const char*, std::string> files[] = {
        {"not a property list", "Settings = yes"},
        {"a list, not a dictionary", writePropertyList(Value::array({1}), PropertyListFormat::Xml).value()},
    };
    for (const auto& [what, bytes] : files) {
        SCOPED_TRACE(what);
        writeSettingsBytes(bytes);
        // The capture starts before the Script exists, so a line logged at any point of loading is
        // caught.
        platform::oslog::LogCapture capture;
        Script script(url());
        EXPECT_TRUE(script.settings().empty());
        EXPECT_EQ(script.desc(), "");
        EXPECT_TRUE(capture.contains("are not a property-list dictionary")) << capture.text();
        EXPECT_FALSE(script.saveSettings());
        EXPECT_EQ(fileBytes(folder_ / "run.plist"), bytes);
    }
    // An element that is not a setting dictionary is skipped with a line.
    writeSettings(Value::dictionary({{"Settings", Value::array({"loose", schema({{"Label", "Kept"}})})}}));
    platform::oslog::LogCapture capture;
    const Script script(url());
    // Stops the test here if the count is wrong, because the next line indexes element 0.
    ASSERT_EQ(script.settings().size(), 1u);
    EXPECT_EQ(script.settings()[0]->name(), "Kept");
    EXPECT_TRUE(capture.contains("Script setting is not a dictionary: loose")) << capture.text();
}

}  // namespace
}  // namespace trelmo
