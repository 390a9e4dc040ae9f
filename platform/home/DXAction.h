#pragma once

#include <memory>
#include <string>

#include "platform/home/DXForward.h"

namespace platform::home {

// An action of an action set.
class DXAction {
public:
    explicit DXAction(std::string uniqueIdentifier) : uuid_(std::move(uniqueIdentifier)) {}
    virtual ~DXAction() = default;
    const std::string& uniqueIdentifier() const { return uuid_; }

private:
    std::string uuid_;
};

}  // namespace platform::home
