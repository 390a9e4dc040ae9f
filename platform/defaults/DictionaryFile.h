#pragma once

#include <filesystem>
#include <memory>

#include "platform/foundation/Result.h"
#include "platform/foundation/Value.h"
#include "platform/oslog/LogHandle.h"

namespace platform::defaults {

// A dictionary kept as a binary property-list file, private to the user.  Shared by the
// user-defaults domains and the credential store.
class DictionaryFile {
public:
    // The dictionary in `path`; empty when there is no file.  Temporary files that an earlier
    // process left beside it in the middle of a write are removed first.
    //
    // A damaged file (its content is not a property-list dictionary, or it is not a regular
    // file, or it is larger than PrivateFile::kMaxFileSize, or with `ownerOnly` not private to
    // its owner) is reported through `log` (error type; the content is never logged), moved aside
    // (PrivateFile::moveAside) and taken as empty, so that a later write does not overwrite it.
    //
    // A file that cannot be read for another reason (out of descriptors, an I/O error, no
    // permission) is kept as it is and the error is answered, not logged: the caller must not
    // write the file until a load succeeds, or the values in it would be lost.
    static foundation::Result<foundation::Dictionary> load(const std::filesystem::path& path, bool ownerOnly,
                                                           const std::shared_ptr<const oslog::LogHandle>& log);

    // Writes `values` atomically.  A failure is reported through `log` and answered.
    static foundation::Result<void> save(const std::filesystem::path& path, const foundation::Dictionary& values,
                                         const std::shared_ptr<const oslog::LogHandle>& log);
};

}  // namespace platform::defaults
