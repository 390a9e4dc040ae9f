/*
 * Lets a service register listeners for named notifications, wait for them, and call another
 * service's operation by a "Service.method" path. The first listener for a name adds one observer
 * to the notification centre; the observer passes each notification to the service's serial queue,
 * where Core::handle filters the listeners, counts them down and queues their actions. Listener
 * records and observer tokens share one mutex, which is not held while actions run. The waits are
 * registrations that signal a semaphore, so they must be called from a different queue.
 * Invocations go through the service registry and do not touch the listeners.
 */
#include "framework/runtime/ServiceBase.h"

#include <atomic>
#include <cmath>
#include <ctime>
#include <mutex>

#include "framework/runtime/GlobalSettings.h"
#include "framework/runtime/Logging.h"
#include "framework/runtime/ServiceInvocation.h"
#include "framework/runtime/ServiceRegistry.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Semaphore.h"
#include "platform/foundation/Assert.h"
#include "platform/oslog/LogHandle.h"

namespace trelmo {

using platform::dispatch::Queue;
using platform::foundation::NotificationCenter;
using platform::foundation::Value;

namespace {

// The platform's console log: lines that the framework writes without a facility.
void consoleLog(const std::string& message) {
    static const auto handle = platform::oslog::LogHandle::make(kTrelmoLogSubsystem, "Console");
    platform::oslog::write(handle, platform::oslog::LogType::Default, message);
}

// Keeps the low 32 bits and reads them as signed: a stored -1 comes back as -1, and 4294967297
// comes back as 1.
std::int32_t asSigned32(std::uint64_t bits) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(bits)); }

}  // namespace

// The listener registry and the service's queue, shared with the centre observers and queued
// tasks, which hold it only weakly: nothing runs for a service that is gone.
struct ServiceBase::Core : std::enable_shared_from_this<ServiceBase::Core> {
    struct Record {
        Action block;
        std::optional<Dictionary> userInfo;
        std::optional<std::uint64_t> count;  // the stored bits; read as a signed 32-bit value
        // Its last delivery is queued and its removal follows: a notification handled before
        // that removal runs must not reach it again.
        bool spent = false;
    };

    std::shared_ptr<Queue> queue;
    // Guards both maps. While the service lives they hold the same names, and they must change in
    // one locked section to stay so.
    mutable std::mutex m;
    std::map<std::string, std::map<std::string, Record>> notificationDict;
    std::map<std::string, NotificationCenter::Token> observerDict;

    // Picks the actions under the lock and queues them after releasing it, so an action may itself
    // register or deregister listeners without deadlock.
    void handle(const Notification& notification) {
        std::vector<Action> actions;
        std::vector<std::string> marked;
        {
            std::lock_guard lock(m);
            auto listeners = notificationDict.find(notification.name);
            if (listeners == notificationDict.end()) return;
            for (auto& [listenerName, record] : listeners->second) {
                if (record.spent) continue;
                // A mismatch leaves the count alone, so a filtered listener is used up by matching
                // notifications only.
                if (record.userInfo && !isDictionaryA(*record.userInfo, notification.userInfo)) continue;
                actions.push_back(record.block);
                // A count of 3 is stored as 2, then 1, and the third delivery marks the record
                // spent. A count of -1 is never lowered. An absent count reads as 0 and is stored
                // as -1 after the first delivery, so the listener then goes on without limit.
                const std::int32_t count = record.count ? asSigned32(*record.count) : 0;
                if (count == -1) continue;
                if (count == 1) {
                    marked.push_back(listenerName);
                    record.count = 0;
                    record.spent = true;
                } else {
                    record.count = static_cast<std::uint64_t>(static_cast<std::int64_t>(count) - 1);
                }
            }
        }
        for (auto& action : actions) {
            queue->async([action = std::move(action), notification] {
                if (action) action(notification);
            });
        }
        if (!marked.empty()) {
            // Queued after the actions, so on the serial queue a used-up listener stays registered
            // until its last action has run. Passing true spares a record that was registered
            // again under the same listener name in the meantime.
            queue->async([weak = weak_from_this(), name = notification.name, marked] {
                if (auto core = weak.lock()) {
                    for (const auto& listenerName : marked) core->deregisterListener(name, listenerName, true);
                }
            });
        }
    }

