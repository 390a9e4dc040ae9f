#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "platform/foundation/Error.h"
#include "platform/home/DXCompletion.h"

namespace platform::home {

class DXHomeManager;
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

}  // namespace platform::home
