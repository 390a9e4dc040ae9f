/*
 * Holds a room's fixed identifier and its changeable name, which is copied out under the room's
 * own mutex rather than frameworkMutex().
 */
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform::home {

// A room of a home.
class DXRoom {
public:
    DXRoom(std::string uniqueIdentifier, std::string name)
        : uuid_(std::move(uniqueIdentifier)), name_(std::move(name)) {}
    const std::string& uniqueIdentifier() const { return uuid_; }
    std::string name() const {
        std::lock_guard lock(m_);
        return name_;
    }
    void setNameInternal(std::string name) {
        std::lock_guard lock(m_);
        name_ = std::move(name);
    }

private:
    // Guards name_ alone; uuid_ is not written after construction, so uniqueIdentifier() can
    // return a reference without locking.
    mutable std::mutex m_;
    std::string uuid_;
    std::string name_;
};

}  // namespace platform::home
