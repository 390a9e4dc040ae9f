#include "platform/foundation/Folders.h"

#include <cstdlib>
#include <mutex>
#include <system_error>
#include <utility>

#include <sys/stat.h>

namespace platform::foundation {

namespace fs = std::filesystem;

namespace {

std::mutex& rootMutex() {
    static std::mutex m;
    return m;
}
fs::path& overrideRoot() {
    static fs::path p;
    return p;
}

fs::path rootFromEnvironment() {
    if (const char* root = std::getenv("VETRIX_DATA_ROOT"); root && *root) return root;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return fs::path(xdg) / "vetrix";
    if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home) / ".local/share/vetrix";
    return fs::temp_directory_path() / "vetrix";
}

// Creates `dir` and its parents as needed; folders this creates are private to the user.
fs::path ensurePrivateFolder(const fs::path& dir) {
    std::error_code ec;
    if (!fs::exists(dir, ec)) {
        fs::create_directories(dir, ec);
        ::chmod(dir.c_str(), 0700);
    }
    return dir;
}

}  // namespace

fs::path Folders::dataRootLocation() {
    fs::path root;
    {
        std::lock_guard lock(rootMutex());
        root = overrideRoot();
    }
    if (root.empty()) root = rootFromEnvironment();
    return root;
}

fs::path Folders::dataRoot() { return ensurePrivateFolder(dataRootLocation()); }

fs::path Folders::documents() { return ensurePrivateFolder(dataRoot() / "Documents"); }
fs::path Folders::library() { return ensurePrivateFolder(dataRoot() / "Library"); }
fs::path Folders::caches() { return ensurePrivateFolder(library() / "Caches"); }
fs::path Folders::temporary() { return ensurePrivateFolder(dataRoot() / "tmp"); }

fs::path Folders::resources() {
    if (const char* dir = std::getenv("VETRIX_RESOURCES_DIR"); dir && *dir) return dir;
    return VETRIX_DEFAULT_RESOURCES_DIR;
}

fs::path Folders::setDataRoot(const fs::path& root) {
    std::lock_guard lock(rootMutex());
    return std::exchange(overrideRoot(), root);
}

}  // namespace platform::foundation
