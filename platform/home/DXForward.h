#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/home/DXCompletion.h"

namespace platform::home {

class DXHomeManager;
class DeviceWorld;
class DXHome;
class DXRoom;
class DXZone;
class DXServiceGroup;
class DXUser;
class DXHomeAccessControl;
class DXAccessory;
class DXService;
class DXCharacteristic;
class DXAccessoryBrowser;
class DXActionSet;
class DXAction;
class DXTrigger;
class DXCameraProfile;
class DXCameraStreamControl;
class DXCameraSnapshotControl;
class DXCameraStream;
class DXCameraSnapshot;
class DXCharacteristicBatchRequest;
class HomeCore;

// A completion that receives an error, or none on success.  Every completion of the framework
// is called exactly once (unless a test scripts it never to come), on the framework's queue;
// DXCompletion checks both in debug builds.
using DXErrorCompletion = DXCompletion<std::optional<foundation::Error>>;

// An error of the framework's domain (DXErrorDomain) with `description` as its text.
foundation::Error makeHomeError(std::int64_t code, const std::string& description);

}  // namespace platform::home
