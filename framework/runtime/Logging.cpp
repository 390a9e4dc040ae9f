/*
 * Maps facility words to facility bits, and bits to system log handles, through one table that
 * both log families share. A log call turns its word into a bit, finds the row with that bit,
 * loads the row's framework or variant handle and passes it with the line to the platform's log.
 * The handles start empty, so an initialiser has to run before a log call can find one. The
 * initialisers and the test reset take one mutex, while log calls load the atomic handles without
 * it. The remaining functions turn settings and level numbers into levels, option bits and words.
 */
#include "framework/runtime/Logging.h"

#include <mutex>

#include "framework/runtime/GlobalSettings.h"
#include "platform/foundation/ProcessWide.h"

namespace trelmo {

using platform::oslog::LogHandle;

LogHandleVariable TMLogGeneral, TMLogDashboard, TMLogTestView, TMLogSettings, TMLogProfiles, TMLogListener,
    TMLogBrowser, TMLogResults, TMLogTestEngine, TMLogDatabase, TMLogVexil, TMLogShellEngine, TMLogShare;
LogHandleVariable ZOVLogGeneral, ZOVLogDashboard, ZOVLogTestView, ZOVLogSettings, ZOVLogProfiles, ZOVLogListener,
    ZOVLogBrowser, ZOVLogResults, ZOVLogTestEngine, ZOVLogDatabase, ZOVLogVexil, ZOVLogShellEngine, ZOVLogShare;

namespace {

struct Facility {
    const char* word;
    std::uint64_t bit;
    LogHandleVariable* framework;
    LogHandleVariable* variant;
    const char* category;
    bool (GlobalSettings::*enabled)() const;
};

// Lookups take the first row that matches exactly, so words and bits must stay unique. A switch's
// name need not resemble its word: TESTVIEW is governed by logFacilitiesWizard.
const Facility kFacilities[] = {
    {"GENERAL", kLogFacilityGeneral, &TMLogGeneral, &ZOVLogGeneral, "GeneralLogFacility",
     &GlobalSettings::logFacilitiesGeneral},
    {"DASHBOARD", kLogFacilityDashboard, &TMLogDashboard, &ZOVLogDashboard, "DashboardLogFacility",
     &GlobalSettings::logFacilitiesDashboard},
    {"TESTVIEW", kLogFacilityTestView, &TMLogTestView, &ZOVLogTestView, "TestViewFacility",
     &GlobalSettings::logFacilitiesWizard},
    {"SETTINGS", kLogFacilitySettings, &TMLogSettings, &ZOVLogSettings, "SettingsLogFacility",
     &GlobalSettings::logFacilitiesSettings},
    {"PROFILES", kLogFacilityProfiles, &TMLogProfiles, &ZOVLogProfiles, "ProfilesLogFacility",
     &GlobalSettings::logFacilitiesProfile},
    {"LISTENER", kLogFacilityListener, &TMLogListener, &ZOVLogListener, "ListenerLogFacility",
     &GlobalSettings::logFacilitiesListener},
    {"BROWSER", kLogFacilityBrowser, &TMLogBrowser, &ZOVLogBrowser, "BrowserLogFacility",
     &GlobalSettings::logFacilitiesBrowser},
    {"RESULTS", kLogFacilityResults, &TMLogResults, &ZOVLogResults, "ResultsLogFacility",
     &GlobalSettings::logFacilitiesResults},
    {"TEST ENGINE", kLogFacilityTestEngine, &TMLogTestEngine, &ZOVLogTestEngine, "TestEngineLogFacility",
     &GlobalSettings::logFacilitiesTestEngine},
    {"DATABASE", kLogFacilityDatabase, &TMLogDatabase, &ZOVLogDatabase, "DatabaseLogFacility",
     &GlobalSettings::logFacilitiesDatabase},
    {"VEXIL", kLogFacilityVexil, &TMLogVexil, &ZOVLogVexil, "VexilLogFacility", &GlobalSettings::logFacilitiesVexil},
    {"SHELL ENGINE", kLogFacilityShellEngine, &TMLogShellEngine, &ZOVLogShellEngine, "ShellEngineLogFacility",
     &GlobalSettings::logFacilitiesShellEngine},
    {"SHARE", kLogFacilityShare, &TMLogShare, &ZOVLogShare, "ShareLogFacility", &GlobalSettings::logFacilitiesShare},
};

// Once-only guards that tests can rearm.
std::mutex& initMutex() {
    // A function-local static is built on first use, so the mutex exists even for a caller that
    // runs during static initialisation.
    static std::mutex m;
    return m;
}
// Both flags are read and written only while initMutex() is held.
bool appInitialized = false;
bool daemonInitialized = false;
const platform::foundation::TestResetRegistration loggingReset("trelmo logging",
                                                               [] { resetTrelmoLoggingForTesting(); });

// Compares for equality instead of masking, so 3 (GENERAL and DASHBOARD together) finds no row,
// and neither does 0.
const Facility* facilityForBit(std::uint64_t bit) {
    for (const auto& facility : kFacilities) {
        if (facility.bit == bit) return &facility;
    }
    return nullptr;
}

// A reader that loaded the former handle keeps it alive through its own shared pointer after this
// store.
void make(LogHandleVariable& variable, const char* subsystem, const char* category) {
    variable.store(LogHandle::make(subsystem, category));
}

}  // namespace

void initializeTrelmoAppLogging() {
    // The lock is held until the handles are stored, so a second caller that has to wait returns
    // with them in place.
    std::lock_guard lock(initMutex());
    if (appInitialized) return;
    appInitialized = true;
    for (const auto& facility : kFacilities) {
        if (facility.bit == kLogFacilityTestEngine) continue;  // made by the daemon only
        make(*facility.framework, kTrelmoLogSubsystem, facility.category);
    }
    // Neither initialiser fills the other variant handles, so this is the one they provide for
    // logToFacilityZOV.
    make(ZOVLogGeneral, kTrelmoZOVLogSubsystem, "GeneralLogFacility");
}

void initializeTrelmoDaemonLogging() {
    std::lock_guard lock(initMutex());
    if (daemonInitialized) return;
    daemonInitialized = true;
    // The application's initialiser stores TMLogGeneral too; where both run in one process, the
    // later one decides its subsystem.
    make(TMLogGeneral, kTrelmoDaemonLogSubsystem, "GeneralLogFacility");
    make(TMLogTestEngine, kTrelmoDaemonLogSubsystem, "TestEngineLogFacility");
}

void resetTrelmoLoggingForTesting() {
    std::lock_guard lock(initMutex());
    appInitialized = false;
    daemonInitialized = false;
    // Rearming the flags alone would leave the old handles in use until an initialiser replaced
    // them.
    for (const auto& facility : kFacilities) {
        facility.framework->store(nullptr);
        facility.variant->store(nullptr);
    }
}

std::uint64_t logFacilityFromStringIgnoreGS(std::string_view word) {
    for (const auto& facility : kFacilities) {
        if (word == facility.word) return facility.bit;
    }
    return kLogFacilityNone;
}

std::uint64_t logFacilityFromString(std::string_view word) {
    const GlobalSettings& settings = GlobalSettings::sharedSettings();
    // The switches count on internal installations only. There, with the BROWSER switch off, the
    // word gives 0, and as no row has bit 0 the line ends up without a handle.
    if (!settings.isInternalInstall()) return logFacilityFromStringIgnoreGS(word);
    for (const auto& facility : kFacilities) {
        if (word == facility.word) return (settings.*facility.enabled)() ? facility.bit : kLogFacilityNone;
    }
    return kLogFacilityNone;
}

LogHandleRef OSLogFromFacility(std::uint64_t bit) {
    const Facility* facility = facilityForBit(bit);
    return facility ? facility->framework->load() : nullptr;
}

LogHandleRef OSLogFromFacilityZOV(std::uint64_t bit) {
    const Facility* facility = facilityForBit(bit);
    return facility ? facility->variant->load() : nullptr;
}

// The numbers have gaps: 5 gives "UNKNOWN", as do 0, 1 and negative values.
std::string levelStringFromLevel(std::int32_t level) {
    switch (level) {
        case 2:
            return "FATAL";
        case 3:
            return "ERROR";
        case 4:
            return "WARNING";
        case 6:
            return "INFO";
        case 7:
            return "DEBUG";
        default:
            return "UNKNOWN";
    }
}

std::uint64_t logLevelFromSettings() { return GlobalSettings::sharedSettings().logLevel(); }

std::uint64_t logFacilitiesFromSettings() { return GlobalSettings::sharedSettings().logFacilities(); }

std::uint64_t logOptionsFromSettings() {
    const GlobalSettings& settings = GlobalSettings::sharedSettings();
    // The options are independent bits: console and verbose logging alone give 1 | 8 = 9.
    std::uint64_t options = 0;
    if (settings.consoleLogging()) options |= kLogOptionConsole;
    if (settings.fileLogging()) options |= kLogOptionFile;
    if (settings.vtdLogging()) options |= kLogOptionVTD;
    if (settings.verboseLogging()) options |= kLogOptionVerbose;
    return options;
}

// With a setting of 4, levels 3 and 4 match and 6 does not. The comparison is unsigned, so a
// negative number passed as the level turns into a very large one.
bool OSLogLevelMatches(std::uint64_t level) { return logLevelFromSettings() >= level; }

void logToFacility(std::string_view facilityWord, LogType type, std::string_view message) {
    // "BROWSER", for example, becomes 64 and then the handle in TMLogBrowser.
    platform::oslog::write(OSLogFromFacility(logFacilityFromString(facilityWord)), type, message);
}

void logToFacilityZOV(std::string_view facilityWord, LogType type, std::string_view message) {
    platform::oslog::write(OSLogFromFacilityZOV(logFacilityFromStringIgnoreGS(facilityWord)), type, message);
}

}  // namespace trelmo