    void deregister(const std::string& name) {
        // The token is taken out under the lock and handed to the centre after the lock is
        // released, so the centre is not called with the mutex held.
        std::optional<NotificationCenter::Token> token;
        {
            std::lock_guard lock(m);
            notificationDict.erase(name);
            auto it = observerDict.find(name);
            if (it != observerDict.end()) {
                token = it->second;
                observerDict.erase(it);
            }
        }
        if (token) NotificationCenter::defaultCenter().removeObserver(*token);
    }

    // With `onlySpent`, a record registered anew under the name since its last delivery stays.
    // Whether the name has listeners left is decided, and the name and its observer erased, in
    // one locked section: a registration that slips in between finds either the name with its
    // observer or no name at all (and adds an observer of its own).
    void deregisterListener(const std::string& name, const std::string& listenerName, bool onlySpent = false) {
        std::optional<NotificationCenter::Token> token;
        {
            std::lock_guard lock(m);
            auto it = notificationDict.find(name);
            if (it != notificationDict.end()) {
                auto record = it->second.find(listenerName);
                if (record != it->second.end() && (!onlySpent || record->second.spent)) it->second.erase(record);
                if (!it->second.empty()) return;
                notificationDict.erase(it);
            }
            auto observer = observerDict.find(name);
            if (observer != observerDict.end()) {
                token = observer->second;
                observerDict.erase(observer);
            }
        }
        if (token) NotificationCenter::defaultCenter().removeObserver(*token);
    }
};

ServiceBase::ServiceBase(std::string className)
    : className_(std::move(className)),
      queue_(Queue::serial(kQueueLabelPrefix + className_)),
      core_(std::make_shared<Core>()) {
    // handle queues on Core's pointer while the waits compare the current queue with queue_, so
    // both must name one queue.
    core_->queue = queue_;
}

ServiceBase::~ServiceBase() {
    std::map<std::string, NotificationCenter::Token> observers;
    {
        // Swapping the tokens out leaves the map empty, and the centre is then called without the
        // lock. Tasks already queued hold Core weakly and do nothing once it has been released.
        std::lock_guard lock(core_->m);
        observers.swap(core_->observerDict);
    }
    for (const auto& [name, token] : observers) NotificationCenter::defaultCenter().removeObserver(token);
}

std::string ServiceBase::generateUniqueIdforString(const std::string& name) {
    static std::atomic<std::uint64_t> counter{0};
    const auto seconds = static_cast<std::time_t>(std::floor(platform::dispatch::clock().wallSeconds()));
    std::tm local{};
    localtime_r(&seconds, &local);
    // The parts are not padded, so 9:05:07 adds "957" and different times can give the same
    // digits; the process-wide counter at the end is what makes the name unique.
    return name + "_" + std::to_string(local.tm_year + 1900) + std::to_string(local.tm_hour) +
           std::to_string(local.tm_min) + std::to_string(local.tm_sec) + "_" + std::to_string(++counter);
}

