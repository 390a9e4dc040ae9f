#pragma once

#include <filesystem>
#include <memory>

#include "platform/foundation/Value.h"
#include "platform/oslog/LogHandle.h"

namespace platform::defaults {

// A dictionary kept as a binary property-list file, private to the user.  Shared by the
// user-defaults domains and the credential store.
class DictionaryFile {
public:
    // The dictionary in `path`; empty when there is no file.  A file that cannot be read or is not
    // a property-list dictionary is reported through `log` (error type; the content is never
    // logged), moved aside (PrivateFile::moveAside) and taken as empty, so that a later write does
    // not overwrite it.
    static foundation::Dictionary load(const std::filesystem::path& path, bool ownerOnly,
                                       const std::shared_ptr<const oslog::LogHandle>& log);

    // Writes `values` atomically.  A failure is reported through `log`; false then.
    static bool save(const std::filesystem::path& path, const foundation::Dictionary& values,
                     const std::shared_ptr<const oslog::LogHandle>& log);
};

}  // namespace platform::defaults
