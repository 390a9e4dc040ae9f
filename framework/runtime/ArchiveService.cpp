/*
 * Answers archive requests without touching any file: the arguments are unnamed and ignored, and
 * the reply comes straight from ShellService::simulated(). Callers share one instance, which
 * getInstance builds on the first call and hands out as a shared_ptr.
 */
#include "framework/runtime/ArchiveService.h"

#include <mutex>

#include "framework/runtime/ShellService.h"

namespace trelmo {

std::shared_ptr<ArchiveService> ArchiveService::getInstance() {
    static std::once_flag once;
    static std::shared_ptr<ArchiveService> instance;
    // call_once lets one caller build the object while concurrent first callers wait, so all
    // threads get the same pointer.
    std::call_once(once, [] { instance = std::make_shared<ArchiveService>(); });
    return instance;
}

Response ArchiveService::archiveFilesAtPath(const Value&, const Optional&, const Optional&, const Optional&) {
    return ShellService::simulated();
}
Response ArchiveService::archiveFiles(const Value&, const Optional&, const Optional&, const Optional&) {
    return ShellService::simulated();
}
Response ArchiveService::archiveFileSets(const Value&, const Optional&, const Optional&, const Optional&) {
    return ShellService::simulated();
}
Response ArchiveService::archiveFileSetsShouldFlatten(const Value&, const Optional&, const Optional&, const Optional&,
                                                      bool) {
    return ShellService::simulated();
}
Response ArchiveService::archiveFileSetsShouldFlattenPathsToStrip(const Value&, const Optional&, const Optional&,
                                                                  const Optional&, bool, const Value&) {
    return ShellService::simulated();
}

}  // namespace trelmo