void ServiceBase::registerForNotification(const std::string& name, std::optional<std::string> listenerName,
                                          std::optional<std::int64_t> count, std::optional<Dictionary> userInfo,
                                          Action block) {
    consoleLog("Registering for notification: " + (name.empty() ? std::string("(null)") : name));
    // An empty name is logged and then ignored, so a wait on it has no listener and can only time
    // out.
    if (name.empty()) return;
    Core::Record record{std::move(block), std::move(userInfo), std::nullopt};
    if (count) record.count = static_cast<std::uint64_t>(*count);
    const std::string key = listenerName ? *listenerName : generateUniqueIdforString(name);
    std::lock_guard lock(core_->m);
    // The observer is added in the same locked section as the name, so a name never gets two. Its
    // callback does not take this mutex but queues the work, which is why it may fire while the
    // mutex is still held here.
    if (!core_->notificationDict.count(name)) {
        core_->notificationDict[name];
        core_->observerDict[name] = NotificationCenter::defaultCenter().addObserver(
            name, nullptr, [weak = std::weak_ptr<Core>(core_)](const Notification& notification) {
                auto core = weak.lock();
                if (!core) return;
                core->queue->async([weak, notification] {
                    if (auto c = weak.lock()) c->handle(notification);
                });
            });
    }
    // A second registration under the same listener name replaces the first, with its filter,
    // count and spent mark.
    core_->notificationDict[name][key] = std::move(record);
}

void ServiceBase::registerForNotificationWithCount(const std::string& name, std::optional<std::int64_t> count,
                                                   Action block) {
    // No listener name means a generated key, which is not returned: the caller finds it through
    // listenersForNotification or drops the whole name with deregisterForNotification.
    registerForNotification(name, std::nullopt, count, std::nullopt, std::move(block));
}

void ServiceBase::registerForNotificationWithListenerNameWithCount(const std::string& name,
                                                                   std::optional<std::string> listenerName,
                                                                   std::optional<std::int64_t> count, Action block) {
    registerForNotification(name, std::move(listenerName), count, std::nullopt, std::move(block));
}

void ServiceBase::registerOnceForNotification(const std::string& name, std::optional<std::string> listenerName,
                                              Action block) {
    registerForNotification(name, std::move(listenerName), 1, std::nullopt, std::move(block));
}

void ServiceBase::registerOnceForNotificationWithUserInfo(const std::string& name,
                                                          std::optional<std::string> listenerName,
                                                          std::optional<Dictionary> userInfo, Action block) {
    // The count of 1 is spent on the first notification that matches the filter; others before it
    // leave the listener waiting.
    registerForNotification(name, std::move(listenerName), 1, std::move(userInfo), std::move(block));
}

void ServiceBase::registerIndefinitelyForNotification(const std::string& name, Action block) {
    // Stays until it is deregistered or the service is destroyed, since -1 is never counted down.
    registerForNotification(name, std::nullopt, -1, std::nullopt, std::move(block));
}

void ServiceBase::registerIndefinitelyForNotificationWithListenerName(const std::string& name,
                                                                      std::optional<std::string> listenerName,
                                                                      Action block) {
    registerForNotification(name, std::move(listenerName), -1, std::nullopt, std::move(block));
}

void ServiceBase::registerIndefinitelyForNotificationWithUserInfo(const std::string& name,
                                                                  std::optional<std::string> listenerName,
                                                                  std::optional<Dictionary> userInfo, Action block) {
    registerForNotification(name, std::move(listenerName), -1, std::move(userInfo), std::move(block));
}

bool ServiceBase::waitforNotification(const std::string& name, std::optional<std::string> listenerName,
                                      std::optional<std::int64_t> count, std::uint64_t timer,
                                      std::optional<Dictionary> userInfo, Action block) {
    // The delivery that would release the wait runs on this queue: waiting on it can only time out.
    const bool onOwnQueue = Queue::current() == queue_;
    PLATFORM_DEBUG_ASSERT(!onOwnQueue, "ServiceBase wait called on the service's own queue");
    auto semaphore = platform::dispatch::Semaphore::make(0);
    // The block runs before the signal, so it has finished once a wait returns true. The first
    // delivery releases the wait whatever the count. After a timeout the listener stays registered
    // and may still run its block; the captured semaphore outlives this call.
    registerForNotification(name, std::move(listenerName), count, std::move(userInfo),
                            [block = std::move(block), semaphore](const Notification& notification) {
                                if (block) block(notification);
                                semaphore->signal();
                            });
    if (onOwnQueue) return false;
    return semaphore->waitFor(waitLimitForSeconds(timer));
}

