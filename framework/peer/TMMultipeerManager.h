#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "framework/peer/TMMultipeerDelegates.h"
#include "framework/peer/TMMultipeerDevice.h"
#include "platform/foundation/Value.h"
#include "platform/peer/NearbyServiceAdvertiser.h"
#include "platform/peer/NearbyServiceBrowser.h"
#include "platform/peer/PeerSession.h"
#include "platform/peer/Transport.h"

namespace trelmo {

// The peer link between two controllers: this device's identity, discovery (browsing and
// advertising under one service type), the invitation handshake, the session, the peers found so
// far and the one linked, and the messages exchanged with it.
//
// Link events arrive on the transport's delivery queue and are handled there, delegate calls
// included.  One lock guards the found list, the linked device and the flags; it is never held
// while a delegate is called, so a delegate may call back into the manager.  A reset's tear-down
// and restart run on the main queue one second (platform clock) after the call.
//
// Only the linked peer is heard: data from any other peer, or from the linked one before it is
// connected, is dropped with a log line.  Messages are never logged (requests carry setup codes).
class TMMultipeerManager : public platform::peer::NearbyServiceBrowserDelegate,
                           public platform::peer::NearbyServiceAdvertiserDelegate,
                           public platform::peer::PeerSessionDelegate,
                           public std::enable_shared_from_this<TMMultipeerManager> {
public:
    static constexpr const char* kServiceType = "norvale-trelmo";
    static constexpr double kInvitationTimeoutSeconds = 15;

    enum ConnectionType : std::uint64_t { kInvited = 0, kAccepted = 1, kUndecided = 2 };

    // `init`: a manager on `transport` (the shared one when not given) whose identity shows
    // `displayName` (the device's name when not given).  Nothing is discovered until browse() or
    // advertise().
    static std::shared_ptr<TMMultipeerManager> make(std::shared_ptr<platform::peer::Transport> transport = nullptr,
                                                    std::optional<std::string> displayName = std::nullopt);
    // A second, process-wide manager made on first call.  The program uses the application
    // delegate's one instead.
    static std::shared_ptr<TMMultipeerManager> sharedManager();
    // The user-visible name of this device: its host name.
    static std::string deviceName();

    void browse(bool on);
    void advertise(bool on);
    // Invites the found device at `index` (15 s); past the end, an "Error" alert to the browser.
    void invitePeerAtIndex(std::uint64_t index);
    // A copy of the found device at `index`; nothing when the index is not below the count.
    std::optional<TMMultipeerDevice> multipeerDeviceAtIndex(std::uint64_t index) const;
    // Tears the link down and restarts discovery, one second later on the main queue; with
    // `tellPeer`, the peer is first asked to do the same.
    void reset(bool tellPeer);
    // Archives `message` and sends it to every connected peer; without a session, nothing.
    void sendMessageToPeers(const platform::foundation::Dictionary& message);
    // The peer's request to run a stored root test, by its exact name (case and diacritics aside).
    void launchTestWithNameMessageReceived(const platform::foundation::Dictionary& message);
    // Invites the device at `index` again when it is the one last connected and has not invited
    // this device meanwhile; answers whether it did.
    bool reconnectLastDeviceWithUUID(const std::string& uuid, std::uint64_t index);

    // Forwarded to the message delegate unchanged.
    void launchListenerMessageReceived(const platform::foundation::Dictionary& message);
    void stopListenerMessageReceived(const platform::foundation::Dictionary& message);
    void updateListenerLogWithMessage(const platform::foundation::Dictionary& message);
    void updateCustomInputsWithNumber(const std::optional<std::string>& phoneNumber, const std::string& name);

    // Accepted and ignored.
    void setupXPCConnectionToDaemon() {}
    void fetchDeviceInformation() {}
    void updateMultipeerConnectionStatus() {}

    // State, each read under the lock; devices come back as copies.
    std::string deviceUUID() const;
    std::optional<std::string> lastConnectedDeviceUUID() const;
    const platform::peer::PeerIdentityPtr& peerID() const { return peerID_; }
    std::shared_ptr<platform::peer::PeerSession> session() const;
    bool didReceiveInvite() const;
    bool browsing() const;
    bool advertising() const;
    std::vector<TMMultipeerDevice> foundMultipeerDevices() const;
    std::optional<TMMultipeerDevice> linkedDevice() const;
    std::uint64_t connectionType() const;
    bool userDisconnection() const;

    // Delegates are held weakly: the screens and the application delegate own themselves.
    void setTestDelegate(std::weak_ptr<TMTestDelegate> delegate);
    void setBrowserDelegate(std::weak_ptr<TMMultipeerBrowserDelegate> delegate);
    void setMessageDelegate(std::weak_ptr<TMMultipeerMessageDelegate> delegate);
    std::shared_ptr<TMTestDelegate> testDelegate() const;
    std::shared_ptr<TMMultipeerBrowserDelegate> browserDelegate() const;
    std::shared_ptr<TMMultipeerMessageDelegate> messageDelegate() const;

    // Link events (on the delivery queue).
    void foundPeer(platform::peer::NearbyServiceBrowser& browser, const platform::peer::PeerIdentityPtr& peer,
                   const platform::peer::DiscoveryInfo& info) override;
    void lostPeer(platform::peer::NearbyServiceBrowser& browser, const platform::peer::PeerIdentityPtr& peer) override;
    void didReceiveInvitationFromPeer(platform::peer::NearbyServiceAdvertiser& advertiser,
                                      const platform::peer::PeerIdentityPtr& peer,
                                      const std::optional<std::string>& context,
                                      platform::peer::InvitationHandler handler) override;
    void didNotStartAdvertisingPeer(platform::peer::NearbyServiceAdvertiser& advertiser,
                                    const platform::foundation::Error& error) override;
    void peerDidChangeState(platform::peer::PeerSession& session, const platform::peer::PeerIdentityPtr& peer,
                            platform::peer::SessionState state) override;
    void didReceiveData(platform::peer::PeerSession& session, const platform::foundation::Data& data,
                        const platform::peer::PeerIdentityPtr& peer) override;

private:
    TMMultipeerManager(std::shared_ptr<platform::peer::Transport> transport, std::string displayName);
    using DevicePtr = std::shared_ptr<TMMultipeerDevice>;

    void dispatch(const platform::foundation::Dictionary& message);
    void acknowledge(const std::string& text, bool result);
    void retryConnection();
    void tearDown();
    void restart();
    void ensureSessionLocked();
    void sortLocked();
    std::optional<std::uint64_t> indexOfLocked(const DevicePtr& device) const;

    const std::shared_ptr<platform::peer::Transport> transport_;
    const platform::peer::PeerIdentityPtr peerID_;

    mutable std::mutex m_;
    std::string deviceUUID_;
    std::optional<std::string> lastConnectedDeviceUUID_;
    std::shared_ptr<platform::peer::PeerSession> session_;
    bool didReceiveInvite_ = false;
    std::shared_ptr<platform::peer::NearbyServiceBrowser> nearbyServiceBrowser_;
    bool browsing_ = false;
    std::shared_ptr<platform::peer::NearbyServiceAdvertiser> advertiser_;
    bool advertising_ = false;
    std::vector<DevicePtr> foundMultipeerDevices_;
    DevicePtr linkedDevice_;
    std::weak_ptr<TMTestDelegate> testDelegate_;
    std::weak_ptr<TMMultipeerBrowserDelegate> browserDelegate_;
    std::weak_ptr<TMMultipeerMessageDelegate> messageDelegate_;
    bool userDisconnection_ = false;
    std::uint64_t connectionType_ = kUndecided;
};

}  // namespace trelmo
