/*
 * Holds a named list of services under an identifier, all fixed at construction, so its getters
 * return references without a lock.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace platform::home {

// A forward declaration is enough, as only shared pointers to the type are stored.
class DXService;

// A named group of services.
class DXServiceGroup {
public:
    DXServiceGroup(std::string uniqueIdentifier, std::string name, std::vector<std::shared_ptr<DXService>> services)
        : uuid_(std::move(uniqueIdentifier)), name_(std::move(name)), services_(std::move(services)) {}
    const std::string& uniqueIdentifier() const { return uuid_; }
    const std::string& name() const { return name_; }
    const std::vector<std::shared_ptr<DXService>>& services() const { return services_; }

private:
    std::string uuid_;
    std::string name_;
    // Shared ownership: a service listed here stays alive as long as the group does.
    std::vector<std::shared_ptr<DXService>> services_;
};

}  // namespace platform::home
