#pragma once

#include <cstdint>
#include <filesystem>

namespace platform::foundation {

// The application's standard folders.  All live under one data root:
//   $VETRIX_DATA_ROOT, else $XDG_DATA_HOME/vetrix, else $HOME/.local/share/vetrix.
// Each folder is created (mode 0700) when first asked for.
class Folders {
public:
    static std::filesystem::path dataRoot();
    // Where the data root is, without creating it (for callers that check often and create once).
    static std::filesystem::path dataRootLocation();
    // A number that changes whenever dataRootLocation() would answer another folder (a root set
    // in the process, or the environment's): for callers that keep a file open under the root
    // and check per use that it is still the right one, without building the path.
    static std::uint64_t dataRootToken();
    static std::filesystem::path documents();  // <root>/Documents
    static std::filesystem::path caches();  // <root>/Library/Caches
    static std::filesystem::path library();  // <root>/Library (user defaults, credentials live below)
    static std::filesystem::path temporary();  // <root>/tmp
    // The read-only resources installed with the program: $VETRIX_RESOURCES_DIR, else the
    // build tree's staged copy of resources/ (with the built seed store) recorded at build time.
    static std::filesystem::path resources();

    // Moves the data root for this process (tests); an empty path returns to the environment.
    // Answers the root set before (empty when there was none), for fixtures that put it back.
    static std::filesystem::path setDataRoot(const std::filesystem::path& root);
};

}  // namespace platform::foundation
