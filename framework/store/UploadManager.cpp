#include "framework/store/UploadManager.h"

#include <string>

#include "framework/runtime/Logging.h"
#include "framework/store/TestHeader.h"

namespace trelmo {

namespace {

void skipped(const char* record, const std::shared_ptr<TestHeader>& header) {
    logToFacility("GENERAL", LogType::Info,
                  std::string(UploadManager::kSkippedLine) + " (" + record + " of " +
                      (header ? header->identifier().value_or("(null)") : std::string("(null)")) + ")");
}

}  // namespace

void UploadManager::uploadDomoraTestStartMetricForTestHeader(const std::shared_ptr<TestHeader>& header) {
    skipped("test start", header);
}

void UploadManager::uploadDomoraTestEndMetricForTestHeader(const std::shared_ptr<TestHeader>& header) {
    skipped("test end", header);
}

}  // namespace trelmo
