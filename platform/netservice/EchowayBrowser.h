#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/dispatch/Queue.h"
#include "platform/foundation/Value.h"
#include "platform/netservice/BrowseBackend.h"
#include "platform/netservice/NetServiceErrors.h"

namespace platform::netservice {

// Event kinds: a service instance found or whose record changed, and one that went away.
inline constexpr std::uint32_t kEchowayEventAddOrUpdate = 1;
inline constexpr std::uint32_t kEchowayEventRemove = 2;
// Keys of an event's information dictionary: the instance name (text), the advertising device's
// ID (text, when known) and the raw TXT record (data; only with kind 1).
inline constexpr const char* kEchowayEventKeyName = "name";
inline constexpr const char* kEchowayEventKeyDeviceID = "deviceID";
inline constexpr const char* kEchowayEventKeyTXT = "txt";

// Called once per event on the layer's serial queue (deliveryQueue()), with the event kind and
// the information dictionary.
using EchowayEventHandler = std::function<void(std::uint32_t kind, const foundation::Value& info)>;

class EchowayBrowser;
// The handle: reference-counted; releasing the last reference stops and frees the browser.
using EchowayBrowserRef = std::shared_ptr<EchowayBrowser>;

// Makes a browser into `*browser`.  Fails (non-zero, `*browser` untouched) when the backend
// cannot be reached: the discovery daemon does not answer, or the backend is not in this build.
EchowayStatus EchowayBrowser_Create(EchowayBrowserRef* browser, std::string_view label);
// Installs the handler (an empty function: none); it stays over stops and restarts.
EchowayStatus EchowayBrowser_SetEventHandlerBlock(const EchowayBrowserRef& browser, EchowayEventHandler handler);
// Browses `type` in `domain`; events follow asynchronously, first one add for every instance
// already there.  `interfaceIndex` and `flags` must be 0 (every interface, no options).  Fails
// on a running browser, a malformed type or domain, or when the network refuses.
EchowayStatus EchowayBrowser_Start(const EchowayBrowserRef& browser, std::string_view type, std::string_view domain,
                                   std::uint32_t interfaceIndex, std::uint32_t flags);
// Stops browsing: no event is delivered after it returns (one being delivered on the queue at
// that moment runs to its end).  The browser can be started again.  Stopping a stopped browser
// does nothing.
EchowayStatus EchowayBrowser_Stop(const EchowayBrowserRef& browser);

// Which network the browsers made from now on browse: the simulated one of this process
// (LocalNetwork), or the real one through the Avahi daemon.
enum class BrowseBackendKind { Simulated, Avahi };
void setBrowseBackend(BrowseBackendKind kind);
BrowseBackendKind browseBackend();
// Whether this build has the Avahi backend.
bool hasAvahiBackend();

// The serial queue on which every browser's events are delivered.
std::shared_ptr<dispatch::Queue> deliveryQueue();

class EchowayBrowser {
public:
    EchowayBrowser(std::string label, std::unique_ptr<BrowseConnection> connection);
    ~EchowayBrowser();
    EchowayBrowser(const EchowayBrowser&) = delete;
    EchowayBrowser& operator=(const EchowayBrowser&) = delete;

    const std::string& label() const { return label_; }
    void setHandler(EchowayEventHandler handler);
    EchowayStatus start(std::string_view type, std::string_view domain);
    void stop();
    bool isRunning() const;

private:
    // What queued deliveries look at when they run; it outlives the browser.
    struct Delivery {
        std::mutex m;
        EchowayEventHandler handler;
        std::uint64_t generation = 0;  // of the current start; a stop or restart voids older events
        bool running = false;
    };
    static void deliver(const std::shared_ptr<Delivery>& delivery, std::uint64_t generation, const BrowseEvent& event);

    const std::string label_;
    const std::unique_ptr<BrowseConnection> connection_;
    const std::shared_ptr<Delivery> delivery_ = std::make_shared<Delivery>();
    mutable std::mutex m_;  // start and stop
    std::unique_ptr<BrowseSession> session_;
};

}  // namespace platform::netservice
