#pragma once

#include <memory>

namespace trelmo {

class TestHeader;

// The upload of test start and end records to the maker's asset server.  No server is set in this
// build, so each entry point skips its upload with one log line; it returns at once and no
// failure reaches the caller.
class UploadManager {
public:
    UploadManager() = delete;

    // The test-start record of a step (skipped: no server is set).
    static void uploadDomoraTestStartMetricForTestHeader(const std::shared_ptr<TestHeader>& header);
    // The test-end record of a step (skipped: no server is set).
    static void uploadDomoraTestEndMetricForTestHeader(const std::shared_ptr<TestHeader>& header);

    // The log line of a skipped upload.
    static constexpr const char* kSkippedLine = "Upload skipped: no server is set";
};

}  // namespace trelmo
