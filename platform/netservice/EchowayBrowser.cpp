/*
 * Turns backend events into handler calls on one serial queue. A start checks its arguments, opens
 * a session on the connection made at creation and gives it a sink; the sink only queues, and
 * deliver() later drops the event unless the same start is still running. That check reads a block
 * shared by the browser and its queued events, so an event may outlive the browser. Where both
 * locks are taken, m_ comes before the block's own.
 */
#include "platform/netservice/EchowayBrowser.h"

#include <atomic>

#include "platform/netservice/LocalNetwork.h"
#ifdef VETRIX_HAVE_AVAHI
#include "platform/netservice/avahi/AvahiConnection.h"
#endif

namespace platform::netservice {

namespace {

std::atomic<BrowseBackendKind>& backendSetting() {
    static std::atomic<BrowseBackendKind> kind{BrowseBackendKind::Simulated};
    return kind;
}

bool isLabelByte(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'; }

// "_name._tcp" or "_name._udp", the name 1 to 15 letters, digits and hyphens.
bool isServiceType(std::string_view type) {
    // Only this local view loses the dot: "_dcp._tcp." is accepted, and start() passes it on with
    // its dot.
    if (!type.empty() && type.back() == '.') type.remove_suffix(1);
    const auto dot = type.find('.');
    // The dot's index counts the underscore, so 2 to 16 means a name of 1 to 15 characters. In
    // "_dcp._tcp" the dot is at 4 and the name has 3.
    if (dot == std::string_view::npos || dot < 2 || dot > 16 || type[0] != '_') return false;
    for (char c : type.substr(1, dot - 1)) {
        if (!isLabelByte(c)) return false;
    }
    const auto protocol = type.substr(dot + 1);
    return protocol == "_tcp" || protocol == "_udp";
}

bool isDomain(std::string_view domain) {
    return !domain.empty() && domain.size() <= 255 && domain.find('\0') == std::string_view::npos;
}

foundation::Value infoOf(const BrowseEvent& event) {
    foundation::Dictionary info{{kEchowayEventKeyName, foundation::Value(event.name)}};
    if (event.deviceID) info[kEchowayEventKeyDeviceID] = foundation::Value(*event.deviceID);
    if (event.txt) info[kEchowayEventKeyTXT] = foundation::Value(*event.txt);
    return foundation::Value(std::move(info));
}

}  // namespace

void setBrowseBackend(BrowseBackendKind kind) { backendSetting().store(kind); }
BrowseBackendKind browseBackend() { return backendSetting().load(); }

bool hasAvahiBackend() {
#ifdef VETRIX_HAVE_AVAHI
    return true;
#else
    return false;
#endif
}

std::shared_ptr<dispatch::Queue> deliveryQueue() {
    static std::shared_ptr<dispatch::Queue> q = dispatch::Queue::serial("platform.netservice");
    return q;
}

EchowayBrowser::EchowayBrowser(std::string label, std::unique_ptr<BrowseConnection> connection)
    : label_(std::move(label)), connection_(std::move(connection)) {}

// This does not wait for the queue: a handler call already under way may finish after the browser
// is gone.
EchowayBrowser::~EchowayBrowser() { stop(); }

void EchowayBrowser::setHandler(EchowayEventHandler handler) {
    std::lock_guard lock(delivery_->m);
    delivery_->handler = std::move(handler);
}

void EchowayBrowser::deliver(const std::shared_ptr<Delivery>& delivery, std::uint64_t generation,
                             const BrowseEvent& event) {
    EchowayEventHandler handler;
    {
        // The handler is copied under the lock and called outside it, so that it may itself call
        // setHandler() or stop() without blocking on this mutex. It is the handler installed now,
        // not the one at the time of queuing.
        std::lock_guard lock(delivery->m);
        // The flag alone is not enough. After a start (1), a stop (2) and a new start (3), an
        // event of the first start still carries 1 and is dropped although the browser is running.
        if (!delivery->running || delivery->generation != generation) return;
        handler = delivery->handler;
    }
    if (handler) handler(event.kind, infoOf(event));
}

EchowayStatus EchowayBrowser::start(std::string_view type, std::string_view domain) {
    if (!isServiceType(type) || !isDomain(domain)) return kEchowayErrorBadParameter;
    std::lock_guard lock(m_);
    if (session_) return kEchowayErrorState;
    std::uint64_t generation = 0;
    {
        // Must come before browse(): the simulated network calls the sink from inside it for what
        // is already advertised, and the queue could run those events before browse() returns.
        std::lock_guard d(delivery_->m);
        generation = ++delivery_->generation;
        delivery_->running = true;
    }
    // Captures the shared block instead of the browser, so a queued event neither keeps the
    // browser alive nor touches it after its end.
    auto sink = [delivery = delivery_, generation](BrowseEvent event) {
        deliveryQueue()->async([delivery, generation, event = std::move(event)] { deliver(delivery, generation, event); });
    };
    auto session = connection_->browse(type, domain, std::move(sink));
    if (!session) {
        // Events that the failed attempt had already queued are dropped once this is cleared.
        std::lock_guard d(delivery_->m);
        delivery_->running = false;
        return static_cast<EchowayStatus>(session.error().code);
    }
    session_ = std::move(*session);
    return kEchowayNoError;
}

void EchowayBrowser::stop() {
    std::unique_ptr<BrowseSession> ending;
    {
        std::lock_guard lock(m_);
        {
            std::lock_guard d(delivery_->m);
            delivery_->running = false;
            ++delivery_->generation;
        }
        // Moved out under m_, so of two stops at the same time only one gets the session, and a
        // start that follows finds the slot empty.
        ending = std::move(session_);
    }
    ending.reset();  // outside the lock: a backend may wait for its own thread here
}

bool EchowayBrowser::isRunning() const {
    std::lock_guard lock(m_);
    return session_ != nullptr;
}

EchowayStatus EchowayBrowser_Create(EchowayBrowserRef* browser, std::string_view label) {
    if (!browser) return kEchowayErrorBadParameter;
    std::unique_ptr<BrowseConnection> connection;
    if (browseBackend() == BrowseBackendKind::Avahi) {
#ifdef VETRIX_HAVE_AVAHI
        auto connected = connectToAvahi();
        if (!connected) return static_cast<EchowayStatus>(connected.error().code);
        connection = std::move(*connected);
#else
        return kEchowayErrorUnsupported;
#endif
    } else {
        if (auto refusal = LocalNetwork::shared().createRefusal()) return *refusal;
        connection = LocalNetwork::shared().connect();
    }
    *browser = std::make_shared<EchowayBrowser>(std::string(label), std::move(connection));
    return kEchowayNoError;
}

EchowayStatus EchowayBrowser_SetEventHandlerBlock(const EchowayBrowserRef& browser, EchowayEventHandler handler) {
    if (!browser) return kEchowayErrorBadParameter;
    browser->setHandler(std::move(handler));
    return kEchowayNoError;
}

EchowayStatus EchowayBrowser_Start(const EchowayBrowserRef& browser, std::string_view type, std::string_view domain,
                                   std::uint32_t interfaceIndex, std::uint32_t flags) {
    if (!browser || interfaceIndex != 0 || flags != 0) return kEchowayErrorBadParameter;
    return browser->start(type, domain);
}

EchowayStatus EchowayBrowser_Stop(const EchowayBrowserRef& browser) {
    if (!browser) return kEchowayErrorBadParameter;
    browser->stop();
    return kEchowayNoError;
}

}  // namespace platform::netservice
