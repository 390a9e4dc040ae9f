#pragma once

#include <optional>
#include <string>

#include "platform/foundation/Value.h"

namespace trelmo {

// One recorded geographic position with its time and free notes.
class TMLocationPoint {
public:
    using Value = platform::foundation::Value;
    using Date = platform::foundation::Date;

    TMLocationPoint() = default;

    // From a location-result dictionary {"Location": {"latitude", "longitude", "timestamp"},
    // "Notes"}; nothing when no dictionary is given.  Entries that are missing or of another kind
    // stay absent.
    static std::optional<TMLocationPoint> initWithLocationResultDictionary(const Value& result);

    const std::optional<std::string>& notes() const { return notes_; }
    void setNotes(std::optional<std::string> notes) { notes_ = std::move(notes); }
    const std::optional<double>& latitude() const { return latitude_; }
    void setLatitude(std::optional<double> degrees) { latitude_ = degrees; }
    const std::optional<double>& longitude() const { return longitude_; }
    void setLongitude(std::optional<double> degrees) { longitude_ = degrees; }
    const std::optional<Date>& timestamp() const { return timestamp_; }
    void setTimestamp(std::optional<Date> time) { timestamp_ = time; }

private:
    std::optional<std::string> notes_;
    std::optional<double> latitude_;
    std::optional<double> longitude_;
    std::optional<Date> timestamp_;
};

}  // namespace trelmo
