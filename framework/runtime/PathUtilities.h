#pragma once

#include <string>

namespace trelmo {

// The folders in which the test tool keeps its documents, scripts and logs, and those in which
// the platform keeps crash reports and diagnostic captures.  Every call answers a new text.
//
// The documents, caches and temporary folders are the platform's (Folders).  The home folders of
// the phone's users lie under the data root: <data root>/var/mobile, <data root>/var/wireless and
// <data root>/var/root.  The other absolute folders are fixed texts.
class PathUtilities {
public:
    static std::string documentPath();  // documents + "/Trelmo"
    static std::string korselPath();
    static std::string scratchPath();
    static std::string testLogsPath();
    static std::string scriptsPath();
    static std::string testsPath();
    static std::string profilesPath();
    static std::string configsPath();
    static std::string scheduledPath();
    static std::string mobileCrashReporterPath();
    static std::string wirelessCrashReporterPath();
    static std::string rootLogsPath();
    static std::string rootCrashReporterPath();
    static std::string varCrashReporterPath();
    static std::string runsPath();
    static std::string listenerPath();
    static std::string logsPath();
    static std::string wrenlogPath();
    static std::string rootVantorPath();
    static std::string mobileVantorPath();
    static std::string audioPath();
    static std::string quillrunPath();
    static std::string temporaryPath();
    static std::string cachesPath();

    // The home folders of the phone's mobile, wireless and root users.
    static std::string mobileHomePath();
    static std::string wirelessHomePath();
    static std::string rootHomePath();
};

}  // namespace trelmo
