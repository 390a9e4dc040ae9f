#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/foundation/Result.h"
#include "platform/foundation/Value.h"

namespace platform::diagnostics {

inline constexpr const char* kCaptureErrorDomain = "platform.diagnostics.capture";
enum CaptureErrorCode : std::int64_t {
    kErrorCaptureInProgress = 1,  // another capture of this process has not finished
    kErrorCaptureFile = 2,  // the archive or one of its parts could not be read or written
};

// The system-wide diagnostic capture.  A capture is a tar archive of the system log folder
// (<data root>/Library/Logs, regular files only, links not followed) and a consistent copy of the
// test store (<data root>/Documents/Trelmo.sqlite, copied with SQLite's backup interface, so a
// store in use, its write-ahead log included, is copied as one committed state).  Nothing else of
// the data root goes in: neither the credential store nor Library/Deployment.plist.
//
// Captures are stored in <data root>/Library/Diagnostics/Captures (0700), each file 0600.
class Libwrenlog {
public:
    // Metadata key: true compresses the archive with gzip (".tar.gz"), else a plain ".tar".
    static constexpr const char* kCompressKey = "compress";
    // Names inside the archive.
    static constexpr const char* kLogsFolderName = "Logs";
    static constexpr const char* kStoreFileName = "Trelmo.sqlite";

    // Runs a capture on the calling thread and answers the path of the stored archive.  A capture
    // asked for while another one runs fails at once with kErrorCaptureInProgress.
    static foundation::Result<std::string> wrenlogWithMetadata(const foundation::Dictionary& metadata);

    static std::filesystem::path capturesFolder();

    // Tests: called on the capturing thread once the capture has begun, before anything is read.
    static void setCaptureStartedHookForTesting(std::function<void()> hook);
};

}  // namespace platform::diagnostics
