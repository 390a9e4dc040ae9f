/*
 * Pairs a characteristic with the value to write to it, as one kind of DXAction; both are given at
 * construction and can only be read afterwards.
 */
#pragma once

#include <memory>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/home/DXAction.h"
#include "platform/home/DXForward.h"

namespace platform::home {

// An action that writes a value to a characteristic.
class DXCharacteristicWriteAction : public DXAction {
public:
    DXCharacteristicWriteAction(std::string uniqueIdentifier, std::shared_ptr<DXCharacteristic> characteristic,
                                foundation::Value targetValue)
        : DXAction(std::move(uniqueIdentifier)),
          characteristic_(std::move(characteristic)),
          targetValue_(std::move(targetValue)) {}
    const std::shared_ptr<DXCharacteristic>& characteristic() const { return characteristic_; }
    const foundation::Value& targetValue() const { return targetValue_; }

private:
    // Shared ownership keeps the characteristic alive as long as the action exists.
    std::shared_ptr<DXCharacteristic> characteristic_;
    foundation::Value targetValue_;
};

}  // namespace platform::home
