#pragma once

#include "platform/foundation/Value.h"
#include "platform/home/DXEvent.h"

namespace platform::home {

// Entering or leaving a region.  The region is kept as its description (centre and radius, or a
// beacon's identifiers, and the entry/exit flags), as the location layer hands it over.
class DXLocationEvent : public DXEvent {
public:
    explicit DXLocationEvent(foundation::Value region) : region_(std::move(region)) {}
    const foundation::Value& region() const { return region_; }

private:
    foundation::Value region_;
};

}  // namespace platform::home