platform::dispatch::Clock::Duration ServiceBase::waitLimitForSeconds(std::uint64_t seconds) {
    using Duration = platform::dispatch::Clock::Duration;
    // The longest wait in whole seconds that Duration can hold; beyond it the conversion below
    // would overflow. With 64-bit nanoseconds that is 9223372036 seconds, and a request at or
    // above it becomes Duration::max().
    constexpr std::uint64_t kLongest =
        static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(Duration::max()).count());
    if (seconds >= kLongest) return Duration::max();
    return std::chrono::duration_cast<Duration>(std::chrono::seconds(static_cast<std::int64_t>(seconds)));
}

bool ServiceBase::waitOnceforNotification(const std::string& name, std::uint64_t timer, Action block) {
    return waitforNotification(name, std::nullopt, 1, timer, std::nullopt, std::move(block));
}

bool ServiceBase::waitOnceforNotificationWithListenerName(const std::string& name,
                                                          std::optional<std::string> listenerName, std::uint64_t timer,
                                                          Action block) {
    return waitforNotification(name, std::move(listenerName), 1, timer, std::nullopt, std::move(block));
}

bool ServiceBase::waitOnceforNotificationWithUserInfo(const std::string& name, std::optional<std::string> listenerName,
                                                      std::uint64_t timer, std::optional<Dictionary> userInfo,
                                                      Action block) {
    return waitforNotification(name, std::move(listenerName), 1, timer, std::move(userInfo), std::move(block));
}

bool ServiceBase::waitforNotificationWithTimer(const std::string& name, std::optional<std::string> listenerName,
                                               std::optional<std::int64_t> count, std::uint64_t timer, Action block) {
    return waitforNotification(name, std::move(listenerName), count, timer, std::nullopt, std::move(block));
}

bool ServiceBase::waitforNotificationWithCount(const std::string& name, std::optional<std::int64_t> count,
                                               Action block) {
    return waitforNotification(name, std::nullopt, count, 0, std::nullopt, std::move(block));
}

void ServiceBase::deregisterForNotification(const std::string& name) { core_->deregister(name); }

void ServiceBase::deregisterForNotificationWithListenerName(const std::string& name, const std::string& listenerName) {
    core_->deregisterListener(name, listenerName);
}

// Matching and counting happen on the calling thread here, not on the queue; the actions are still
// queued.
void ServiceBase::handleNotification(const Notification& notification) { core_->handle(notification); }

// A listener's filter is a and the notification's user information is b; extra keys in b are
// ignored. {"state": 1} matches {"state": 1.0, "id": 7}, and an empty a matches anything.
bool ServiceBase::isDictionaryA(const Dictionary& a, const Dictionary& b) {
    if (a.size() > b.size()) return false;
    for (const auto& [key, value] : a) {
        auto it = b.find(key);
        if (it == b.end()) return false;
        const Value& other = it->second;
        // Numbers (booleans among them) compare by value, whatever their width.
        const auto numeric = [](const Value& v) { return v.isNumber() || v.kind() == Value::Kind::Bool; };
        if (numeric(value) || numeric(other)) {
            if (!numeric(value) || !numeric(other) || *value.number() != *other.number()) return false;
        } else if (value.kind() != other.kind()) {
            return false;
        } else if (value.text() && *value.text() != *other.text()) {
            return false;
        }
    }
    return true;
}

void ServiceBase::performMethodAsRootUser(bool asRoot, const std::function<void()>& work) {
    auto& settings = GlobalSettings::sharedSettings();
    const bool earlier = settings.runAsRoot();
    // The settings object is shared, so other code that reads the flag while work runs sees the
    // change too. Putting back the earlier value rather than false lets calls nest. Anything that
    // work queues for later may run under the restored value.
    settings.setRunAsRoot(asRoot);
    if (work) work();
    settings.setRunAsRoot(earlier);
}

