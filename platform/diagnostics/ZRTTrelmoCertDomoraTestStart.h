/*
 * Identifies a started test by two optional strings, put under the same keys, "testUUID" and
 * "testName", that the finish and submission records use.
 */
#pragma once

#include "platform/diagnostics/MetricRecord.h"

namespace platform::diagnostics {

// Metric 0x26000B: a test started.
class ZRTTrelmoCertDomoraTestStart : public MetricRecord {
public:
    std::optional<std::string> testUUID;
    std::optional<std::string> testName;

    std::string className() const override { return "ZRTTrelmoCertDomoraTestStart"; }
    foundation::Dictionary fields() const override {
        foundation::Dictionary d;
        put(d, "testUUID", testUUID);
        put(d, "testName", testName);
        return d;
    }
};

}  // namespace platform::diagnostics
