#pragma once

#include <string>

#include "platform/foundation/Value.h"
#include "platform/home/DXEvent.h"
#include "platform/home/LocationRegion.h"

namespace platform::home {

// Entering or leaving a region.  The region is kept as its description (centre and radius, or a
// beacon's identifiers, and the entry/exit flags), as the location layer hands it over.
class DXLocationEvent : public DXEvent {
public:
    explicit DXLocationEvent(foundation::Value region) : region_(std::move(region)) {}
    // An event watching a region of the location layer: its dictionary (LocationRegion::toValue).
    explicit DXLocationEvent(const LocationRegion& region)
        : region_(region.toValue()), regionText_(region.description()) {}
    const foundation::Value& region() const { return region_; }
    // One line for logs: "location event for " and the region's line (its dictionary's text when
    // the event was made from a dictionary).
    std::string description() const {
        return "location event for " + (regionText_.empty() ? region_.description() : regionText_);
    }

private:
    foundation::Value region_;
    std::string regionText_;
};

}  // namespace platform::home
