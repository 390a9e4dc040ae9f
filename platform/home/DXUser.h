/*
 * Holds one user's identifier, user ID and name, set by the constructor with no setters after it;
 * the getters return references that live only as long as the object.
 */
#pragma once

#include <string>

namespace platform::home {

// A user of a home.
class DXUser {
public:
    DXUser(std::string uniqueIdentifier, std::string userID, std::string name)
        : uuid_(std::move(uniqueIdentifier)), userID_(std::move(userID)), name_(std::move(name)) {}
    const std::string& uniqueIdentifier() const { return uuid_; }
    const std::string& userID() const { return userID_; }
    const std::string& name() const { return name_; }

private:
    std::string uuid_;
    std::string userID_;
    std::string name_;
};

}  // namespace platform::home