std::map<std::string, ServiceBase::ListenerInfo> ServiceBase::listenersForNotification(const std::string& name) const {
    std::map<std::string, ListenerInfo> out;
    std::lock_guard lock(core_->m);
    auto it = core_->notificationDict.find(name);
    if (it == core_->notificationDict.end()) return out;
    for (const auto& [listenerName, record] : it->second) {
        ListenerInfo info;
        info.hasAction = static_cast<bool>(record.block);
        info.userInfo = record.userInfo;
        // A listener that has had its last delivery shows a count of 0 until its queued removal
        // runs; a count that was not given is absent until the first delivery stores one.
        if (record.count) info.count = asSigned32(*record.count);
        out.emplace(listenerName, std::move(info));
    }
    return out;
}

bool ServiceBase::observesNotification(const std::string& name) const {
    std::lock_guard lock(core_->m);
    return core_->observerDict.count(name) != 0;
}

std::optional<ServiceInvocation> ServiceBase::invocationForService(const std::string& service,
                                                                   const std::string& method) {
    // Registry names end in "Service", so "Audio" is looked up as "AudioService". The method is
    // checked before the instance is asked for, so an unknown method does not call getInstance.
    auto entry = ServiceRegistry::shared().entry(service + "Service");
    if (!entry) return std::nullopt;
    auto operation = entry->operations.find(method);
    if (operation == entry->operations.end()) return std::nullopt;
    auto target = entry->getInstance ? entry->getInstance() : nullptr;
    if (!target) return std::nullopt;
    return ServiceInvocation(std::move(target), operation->second);
}

std::optional<ServiceInvocation> ServiceBase::invocationForKeyPath(const std::string& keyPath) {
    const auto dot = keyPath.find('.');
    // Exactly one dot is allowed: "Audio.mute" splits into "Audio" and "mute", while "Audio" and
    // "a.b.c" give nothing.
    if (dot == std::string::npos || keyPath.find('.', dot + 1) != std::string::npos) return std::nullopt;
    return invocationForService(keyPath.substr(0, dot), keyPath.substr(dot + 1));
}

std::optional<Response> ServiceBase::invokeMethodWithKeyPath(const std::string& keyPath) {
    return invokeMethodWithKeyPath(keyPath, std::nullopt);
}

std::optional<Response> ServiceBase::invokeMethodWithKeyPath(const std::string& keyPath,
                                                             std::optional<Value> argument) {
    logToFacility("GENERAL", LogType::Info, "Invoking method -> " + keyPath);
    // Operations that take an argument are looked up with a trailing colon, so "Audio.setLevel"
    // with one looks for "setLevel:". An argument holding a null Value still counts as given.
    auto invocation = invocationForKeyPath(argument ? keyPath + ":" : keyPath);
    if (!invocation) {
        logToFacility("GENERAL", LogType::Info, "Failed to create invocation");
        return std::nullopt;
    }
    if (argument) invocation->setArgument(std::move(*argument));
    Response response = invocation->invoke();
    // A failed Response is logged and still returned, whereas the result is empty when no
    // invocation could be made.
    if (response.error()) {
        logToFacility("GENERAL", LogType::Info,
                      "Failed to invoke method: " + Response::describeError(*response.error()));
    }
    return response;
}

bool ServiceBase::invokeMethods(const std::vector<std::string>& keyPaths) {
    for (const auto& keyPath : keyPaths) {
        auto response = invokeMethodWithKeyPath(keyPath);
        // Stops at the first failure: the methods before it keep their effect and those after it
        // are not called. An empty list gives true.
        if (!response || response->didFail()) return false;
    }
    return true;
}

bool ServiceBase::invokeMethodsForService(const std::vector<std::string>& methods, const std::string& service) {
    std::vector<std::string> keyPaths;
    keyPaths.reserve(methods.size());
    for (const auto& method : methods) keyPaths.push_back(service + "." + method);
    return invokeMethods(keyPaths);
}

}  // namespace trelmo
