// A second program for the two-process link test: advertises under the service type given as its
// argument (with the passphrase of its data root's credential store), accepts every invitation and
// sends back whatever it receives.  Runs until killed.
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "platform/peer/LinkKey.h"
#include "platform/peer/NearbyServiceAdvertiser.h"
#include "platform/peer/PeerSession.h"

namespace {

using namespace platform::peer;

class Echo : public NearbyServiceAdvertiserDelegate, public PeerSessionDelegate {
public:
    std::shared_ptr<PeerSession> session;

    void didReceiveInvitationFromPeer(NearbyServiceAdvertiser&, const PeerIdentityPtr&, const std::optional<std::string>&,
                                      InvitationHandler handler) override {
        handler(true, session);
    }
    void didNotStartAdvertisingPeer(NearbyServiceAdvertiser&, const platform::foundation::Error& error) override {
        std::fprintf(stderr, "not advertising: %s\n", error.localizedDescription().c_str());
        std::_Exit(2);
    }
    void peerDidChangeState(PeerSession&, const PeerIdentityPtr&, SessionState) override {}
    void didReceiveData(PeerSession& s, const platform::foundation::Data& data, const PeerIdentityPtr& peer) override {
        (void)s.sendData(data, {peer}, SendMode::Reliable);
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 64;
    // The tests' small work factor (tests/platform/peer/PeerTestSupport.h): both ends must agree.
    platform::peer::setLinkKeyWorkFactorForTesting(1u << 10);
    auto me = PeerIdentity::make("Echo Helper");
    auto echo = std::make_shared<Echo>();
    echo->session = PeerSession::make(me);
    echo->session->setDelegate(echo);
    auto advertiser = NearbyServiceAdvertiser::make(me, {{"uuid", "ECHO"}}, argv[1]);
    if (!advertiser.ok()) return 65;
    advertiser.value()->setDelegate(echo);
    advertiser.value()->startAdvertisingPeer();
    for (;;) ::pause();
}
