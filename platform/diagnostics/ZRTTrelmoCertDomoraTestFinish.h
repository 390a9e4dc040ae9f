/*
 * Describes a finished test by optional strings and an iteration count. fields() builds a new
 * dictionary on each call; put() leaves out unset strings, while a string that is set but empty
 * keeps its key.
 */
#pragma once

#include <cstdint>

#include "platform/diagnostics/MetricRecord.h"

namespace platform::diagnostics {

// Metric 0x26000C: a test finished.
class ZRTTrelmoCertDomoraTestFinish : public MetricRecord {
public:
    std::optional<std::string> accessoryManufacturer;
    std::optional<std::string> accessoryName;
    std::optional<std::string> testUUID;
    std::optional<std::string> testName;
    std::optional<std::string> testStatus;
    std::uint32_t testIterations = 0;  // a scalar field: always present
    std::optional<std::string> testResult;
    std::optional<std::string> testErrorDescription;

    std::string className() const override { return "ZRTTrelmoCertDomoraTestFinish"; }
    foundation::Dictionary fields() const override {
        foundation::Dictionary d;
        put(d, "accessoryManufacturer", accessoryManufacturer);
        put(d, "accessoryName", accessoryName);
        put(d, "testUUID", testUUID);
        put(d, "testName", testName);
        put(d, "testStatus", testStatus);
        // Assigned directly because put() takes only optional strings; a record with nothing set
        // still gives {"testIterations": 0}.
        d["testIterations"] = testIterations;
        put(d, "testResult", testResult);
        put(d, "testErrorDescription", testErrorDescription);
        return d;
    }
};

}  // namespace platform::diagnostics
