/*
 * Builds the dictionary form of a record, with a timestamp key only when one was set.
 */
#include "platform/diagnostics/MetricRecord.h"

namespace platform::diagnostics {

foundation::Value MetricRecord::toValue() const {
    foundation::Dictionary d{{"record", className()}, {"fields", fields()}};
    if (timestamp) d["timestamp"] = *timestamp;
    return d;
}

}  // namespace platform::diagnostics
