#pragma once

namespace platform::home {

// An event an event trigger waits for.
class DXEvent {
public:
    virtual ~DXEvent() = default;
};

}  // namespace platform::home
