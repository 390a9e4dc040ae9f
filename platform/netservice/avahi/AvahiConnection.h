#pragma once

#include <memory>

#include "platform/foundation/Result.h"
#include "platform/netservice/BrowseBackend.h"

namespace platform::netservice {

// A connection to the Avahi daemon over its own poll thread; fails with kEchowayErrorNoDaemon
// when no daemon answers.
[[nodiscard]] foundation::Result<std::unique_ptr<BrowseConnection>> connectToAvahi();

}  // namespace platform::netservice
