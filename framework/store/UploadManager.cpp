/*
 * Sends JSON records and files to the deployment's asset server over HTTPS, each request carrying
 * an encrypted token. A record is built as a dictionary, serialised, written to a file of its own
 * and handed to the shared upload step; a caller's file goes to that step directly. The step looks
 * up the server, file size and token on the calling thread, then queues the transfer in one
 * process-wide dispatch group. The path of an owned record file travels with the upload, so that
 * whichever way the upload ends the file can be removed.
 */
#include "framework/store/UploadManager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include "framework/runtime/AppDataEncryptionPassword.h"
#include "framework/runtime/DMGlobalData.h"
#include "framework/runtime/Logging.h"
#include "framework/store/Test.h"
#include "framework/store/TestHeader.h"
#include "framework/store/TestResult.h"
#include "framework/store/TestUtilities.h"
#include "framework/store/TestUtilitiesSupport.h"
#include "platform/crypto/Cipher.h"
#include "platform/defaults/PrivateFile.h"
#include "platform/dispatch/Group.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Archive.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/Formatters.h"
#include "platform/foundation/Serialization.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/UrlParts.h"
#include "platform/foundation/ValueDescription.h"
#include "platform/net/HttpsTransfer.h"

namespace trelmo {

namespace fs = std::filesystem;
using platform::foundation::Data;
using platform::foundation::Dictionary;
using platform::foundation::Value;

namespace {

// Put into a record in place of an absent or empty text. The device identifier and the accessory
// name do not use it; they fall back to an empty string.
constexpr const char* kUnknown = "Unknown";

// Upload lines go to the console log, where the store writes its own.
void logUpload(LogType, const std::string& line) { test_utilities::logLine(line); }

// Every transfer runs inside this group, so that waitForTransfers() can wait for them.
const std::shared_ptr<platform::dispatch::Group>& transfers() {
    // Created on first use, once even when several threads arrive together, and then shared by all
    // uploads of the process.
    static const auto group = platform::dispatch::Group::make();
    return group;
}

// What the deployment says about the asset server.
struct Server {
    std::string host;
    // Stays in force when the setting has no colon; an explicit port replaces it.
    int port = 443;
    std::optional<fs::path> caFile;
};

// The cast is needed because std::isalnum is undefined for negative values, which bytes above 0x7F
// are where char is signed.
bool isHostCharacter(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.'; }

// "host" or "host:port": letters, digits, "-" and "." in the host, a port of 1 to 65535.
std::optional<Server> parseServer(const std::string& text) {
    Server server;
    // The first colon divides the text: "assets:8443" gives "assets" and "8443". Without a colon
    // find() returns npos, and substr(0, npos) is the whole text. A second colon ends up in the
    // port part and fails the digit check there.
    const auto colon = text.find(':');
    server.host = text.substr(0, colon);
    // Besides foreign characters this refuses empty labels, so ".a", "a." and "a..b" all fail.
    if (server.host.empty() || !std::all_of(server.host.begin(), server.host.end(), isHostCharacter) ||
        server.host.front() == '.' || server.host.back() == '.' || server.host.find("..") != std::string::npos)
        return std::nullopt;
    if (colon != std::string::npos) {
        const std::string port = text.substr(colon + 1);
        // Five digits at most keep std::stoi within the range of int, so it cannot throw. "99999"
        // passes here and is refused by the range check below, as is "0".
        if (port.empty() || port.size() > 5 ||
            !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        server.port = std::stoi(port);
        if (server.port < 1 || server.port > 65535) return std::nullopt;
    }
    return server;
}

// The server, or nothing (logged once per upload) when none is set or the setting is unusable.
std::optional<Server> configuredServer() {
    auto text = deploymentText(UploadManager::kServerKey);
    if (!text) {
        logUpload(LogType::Info, UploadManager::kSkippedLine);
        return std::nullopt;
    }
    auto server = parseServer(*text);
    if (!server) {
        logUpload(LogType::Error, std::string("Upload skipped: the asset server setting is not a host or host:port"));
        return std::nullopt;
    }
    // The certificate file is optional, so its absence is not logged. The path is not checked
    // here.
    if (auto ca = deploymentText(UploadManager::kCAFileKey)) server->caFile = fs::path(*ca);
    return server;
}

// The token's key (base64 of 32 bytes) and vector (16 characters), or nothing.
struct TokenSecrets {
    Data key, iv;
};
// Logs nothing itself when a setting is missing or has the wrong size; upload() writes the line
// for an upload left without a token.
std::optional<TokenSecrets> tokenSecrets() {
    auto key = deploymentText(UploadManager::kTokenKeyKey);
    auto iv = deploymentText(UploadManager::kTokenIVKey);
    if (!key || !iv) return std::nullopt;
    // Only the key is base64: its 32 bytes take 44 characters. The vector's 16 characters are used
    // directly as bytes, so its text length is compared with the block length.
    auto keyBytes = platform::foundation::text::base64Decode(*key);
    if (!keyBytes || keyBytes->size() != platform::crypto::kAes256KeyLength ||
        iv->size() != platform::crypto::kAesBlockLength)
        return std::nullopt;
    return TokenSecrets{std::move(*keyBytes), Data(iv->begin(), iv->end())};
}

// Empty counts as absent because deviceBuild() and deviceHardware() report a failure as "".
std::string textOrUnknown(const std::optional<std::string>& text) {
    return text && !text->empty() ? *text : std::string(kUnknown);
}

// The first result's `actual`: an archived text or number as its text, else the bytes as UTF-8.
std::string actualText(const std::optional<Data>& actual) {
    if (!actual) return kUnknown;
    const std::string bytes(actual->begin(), actual->end());
    // Only scalar kinds are asked for, as the result has to fit into one text field of the record.
    platform::foundation::UnarchiveLimits limits;
    limits.allowedKinds = {Value::Kind::Text, Value::Kind::Integer, Value::Kind::Unsigned, Value::Kind::Double,
                           Value::Kind::Bool};
    // The archive is tried before the plain text: archived bytes that happen to be valid UTF-8
    // would otherwise be reported in their encoded form.
    if (auto decoded = platform::foundation::unarchive(bytes, limits)) {
        if (const auto* text = decoded->text()) return *text;
        return platform::foundation::describe(*decoded);
    }
    // The value becomes a JSON string, so bytes that are not UTF-8 are replaced by "Unknown" and
    // not passed on.
    if (test_utilities::isUtf8(bytes)) return bytes;
    return kUnknown;
}

// Writes `bytes` to a new file of the record folder: created exclusively, 0600.
std::optional<fs::path> writeRecordFile(const std::string& name, const std::string& bytes) {
    const fs::path folder = UploadManager::recordFolder();
    if (auto made = platform::defaults::PrivateFile::ensurePrivateFolder(folder); !made.ok()) {
        logUpload(LogType::Error, "Upload skipped: no record folder: " + made.error().localizedDescription());
        return std::nullopt;
    }
    const fs::path path = folder / name;
    // O_EXCL makes an existing name an error instead of overwriting that file, and O_NOFOLLOW
    // refuses a symbolic link as the last path component. O_CLOEXEC keeps the descriptor out of
    // programs this process starts.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        logUpload(LogType::Error, "Upload skipped: cannot create " + path.string());
        return std::nullopt;
    }
    std::size_t written = 0;
    // write() may accept less than it is offered, so the loop continues after the accepted part:
    // of 10000 bytes, a first return of 4096 leaves 5904. Zero or an error ends the loop, and the
    // short count is then handled as a failure.
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    // close() can be the first call to report a write error, so its result counts as well.
    const bool closed = ::close(fd) == 0;
    if (written != bytes.size() || !closed) {
        std::error_code ignored;
        // The caller gets no path after a failure and could not remove the partial file itself.
        fs::remove(path, ignored);
        logUpload(LogType::Error, "Upload skipped: cannot write " + path.string());
        return std::nullopt;
    }
    return path;
}

// Does nothing when the upload owns no file. A file that is already gone is not an error for
// fs::remove, so nothing is logged then.
void removeRecordFile(const std::optional<fs::path>& owned) {
    if (!owned) return;
    std::error_code error;
    fs::remove(*owned, error);
    if (error) logUpload(LogType::Error, "Cannot remove the record file " + owned->string() + ": " + error.message());
}

// Category 1, for example, gives "Trelmo-Domora-" followed by a UUID.
std::string newIdentifier(std::int64_t category) {
    return UploadManager::categoryStringFromEnum(category) + "-" + platform::foundation::text::uuidString();
}

// The upload of `path`; `owned` is the record file to remove when the upload ends (or is
// skipped), nothing for a caller's file.
void upload(const fs::path& path, std::int64_t category, std::optional<std::string> identifier,
            const std::optional<fs::path>& owned) {
    auto server = configuredServer();
    // Every early return here passes through removeRecordFile(). A new exit must do the same, or
    // the record file stays on disk.
    if (!server) return removeRecordFile(owned);
    // uploadDictionary() passes the name of its record file, so that file and upload share one
    // identifier; other callers may leave the choice to this line.
    if (!identifier) identifier = newIdentifier(category);
    std::error_code sizeError;
    // The size is taken once and sent in two headers, so a caller's file has to keep its length
    // until its transfer has run. The error_code overload reports a missing file without throwing.
    const auto size = fs::file_size(path, sizeError);
    if (sizeError) {
        logUpload(LogType::Error, "Upload of " + *identifier + " skipped: cannot read " + path.string());
        return removeRecordFile(owned);
    }
    // The token holds the same identifier as the URL and the "tarnwick-uuid" header. Its timestamp
    // is the time of this call, while the transfer may start later.
    auto token = UploadManager::encryptedSecureObjectWithUUID(*identifier);
    if (!token) {
        logUpload(LogType::Error, "Upload of " + *identifier +
                                      " skipped: no upload token (key or vector missing, or the encryption failed)");
        return removeRecordFile(owned);
    }
    // The port is written out even when it is 443. parseServer() has limited the host to letters,
    // digits, "-" and ".", so the host cannot bring a path or a user name into the URL.
    auto url = platform::foundation::urlFromString("https://" + server->host + ":" + std::to_string(server->port) +
                                                   UploadManager::kAssetPath + "/" + *identifier);
    platform::net::URLRequest request(url);
    request.setHTTPMethod("POST");
    request.setValue(*token, "tarnwick-secure-object");
    request.setValue(*identifier, "tarnwick-uuid");
    request.setValue(std::to_string(size), "content-length");
    request.setValue(std::to_string(size), "x-bravane-content-length");
    request.setTimeoutInterval(UploadManager::kTimeoutSeconds);
    request.setAllowsCellularAccess(true);
    platform::net::TransferSettings settings{server->caFile};

    // From here on the queued block is responsible for the record file. It captures by value
    // because the references passed to upload() may be gone when it runs.
    transfers()->async(
        platform::dispatch::Queue::global(platform::dispatch::Priority::Background),
        [request = std::move(request), path, settings, owned, id = *identifier] {
            // The outcome is the return value, so the block lasts as long as the transfer. A
            // failed or refused upload is logged and not tried again.
            auto outcome = platform::net::uploadFile(request, path, settings);
            if (!outcome.ok())
                logUpload(LogType::Error, "Upload of " + id + " failed: " + outcome.error().localizedDescription());
            else if (outcome.value().statusCode < 200 || outcome.value().statusCode >= 300)
                logUpload(LogType::Error, "Upload of " + id + " refused by the server: HTTP " +
                                              std::to_string(outcome.value().statusCode));
            else
                logUpload(LogType::Info, "Uploaded " + id + ": HTTP " + std::to_string(outcome.value().statusCode));
            // Done inside the block, so waitForTransfers() returns only after the record file has
            // been dealt with.
            removeRecordFile(owned);
        });
}

}  // namespace

fs::path UploadManager::recordFolder() { return platform::foundation::Folders::temporary() / "uploads"; }

// A transfer joins the group before upload() returns, so a wait that follows on the same thread
// covers it. Calling this from inside a transfer would make that transfer wait for itself.
void UploadManager::waitForTransfers() { transfers()->wait(); }

std::string UploadManager::categoryStringFromEnum(std::int64_t category) {
    switch (category) {
        case kCategoryQKS:
            return "Trelmo-QKS";
        case kCategoryDomora:
            return "Trelmo-Domora";
        case kCategoryTallyo:
            return "Trelmo-Tallyo";
        case kCategoryKorsel:
            return "Trelmo-Korsel";
        // An unlisted category is accepted and loses only its suffix: 9 gives identifiers of the
        // form "Trelmo-<UUID>".
        default:
            return "Trelmo";
    }
}

std::string UploadManager::currentUTCDateString() {
    // The server reads this text: English month names whatever the user's locale.
    static const platform::foundation::DateFormatter formatter("yyyy-MMM-dd HH:mm:ss", "en_US_POSIX", "UTC");
    return formatter.stringFromDate(platform::foundation::Date::now());
}

std::string UploadManager::deviceBuild() {
    struct utsname name {};
    return ::uname(&name) == 0 ? std::string(name.release) : std::string();
}

std::string UploadManager::deviceHardware() {
    struct utsname name {};
    return ::uname(&name) == 0 ? std::string(name.machine) : std::string();
}

// The output is longer than the input, since the padding adds 1 to 16 bytes: 16 bytes become 32.
// The view passed on does not copy `data`, which outlives the call.
std::optional<Data> UploadManager::encryptData(const Data& data, const Data& key, const Data& iv) {
    auto sealed = platform::crypto::aes256CbcEncrypt(
        std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), key, iv);
    if (!sealed.ok()) {
        logUpload(LogType::Error, "[ERROR] failed to encrypt|CCCryptoStatus: " + std::to_string(sealed.error().code));
        return std::nullopt;
    }
    return std::move(sealed.value());
}

std::optional<std::string> UploadManager::encryptedSecureObjectWithUUID(const std::string& identifier) {
    auto secrets = tokenSecrets();
    if (!secrets) return std::nullopt;
    // Two string members in this order, without spaces; the JSON writer escapes the texts.
    auto timestamp = platform::foundation::writeJson(Value(currentUTCDateString()));
    auto uuid = platform::foundation::writeJson(Value(identifier));
    if (!timestamp.ok() || !uuid.ok()) return std::nullopt;
    // With a "Trelmo-Domora-" identifier and a 36-character UUID the text has 96 bytes. Padding
    // brings it to 112, and base64 makes that 152 characters.
    const std::string text = "{\"timestamp\":" + timestamp.value() + ",\"uuid\":" + uuid.value() + "}";
    auto sealed = encryptData(Data(text.begin(), text.end()), secrets->key, secrets->iv);
    if (!sealed) return std::nullopt;
    return platform::foundation::text::base64Encode(*sealed);  // no line breaks, nothing to trim
}

Dictionary UploadManager::testStartRecordForTestHeader(const std::shared_ptr<TestHeader>& header) {
    auto& global = DMGlobalData::sharedInstance();
    // Header and test may each be missing; the record then still has all its fields, with
    // "Unknown" for the UUID or the name.
    auto test = header ? header->test() : nullptr;
    return Dictionary{
        {"metricType", "testStart"},
        {"deviceIdentifier", global.deviceIdentifier().value_or("")},
        {"deviceBuild", textOrUnknown(deviceBuild())},
        {"deviceHardware", textOrUnknown(deviceHardware())},
        {"testStart", currentUTCDateString()},
        {"testUUID", textOrUnknown(header ? header->identifier() : std::nullopt)},
        {"testName", textOrUnknown(test ? test->apiName() : std::nullopt)},
        {"domoraAccessoryName", global.globalAccessory().value_or("")},
    };
}

Dictionary UploadManager::testEndRecordForTestHeader(const std::shared_ptr<TestHeader>& header) {
    auto& global = DMGlobalData::sharedInstance();
    auto test = header ? header->test() : nullptr;
    std::shared_ptr<TestResult> first;
    if (test) {
        auto results = test->results();
        // Only the first result supplies the error description and the result text; later ones do
        // not appear in the record.
        if (!results.empty()) first = results.front();
    }
    // A known count stays a number and an absent one becomes the text "Unknown", so a reader of
    // the record must accept both types.
    auto iterations = header ? header->iterations() : std::nullopt;
    // The status falls back to 0 when there is no test or the test has no result, and is then put
    // as the text for status 0.
    return Dictionary{
        {"metricType", "testEnd"},
        {"testIterations", iterations ? Value(*iterations) : Value(kUnknown)},
        {"deviceIdentifier", global.deviceIdentifier().value_or("")},
        {"testEnd", currentUTCDateString()},
        {"testUUID", textOrUnknown(header ? header->identifier() : std::nullopt)},
        {"testName", textOrUnknown(test ? test->apiName() : std::nullopt)},
        {"testStatus", TestUtilities::capitalizedStringFromTestStatus(
                           static_cast<std::int32_t>(test ? test->result().value_or(0) : 0))},
        {"testErrorDescription", textOrUnknown(first ? first->errorDescription() : std::nullopt)},
        {"testResult", first ? actualText(first->actual()) : std::string(kUnknown)},
    };
}

namespace {

// No server: the upload is skipped (and logged) before its record is built or anything written.
bool serverIsSet() {
    // Asks only whether a text is set. Its form is checked by configuredServer() once the record
    // file exists, and a malformed setting leads to that file's removal.
    if (deploymentHasText(UploadManager::kServerKey)) return true;
    logUpload(LogType::Info, UploadManager::kSkippedLine);
    return false;
}

}  // namespace

void UploadManager::uploadDomoraTestStartMetricForTestHeader(const std::shared_ptr<TestHeader>& header) {
    // Checked here to spare building the record; uploadDictionary() checks again for its direct
    // callers.
    if (serverIsSet()) uploadDictionary(testStartRecordForTestHeader(header), kCategoryDomora);
}

void UploadManager::uploadDomoraTestEndMetricForTestHeader(const std::shared_ptr<TestHeader>& header) {
    // Status and results are read from the header's test during this call, so they must be stored
    // there beforehand.
    if (serverIsSet()) uploadDictionary(testEndRecordForTestHeader(header), kCategoryDomora);
}

void UploadManager::uploadDictionary(const Dictionary& dictionary, std::int64_t category) {
    if (!serverIsSet()) return;
    auto json = platform::foundation::writeJson(Value(dictionary), {.pretty = true});
    if (!json.ok()) {
        logUpload(LogType::Error, "Upload skipped: the record is not JSON: " + json.error().localizedDescription());
        return;
    }
    const std::string identifier = newIdentifier(category);
    // The new UUID in the name keeps the exclusive creation from meeting an existing file.
    auto path = writeRecordFile(identifier, json.value());
    if (!path) return;
    // The path is passed twice: as the file to send and as the file to remove.
    upload(*path, category, identifier, path);
}

void UploadManager::uploadFileAtPath(const fs::path& path, std::int64_t category) {
    uploadFileAtPath(path, category, std::nullopt);
}

void UploadManager::uploadFileAtPath(const fs::path& path, std::int64_t category,
                                     const std::optional<std::string>& identifier) {
    // The empty last argument marks the file as the caller's, which keeps it from being removed.
    upload(path, category, identifier, std::nullopt);
}

void UploadManager::uploadKorselLogAtPath(const fs::path& path, const std::optional<std::string>& email) {
    // Only an absent address selects the plain file; an empty one still produces a record.
    if (!email) return uploadFileAtPath(path, kCategoryKorsel);
    std::ifstream in(path, std::ios::binary);
    std::string bytes;
    if (in.is_open()) bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // The regular-file test catches directories, which some platforms let a stream open.
    if (!in.is_open() || in.bad() || !fs::is_regular_file(path)) {
        logUpload(LogType::Error, "Korsel log not sent: cannot read " + path.string());
        return;
    }
    // The log is held in memory as a whole and grows by a third in base64: 3 MB become 4 MB. The
    // "testUUID" is made for this record and differs from the identifier that uploadDictionary()
    // gives the upload.
    Dictionary record{
        {"metricType", "korselLog"},
        {"deviceIdentifier", DMGlobalData::sharedInstance().deviceIdentifier().value_or("")},
        {"deviceBuild", textOrUnknown(deviceBuild())},
        {"deviceHardware", textOrUnknown(deviceHardware())},
        {"testStart", currentUTCDateString()},
        {"testUUID", platform::foundation::text::uuidString()},
        {"email", *email},
        {"data", platform::foundation::text::base64Encode(bytes)},
    };
    uploadDictionary(record, kCategoryKorsel);
}

}  // namespace trelmo
