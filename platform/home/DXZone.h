/*
 * Keeps a zone's identifier, name and list of rooms. One mutex guards the name and the list, while
 * the identifier, which has no setter, is read without it.
 */
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/home/DXRoom.h"

namespace platform::home {

// A zone: a named group of rooms.
class DXZone {
public:
    DXZone(std::string uniqueIdentifier, std::string name)
        : uuid_(std::move(uniqueIdentifier)), name_(std::move(name)) {}
    const std::string& uniqueIdentifier() const { return uuid_; }
    std::string name() const {
        std::lock_guard lock(m_);
        return name_;
    }
    // Returns a copy, so a caller can walk it while another thread replaces or extends the list;
    // the room objects themselves are shared.
    std::vector<std::shared_ptr<DXRoom>> rooms() const {
        std::lock_guard lock(m_);
        return rooms_;
    }
    void setRoomsInternal(std::vector<std::shared_ptr<DXRoom>> rooms) {
        std::lock_guard lock(m_);
        rooms_ = std::move(rooms);
    }
    void addRoomInternal(std::shared_ptr<DXRoom> room) {
        std::lock_guard lock(m_);
        rooms_.push_back(std::move(room));
    }

private:
    mutable std::mutex m_;
    std::string uuid_;
    std::string name_;
    std::vector<std::shared_ptr<DXRoom>> rooms_;
};

}  // namespace platform::home
