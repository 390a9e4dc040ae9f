/*
 * Reads a location result into a point field by field, so an unusable entry costs only its own
 * field.
 */
#include "framework/runtime/TMLocationPoint.h"

namespace trelmo {

std::optional<TMLocationPoint> TMLocationPoint::initWithLocationResultDictionary(const Value& result) {
    if (!result.dictionary()) return std::nullopt;
    TMLocationPoint point;
    const Value& location = result["Location"];
    // Without this dictionary a point is still returned, holding the notes alone or nothing at
    // all.
    if (location.dictionary()) {
        if (location["latitude"].isNumber()) point.latitude_ = location["latitude"].number();
        if (location["longitude"].isNumber()) point.longitude_ = location["longitude"].number();
        point.timestamp_ = location["timestamp"].date();
    }
    if (const auto* notes = result["Notes"].text()) point.notes_ = *notes;
    return point;
}

}  // namespace trelmo
