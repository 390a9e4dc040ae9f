#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/netservice/BrowseBackend.h"
#include "platform/netservice/NetServiceErrors.h"

namespace platform::netservice {

// One service instance as its publisher advertises it.
struct ServiceInstance {
    std::string name;
    std::string type;    // "_dcp._tcp"
    std::string domain;  // "local"
    std::string deviceID;
    foundation::Data txt;
    friend bool operator==(const ServiceInstance&, const ServiceInstance&) = default;
};

// The simulated local network: what the simulated accessories advertise in this process, and
// the browsers of the simulated backend that hear it.  Each publisher (an accessory) advertises
// at most one instance; publishing again replaces it.  Types and domains compare ignoring ASCII
// letter case and a final ".".
class LocalNetwork {
public:
    static LocalNetwork& shared();

    // Advertises or replaces the publisher's instance: browsers of its type and domain hear an
    // add or update (kind 1); nothing when the instance is unchanged.  An instance that changed
    // its name, type or domain is removed (kind 2) under the old ones first.
    void publish(const std::string& publisher, ServiceInstance instance);
    // Withdraws the publisher's instance, if any: browsers hear a removal (kind 2).
    void withdraw(const std::string& publisher);
    std::optional<ServiceInstance> instance(const std::string& publisher) const;
    std::vector<ServiceInstance> instances() const;

    // Test scripting: the status with which the next browsers' creation, or start, fails (nothing:
    // they succeed).  The test reset clears both.
    void setRefusals(std::optional<EchowayStatus> create, std::optional<EchowayStatus> start);
    std::optional<EchowayStatus> createRefusal() const;

    // The simulated backend's connection.
    std::unique_ptr<BrowseConnection> connect();

private:
    friend class LocalBrowseConnection;
    struct Subscriber {
        std::string type, domain;
        BrowseSink sink;
    };
    LocalNetwork() = default;
    // Under the lock: tells the matching subscribers.
    void tellLocked(const ServiceInstance& instance, std::uint32_t kind) const;
    foundation::Result<std::uint64_t> subscribe(std::string_view type, std::string_view domain, BrowseSink sink);
    void unsubscribe(std::uint64_t token);

    mutable std::mutex m_;
    std::map<std::string, ServiceInstance> instances_;
    std::map<std::uint64_t, Subscriber> subscribers_;
    std::uint64_t nextToken_ = 1;
    std::optional<EchowayStatus> createRefusal_, startRefusal_;
};

}  // namespace platform::netservice
