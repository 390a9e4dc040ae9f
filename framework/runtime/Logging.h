#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/oslog/LogHandle.h"

namespace trelmo {

using LogHandleRef = std::shared_ptr<const platform::oslog::LogHandle>;
using LogType = platform::oslog::LogType;

// Facility bits.  Bits 256 and 2048 belong to no facility; 0 is no facility.
enum LogFacility : std::uint64_t {
    kLogFacilityNone = 0,
    kLogFacilityGeneral = 1,
    kLogFacilityDashboard = 2,
    kLogFacilityTestView = 4,
    kLogFacilitySettings = 8,
    kLogFacilityProfiles = 16,
    kLogFacilityListener = 32,
    kLogFacilityBrowser = 64,
    kLogFacilityResults = 128,
    kLogFacilityTestEngine = 512,
    kLogFacilityDatabase = 1024,
    kLogFacilityVexil = 4096,
    kLogFacilityShellEngine = 8192,
    kLogFacilityShare = 16384,
};

// Log option bits (logOptionsFromSettings).
enum LogOption : std::uint64_t {
    kLogOptionConsole = 1,
    kLogOptionFile = 2,
    kLogOptionVTD = 4,
    kLogOptionVerbose = 8,
};

// The log subsystems of the two families and of the daemon.
inline constexpr char kTrelmoLogSubsystem[] = "com.norvale.Trelmo";
inline constexpr char kTrelmoZOVLogSubsystem[] = "com.norvale.Trelmo.ZOV";
inline constexpr char kTrelmoDaemonLogSubsystem[] = "com.norvale.trelmod.mobile";

// The 26 exported handle variables: empty until an initialiser fills them.  Read them with
// .load(); the lookup functions below are the usual way.
using LogHandleVariable = std::atomic<LogHandleRef>;
extern LogHandleVariable TMLogGeneral, TMLogDashboard, TMLogTestView, TMLogSettings, TMLogProfiles, TMLogListener,
    TMLogBrowser, TMLogResults, TMLogTestEngine, TMLogDatabase, TMLogVexil, TMLogShellEngine, TMLogShare;
extern LogHandleVariable ZOVLogGeneral, ZOVLogDashboard, ZOVLogTestView, ZOVLogSettings, ZOVLogProfiles, ZOVLogListener,
    ZOVLogBrowser, ZOVLogResults, ZOVLogTestEngine, ZOVLogDatabase, ZOVLogVexil, ZOVLogShellEngine, ZOVLogShare;

// The application's handles: the twelve framework handles other than TMLogTestEngine, and
// ZOVLogGeneral.  Runs once per process.
void initializeTrelmoAppLogging();
// The daemon's handles: TMLogGeneral and TMLogTestEngine.  Runs once per process.
void initializeTrelmoDaemonLogging();
// Tests: empties every handle variable and lets both initialisers run again.
void resetTrelmoLoggingForTesting();

// The facility bit of an exact (case-sensitive) facility word, or 0.
std::uint64_t logFacilityFromStringIgnoreGS(std::string_view word);
// On an internal installation the bit only while the facility's switch in the settings is on,
// else 0; elsewhere the same as logFacilityFromStringIgnoreGS.
std::uint64_t logFacilityFromString(std::string_view word);
// The framework (variant) handle of exactly one facility bit; none for 0, an unused bit, a
// combination of bits or an uncreated handle.
LogHandleRef OSLogFromFacility(std::uint64_t facility);
LogHandleRef OSLogFromFacilityZOV(std::uint64_t facility);

// "FATAL" 2, "ERROR" 3, "WARNING" 4, "INFO" 6, "DEBUG" 7, else "UNKNOWN".
std::string levelStringFromLevel(std::int32_t level);
std::uint64_t logLevelFromSettings();
std::uint64_t logFacilitiesFromSettings();
std::uint64_t logOptionsFromSettings();
// YES when logLevelFromSettings() >= level.
bool OSLogLevelMatches(std::uint64_t level);

// A log site: word → facility → handle → line (dropped without a handle).  The framework family
// honours the settings' facility switches; the variant family ignores them.
void logToFacility(std::string_view facilityWord, LogType type, std::string_view message);
void logToFacilityZOV(std::string_view facilityWord, LogType type, std::string_view message);

}  // namespace trelmo
