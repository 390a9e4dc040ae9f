/*
 * Checks how log handles come into being, how facility words and bits lead to them, and how the
 * settings decide what is logged. An initialiser creates the handles; a line then goes from its
 * facility word to a bit, from the bit to a handle, and is dropped if either step finds nothing.
 * The framework family and its ZOV variant have separate handles and treat the facility switches
 * differently. The handles are shared by the whole process, so the order in which the initialisers
 * run matters.
 */
#include <gtest/gtest.h>

#include "framework/runtime/GlobalSettings.h"
#include "framework/runtime/Logging.h"
#include "platform/oslog/LogCapture.h"
#include "tests/framework/runtime/RuntimeFixture.h"

namespace {

using namespace trelmo;
using platform::foundation::Value;
using platform::oslog::LogCapture;

class LoggingTest : public RuntimeFixture {};

// Every bit a caller might pass, with the framework handle's category after the application's
// initialisation (nullptr: no handle).
struct HandleCase {
    std::uint64_t bit;
    const char* appCategory;
};
// The lookup compares the whole value instead of testing single bits: 3 combines two known
// facilities and still finds no handle, and neither does UINT64_MAX, which contains them all.
const HandleCase kHandleCases[] = {
    {0, nullptr},
    {1, "GeneralLogFacility"},
    {2, "DashboardLogFacility"},
    {3, nullptr},
    {4, "TestViewFacility"},
    {8, "SettingsLogFacility"},
    {16, "ProfilesLogFacility"},
    {32, "ListenerLogFacility"},
    {64, "BrowserLogFacility"},
    {128, "ResultsLogFacility"},
    {256, nullptr},
    {512, nullptr},  // the test-engine handle is the daemon's
    {1024, "DatabaseLogFacility"},
    {2048, nullptr},
    {4096, "VexilLogFacility"},
    {8192, "ShellEngineLogFacility"},
    {16384, "ShareLogFacility"},
    {32768, nullptr},
    {1ull << 40, nullptr},
    {UINT64_MAX, nullptr},
};

// Logging before initialisation has to be harmless: the lookups return empty handles and both log
// calls return without emitting a record.
TEST_F(LoggingTest, NoHandleExistsBeforeInitialisation) {
    for (const auto& c : kHandleCases) {
        EXPECT_FALSE(OSLogFromFacility(c.bit)) << c.bit;
        EXPECT_FALSE(OSLogFromFacilityZOV(c.bit)) << c.bit;
    }
    LogCapture capture;
    logToFacility("GENERAL", LogType::Error, "dropped");
    logToFacilityZOV("GENERAL", LogType::Error, "dropped");
    EXPECT_TRUE(capture.records().empty());
}

// Walks the table after the application's initialiser has run. The variant family gets a handle
// for the general facility only, so its other bits stay empty even where the framework family has
// one.
TEST_F(LoggingTest, ApplicationInitialisationMakesTwelveFrameworkHandlesAndTheVariantsGeneral) {
    initializeTrelmoAppLogging();
    for (const auto& c : kHandleCases) {
        SCOPED_TRACE(c.bit);
        const auto handle = OSLogFromFacility(c.bit);
        if (!c.appCategory) {
            EXPECT_FALSE(handle);
        } else {
            ASSERT_TRUE(handle);
            EXPECT_EQ(handle->subsystem(), "com.norvale.Trelmo");
            EXPECT_EQ(handle->category(), c.appCategory);
        }
        const auto variant = OSLogFromFacilityZOV(c.bit);
        if (c.bit == kLogFacilityGeneral) {
            ASSERT_TRUE(variant);
            EXPECT_EQ(variant->subsystem(), "com.norvale.Trelmo.ZOV");
            EXPECT_EQ(variant->category(), "GeneralLogFacility");
        } else {
            EXPECT_FALSE(variant);
        }
    }
    // The global variable and the lookup yield the same handle, so code may use either.
    EXPECT_EQ(TMLogGeneral.load(), OSLogFromFacility(1));
    const auto general = OSLogFromFacility(1);
    initializeTrelmoAppLogging();  // the guard is spent: the same handle stays
    EXPECT_EQ(OSLogFromFacility(1), general);
}

// Both initialisers set the general handle, and the later call wins. Handles that only one of them
// makes, such as the test engine's, are not removed by the other.
TEST_F(LoggingTest, TheInitialiserThatRunsLastOwnsTheGeneralHandle) {
    initializeTrelmoDaemonLogging();
    ASSERT_TRUE(OSLogFromFacility(kLogFacilityTestEngine));
    EXPECT_EQ(OSLogFromFacility(kLogFacilityTestEngine)->subsystem(), "com.norvale.trelmod.mobile");
    EXPECT_EQ(OSLogFromFacility(kLogFacilityTestEngine)->category(), "TestEngineLogFacility");
    EXPECT_FALSE(OSLogFromFacility(kLogFacilityDashboard));
    EXPECT_FALSE(OSLogFromFacilityZOV(kLogFacilityGeneral));

    initializeTrelmoAppLogging();
    EXPECT_EQ(OSLogFromFacility(kLogFacilityGeneral)->subsystem(), "com.norvale.Trelmo");
    EXPECT_TRUE(OSLogFromFacility(kLogFacilityTestEngine)) << "the daemon's handle stays";

    // Each initialiser does its work once, so the opposite order can be tried only after a reset;
    // without it both calls below would do nothing.
    resetTrelmoLoggingForTesting();
    initializeTrelmoAppLogging();
    initializeTrelmoDaemonLogging();
    EXPECT_EQ(OSLogFromFacility(kLogFacilityGeneral)->subsystem(), "com.norvale.trelmod.mobile");
}

// Words are compared exactly, including case and spaces, and an unknown word gives 0, for which no
// handle exists.
TEST_F(LoggingTest, FacilityWordsMatchExactly) {
    struct Case {
        const char* word;
        std::uint64_t bit;
    };
    const Case cases[] = {
        {"GENERAL", 1},
        {"DASHBOARD", 2},
        {"TESTVIEW", 4},
        {"SETTINGS", 8},
        {"PROFILES", 16},
        {"LISTENER", 32},
        {"BROWSER", 64},
        {"RESULTS", 128},
        {"TEST ENGINE", 512},
        {"DATABASE", 1024},
        {"VEXIL", 4096},
        {"SHELL ENGINE", 8192},
        {"SHARE", 16384},
        {"general", 0},
        {"TEST_ENGINE", 0},
        {"TESTENGINE", 0},
        {" GENERAL", 0},
        {"GENERAL ", 0},
        {"", 0},
        {"WIZARD", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(logFacilityFromStringIgnoreGS(c.word), c.bit) << "'" << c.word << "'";
        // The facility switches are all off here, yet both functions agree, because the switches
        // are consulted only on internal installations.
        EXPECT_EQ(logFacilityFromString(c.word), c.bit) << "not internal: '" << c.word << "'";
    }
}

// On an internal installation logFacilityFromString() gives 0 until the word's switch is on, while
// the IgnoreGS form gives the bit regardless.
TEST_F(LoggingTest, InternalInstallationsHonourTheFacilitySwitches) {
    GlobalSettings& settings = GlobalSettings::sharedSettings();
    settings.setIsInternalInstall(true);
    struct Case {
        const char* word;
        const char* switchKey;
        std::uint64_t bit;
    };
    // TESTVIEW and PROFILES are governed by switches whose names differ from their words.
    const Case cases[] = {
        {"GENERAL", "logFacilitiesGeneralEnabled", 1},    {"TESTVIEW", "logFacilitiesTestViewEnabled", 4},
        {"PROFILES", "logFacilitiesProfilesEnabled", 16}, {"TEST ENGINE", "logFacilitiesTestEngineEnabled", 512},
        {"SHARE", "logFacilitiesShareEnabled", 16384},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        // No switch has been stored for this word yet, and a missing switch counts as off.
        EXPECT_EQ(logFacilityFromString(c.word), 0u);
        EXPECT_EQ(logFacilityFromStringIgnoreGS(c.word), c.bit);
        settings.setDefaultsForKey(c.switchKey, Value(true));
        EXPECT_EQ(logFacilityFromString(c.word), c.bit);
    }

    // A line through the framework family is dropped while the switch is off; the variant's
    // lookup ignores the switches.
    settings.setDefaultsForKey("logFacilitiesGeneralEnabled", Value(false));
    initializeTrelmoAppLogging();
    LogCapture capture;
    logToFacility("GENERAL", LogType::Info, "framework line");
    logToFacilityZOV("GENERAL", LogType::Debug, "variant line");
    const auto records = capture.records();
    // Fatal on a mismatch, because the lines below index the first record.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].message, "variant line");
    EXPECT_EQ(records[0].subsystem, "com.norvale.Trelmo.ZOV");
    EXPECT_EQ(records[0].category, "GeneralLogFacility");
    EXPECT_EQ(records[0].type, LogType::Debug);
}

// Names exist for 2, 3, 4, 6 and 7 only. The gap at 5, values outside the range and negative
// numbers all give "UNKNOWN".
TEST_F(LoggingTest, LevelNames) {
    const std::pair<std::int32_t, const char*> cases[] = {
        {2, "FATAL"}, {3, "ERROR"},   {4, "WARNING"}, {5, "UNKNOWN"}, {6, "INFO"},
        {7, "DEBUG"}, {0, "UNKNOWN"}, {1, "UNKNOWN"}, {8, "UNKNOWN"}, {-3, "UNKNOWN"}};
    for (const auto& [level, name] : cases) EXPECT_EQ(levelStringFromLevel(level), name) << level;
}

// Both values are read from the settings at the time of the call, so a change takes effect without
// initialising the logging again.
TEST_F(LoggingTest, LevelAndOptionsComeFromTheSettings) {
    EXPECT_EQ(logLevelFromSettings(), 0u);
    EXPECT_TRUE(OSLogLevelMatches(0));
    EXPECT_FALSE(OSLogLevelMatches(1));
    EXPECT_EQ(logFacilitiesFromSettings(), 0u);

    GlobalSettings& settings = GlobalSettings::sharedSettings();
    settings.setDefaultsForKey("logLevel", Value(6));
    EXPECT_TRUE(OSLogLevelMatches(6));
    EXPECT_FALSE(OSLogLevelMatches(7));

    EXPECT_EQ(logOptionsFromSettings(), 0u);
    settings.setDefaultsForKey("consoleLoggingEnabled", Value(true));
    settings.setDefaultsForKey("verboseLoggingEnabled", Value(true));
    settings.setDefaultsForKey("fileLoggingEnabled", Value(false));
    // Each enabled switch adds its own bit. Console and verbose together make 9, that is 8 + 1,
    // and a stored false adds nothing.
    EXPECT_EQ(logOptionsFromSettings(), 9u);
    settings.setDefaultsForKey("fileLoggingEnabled", Value(true));
    settings.setDefaultsForKey("vtdLoggingEnabled", Value(1));
    // File and vtd logging add the remaining 4 + 2, so 9 becomes 15. The number 1 counts as on,
    // just like true.
    EXPECT_EQ(logOptionsFromSettings(), 15u);
}

}  // namespace
