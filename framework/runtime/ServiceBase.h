#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/runtime/Response.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Value.h"

namespace trelmo {

class ServiceInvocation;

// The base of the framework's services.  Each service has a serial work queue of its own,
// labelled "com.norvale.Trelmo.ServiceBase." + its class name, and a registry of listeners for
// named notifications of the default notification centre: each listener has an optional
// delivery budget ("count": -1 without limit, 1 for the last delivery) and an optional filter
// that the notification's user information must contain.  Deliveries and actions run on the
// service's queue, one at a time, after the notification centre's observer has returned.
//
// Services are found by name through the ServiceRegistry and their operations called by key
// path ("Shell.versionInformation"): an explicit table, never a symbol lookup.
class ServiceBase : public std::enable_shared_from_this<ServiceBase> {
public:
    using Notification = platform::foundation::Notification;
    using Dictionary = platform::foundation::Dictionary;
    using Value = platform::foundation::Value;
    using Action = std::function<void(const Notification&)>;

    static constexpr const char* kQueueLabelPrefix = "com.norvale.Trelmo.ServiceBase.";

    explicit ServiceBase(std::string className = "ServiceBase");
    virtual ~ServiceBase();
    ServiceBase(const ServiceBase&) = delete;
    ServiceBase& operator=(const ServiceBase&) = delete;

    // The base keeps no instance: each service class has its own.
    static std::shared_ptr<ServiceBase> getInstance() { return nullptr; }
    static void resetInstance() {}
    virtual std::shared_ptr<ServiceBase> deviceTarget() { return nullptr; }

    const std::string& className() const { return className_; }
    const std::shared_ptr<platform::dispatch::Queue>& queue() const { return queue_; }

    // --- registration ---
    // The general form.  A name that has no listeners yet gets one observer of the notification
    // centre.  Without a listener name a unique one is generated.  A record under an existing
    // listener name replaces it.  An empty notification name stores nothing.
    void registerForNotification(const std::string& name, std::optional<std::string> listenerName,
                                 std::optional<std::int64_t> count, std::optional<Dictionary> userInfo, Action block);
    void registerForNotificationWithCount(const std::string& name, std::optional<std::int64_t> count, Action block);
    void registerForNotificationWithListenerNameWithCount(const std::string& name,
                                                          std::optional<std::string> listenerName,
                                                          std::optional<std::int64_t> count, Action block);
    void registerOnceForNotification(const std::string& name, std::optional<std::string> listenerName, Action block);
    void registerOnceForNotificationWithUserInfo(const std::string& name, std::optional<std::string> listenerName,
                                                 std::optional<Dictionary> userInfo, Action block);
    void registerIndefinitelyForNotification(const std::string& name, Action block);
    void registerIndefinitelyForNotificationWithListenerName(const std::string& name,
                                                             std::optional<std::string> listenerName, Action block);
    void registerIndefinitelyForNotificationWithUserInfo(const std::string& name,
                                                         std::optional<std::string> listenerName,
                                                         std::optional<Dictionary> userInfo, Action block);

    // --- waits ---
    // The general form: registers a listener whose action calls `block` (when given) and then
    // releases the wait; waits up to `timer` seconds on the platform clock.  True when the
    // notification reached this listener in time.  The listener stays registered either way.
    // Never call it on the service's own queue or from within an action.
    bool waitforNotification(const std::string& name, std::optional<std::string> listenerName,
                             std::optional<std::int64_t> count, std::uint64_t timer, std::optional<Dictionary> userInfo,
                             Action block);
    bool waitOnceforNotification(const std::string& name, std::uint64_t timer, Action block);
    bool waitOnceforNotificationWithListenerName(const std::string& name, std::optional<std::string> listenerName,
                                                 std::uint64_t timer, Action block);
    bool waitOnceforNotificationWithUserInfo(const std::string& name, std::optional<std::string> listenerName,
                                             std::uint64_t timer, std::optional<Dictionary> userInfo, Action block);
    bool waitforNotificationWithTimer(const std::string& name, std::optional<std::string> listenerName,
                                      std::optional<std::int64_t> count, std::uint64_t timer, Action block);
    // Passes no timer: the limit is zero seconds.
    bool waitforNotificationWithCount(const std::string& name, std::optional<std::int64_t> count, Action block);

    // --- deregistration ---
    void deregisterForNotification(const std::string& name);
    void deregisterForNotificationWithListenerName(const std::string& name, const std::string& listenerName);

    // --- delivery ---
    // Runs on the service's queue: queues the action of every listener whose filter the
    // notification's user information contains, counts the delivery, and queues the removal of
    // the listeners whose budget is used up.
    void handleNotification(const Notification& notification);
    // True when every key of `a` is in `b` with a value of the same kind; numbers and texts must
    // also be equal.  An empty `a` is contained in every `b`.
    static bool isDictionaryA(const Dictionary& a, const Dictionary& b);

    // Runs `work` on the calling thread with the settings' runAsRoot set to `asRoot`, then
    // writes the earlier value back.
    void performMethodAsRootUser(bool asRoot, const std::function<void()>& work);

    // "<name>_<year><hour><minute><second>_<n>": the clock's Gregorian year, hour, minute and
    // second without separators or leading zeros, and a number unique in the process.
    static std::string generateUniqueIdforString(const std::string& name);

    // --- what the registry holds (for inspection) ---
    struct ListenerInfo {
        bool hasAction = false;
        std::optional<Dictionary> userInfo;
        // The stored count read as a signed 32-bit value: -1 for a listener without limit.
        std::optional<std::int32_t> count;
    };
    std::map<std::string, ListenerInfo> listenersForNotification(const std::string& name) const;
    bool observesNotification(const std::string& name) const;

    // --- invocation by key path ---
    // A call of operation `method` of the service named `service` + "Service"; nothing when
    // either is unknown.
    static std::optional<ServiceInvocation> invocationForService(const std::string& service, const std::string& method);
    // "Service.method": nothing unless the text has exactly two components.
    static std::optional<ServiceInvocation> invocationForKeyPath(const std::string& keyPath);
    static std::optional<Response> invokeMethodWithKeyPath(const std::string& keyPath);
    // With an argument the operation "method:" is called with it.
    static std::optional<Response> invokeMethodWithKeyPath(const std::string& keyPath, std::optional<Value> argument);
    // True when every call returned a passing Response; stops at the first that did not.
    static bool invokeMethods(const std::vector<std::string>& keyPaths);
    static bool invokeMethodsForService(const std::vector<std::string>& methods, const std::string& service);

    // A wait of `seconds` whole seconds on the platform clock; the longest wait the clock can
    // measure for numbers beyond it.
    static platform::dispatch::Clock::Duration waitLimitForSeconds(std::uint64_t seconds);

    struct Core;  // internal

private:
    std::string className_;
    std::shared_ptr<platform::dispatch::Queue> queue_;
    std::shared_ptr<Core> core_;
};

}  // namespace trelmo
