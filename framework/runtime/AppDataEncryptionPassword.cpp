#include "framework/runtime/AppDataEncryptionPassword.h"

#include "framework/runtime/Logging.h"
#include "platform/defaults/CredentialStore.h"
#include "platform/defaults/PrivateFile.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/Serialization.h"

namespace trelmo {

std::filesystem::path deploymentConfigurationPath() {
    return platform::foundation::Folders::library() / "Deployment.plist";
}

std::optional<std::string> AppDataEncryptionPassword() { return deploymentText(kAppDataEncryptionPasswordKey); }

namespace {

// The deployment file's path under the current data root, built (and its folders made) once per
// data root and thread: a text of the configuration is read for every step of a run.
const std::filesystem::path& deploymentFileForThisRoot() {
    thread_local std::uint64_t root = 0;
    thread_local std::filesystem::path path;
    const std::uint64_t now = platform::foundation::Folders::dataRootToken();
    if (path.empty() || root != now) {
        path = deploymentConfigurationPath();
        root = now;
    }
    return path;
}

}  // namespace

std::optional<std::string> deploymentText(const std::string& key) {
    const auto& path = deploymentFileForThisRoot();
    auto bytes = platform::defaults::PrivateFile::readOwnerOnly(path);
    if (!bytes.ok()) {
        platform::oslog::write(OSLogFromFacility(kLogFacilityGeneral), LogType::Error,
                               "Deployment file ignored: " + bytes.error().localizedDescription());
    } else if (bytes.value()) {
        auto parsed = platform::foundation::readPropertyList(*bytes.value());
        if (parsed.ok()) {
            const auto* text = parsed.value()[key].text();
            if (text && !text->empty()) return *text;
        } else {
            platform::oslog::write(OSLogFromFacility(kLogFacilityGeneral), LogType::Error,
                                   "Deployment file " + path.string() + " is not a property list");
        }
    }
    auto stored = platform::defaults::CredentialStore::shared().text(key);  // errors logged
    if (stored && stored.value() && !stored.value()->empty()) return stored.value();
    return std::nullopt;
}

}  // namespace trelmo
