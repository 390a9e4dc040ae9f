#pragma once

#include <memory>
#include <optional>

#include "framework/runtime/ServiceBase.h"

namespace trelmo {

// Archives of folders, files and file sets.  Simulated: every operation answers with a passing
// Response "Simulator Response" and nothing is written.  The optional parts of each family
// (archive type, archive name, size limit) are optional arguments, so each function stands for
// the eight forms of its family.  One instance per process; resetInstance keeps it.
class ArchiveService : public ServiceBase {
public:
    using Optional = std::optional<Value>;

    ArchiveService() : ServiceBase("ArchiveService") {}

    static std::shared_ptr<ArchiveService> getInstance();
    // Inherited behaviour: does nothing.
    static void resetInstance() {}

    Response archiveFilesAtPath(const Value& folder, const Optional& archiveType = {}, const Optional& archiveName = {},
                                const Optional& maxUncompressedSize = {});
    Response archiveFiles(const Value& files, const Optional& archiveType = {}, const Optional& archiveName = {},
                          const Optional& maxUncompressedSize = {});
    Response archiveFileSets(const Value& fileSets, const Optional& archiveType = {}, const Optional& archiveName = {},
                             const Optional& maxUncompressedSize = {});
    Response archiveFileSetsShouldFlatten(const Value& fileSets, const Optional& archiveType,
                                          const Optional& archiveName, const Optional& maxUncompressedSize,
                                          bool shouldFlatten);
    Response archiveFileSetsShouldFlattenPathsToStrip(const Value& fileSets, const Optional& archiveType,
                                                      const Optional& archiveName, const Optional& maxUncompressedSize,
                                                      bool shouldFlatten, const Value& pathsToStrip);
};

}  // namespace trelmo
