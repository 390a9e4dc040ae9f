#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "framework/runtime/Response.h"
#include "platform/foundation/Value.h"

namespace trelmo {

// Collects log and crash files, filters them by date, saves the system log and the automation
// daemon's logs, and archives files.  Every file operation goes through the shell service, which
// is simulated: nothing is listed, found, copied or archived, and no process is started.  Lines
// go to the GENERAL facility.
//
// File sets are dictionaries from a path to that file's properties (kIsDirectoryKey,
// kModificationDateKey, kCreationDateKey).
class LogManager {
public:
    using Value = platform::foundation::Value;
    using Dictionary = platform::foundation::Dictionary;
    using Date = platform::foundation::Date;
    using Paths = std::vector<std::string>;

    static constexpr const char* kIsDirectoryKey = "isDirectory";
    static constexpr const char* kModificationDateKey = "contentModificationDate";
    static constexpr const char* kCreationDateKey = "creationDate";

    static LogManager& sharedManager();
    // Tests: the next sharedManager() makes a new instance.
    static void discardSharedManagerForTesting();

    LogManager();

    // --- fields ---
    Date lastDate() const { return lastDate_.load(); }
    void setLastDate(Date date) { lastDate_.store(date); }
    std::uint64_t facilities() const { return facilities_.load(); }
    void setFacilities(std::uint64_t facilities) { facilities_.store(facilities); }
    // Nothing fills these.
    std::optional<std::string> documentPath() const { return std::nullopt; }
    std::optional<std::string> profilesPath() const { return std::nullopt; }
    std::optional<std::string> wirelessCrashReporterPath() const { return std::nullopt; }
    std::optional<std::string> mobileCrashReporterPath() const { return std::nullopt; }
    std::optional<std::string> rootCrashReporterPath() const { return std::nullopt; }
    std::optional<std::string> temporaryPath() const { return std::nullopt; }
    std::optional<std::string> testsPath() const { return std::nullopt; }
    std::optional<std::string> logsPath() const { return std::nullopt; }

    // --- collection ---
    // The folder's entries as the shell service lists them (as root), keeping folders and plain
    // files as asked; each with its properties, or an empty dictionary without `properties`.
    Dictionary contentsOfDirectoryAtPath(const std::string& path, bool recursively, bool directories, bool files,
                                         bool properties);
    Paths contentsOfDirectoryAtPath(const std::string& path, bool recursively, bool directories, bool files);
    // Every location that is a folder contributes its listing, a file itself; a location that is
    // neither is logged as missing.
    Dictionary filesFromLogLocations(const Paths& locations, bool recursively, bool directories, bool files,
                                     bool properties);
    Paths filesFromLogLocations(const Paths& locations, bool recursively, bool directories, bool files);
    Paths filesFromLogLocations(const Paths& locations);
    // Files whose modification date lies after `since` and not after now.
    Paths filesFromLogLocationsSinceDate(const Paths& locations, Date since);
    Paths filesFromLogLocationsSinceDate(const Paths& locations, Date since, bool recursively, bool directories,
                                         bool files);
    // Files whose modification date lies after `from` and not after `to`.
    Paths filesFromLogLocationsFromDateToDate(const Paths& locations, Date from, Date to);
    Paths filesFromLogLocationsFromDateToDate(const Paths& locations, Date from, Date to, bool recursively,
                                              bool directories, bool files);
    // The paths whose creation (or modification) date is after `from` and not after `to`, in the
    // set's order; a file without that date is not kept.
    Paths filterFiles(const Dictionary& files, Date from, Date to, bool creationDate);
    Paths filterFiles(const Dictionary& files, Date from, Date to) { return filterFiles(files, from, to, true); }

    // --- crash reports: none are collected ---
    std::optional<Dictionary> crashReporterFilesProperties(std::uint64_t kind, bool properties);
    std::optional<Paths> crashReporterFiles(std::uint64_t kind);
    // Empty; lastDate becomes now.
    Paths crashReporterFilesSinceDate(std::uint64_t kind, Date since);
    Paths crashReporterFilesSinceLastDate(std::uint64_t kind, bool unused);
    std::optional<Paths> crashReporterFilesMatching(std::uint64_t kind, const std::string& text);
    void updateLastDateToCurrent();
    // The text from its 15th character on (empty for exactly 14); nothing when shorter.
    static std::optional<std::string> _nameFromKey(const std::string& key);

    // --- system and automation logs ---
    // The system log as the shell service answers it ("standardOutput"), or "".
    std::string syslog();
    // Writes syslog() to `path` atomically, in UTF-8.
    void saveSyslogAtPath(const std::string& path);
    void saveVtdMobileLogAtPath(const std::string& path);
    void saveVtdRootLogAtPath(const std::string& path);
    void createDirectoryAtPath(const std::string& path, bool asRoot);

    // --- fixed answers ---
    Response archiveFiles(const Value& files, bool shouldCompress);
    Response archiveFilesToFile(const Value& files, const Value& file, bool shouldCompress);
    Response tarFileSets(const Value& fileSets, bool shouldCompress, const Value& pathsToStrip);
    Response archiveFileSets(const Value& fileSets, bool shouldCompress, bool shouldFlatten, const Value& archivePath,
                             const Value& pathsToStrip);
    Response archiveFileSets(const Value& fileSets, bool shouldCompress, const Value& archivePath);
    Response cleanCrashReporterLogsOlderThanDays(std::int64_t days);
    bool flush() { return true; }
    void deleteallScripts() {}
    void deleteAllScripts() {}
    void _initializePaths() {}
    void _initializeScripts() {}
    void _markHiddenPath() {}
    void _copyScriptsToDocumentRoot() {}
    void cleanApplicationLogs() {}
    void cleanTestLogs() {}

    // The "usual" truth reading of a shell answer: a bool as it is, a number unless 0, a text
    // whose first character after blanks, a sign and leading zeros is Y, y, T, t or 1-9.
    static bool answerReadsTrue(const Value& answer);
    // The path percent-encoded with the characters a URL path may hold.
    static std::string percentEncodedPath(const std::string& path);

private:
    void copyVtdLog(const std::string& home, const std::string& path, const char* failure);

    // The shared instance's fields may be read and set from several threads.
    std::atomic<Date> lastDate_;
    std::atomic<std::uint64_t> facilities_{0};
};

}  // namespace trelmo
