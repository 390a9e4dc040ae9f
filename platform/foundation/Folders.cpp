/*
 * Works out where the program keeps its data and creates the data folders on demand. A root given
 * to setDataRoot wins; otherwise the environment is read afresh on each call. The override and its
 * generation count share one mutex, and dataRootToken condenses the current choice into a number
 * that can be compared with an earlier one.
 */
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
std::uint64_t& rootGeneration() {
    static std::uint64_t n = 0;
    return n;
}

// A null text counts as empty, just as rootFromEnvironment treats unset and empty variables alike.
void mix(std::uint64_t& h, const char* text) {
    if (!text) text = "";
    for (const char* c = text; *c; ++c) h = (h ^ static_cast<unsigned char>(*c)) * 1099511628211ull;
    h = (h ^ 0xffu) * 1099511628211ull;  // ends each text, so that texts do not run together
}

fs::path rootFromEnvironment() {
    if (const char* root = std::getenv("VETRIX_DATA_ROOT"); root && *root) return root;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return fs::path(xdg) / "vetrix";
    if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home) / ".local/share/vetrix";
    return fs::temp_directory_path() / "vetrix";
}

// Creates `dir` and its parents as needed; folders this creates are private to the user.
fs::path ensurePrivateFolder(const fs::path& dir) {
    // Errors from the calls below are dropped, so the path comes back even when the folder could
    // not be made.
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

std::uint64_t Folders::dataRootToken() {
    std::uint64_t h = 1469598103934665603ull;
    {
        std::lock_guard lock(rootMutex());
        // The first setDataRoot makes the generation 1 and the token 3; a second gives 5, even for
        // the same path.
        if (!overrideRoot().empty()) return rootGeneration() * 2 + 1;  // odd: a root set here
    }
    for (const char* name : {"VETRIX_DATA_ROOT", "XDG_DATA_HOME", "HOME"}) mix(h, std::getenv(name));
    return h & ~std::uint64_t{1};  // even: the environment's
}

fs::path Folders::setDataRoot(const fs::path& root) {
    std::lock_guard lock(rootMutex());
    // Counted under the same lock as the swap, so a token never pairs a new root with an old
    // count. An empty root hands the choice back to the environment.
    ++rootGeneration();
    return std::exchange(overrideRoot(), root);
}

}  // namespace platform::foundation
