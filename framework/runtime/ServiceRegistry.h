#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "framework/runtime/ServiceInvocation.h"

namespace trelmo {

// The services that can be called by key path: each by its class name ("ShellService"), with
// the accessor of its instance and its named operations.  An operation that takes an object
// argument is named with a trailing ":" ("executeCommand:"); every operation answers a Response.
// The framework's services are entered when the registry is first used.
class ServiceRegistry {
public:
    struct Entry {
        std::function<std::shared_ptr<ServiceBase>()> getInstance;
        std::map<std::string, ServiceInvocation::Operation> operations;
    };

    static ServiceRegistry& shared();

    // Enters (or replaces) a service.
    void registerService(const std::string& className, Entry entry);
    void unregisterService(const std::string& className);
    std::optional<Entry> entry(const std::string& className) const;

private:
    ServiceRegistry();
    mutable std::mutex m_;
    std::map<std::string, Entry> entries_;
};

}  // namespace trelmo
