#include "platform/defaults/DictionaryFile.h"

#include <sys/stat.h>
#include <time.h>

#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "platform/defaults/PrivateFile.h"
#include "platform/foundation/Serialization.h"

namespace platform::defaults {

namespace fs = std::filesystem;
using foundation::Dictionary;
using foundation::Result;
using foundation::Value;

namespace {

// What a folder looked like when a file's leftovers were last looked for in it: any file made,
// renamed or removed in it since changes its modification time (or, on tmpfs, its size).
struct FolderStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    bool operator==(const FolderStamp& o) const {
        return device == o.device && inode == o.inode && size == o.size &&
               modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec;
    }
};

// The folder's stamp, when it can stand for the folder from now on: the system stamps a change
// with its coarse clock, so a change within the clock's current tick could leave the time as it
// is; a folder changed in this tick gets no stamp (and is listed).
std::optional<FolderStamp> stampOf(const fs::path& folder) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) return std::nullopt;
    const auto& m = st.st_mtim;
    if (m.tv_sec > now.tv_sec || (m.tv_sec == now.tv_sec && m.tv_nsec >= now.tv_nsec)) return std::nullopt;
    return FolderStamp{st.st_dev, st.st_ino, st.st_size, m};
}

// The temporary files an interrupted write left beside `path` are removed when the folder has
// changed since the last look found none: a file read again and again (a setting, a credential)
// costs one `stat` of its folder instead of a listing each time.  A process that ends in the
// middle of a write changes the folder when it makes the temporary file.
std::size_t removeLeftovers(const fs::path& path) {
    static std::mutex m;
    static std::unordered_map<std::string, FolderStamp> clean;  // by path: the folder found without any
    const auto before = stampOf(path.parent_path());
    std::lock_guard lock(m);
    auto it = clean.find(path.native());
    if (before && it != clean.end() && it->second == *before) return 0;
    const auto removed = PrivateFile::removeStaleTemporaryFiles(path);
    // Stamped as it was before the look: a file made during the look moves the stamp, so the next
    // read looks again.  After a removal the folder has moved anyway.
    if (before && removed == 0)
        clean.insert_or_assign(path.native(), *before);
    else if (it != clean.end())
        clean.erase(it);
    return removed;
}

}  // namespace

Result<Dictionary> DictionaryFile::load(const fs::path& path, bool ownerOnly,
                                        const std::shared_ptr<const oslog::LogHandle>& log) {
    if (const auto removed = removeLeftovers(path)) {
        oslog::write(log, oslog::LogType::Default,
                     "Removed " + std::to_string(removed) + " temporary file(s) an interrupted write of " +
                         path.string() + " left behind");
    }
    auto bytes = ownerOnly ? PrivateFile::readOwnerOnly(path) : PrivateFile::read(path);
    std::string problem;
    if (!bytes.ok()) {
        if (!PrivateFile::isUnusable(bytes.error())) return bytes.releaseError();
        problem = bytes.error().localizedDescription();
    } else if (!bytes.value()) {
        return Dictionary{};
    } else {
        auto parsed = foundation::readPropertyList(*bytes.value());
        if (!parsed.ok()) {
            problem = "not a property list (" + parsed.error().localizedDescription() + ")";
        } else if (Dictionary* values = parsed.value().dictionary()) {
            return std::move(*values);
        } else {
            problem = std::string("its root is a ") + Value::kindName(parsed.value().kind()) + ", not a dictionary";
        }
    }
    const auto aside = PrivateFile::moveAside(path);
    oslog::write(log, oslog::LogType::Error,
                 "Damaged file " + path.string() + ": " + problem + "; " +
                     (aside ? "moved aside to " + aside->string() : std::string("could not be moved aside")) +
                     "; starting from an empty dictionary");
    return Dictionary{};
}

Result<void> DictionaryFile::save(const fs::path& path, const Dictionary& values,
                                  const std::shared_ptr<const oslog::LogHandle>& log) {
    auto report = [&](foundation::Error error) {
        oslog::write(log, oslog::LogType::Error, "Cannot save " + path.string() + ": " + error.localizedDescription());
        return error;
    };
    if (auto folder = PrivateFile::ensurePrivateFolder(path.parent_path()); !folder) {
        return report(folder.releaseError());
    }
    auto bytes = foundation::writePropertyList(Value(values), foundation::PropertyListFormat::Binary);
    if (!bytes) return report(bytes.releaseError());
    if (auto written = PrivateFile::writeAtomically(path, bytes.value()); !written) {
        return report(written.releaseError());
    }
    return {};
}

}  // namespace platform::defaults
