#pragma once

#include <optional>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"
#include "platform/home/device/AccessoryDescription.h"
#include "platform/home/device/DeviceWorld.h"

namespace platform::home {

// How the world's messages carry the framework's own values.
namespace worldcodec {

// What a controller needs of an accessory's description: its name, makers' texts, transports,
// services and characteristics with their metadata, camera behaviour and bridged accessories.
// Never its setup code nor its discovery records (its label's payload and NFC tag carry the code).
foundation::Value fromDescription(const AccessoryDescription& description);
// Outside input: missing or wrong-kind fields read as their defaults; bridged accessories one
// level deep only.
AccessoryDescription toDescription(const foundation::Value& value);

foundation::Value fromError(const std::optional<foundation::Error>& error);
std::optional<foundation::Error> toError(const foundation::Value& value);

const char* operationName(SimOperation operation);
std::optional<SimOperation> operationNamed(const std::string& name);
const char* needsName(SimNeeds needs);
std::optional<SimNeeds> needsNamed(const std::string& name);
const char* manageUsersName(SimManageUsers action);
SimManageUsers manageUsersNamed(const std::string& name);

}  // namespace worldcodec
}  // namespace platform::home
