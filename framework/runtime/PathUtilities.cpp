/*
 * Builds folder paths by joining fixed text to a few base folders, without creating or checking
 * anything on disk. The tool's own documents hang off documentPath(), and the users' logs off the
 * home folders under the data root, so a change to either base moves every path built on it. Some
 * paths are plain constants and follow neither.
 */
#include "framework/runtime/PathUtilities.h"

#include "platform/foundation/Folders.h"

namespace trelmo {

using platform::foundation::Folders;

namespace {

// "var" and the user carry no leading slash, because joining an absolute part to a filesystem path
// would discard the data root before it.
std::string userHomeUnderDataRoot(const char* user) { return (Folders::dataRootLocation() / "var" / user).string(); }

}  // namespace

std::string PathUtilities::mobileHomePath() { return userHomeUnderDataRoot("mobile"); }
std::string PathUtilities::wirelessHomePath() { return userHomeUnderDataRoot("wireless"); }
std::string PathUtilities::rootHomePath() { return userHomeUnderDataRoot("root"); }

std::string PathUtilities::documentPath() { return Folders::documents().string() + "/Trelmo"; }
std::string PathUtilities::korselPath() { return documentPath() + "/Korsel"; }
std::string PathUtilities::scratchPath() { return documentPath() + "/Scratch"; }
std::string PathUtilities::testLogsPath() { return documentPath() + "/TestLogs"; }
std::string PathUtilities::scriptsPath() { return documentPath() + "/Scripts"; }
std::string PathUtilities::testsPath() { return documentPath() + "/Scripts/Wizard"; }
std::string PathUtilities::profilesPath() { return documentPath() + "/Scripts/Profiles"; }
std::string PathUtilities::configsPath() { return documentPath() + "/Scripts/Configs"; }
std::string PathUtilities::scheduledPath() { return documentPath() + "/Scripts/Scheduled"; }
std::string PathUtilities::mobileCrashReporterPath() { return mobileHomePath() + "/Library/Logs/CrashReporter"; }
std::string PathUtilities::wirelessCrashReporterPath() { return wirelessHomePath() + "/Library/Logs/CrashReporter"; }
// A constant, so rootCrashReporterPath() is "/Library/Logs/CrashReporter" whatever the data root
// is, and does not lie in rootHomePath().
std::string PathUtilities::rootLogsPath() { return "/Library/Logs"; }
std::string PathUtilities::rootCrashReporterPath() { return rootLogsPath() + "/CrashReporter"; }
std::string PathUtilities::varCrashReporterPath() { return "/var/logs/CrashReporter"; }
std::string PathUtilities::runsPath() { return mobileCrashReporterPath() + "/Trelmo/Runs"; }
std::string PathUtilities::listenerPath() { return mobileCrashReporterPath() + "/Trelmo/Listener"; }
std::string PathUtilities::logsPath() { return mobileHomePath() + "/Library/Logs/Trelmo"; }
// Unlike its neighbours this path ends in a slash, so a file name is appended without one.
// "/private" is put in front as plain text: a data root of "/" gives
// "/private/var/mobile/Library/Logs/...".
std::string PathUtilities::wrenlogPath() {
    return "/private" + mobileHomePath() + "/Library/Logs/CrashReporter/DiagnosticLogs/wrenlog/";
}
std::string PathUtilities::rootVantorPath() { return "/private" + rootHomePath() + "/Library/Logs/vantord"; }
std::string PathUtilities::mobileVantorPath() { return "/private" + mobileHomePath() + "/Library/Logs/vantord"; }
std::string PathUtilities::audioPath() { return "/private/var/tmp/AudioCapture/VP"; }
std::string PathUtilities::quillrunPath() { return "/usr/local/etc/quillrunUIA"; }
std::string PathUtilities::temporaryPath() { return Folders::temporary().string(); }
std::string PathUtilities::cachesPath() { return Folders::caches().string(); }

}  // namespace trelmo
