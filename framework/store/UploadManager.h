#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"

namespace trelmo {

class TestHeader;

// The upload of test start and end records (and of other files) to the maker's asset server.
// Class methods only.  Each upload runs off the caller's thread and is not waited for: its
// outcome is written to the log, never reported back.
//
// The server and the token's key and initialisation vector belong to the deployment, read each
// time from Library/Deployment.plist (owner-only) or the credential store:
//   "AssetUploadServer"  host, or host:port (443 by default)
//   "AssetUploadKey"     base64 text of 32 bytes
//   "AssetUploadIV"      16 characters, used as their 16 bytes
//   "AssetUploadCAFile"  optional: a PEM file of the certificates to trust instead of the system's
// Without a server every upload is skipped with one log line; without a usable key and vector,
// or when the token cannot be made, the upload is skipped with a log line too.  The server's
// certificate and host name are always verified.
//
// A record is written, 0600 and created exclusively, into a private folder (0700) under the
// temporary folder, and removed when its transfer ends, whatever the outcome.  A file the
// caller names is sent as it is and left in place.
class UploadManager {
public:
    UploadManager() = delete;

    // Categories.
    static constexpr std::int64_t kCategoryQKS = 0;
    static constexpr std::int64_t kCategoryDomora = 1;
    static constexpr std::int64_t kCategoryTallyo = 2;
    static constexpr std::int64_t kCategoryKorsel = 3;

    // Deployment keys.
    static constexpr const char* kServerKey = "AssetUploadServer";
    static constexpr const char* kTokenKeyKey = "AssetUploadKey";
    static constexpr const char* kTokenIVKey = "AssetUploadIV";
    static constexpr const char* kCAFileKey = "AssetUploadCAFile";

    // The path of every upload, before "/" and the upload identifier.
    static constexpr const char* kAssetPath = "/BravaneTrafficServer/PutAsset/tarnwick.prod.asset.tarnwick-asset";
    // The log line of an upload skipped because no server is set.
    static constexpr const char* kSkippedLine = "Upload skipped: no server is set";
    static constexpr double kTimeoutSeconds = 30;

    // The test-start record of the step that is about to run (category 1).
    static void uploadDomoraTestStartMetricForTestHeader(const std::shared_ptr<TestHeader>& header);
    // The test-end record of the step that has run (category 1).
    static void uploadDomoraTestEndMetricForTestHeader(const std::shared_ptr<TestHeader>& header);
    // The records themselves.
    static platform::foundation::Dictionary testStartRecordForTestHeader(const std::shared_ptr<TestHeader>& header);
    static platform::foundation::Dictionary testEndRecordForTestHeader(const std::shared_ptr<TestHeader>& header);

    // Writes the dictionary as pretty-printed JSON into a record file and uploads it under
    // "<category text>-<new UUID>".
    static void uploadDictionary(const platform::foundation::Dictionary& dictionary, std::int64_t category);
    static void uploadFileAtPath(const std::filesystem::path& path, std::int64_t category);
    // `identifier` absent: "<category text>-<new UUID>".
    static void uploadFileAtPath(const std::filesystem::path& path, std::int64_t category,
                                 const std::optional<std::string>& identifier);
    // With an e-mail address, the "korselLog" record holding the whole log (nothing is sent when
    // the log cannot be read); without, the log file as it is.  Category 3 either way.
    static void uploadKorselLogAtPath(const std::filesystem::path& path, const std::optional<std::string>& email);

    // The "tarnwick-secure-object" token of an upload: {"timestamp":"…","uuid":"…"} encrypted with
    // the deployment's key and vector, in base64 without line breaks.  Nothing when the key or
    // vector is missing or unusable, or the encryption fails (logged).
    static std::optional<std::string> encryptedSecureObjectWithUUID(const std::string& identifier);
    // AES-256-CBC with PKCS#7 padding; nothing on failure (logged).
    static std::optional<platform::foundation::Data> encryptData(const platform::foundation::Data& data,
                                                                 const platform::foundation::Data& key,
                                                                 const platform::foundation::Data& iv);
    static std::string categoryStringFromEnum(std::int64_t category);
    // Now in UTC as "yyyy-MMM-dd HH:mm:ss", the month in English whatever the locale ("Dec").
    static std::string currentUTCDateString();
    // The kernel's release and the machine's hardware name (uname); "" when unknown.
    static std::string deviceBuild();
    static std::string deviceHardware();

    // The folder of record files waiting for their transfer.
    static std::filesystem::path recordFolder();
    // Blocks until every transfer started so far has ended (for orderly shutdown and tests).
    static void waitForTransfers();
};

}  // namespace trelmo
