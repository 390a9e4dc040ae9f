#pragma once

#include <string>

namespace platform::home {

// What the framework has seen an accessory advertise about itself.
class DXAccessoryAdvertisementInformation {
public:
    explicit DXAccessoryAdvertisementInformation(std::string deviceIdentifier)
        : deviceIdentifier_(std::move(deviceIdentifier)) {}
    // The device identifier in the accessory's advertisement ("XX:XX:XX:XX:XX:XX").
    const std::string& deviceIdentifier() const { return deviceIdentifier_; }

private:
    std::string deviceIdentifier_;
};

}  // namespace platform::home
