/*
 * Carries a single optional string; fields() gives a dictionary with the key "uuid" when it is set
 * and an empty dictionary otherwise.
 */
#pragma once

#include "platform/diagnostics/MetricRecord.h"

namespace platform::diagnostics {

// Metric 0x260001: the application identifier.
class ZRTTrelmoApplicationUUID : public MetricRecord {
public:
    std::optional<std::string> uuid;

    std::string className() const override { return "ZRTTrelmoApplicationUUID"; }
    foundation::Dictionary fields() const override {
        foundation::Dictionary d;
        put(d, "uuid", uuid);
        return d;
    }
};

}  // namespace platform::diagnostics
