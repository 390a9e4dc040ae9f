/*
 * Plays service discovery inside the process: publishers put in instances, and subscribers hear of
 * those whose type and domain match. A connection's browse() trades a sink for a token, and
 * destroying the session gives the token back. One mutex covers instances, subscribers and
 * refusals. Sinks are called while it is held, which keeps events in order and means that a sink
 * must not call back into the network.
 */
#include "platform/netservice/LocalNetwork.h"

#include "platform/foundation/ProcessWide.h"

namespace platform::netservice {

namespace {

// A DNS name for comparison: ASCII lower case, without a final ".".
std::string dnsKey(std::string_view name) {
    if (!name.empty() && name.back() == '.') name.remove_suffix(1);
    std::string out(name);
    for (auto& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    }
    return out;
}

BrowseEvent eventOf(const ServiceInstance& instance, std::uint32_t kind) {
    BrowseEvent e;
    e.kind = kind;
    e.name = instance.name;
    // An empty device ID is passed on as unknown, so no event carries an empty text for it.
    if (!instance.deviceID.empty()) e.deviceID = instance.deviceID;
    if (kind == 1) e.txt = instance.txt;
    return e;
}

// Only the refusals are cleared; published instances and subscriptions stay.
const foundation::TestResetRegistration kResetRefusals("platform.netservice refusals",
                                                       [] { LocalNetwork::shared().setRefusals({}, {}); });

}  // namespace

// The simulated backend: a browser's start subscribes it to the local network.
class LocalBrowseConnection final : public BrowseConnection {
public:
    explicit LocalBrowseConnection(LocalNetwork& network) : network_(network) {}
    foundation::Result<std::unique_ptr<BrowseSession>> browse(std::string_view type, std::string_view domain,
                                                              BrowseSink sink) override {
        const auto token = TRY(network_.subscribe(type, domain, std::move(sink)));
        return std::unique_ptr<BrowseSession>(std::make_unique<Session>(network_, token));
    }

private:
    struct Session final : BrowseSession {
        Session(LocalNetwork& n, std::uint64_t t) : network(n), token(t) {}
        // Sinks run under the lock that unsubscribe() takes, so once it returns no call is under
        // way and none can follow. For the same reason a session must not be destroyed from inside
        // a sink.
        ~Session() override { network.unsubscribe(token); }
        LocalNetwork& network;
        std::uint64_t token;
    };
    LocalNetwork& network_;
};

LocalNetwork& LocalNetwork::shared() {
    // Never destroyed: a browser released at exit may still unsubscribe.
    static foundation::ProcessWide<LocalNetwork> network([] { return LocalNetwork(); });
    return *network;
}

void LocalNetwork::tellLocked(const ServiceInstance& instance, std::uint32_t kind) const {
    // Folded once here; the subscribers' own type and domain were folded when they subscribed.
    const std::string type = dnsKey(instance.type), domain = dnsKey(instance.domain);
    for (const auto& [token, s] : subscribers_) {
        if (s.type == type && s.domain == domain) s.sink(eventOf(instance, kind));
    }
}

void LocalNetwork::publish(const std::string& publisher, ServiceInstance instance) {
    std::lock_guard lock(m_);
    auto it = instances_.find(publisher);
    if (it != instances_.end()) {
        // This compares exact spelling, while the next test folds type and domain. A domain
        // changed from "local" to "Local." is therefore the same service, yet browsers still get
        // an update.
        if (it->second == instance) return;
        const bool sameService = it->second.name == instance.name && dnsKey(it->second.type) == dnsKey(instance.type) &&
                                 dnsKey(it->second.domain) == dnsKey(instance.domain);
        // Sent before the overwrite, while the old type and domain are still there to find the
        // browsers that knew the instance.
        if (!sameService) tellLocked(it->second, 2);
        it->second = std::move(instance);
    } else {
        it = instances_.emplace(publisher, std::move(instance)).first;
    }
    tellLocked(it->second, 1);
}

void LocalNetwork::withdraw(const std::string& publisher) {
    std::lock_guard lock(m_);
    auto it = instances_.find(publisher);
    if (it == instances_.end()) return;
    // Comes before the erase, which destroys the instance that the events are made from.
    tellLocked(it->second, 2);
    instances_.erase(it);
}

std::optional<ServiceInstance> LocalNetwork::instance(const std::string& publisher) const {
    std::lock_guard lock(m_);
    auto it = instances_.find(publisher);
    if (it == instances_.end()) return std::nullopt;
    return it->second;
}

std::vector<ServiceInstance> LocalNetwork::instances() const {
    std::lock_guard lock(m_);
    std::vector<ServiceInstance> out;
    for (const auto& [publisher, instance] : instances_) out.push_back(instance);
    return out;
}

void LocalNetwork::setRefusals(std::optional<EchowayStatus> create, std::optional<EchowayStatus> start) {
    std::lock_guard lock(m_);
    createRefusal_ = create;
    startRefusal_ = start;
}

std::optional<EchowayStatus> LocalNetwork::createRefusal() const {
    std::lock_guard lock(m_);
    return createRefusal_;
}

std::unique_ptr<BrowseConnection> LocalNetwork::connect() { return std::make_unique<LocalBrowseConnection>(*this); }

foundation::Result<std::uint64_t> LocalNetwork::subscribe(std::string_view type, std::string_view domain,
                                                          BrowseSink sink) {
    // Held over both the insertion and the first round of events, so an instance published
    // meanwhile is neither missed nor reported twice.
    std::lock_guard lock(m_);
    // A refusal is not used up when it is met; it holds for later starts until setRefusals()
    // changes it.
    if (startRefusal_) return netServiceError(*startRefusal_, "the local network refused browsing");
    // Tokens count upwards and are not handed out again, so an old one cannot remove a newer
    // subscriber.
    const std::uint64_t token = nextToken_++;
    Subscriber& s = subscribers_[token];
    s.type = dnsKey(type);
    s.domain = dnsKey(domain);
    s.sink = std::move(sink);
    // What is advertised now is found at once.
    for (const auto& [publisher, instance] : instances_) {
        if (dnsKey(instance.type) == s.type && dnsKey(instance.domain) == s.domain) s.sink(eventOf(instance, 1));
    }
    return token;
}

void LocalNetwork::unsubscribe(std::uint64_t token) {
    std::lock_guard lock(m_);
    subscribers_.erase(token);
}

}  // namespace platform::netservice
