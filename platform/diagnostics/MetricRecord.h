#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"

namespace platform::diagnostics {

// A record of the metrics support library.  Each record class names its fields; a field that
// was never set is left out of the record.  The timestamp is set from the server connection
// when the record is submitted.
class MetricRecord {
public:
    virtual ~MetricRecord() = default;
    virtual std::string className() const = 0;
    virtual foundation::Dictionary fields() const = 0;

    std::optional<std::uint64_t> timestamp;

    // {"record": class name, "timestamp": (when set), "fields": {...}}
    foundation::Value toValue() const;

protected:
    static void put(foundation::Dictionary& d, const char* key, const std::optional<std::string>& v) {
        if (v) d[key] = *v;
    }
};

}  // namespace platform::diagnostics
