#pragma once

#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "platform/home/DXHome.h"

namespace platform::home {

// The mutable state of a home, guarded by frameworkMutex().  Internal.
struct DXHome::State {
    std::string name;
    bool primary = false;
    std::vector<std::shared_ptr<DXAccessory>> accessories;
    std::vector<std::shared_ptr<DXRoom>> rooms;
    std::vector<std::shared_ptr<DXZone>> zones;
    std::vector<std::shared_ptr<DXServiceGroup>> serviceGroups;
    std::vector<std::shared_ptr<DXActionSet>> actionSets;
    std::vector<std::shared_ptr<DXTrigger>> triggers;
    std::vector<std::shared_ptr<DXUser>> users;
    std::shared_ptr<DXUser> currentUser;
    std::string owner;  // the account that added the home
    std::set<std::string> pending;  // users (by identifier) whose invitation is not accepted yet
    std::shared_ptr<DXRoom> entireHome;
    std::map<std::string, std::shared_ptr<DXHomeAccessControl>> access;  // by user identifier
    std::weak_ptr<DXHomeDelegate> delegate;
};

}  // namespace platform::home
