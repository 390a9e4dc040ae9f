#include "framework/runtime/AppDataEncryptionPassword.h"

#include <sys/stat.h>
#include <time.h>

#include <array>
#include <cerrno>
#include <map>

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

// The credential store's file, likewise once per data root and thread.
const std::filesystem::path& credentialFileForThisRoot() {
    thread_local std::uint64_t root = 0;
    thread_local std::filesystem::path path;
    const std::uint64_t now = platform::foundation::Folders::dataRootToken();
    if (path.empty() || root != now) {
        path = platform::defaults::CredentialStore::storePath();
        root = now;
    }
    return path;
}

// What a file (or folder) looked like: absent, or its identity, size, mode, owner and modification
// time (a write changes the time, a write by renaming the identity, a chmod the mode).
struct Stamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    mode_t mode = 0;
    uid_t owner = 0;
    timespec modified{};
    bool operator==(const Stamp& o) const {
        return exists == o.exists && device == o.device && inode == o.inode && size == o.size && mode == o.mode &&
               owner == o.owner && modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec;
    }
};

// The stamp, when it can stand for the file from now on: the system stamps a change with its
// coarse clock, so a change within the clock's current tick could leave the times as they are; a
// file changed in this tick gets no stamp.
std::optional<Stamp> stampOf(const std::filesystem::path& path) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return Stamp{};
        return std::nullopt;
    }
    const auto& m = st.st_mtim;
    if (m.tv_sec > now.tv_sec || (m.tv_sec == now.tv_sec && m.tv_nsec >= now.tv_nsec)) return std::nullopt;
    return Stamp{true, st.st_dev, st.st_ino, st.st_size, st.st_mode, st.st_uid, m};
}

}  // namespace

bool deploymentHasText(const std::string& key) {
    using Stamps = std::array<Stamp, 3>;
    // By data root and key: the files as they were when a read found no text.
    thread_local std::map<std::pair<std::uint64_t, std::string>, Stamps> absent;
    const auto& credentials = credentialFileForThisRoot();
    const std::optional<Stamp> now[] = {stampOf(deploymentFileForThisRoot()), stampOf(credentials),
                                        stampOf(credentials.parent_path())};
    const bool stamped = now[0] && now[1] && now[2];
    const auto slot = std::make_pair(platform::foundation::Folders::dataRootToken(), key);
    auto it = absent.find(slot);
    if (stamped && it != absent.end() && it->second == Stamps{*now[0], *now[1], *now[2]}) return false;
    // Stamped before the read: a change made during the read moves a stamp, so the next ask reads.
    const bool has = deploymentText(key).has_value();
    if (!has && stamped)
        absent.insert_or_assign(slot, Stamps{*now[0], *now[1], *now[2]});
    else if (it != absent.end())
        absent.erase(it);
    return has;
}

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
