/*
 * Holds the table through which services are found by class name and their operations by text key.
 * The first call of shared() builds the registry, and its constructor enters the framework's own
 * services; others can be entered, replaced or removed later. Each entry pairs an instance
 * accessor with callables of one common signature, wrapped around typed member functions. One
 * mutex guards the table and is held only while the table is read or changed, not while an
 * instance is fetched or an operation runs.
 */
#include "framework/runtime/ServiceRegistry.h"

#include "framework/runtime/ArchiveService.h"
#include "framework/runtime/CapabilitiesService.h"
#include "framework/runtime/ShellService.h"
#include "framework/runtime/ZRTService.h"

namespace trelmo {

using Value = platform::foundation::Value;

namespace {

// An operation of service class T without an argument, or with one object argument.
template <typename T>
ServiceInvocation::Operation op(Response (T::*method)()) {
    // The cast is unchecked, so the operation must only run on an instance of T. The entries below
    // keep to this by pairing the accessor and the operations of one class.
    return [method](ServiceBase& service, const Value&) { return (static_cast<T&>(service).*method)(); };
}
template <typename T>
ServiceInvocation::Operation op(Response (T::*method)(const Value&)) {
    return
        [method](ServiceBase& service, const Value& argument) { return (static_cast<T&>(service).*method)(argument); };
}

// Takes the registry as a parameter because it runs inside the constructor, while the static in
// shared() is still being initialized; calling shared() from here would re-enter that
// initialization.
void registerFrameworkServices(ServiceRegistry& registry) {
    // The accessor is wrapped in a lambda, so entering a service does not yet ask for its
    // instance. Keys are compared as whole texts, with the colon: "versionInformation" and
    // "versionInformation:" would be two different operations.
    registry.registerService(
        "ShellService", {[] { return std::static_pointer_cast<ServiceBase>(ShellService::getInstance()); },
                         {
                             {"launchedTaskWithCommand:", op(&ShellService::launchedTaskWithCommand)},
                             {"terminateTaskWithUUID:", op(&ShellService::terminateTaskWithUUID)},
                             {"executeCommand:", op(&ShellService::executeCommand)},
                             {"executeShellCommand:", op(&ShellService::executeShellCommand)},
                             {"_convertExecutionOutput:", op(&ShellService::_convertExecutionOutput)},
                             {"removeItemAtPath:", op(&ShellService::removeItemAtPath)},
                             {"fileExistsAtPath:", op(&ShellService::fileExistsAtPath)},
                             {"directoryExistsAtPath:", op(&ShellService::directoryExistsAtPath)},
                             {"destinationOfSymbolicLinkAtPath:", op(&ShellService::destinationOfSymbolicLinkAtPath)},
                             {"contentsOfDirectoryAtPath:", op(&ShellService::contentsOfDirectoryAtPath)},
                             {"versionInformation", op(&ShellService::versionInformation)},
                             {"markLogWithString:", op(&ShellService::markLogWithString)},
                             {"pathsToCrashLogsInDirectory:", op(&ShellService::pathsToCrashLogsInDirectory)},
                             {"pathsToAllCrashLogs", op(&ShellService::pathsToAllCrashLogs)},
                             {"timeIntervalSinceReferenceDate", op(&ShellService::timeIntervalSinceReferenceDate)},
                         }});
    registry.registerService(
        "ArchiveService",
        {[] { return std::static_pointer_cast<ServiceBase>(ArchiveService::getInstance()); },
         {
             {"archiveFilesAtPath:",
              [](ServiceBase& s, const Value& a) { return static_cast<ArchiveService&>(s).archiveFilesAtPath(a); }},
             {"archiveFiles:",
              [](ServiceBase& s, const Value& a) { return static_cast<ArchiveService&>(s).archiveFiles(a); }},
             {"archiveFileSets:",
              [](ServiceBase& s, const Value& a) { return static_cast<ArchiveService&>(s).archiveFileSets(a); }},
         }});
    registry.registerService("CapabilitiesService",
                             {[] { return std::static_pointer_cast<ServiceBase>(CapabilitiesService::getInstance()); },
                              {{"valueForDevqueryCapability:", op(&CapabilitiesService::valueForDevqueryCapability)}}});
    registry.registerService("ZRTService",
                             {[] { return std::static_pointer_cast<ServiceBase>(ZRTService::getInstance()); },
                              {{"submitUUIDMetric", op(&ZRTService::submitUUIDMetric)}}});
}

}  // namespace

ServiceRegistry::ServiceRegistry() { registerFrameworkServices(*this); }

ServiceRegistry& ServiceRegistry::shared() {
    static ServiceRegistry registry;
    return registry;
}

// An existing entry is replaced whole: its old operations are not merged with the new ones.
void ServiceRegistry::registerService(const std::string& className, Entry entry) {
    std::lock_guard lock(m_);
    entries_[className] = std::move(entry);
}

void ServiceRegistry::unregisterService(const std::string& className) {
    std::lock_guard lock(m_);
    entries_.erase(className);
}

// Returns a copy, so the caller can use the accessor and operations after the lock is released,
// even if the service is replaced or removed meanwhile.
std::optional<ServiceRegistry::Entry> ServiceRegistry::entry(const std::string& className) const {
    std::lock_guard lock(m_);
    auto it = entries_.find(className);
    if (it == entries_.end()) return std::nullopt;
    return it->second;
}

}  // namespace trelmo
