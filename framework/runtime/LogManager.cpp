/*
 * Finds log files and copies or writes single logs, doing the file work mostly through
 * ShellService, often with root rights. A listing travels as a dictionary from path to properties;
 * the path-only overloads drop the properties at the end. The simpler location queries fill in
 * default flags and call the fuller ones, and the date queries hand the collected set to
 * filterFiles. The stored last date is the only state used here: it starts at construction time,
 * and the crash-report queries by date move it forward.
 */
#include "framework/runtime/LogManager.h"

#include <cctype>

#include "framework/runtime/GlobalSettings.h"
#include "framework/runtime/Logging.h"
#include "framework/runtime/PathUtilities.h"
#include "framework/runtime/SharedInstance.h"
#include "framework/runtime/ShellService.h"
#include "platform/defaults/PrivateFile.h"
#include "platform/dispatch/Clock.h"
#include "platform/foundation/ProcessWide.h"
#include "platform/foundation/Text.h"

namespace trelmo {

using platform::foundation::Date;
using platform::foundation::Dictionary;
using platform::foundation::Value;

namespace {

// Holds the one shared manager. The slot is a function-local static, so it is built on first use
// and does not depend on the initialisation order of other files.
SharedInstance<LogManager>& logManagerSlot() {
    static platform::foundation::ProcessWide<SharedInstance<LogManager>> slot("LogManager",
                                                                              [](auto& s) { s.discard(); });
    return *slot;
}

// Window ends and the stored last date both come from this clock, so they can be compared with
// each other.
Date logManagerNow() { return Date{platform::dispatch::clock().wallSeconds()}; }

void logManagerLine(LogType type, const std::string& message) { logToFacility("GENERAL", type, message); }

std::string describeFileDate(const std::optional<Date>& date) {
    return date ? Value(*date).description() : "(null)";
}

// Paths come out in the dictionary's own order, not by date.
LogManager::Paths pathsOfFileSet(const Dictionary& files) {
    LogManager::Paths out;
    out.reserve(files.size());
    for (const auto& [path, properties] : files) out.push_back(path);
    return out;
}

}  // namespace

LogManager& LogManager::sharedManager() {
    return logManagerSlot().get([] { return new LogManager(); });
}

void LogManager::discardSharedManagerForTesting() { logManagerSlot().discard(); }

LogManager::LogManager() : lastDate_(logManagerNow()) {}

// Shell answers may arrive as a boolean, a number or text, and anything else reads as false. Text
// is judged by its first character after leading blanks, one sign and zeros: " +007" stops at '7'
// and is true, "-0" runs out and is false, "0.5" stops at '.' and is false, "yes" is true.
bool LogManager::answerReadsTrue(const Value& answer) {
    if (auto b = answer.boolean()) return *b;
    if (auto n = answer.number()) return *n != 0;
    const auto* text = answer.text();
    if (!text) return false;
    // The cast matters: std::isspace has undefined behaviour for a negative char, which a
    // non-ASCII byte can be.
    std::size_t i = 0;
    while (i < text->size() && std::isspace(static_cast<unsigned char>((*text)[i]))) ++i;
    if (i < text->size() && ((*text)[i] == '+' || (*text)[i] == '-')) ++i;
    while (i < text->size() && (*text)[i] == '0') ++i;
    // Covers empty text, blanks, a lone sign and plain zeros, and keeps the index below within the
    // text.
    if (i == text->size()) return false;
    const char c = (*text)[i];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

// Works byte by byte, so a space becomes "%20" and a two-byte UTF-8 letter becomes two escapes.
// '%' is escaped as well, which means a path must be encoded only once: "%20" would turn into
// "%2520".
std::string LogManager::percentEncodedPath(const std::string& path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path) {
        if (std::isalnum(c) || std::string_view("-._~!$&'()*+,;=:@/").find(static_cast<char>(c)) != std::string_view::npos) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            // High four bits first, then the low four: byte 0x2F would give '2' and 'F'.
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return out;
}

// Takes the plain path and encodes it here. An answer that is not a dictionary gives an empty
// result, so a failed listing looks the same as an empty folder.
Dictionary LogManager::contentsOfDirectoryAtPath(const std::string& path, bool recursively, bool directories,
                                                 bool files, bool properties) {
    // Both dates are requested because filterFiles can compare either one.
    const Value keys = Value::array({kIsDirectoryKey, kModificationDateKey, kCreationDateKey});
    const Response listing =
        ShellService::getInstance()->contentsOfDirectoryAtPathRecursivelyIncludingPropertiesForKeysOptionsAsRoot(
            Value(percentEncodedPath(path)), Value(recursively), keys, Value(0), true);
    Dictionary out;
    if (const auto* entries = listing.response().dictionary()) {
        for (const auto& [entryPath, entryProperties] : *entries) {
            const bool isDirectory = answerReadsTrue(entryProperties[kIsDirectoryKey]);
            // Each entry is tested against the flag for its own kind; with both flags off nothing
            // is kept.
            if (!(isDirectory ? directories : files)) continue;
            const auto* propertyDictionary = entryProperties.dictionary();
            out.emplace(entryPath, properties && propertyDictionary ? *propertyDictionary : Dictionary{});
        }
    }
    logManagerLine(LogType::Debug, "Contents: " + Value(out).description());
    return out;
}

LogManager::Paths LogManager::contentsOfDirectoryAtPath(const std::string& path, bool recursively, bool directories,
                                                        bool files) {
    return pathsOfFileSet(contentsOfDirectoryAtPath(path, recursively, directories, files, false));
}

// Each location may be a folder, which is listed, or a single file, which is added itself. The
// result is keyed by path, so overlapping locations do not repeat a file.
Dictionary LogManager::filesFromLogLocations(const Paths& locations, bool recursively, bool directories, bool files,
                                             bool /*properties: listings always carry them*/) {
    Dictionary out;
    auto shell = ShellService::getInstance();
    for (const auto& location : locations) {
        bool isFolder = false, isFile = false;
        // Both checks run inside the root block and leave their answers in the captured locals,
        // which are read right after it.
        shell->performMethodAsRootUser(true, [&] {
            isFolder = answerReadsTrue(shell->directoryExistsAtPath(Value(location)).response());
            isFile = answerReadsTrue(shell->fileExistsAtPath(Value(location)).response());
        });
        if (isFolder) {
            out.merge(contentsOfDirectoryAtPath(location, recursively, directories, files, true));
        } else if (isFile) {
            out.emplace(location, Dictionary{});
        } else {
            // A missing location is only logged; the remaining ones are still collected.
            logManagerLine(LogType::Debug, "Log location does not exist: " + location);
        }
    }
    return out;
}

LogManager::Paths LogManager::filesFromLogLocations(const Paths& locations, bool recursively, bool directories,
                                                    bool files) {
    return pathsOfFileSet(filesFromLogLocations(locations, recursively, directories, files, true));
}

LogManager::Paths LogManager::filesFromLogLocations(const Paths& locations) {
    // Recursive, without folders, with files.
    return filesFromLogLocations(locations, true, false, true);
}

LogManager::Paths LogManager::filesFromLogLocationsSinceDate(const Paths& locations, Date since) {
    return filesFromLogLocationsFromDateToDate(locations, since, logManagerNow(), true, false, true);
}

LogManager::Paths LogManager::filesFromLogLocationsSinceDate(const Paths& locations, Date since, bool recursively,
                                                             bool directories, bool files) {
    return filesFromLogLocationsFromDateToDate(locations, since, logManagerNow(), recursively, directories, files);
}

LogManager::Paths LogManager::filesFromLogLocationsFromDateToDate(const Paths& locations, Date from, Date to) {
    return filesFromLogLocationsFromDateToDate(locations, from, to, true, false, true);
}

LogManager::Paths LogManager::filesFromLogLocationsFromDateToDate(const Paths& locations, Date from, Date to,
                                                                  bool recursively, bool directories, bool files) {
    // The last argument selects the modification date, not the creation date.
    return filterFiles(filesFromLogLocations(locations, recursively, directories, files, true), from, to, false);
}

// Keeps dates after `from` and up to and including `to`. With 100 and 200, a file dated 100 is
// dropped and one dated 200 is kept, so back-to-back windows never return the same date twice. An
// entry without the chosen date is dropped.
LogManager::Paths LogManager::filterFiles(const Dictionary& files, Date from, Date to, bool creationDate) {
    Paths kept;
    const char* key = creationDate ? kCreationDateKey : kModificationDateKey;
    for (const auto& [path, properties] : files) {
        const auto date = properties[key].date();
        logManagerLine(LogType::Debug, "Comparing " + path + " creation date [" + describeFileDate(date) +
                                       "] with start date [" + describeFileDate(from) + "] and end date [" +
                                       describeFileDate(to) + "]");
        if (date && *date > from && *date <= to) kept.push_back(path);
    }
    return kept;
}

std::optional<Dictionary> LogManager::crashReporterFilesProperties(std::uint64_t, bool) { return std::nullopt; }

// No file set is passed on as no value, distinct from an empty list.
std::optional<LogManager::Paths> LogManager::crashReporterFiles(std::uint64_t kind) {
    auto files = crashReporterFilesProperties(kind, false);
    if (!files) return std::nullopt;
    return pathsOfFileSet(*files);
}

// Here a missing file set counts as empty. The last date moves forward even when nothing was kept,
// so a later query since the last date starts from this call.
LogManager::Paths LogManager::crashReporterFilesSinceDate(std::uint64_t kind, Date since) {
    auto files = crashReporterFilesProperties(kind, true);
    auto kept = filterFiles(files.value_or(Dictionary{}), since, logManagerNow());
    setLastDate(logManagerNow());
    return kept;
}

LogManager::Paths LogManager::crashReporterFilesSinceLastDate(std::uint64_t kind, bool) {
    // lastDate() is read before the call, hence before the callee overwrites it.
    return crashReporterFilesSinceDate(kind, lastDate());
}

std::optional<LogManager::Paths> LogManager::crashReporterFilesMatching(std::uint64_t kind, const std::string& text) {
    auto files = crashReporterFiles(kind);
    if (!files) return std::nullopt;
    // The match is a case-sensitive substring search over the whole path, folders included; an
    // empty text keeps every path.
    std::erase_if(*files, [&](const std::string& path) { return path.find(text) == std::string::npos; });
    return files;
}

void LogManager::updateLastDateToCurrent() {
    const Date now = logManagerNow();
    setLastDate(now);
    logManagerLine(LogType::Info, "Last date now set to: " + describeFileDate(now));
}

// Drops the first 14 UTF-16 units, not bytes. A key of 17 units yields its last 3, one of exactly
// 14 yields empty text, and a shorter one yields nothing.
std::optional<std::string> LogManager::_nameFromKey(const std::string& key) {
    namespace text = platform::foundation::text;
    const auto length = text::utf16Length(key);
    if (length < 14) return std::nullopt;
    return text::utf16Substring(key, 14, length - 14);
}

// A null response and missing output both become empty text, so callers cannot tell a failed
// command from an empty log.
std::string LogManager::syslog() {
    const Response result = ShellService::getInstance()->executeCommandAsRoot(Value("/usr/bin/syslog"), true);
    if (result.response().isNull()) return "";
    return result.response()["standardOutput"].textOr("");
}

// Empty text is written too, so the existence of the file does not prove that the command
// succeeded.
void LogManager::saveSyslogAtPath(const std::string& path) {
    auto written = platform::defaults::PrivateFile::writeAtomically(path, syslog());
    if (!written.ok()) logManagerLine(LogType::Error, "Failed to write syslog: " + Response::describeError(written.error()));
}

// `failure` is the start of the error line, which tells the mobile copy from the root copy. A
// failed copy is logged and not reported to the caller.
void LogManager::copyVtdLog(const std::string& home, const std::string& path, const char* failure) {
    auto shell = ShellService::getInstance();
    Response copied;
    shell->performMethodAsRootUser(true, [&] {
        copied = shell->copyItemAtPath(Value(home + "/Library/Logs/vantord/vantord.log"), Value(path));
    });
    if (copied.error()) logManagerLine(LogType::Error, failure + Response::describeError(*copied.error()));
}

void LogManager::saveVtdMobileLogAtPath(const std::string& path) {
    copyVtdLog(PathUtilities::mobileHomePath(), path, "Failed to copy mobile VTM log: ");
}

void LogManager::saveVtdRootLogAtPath(const std::string& path) {
    copyVtdLog(PathUtilities::rootHomePath(), path, "Failed to copy root VTM log: ");
}

// Returns at once when the path already exists, so repeated calls do no harm. Failure is only
// logged; a caller that depends on the folder has to check for it.
void LogManager::createDirectoryAtPath(const std::string& path, bool asRoot) {
    auto shell = ShellService::getInstance();
    if (answerReadsTrue(shell->fileExistsAtPath(Value(path)).response())) return;
    Response created;
    shell->performMethodAsRootUser(asRoot, [&] { created = shell->createDirectoryAtPath(Value(path), true, Value()); });
    if (created.error())
        logManagerLine(LogType::Fault,
                   "Failed to create path at " + path + ": " + Response::describeError(*created.error()) + "\n");
}

// The archive and tar calls ignore their arguments and return the simulated response, so no
// archive is produced.
Response LogManager::archiveFiles(const Value&, bool) { return ShellService::simulated(); }
Response LogManager::archiveFilesToFile(const Value&, const Value&, bool) { return ShellService::simulated(); }
Response LogManager::tarFileSets(const Value&, bool, const Value&) { return ShellService::simulated(); }
Response LogManager::archiveFileSets(const Value&, bool, bool, const Value&, const Value&) {
    return ShellService::simulated();
}
Response LogManager::archiveFileSets(const Value&, bool, const Value&) { return ShellService::simulated(); }
// Deletes nothing, whatever the number of days; the refusal is returned as the response's value.
Response LogManager::cleanCrashReporterLogsOlderThanDays(std::int64_t) { return Response(Value("Not compatible")); }

}  // namespace trelmo
