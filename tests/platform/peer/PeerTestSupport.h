#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Text.h"
#include "platform/peer/LinkKey.h"
#include "platform/peer/NearbyServiceAdvertiser.h"
#include "platform/peer/NearbyServiceBrowser.h"
#include "platform/peer/PeerSession.h"
#include "platform/dispatch/Clock.h"
#include "tests/support/Outcome.h"

namespace peertest {

using namespace platform::peer;

// A fresh service type per call, so that tests sharing a rendezvous folder never see each
// other's advertisers.
inline std::string uniqueServiceType() {
    static std::atomic<int> counter{0};
    return "t" + std::to_string(::getpid() % 100000) + "-" + std::to_string(counter++);
}

// A passphrase made at run time: none is written in the tests.
inline std::string freshPassphrase() { return platform::foundation::text::uuidString(); }

// Records what one endpoint hears from its browser, advertiser and session, in order.
class Endpoint : public NearbyServiceBrowserDelegate,
                 public NearbyServiceAdvertiserDelegate,
                 public PeerSessionDelegate,
                 public std::enable_shared_from_this<Endpoint> {
public:
    enum class Answer { Accept, Decline, Hold };

    struct StateChange {
        std::string peer;
        SessionState state;
    };

    Endpoint(std::string name, std::shared_ptr<Transport> transport, std::string serviceType)
        : me(PeerIdentity::make(std::move(name))), transport(std::move(transport)), serviceType(std::move(serviceType)) {}

    // Makes the session; the browser and advertiser on demand.
    void open(DiscoveryInfo info = {}) {
        session = PeerSession::make(me, transport);
        session->setDelegate(weak_from_this());
        browser = NearbyServiceBrowser::make(me, serviceType, transport).value();
        browser->setDelegate(weak_from_this());
        advertiser = NearbyServiceAdvertiser::make(me, std::move(info), serviceType, transport).value();
        advertiser->setDelegate(weak_from_this());
    }

    void foundPeer(NearbyServiceBrowser&, const PeerIdentityPtr& peer, const DiscoveryInfo& info) override {
        std::lock_guard lock(m);
        found.push_back(peer);
        foundInfo.push_back(info);
    }
    void lostPeer(NearbyServiceBrowser&, const PeerIdentityPtr& peer) override {
        std::lock_guard lock(m);
        lost.push_back(peer);
    }
    void didReceiveInvitationFromPeer(NearbyServiceAdvertiser&, const PeerIdentityPtr& peer,
                                      const std::optional<std::string>& context, InvitationHandler handler) override {
        std::lock_guard lock(m);
        invitations.push_back(peer);
        contexts.push_back(context);
        if (answer == Answer::Accept) handler(true, session);
        if (answer == Answer::Decline) handler(false, nullptr);
        if (answer == Answer::Hold) held.push_back(std::move(handler));
    }
    void didNotStartAdvertisingPeer(NearbyServiceAdvertiser&, const platform::foundation::Error& error) override {
        std::lock_guard lock(m);
        notStarted.push_back(error.localizedDescription());
    }
    void peerDidChangeState(PeerSession&, const PeerIdentityPtr& peer, SessionState state) override {
        std::lock_guard lock(m);
        states.push_back({peer->displayName(), state});
    }
    void didReceiveData(PeerSession& s, const platform::foundation::Data& data, const PeerIdentityPtr& peer) override {
        std::string text(data.begin(), data.end());
        std::function<void()> then;
        {
            std::lock_guard lock(m);
            received.push_back(text);
            if (echo) (void)s.sendData(data, {peer}, SendMode::Reliable);
            then = std::move(afterReceiving);
        }
        if (then) then();
    }

    // Copies under the lock.
    template <typename T>
    T get(const T Endpoint::*member) const {
        std::lock_guard lock(m);
        return this->*member;
    }
    std::vector<SessionState> statesOnly() const {
        std::lock_guard lock(m);
        std::vector<SessionState> out;
        for (const auto& s : states) out.push_back(s.state);
        return out;
    }
    PeerIdentityPtr firstFound() const {
        std::lock_guard lock(m);
        return found.empty() ? nullptr : found.front();
    }

    PeerIdentityPtr me;
    std::shared_ptr<Transport> transport;
    std::string serviceType;
    std::shared_ptr<PeerSession> session;
    std::shared_ptr<NearbyServiceBrowser> browser;
    std::shared_ptr<NearbyServiceAdvertiser> advertiser;
    std::atomic<Answer> answer{Answer::Accept};
    std::atomic<bool> echo{false};
    std::function<void()> afterReceiving;  // run once, on the delivery queue, after the next message

    mutable std::mutex m;
    std::vector<PeerIdentityPtr> found;
    std::vector<DiscoveryInfo> foundInfo;
    std::vector<PeerIdentityPtr> lost;
    std::vector<PeerIdentityPtr> invitations;
    std::vector<std::optional<std::string>> contexts;
    std::vector<InvitationHandler> held;
    std::vector<std::string> notStarted;
    std::vector<StateChange> states;
    std::vector<std::string> received;
};

// Moves the manual clock a second at a time (each a browser's look) until `done()`.  After each
// step it lets `endpoint`'s delivery queue catch up, so that looks never pile up behind the clock.
inline bool lookUntil(platform::dispatch::ManualClockScope& clock, Endpoint& endpoint,
                      const std::function<bool()>& done, std::chrono::milliseconds limit = testsupport::kWaitLimit) {
    return testsupport::waitFor([&] {
        if (done()) return true;
        clock.advance(std::chrono::seconds(1));
        endpoint.transport->deliveryQueue()->sync([] {});
        return false;
    }, limit);
}

// Tests derive link keys many times, and on a loaded machine the program's own work factor takes
// seconds a derivation: they use a small one, in every process of a link.
inline constexpr std::uint64_t kTestLinkKeyWorkFactor = 1u << 10;
struct CheapLinkKeys {
    CheapLinkKeys() { platform::peer::setLinkKeyWorkFactorForTesting(kTestLinkKeyWorkFactor); }
    ~CheapLinkKeys() { platform::peer::setLinkKeyWorkFactorForTesting(0); }
};

inline platform::foundation::Data bytes(std::string_view text) { return {text.begin(), text.end()}; }

}  // namespace peertest
