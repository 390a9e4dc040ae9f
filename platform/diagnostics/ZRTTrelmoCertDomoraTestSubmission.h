/*
 * Describes a submitted test and its accessory by four optional strings. With no scalar field, a
 * record with nothing set gives an empty dictionary; with only testName set to "A", fields() gives
 * {"testName": "A"}.
 */
#pragma once

#include "platform/diagnostics/MetricRecord.h"

namespace platform::diagnostics {

// Metric 0x26000D: a certification test was submitted.
class ZRTTrelmoCertDomoraTestSubmission : public MetricRecord {
public:
    std::optional<std::string> accessoryManufacturer;
    std::optional<std::string> accessoryName;
    std::optional<std::string> testUUID;
    std::optional<std::string> testName;

    std::string className() const override { return "ZRTTrelmoCertDomoraTestSubmission"; }
    foundation::Dictionary fields() const override {
        foundation::Dictionary d;
        put(d, "accessoryManufacturer", accessoryManufacturer);
        put(d, "accessoryName", accessoryName);
        put(d, "testUUID", testUUID);
        put(d, "testName", testName);
        return d;
    }
};

}  // namespace platform::diagnostics
