#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "platform/foundation/Value.h"

namespace vetrix {

// A record for an archive of files that nothing creates: every operation reports failure and
// every figure reads as 0 or empty.  Only the name can be set.
class TMArchive {
public:
    // The name is not kept: name() stays empty until setName.
    explicit TMArchive(const std::string& archiveName);

    float compressionPercent() const { return 0; }
    std::uint64_t compressedSize() const { return 0; }
    std::uint64_t uncompressedSize() const { return 0; }
    platform::foundation::Data archiveData() const { return {}; }
    platform::foundation::Array files() const { return {}; }
    platform::foundation::Array folders() const { return {}; }
    platform::foundation::Array errors() const { return {}; }
    std::uint64_t folderCount() const { return 0; }
    std::uint64_t fileCount() const { return 0; }
    std::uint64_t errorCount() const { return 0; }
    std::string identifier() const { return {}; }

    std::string name() const;
    void setName(std::string name);

    // Neither reads nor stores anything: false.
    bool addFile(const std::string& source, const std::string& asFile);
    // Writes nothing: false.  Without a path, writes under name(), so also false.
    bool writeToFile(const std::string& path);
    bool writeToFile();

private:
    mutable std::mutex m_;
    std::string name_;
};

}  // namespace vetrix
