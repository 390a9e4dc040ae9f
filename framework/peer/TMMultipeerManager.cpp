/*
 * Finds nearby peers, links with one of them and turns its messages into acknowledgements,
 * delegate calls, test starts or a reset. foundPeer fills a sorted list; an invitation sent or
 * accepted creates the session, and peerDidChangeState picks the linked device, stops discovery
 * once connected and can restart it after a loss. Received data must come from the linked peer
 * before it is unarchived and handed to dispatch. One non-recursive mutex guards the state, so
 * methods copy what they need under it and call delegates or self-locking methods after releasing
 * it. Methods ending in Locked expect the caller to hold it.
 */
#include "framework/peer/TMMultipeerManager.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "framework/runtime/DMGlobalData.h"
#include "framework/runtime/Logging.h"
#include "framework/store/DataManager.h"
#include "framework/store/TestHeader.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Archive.h"
#include "platform/foundation/Text.h"
#include "platform/oslog/LogHandle.h"
#include "platform/persistence/Predicate.h"

namespace trelmo {

using platform::foundation::Data;
using platform::foundation::Dictionary;
using platform::foundation::Value;
using namespace platform::peer;

namespace {

void logLine(const std::string& line) {
    // The handle is made on the first call and reused; initialisation of a local static is
    // thread-safe, so callers on different queues need no lock here.
    static const auto handle = platform::oslog::LogHandle::make(kTrelmoLogSubsystem, "Multipeer");
    platform::oslog::write(handle, platform::oslog::LogType::Default, line);
}

// Identifiers are compared as exact strings in foundPeer and reconnectLastDeviceWithUUID, so their
// letter case counts.
std::string newDeviceUUID() { return platform::foundation::text::uppercase(platform::foundation::text::uuidString()); }

// A missing key gives nothing, while a key with an empty text gives an empty string; foundPeer
// skips a peer only in the first case.
std::optional<std::string> infoText(const DiscoveryInfo& info, std::string_view key) {
    auto it = info.find(key);
    if (it == info.end()) return std::nullopt;
    return it->second;
}

std::string now() { return Value(platform::foundation::Date::now()).description(); }

// Promotes the weak pointer under the lock and returns a strong one, so the delegate stays alive
// for the caller's use of it after the lock is gone.
template <typename T>
std::shared_ptr<T> lockedCopy(std::mutex& m, const std::weak_ptr<T>& weak) {
    std::lock_guard lock(m);
    return weak.lock();
}

}  // namespace

std::string TMMultipeerManager::deviceName() {
    // The buffer starts zeroed and the call is told one byte less than its size, so even a cut-off
    // host name ends in a zero. A failed call or an empty name falls back to the fixed text.
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "Vetrix";
    return name;
}

// The transport and the peer identity are const from here on, which is why peerID() can return a
// reference without taking the lock. No delegate is registered yet: weak_from_this() would be
// empty until a shared_ptr owns the object.
TMMultipeerManager::TMMultipeerManager(std::shared_ptr<Transport> transport, std::string displayName)
    : transport_(transport ? std::move(transport) : Transport::shared()),
      peerID_(PeerIdentity::make(std::move(displayName))),
      deviceUUID_(newDeviceUUID()) {}

std::shared_ptr<TMMultipeerManager> TMMultipeerManager::make(std::shared_ptr<Transport> transport,
                                                             std::optional<std::string> displayName) {
    // The constructor is private, so make_shared cannot reach it. The shared_ptr is required,
    // since the link objects and the delayed reset blocks refer back through weak_from_this().
    return std::shared_ptr<TMMultipeerManager>(
        new TMMultipeerManager(std::move(transport), displayName ? std::move(*displayName) : deviceName()));
}

std::shared_ptr<TMMultipeerManager> TMMultipeerManager::sharedManager() {
    static const std::shared_ptr<TMMultipeerManager> manager = make();
    return manager;
}

// --- State -----------------------------------------------------------------------------------------

std::string TMMultipeerManager::deviceUUID() const {
    std::lock_guard lock(m_);
    return deviceUUID_;
}
std::optional<std::string> TMMultipeerManager::lastConnectedDeviceUUID() const {
    std::lock_guard lock(m_);
    return lastConnectedDeviceUUID_;
}
std::shared_ptr<PeerSession> TMMultipeerManager::session() const {
    std::lock_guard lock(m_);
    return session_;
}
bool TMMultipeerManager::didReceiveInvite() const {
    std::lock_guard lock(m_);
    return didReceiveInvite_;
}
bool TMMultipeerManager::browsing() const {
    std::lock_guard lock(m_);
    return browsing_;
}
bool TMMultipeerManager::advertising() const {
    std::lock_guard lock(m_);
    return advertising_;
}
std::vector<TMMultipeerDevice> TMMultipeerManager::foundMultipeerDevices() const {
    std::lock_guard lock(m_);
    std::vector<TMMultipeerDevice> out;
    // Devices are copied, not their pointers: the link events go on changing the shared objects
    // under the lock, and a caller reading through a pointer would race with them.
    for (const auto& device : foundMultipeerDevices_) out.push_back(*device);
    return out;
}
std::optional<TMMultipeerDevice> TMMultipeerManager::linkedDevice() const {
    std::lock_guard lock(m_);
    if (!linkedDevice_) return std::nullopt;
    return *linkedDevice_;
}
std::uint64_t TMMultipeerManager::connectionType() const {
    std::lock_guard lock(m_);
    return connectionType_;
}
bool TMMultipeerManager::userDisconnection() const {
    std::lock_guard lock(m_);
    return userDisconnection_;
}
std::optional<TMMultipeerDevice> TMMultipeerManager::multipeerDeviceAtIndex(std::uint64_t index) const {
    std::lock_guard lock(m_);
    if (index >= foundMultipeerDevices_.size()) return std::nullopt;
    return *foundMultipeerDevices_[index];
}

void TMMultipeerManager::setTestDelegate(std::weak_ptr<TMTestDelegate> delegate) {
    std::lock_guard lock(m_);
    testDelegate_ = std::move(delegate);
}
void TMMultipeerManager::setBrowserDelegate(std::weak_ptr<TMMultipeerBrowserDelegate> delegate) {
    std::lock_guard lock(m_);
    browserDelegate_ = std::move(delegate);
}
void TMMultipeerManager::setMessageDelegate(std::weak_ptr<TMMultipeerMessageDelegate> delegate) {
    std::lock_guard lock(m_);
    messageDelegate_ = std::move(delegate);
}
std::shared_ptr<TMTestDelegate> TMMultipeerManager::testDelegate() const { return lockedCopy(m_, testDelegate_); }
std::shared_ptr<TMMultipeerBrowserDelegate> TMMultipeerManager::browserDelegate() const {
    return lockedCopy(m_, browserDelegate_);
}
std::shared_ptr<TMMultipeerMessageDelegate> TMMultipeerManager::messageDelegate() const {
    return lockedCopy(m_, messageDelegate_);
}

// --- Discovery -------------------------------------------------------------------------------------
// The link layer's objects answer at once and report on the delivery queue, so they are driven
// under the lock.

void TMMultipeerManager::browse(bool on) {
    std::lock_guard lock(m_);
    if (!on) {
        // Stopping does not look at browsing_, so a second stop merely clears what is already
        // clear.
        if (nearbyServiceBrowser_) nearbyServiceBrowser_->stopBrowsingForPeers();
        nearbyServiceBrowser_.reset();
        browsing_ = false;
        return;
    }
    // Repeated starts do nothing, so retryConnection and restart can call this without asking
    // whether browsing is already on.
    if (browsing_) return;
    if (!nearbyServiceBrowser_) {
        auto made = NearbyServiceBrowser::make(peerID_, kServiceType, transport_);
        if (!made.ok()) {
            // browsing_ is still false on this path, so a later browse(true) makes a fresh
            // attempt.
            logLine("Error starting browsing: " + made.error().localizedDescription());
            return;
        }
        nearbyServiceBrowser_ = made.value();
        nearbyServiceBrowser_->setDelegate(weak_from_this());
    }
    nearbyServiceBrowser_->startBrowsingForPeers();
    browsing_ = true;
}

void TMMultipeerManager::advertise(bool on) {
    std::lock_guard lock(m_);
    if (!on) {
        if (!advertising_) return;
        if (advertiser_) advertiser_->stopAdvertisingPeer();
        advertiser_.reset();
        advertising_ = false;
        return;
    }
    if (advertising_) return;
    // The device information is never filled in: the discovery information is the uuid alone.
    DiscoveryInfo info{{"uuid", deviceUUID_}};
    // Each start builds a new advertiser from the current deviceUUID_. An identifier replaced
    // while advertising would not be announced until the next stop and start, which is why
    // tearDown stops advertising before it changes the identifier.
    auto made = NearbyServiceAdvertiser::make(peerID_, std::move(info), kServiceType, transport_);
    if (!made.ok()) {
        logLine("Error starting advertising: " + made.error().localizedDescription());
        return;
    }
    advertiser_ = made.value();
    advertiser_->setDelegate(weak_from_this());
    advertiser_->startAdvertisingPeer();
    advertising_ = true;
}

void TMMultipeerManager::didNotStartAdvertisingPeer(NearbyServiceAdvertiser& advertiser,
                                                    const platform::foundation::Error& error) {
    logLine("Error starting advertising: " + error.localizedDescription());
    // An advertiser that did not start is dropped, so that the next advertise(true) tries again.
    std::lock_guard lock(m_);
    // Matched by address: a late report from an advertiser already stopped or replaced must not
    // drop the current one.
    if (advertiser_.get() != &advertiser) return;
    advertiser_.reset();
    advertising_ = false;
}

// Orders by lower-cased display name, so "adam" comes before "Zoe", which a plain comparison would
// reverse. Equal names keep their present order. Indexes taken before the sort may point to other
// devices after it.
void TMMultipeerManager::sortLocked() {
    std::stable_sort(foundMultipeerDevices_.begin(), foundMultipeerDevices_.end(),
                     [](const DevicePtr& a, const DevicePtr& b) {
                         return platform::foundation::text::lowercase(a->displayName()) <
                                platform::foundation::text::lowercase(b->displayName());
                     });
}

// Compares pointers, not contents, so two entries with the same details remain distinct.
std::optional<std::uint64_t> TMMultipeerManager::indexOfLocked(const DevicePtr& device) const {
    auto it = std::find(foundMultipeerDevices_.begin(), foundMultipeerDevices_.end(), device);
    if (it == foundMultipeerDevices_.end()) return std::nullopt;
    return static_cast<std::uint64_t>(it - foundMultipeerDevices_.begin());
}

// Matches the peer by uuid first, then by phone number, and adds a device only when both fail. A
// peer without a uuid is ignored, as the rest of the link relies on it. A known device just gets
// its new peer identity, which later invitations and state changes are matched against.
void TMMultipeerManager::foundPeer(NearbyServiceBrowser&, const PeerIdentityPtr& peer, const DiscoveryInfo& info) {
    const auto uuid = infoText(info, "uuid");
    if (!uuid) return;
    const auto phoneNumber = infoText(info, "phoneNumber");
    // Both results are carried out of the locked block, because reconnectLastDeviceWithUUID takes
    // the lock itself and would deadlock inside it.
    std::uint64_t index = 0;
    bool isNew = false;
    {
        std::lock_guard lock(m_);
        auto known = std::find_if(foundMultipeerDevices_.begin(), foundMultipeerDevices_.end(),
                                  [&](const DevicePtr& d) { return d->uuid() == *uuid; });
        if (known != foundMultipeerDevices_.end()) {
            (*known)->setPeerID(peer);
            index = static_cast<std::uint64_t>(known - foundMultipeerDevices_.begin());
        } else {
            // Without this test, two peers that both lack a phone number would compare equal and
            // be merged into one entry.
            if (phoneNumber) {
                auto same = std::find_if(foundMultipeerDevices_.begin(), foundMultipeerDevices_.end(),
                                         [&](const DevicePtr& d) { return d->phoneNumber() == phoneNumber; });
                if (same != foundMultipeerDevices_.end()) {
                    // The same phone under a new identifier: no reload, no re-invitation.
                    (*same)->setUuid(*uuid);
                    (*same)->setPeerID(peer);
                    return;
                }
            }
            auto device = std::make_shared<TMMultipeerDevice>(
                peer, phoneNumber, *uuid, infoText(info, "imsi"), infoText(info, "isVoLTEEnabled"),
                infoText(info, "isWiFiCallingEnabled"), infoText(info, "operatorName"),
                infoText(info, "radioAccessTechnology"), infoText(info, "serialNumber"));
            foundMultipeerDevices_.push_back(device);
            sortLocked();
            // Looked up after the sort, as the device may have moved from the end: adding "Bob" to
            // "Alice", "Carl" puts it at 1, not 2. It was just added, so the lookup finds it.
            index = *indexOfLocked(device);
            isNew = true;
        }
    }
    // A new device is always shown; a known one only when it is invited again.
    const bool reinvited = reconnectLastDeviceWithUUID(*uuid, index);
    if (reinvited || isNew)
        if (auto browser = browserDelegate()) browser->reloadData();
}

// Removes the peer from the list alone. linkedDevice_ holds its own strong pointer, so a linked
// peer that drops out of discovery stays linked until its session state changes.
void TMMultipeerManager::lostPeer(NearbyServiceBrowser&, const PeerIdentityPtr& peer) {
    {
        std::lock_guard lock(m_);
        auto it = std::find_if(foundMultipeerDevices_.begin(), foundMultipeerDevices_.end(),
                               [&](const DevicePtr& d) { return samePeer(d->peerID(), peer); });
        if (it == foundMultipeerDevices_.end()) return;
        foundMultipeerDevices_.erase(it);
        sortLocked();
    }
    if (auto browser = browserDelegate()) browser->reloadData();
}

bool TMMultipeerManager::reconnectLastDeviceWithUUID(const std::string& uuid, std::uint64_t index) {
    {
        std::lock_guard lock(m_);
        // An invitation from another peer sets didReceiveInvite_ and holds this back until a
        // connection, retryConnection or tearDown clears the flag. That keeps the two sides from
        // inviting each other at the same time.
        if (!lastConnectedDeviceUUID_ || *lastConnectedDeviceUUID_ != uuid || didReceiveInvite_) return false;
    }
    invitePeerAtIndex(index);
    // True means that an invitation was attempted; invitePeerAtIndex may still have ended in an
    // alert.
    return true;
}

// --- Invitations and the session -------------------------------------------------------------------

void TMMultipeerManager::ensureSessionLocked() {
    // One session serves both invitations sent and invitations accepted, and lasts until tearDown
    // removes it.
    if (session_) return;
    session_ = PeerSession::make(peerID_, transport_);
    session_->setDelegate(weak_from_this());
}

void TMMultipeerManager::invitePeerAtIndex(std::uint64_t index) {
    bool hasBrowser = false;
    {
        std::lock_guard lock(m_);
        hasBrowser = nearbyServiceBrowser_ != nullptr;
    }
    // browse() takes the lock itself, so the check above has to release it first.
    if (!hasBrowser) browse(true);
    {
        std::lock_guard lock(m_);
        // Tested again under a new lock: browse() may have failed to make a browser, and the list
        // may have changed in between. Both cases lead to the alert below.
        if (index < foundMultipeerDevices_.size() && nearbyServiceBrowser_) {
            // Remembered for retryConnection, which then resumes browsing rather than advertising.
            connectionType_ = kInvited;
            ensureSessionLocked();
            nearbyServiceBrowser_->invitePeer(foundMultipeerDevices_[index]->peerID(), session_, std::nullopt,
                                              kInvitationTimeoutSeconds);
            return;
        }
    }
    if (auto browser = browserDelegate()) browser->presentAlert(TMAlertDescription::error("Unable to find peerID."));
}

void TMMultipeerManager::didReceiveInvitationFromPeer(NearbyServiceAdvertiser&, const PeerIdentityPtr&,
                                                      const std::optional<std::string>&, InvitationHandler handler) {
    // A local strong reference lets the handler run after the lock is released, and keeps the
    // session alive should tearDown drop it meanwhile.
    std::shared_ptr<PeerSession> session;
    {
        std::lock_guard lock(m_);
        didReceiveInvite_ = true;
        // While linked, an invitation is left unanswered: the inviter's time-out ends it.
        if (session_ && !session_->connectedPeers().empty()) return;
        connectionType_ = kAccepted;
        ensureSessionLocked();
        session = session_;
    }
    handler(true, session);
}

// Updates the linked device under the lock and only notes what has to follow; discovery changes
// and delegate calls come after the block, since they take the lock again.
void TMMultipeerManager::peerDidChangeState(PeerSession&, const PeerIdentityPtr& peer, SessionState state) {
    bool retry = false;
    std::optional<TMMultipeerDevice> connected;
    {
        std::lock_guard lock(m_);
        auto it = std::find_if(foundMultipeerDevices_.begin(), foundMultipeerDevices_.end(),
                               [&](const DevicePtr& d) { return samePeer(d->peerID(), peer); });
        // The session may report an identity that matches no stored one, so the display name is
        // the second try. With two devices of the same name, the first in the list is taken.
        if (it == foundMultipeerDevices_.end())
            it = std::find_if(foundMultipeerDevices_.begin(), foundMultipeerDevices_.end(), [&](const DevicePtr& d) {
                return peer && d->displayName() == peer->displayName();
            });
        if (it == foundMultipeerDevices_.end()) {
            // A peer not in the list leaves nothing linked, whatever state it reports.
            linkedDevice_.reset();
        } else {
            // Shares the object with the found list, so the status texts set below also appear in
            // copies taken from that list.
            linkedDevice_ = *it;
            // Read before the switch, because the NotConnected case clears linkedDevice_.
            lastConnectedDeviceUUID_ = linkedDevice_->uuid();
            switch (state) {
                case SessionState::NotConnected:
                    linkedDevice_.reset();
                    retry = !userDisconnection_;
                    break;
                case SessionState::Connecting:
                    linkedDevice_->setStatus(std::string("Connecting..."));
                    break;
                case SessionState::Connected:
                    // didReceiveData compares against exactly this text; changing it here alone
                    // would make every message be dropped.
                    linkedDevice_->setStatus(std::string("Connected"));
                    didReceiveInvite_ = false;
                    // A copy, so that the number and name can be read below without the lock.
                    connected = *linkedDevice_;
                    break;
            }
        }
    }
    if (retry) retryConnection();
    if (connected) {
        // Discovery ends once a peer is connected; after a lost link, retryConnection is what
        // starts it again.
        browse(false);
        advertise(false);
        updateCustomInputsWithNumber(connected->phoneNumber(), connected->displayName());
    }
    if (auto test = testDelegate()) test->connectedDeviceStateChanged();
    if (auto browser = browserDelegate()) browser->reloadData();
}

// Resumes the side of discovery that fits this device's last role. If it accepted the invitation,
// it only advertises, while the inviter browses, finds the same uuid again and re-invites through
// reconnectLastDeviceWithUUID. With no role yet, it does both.
void TMMultipeerManager::retryConnection() {
    std::uint64_t type = kUndecided;
    {
        std::lock_guard lock(m_);
        // Cleared first, as a flag left from an earlier invitation would stop
        // reconnectLastDeviceWithUUID from inviting.
        didReceiveInvite_ = false;
        type = connectionType_;
    }
    if (type == kInvited || type == kUndecided) browse(true);
    if (type == kAccepted || type == kUndecided) advertise(true);
}

// --- Reset -----------------------------------------------------------------------------------------

void TMMultipeerManager::reset(bool tellPeer) {
    // Sent at once, while the session still exists; tearDown disconnects it a second later.
    if (tellPeer) sendMessageToPeers(Dictionary{{"disconnect", Value("disconnect")}});
    // The delayed blocks hold the manager weakly, so a pending reset does not keep it alive and
    // does nothing once it is gone.
    const std::weak_ptr<TMMultipeerManager> weak = weak_from_this();
    auto main = platform::dispatch::Queue::main();
    main->after(std::chrono::seconds(1), [weak] {
        if (auto self = weak.lock()) self->tearDown();
    });
    if (auto browser = browserDelegate()) browser->reloadData();
    // Must run after tearDown: the other way round, tearDown would stop the discovery just
    // restarted and leave the device neither browsing nor advertising.
    main->after(std::chrono::seconds(1), [weak] {
        if (auto self = weak.lock()) self->restart();
    });
}

void TMMultipeerManager::tearDown() {
    browse(false);
    advertise(false);
    std::shared_ptr<PeerSession> session;
    {
        std::lock_guard lock(m_);
        // Taken out under the lock and disconnected outside it, so disconnect() runs while m_ is
        // free.
        session = std::move(session_);
        session_.reset();
    }
    if (session) session->disconnect();
    {
        std::lock_guard lock(m_);
        didReceiveInvite_ = false;
        linkedDevice_.reset();
        foundMultipeerDevices_.clear();
        lastConnectedDeviceUUID_.reset();
        userDisconnection_ = true;
        // Takes effect with the next advertise(true). A peer that remembered the old identifier no
        // longer matches it and so does not re-invite this device by itself.
        deviceUUID_ = newDeviceUUID();
        connectionType_ = kUndecided;
    }
    if (auto test = testDelegate()) test->connectedDeviceStateChanged();
}

void TMMultipeerManager::restart() {
    browse(true);
    advertise(true);
}

// --- Messages --------------------------------------------------------------------------------------

void TMMultipeerManager::sendMessageToPeers(const Dictionary& message) {
    // The this-> is needed, because the new variable already hides the method's name in its own
    // initialiser.
    auto session = this->session();
    if (!session) return;
    const auto peers = session->connectedPeers();
    // With no session or no connected peer the message is dropped without a log line, so reset and
    // acknowledge can call this unconditionally. A failed send is logged but not repeated.
    if (peers.empty()) return;
    const std::string bytes = platform::foundation::archive(Value(message));
    auto sent = session->sendData(Data(bytes.begin(), bytes.end()), peers, SendMode::Reliable);
    if (!sent.ok()) logLine(sent.error().localizedDescription());
}

// The "response" key makes the receiving dispatch stop there. Without it, two controllers could go
// on acknowledging each other's acknowledgements.
void TMMultipeerManager::acknowledge(const std::string& text, bool result) {
    sendMessageToPeers(Dictionary{{"response", Value(text)}, {"result", Value(result)}});
}

void TMMultipeerManager::didReceiveData(PeerSession&, const Data& data, const PeerIdentityPtr& peer) {
    {
        std::lock_guard lock(m_);
        // Both the identity and the status must match: a linked device that is still
        // "Connecting..." is not heard.
        const bool fromLinked = linkedDevice_ && samePeer(linkedDevice_->peerID(), peer) &&
                                linkedDevice_->status() == std::optional<std::string>("Connected");
        if (!fromLinked) {
            // Only the device linked on this screen is heard.  The content is not logged.
            logLine("Dropped a message from a peer that is not linked: " + (peer ? peer->displayName() : ""));
            return;
        }
    }
    // Decoding is limited to property list kinds. Bytes that do not decode, or whose top level is
    // not a dictionary, are dropped without an answer.
    auto decoded = platform::foundation::unarchive(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()),
                                                   platform::foundation::UnarchiveLimits::propertyListKinds());
    if (!decoded || !decoded->dictionary()) return;
    dispatch(*decoded->dictionary());
}

// The keys are tested in order and the first one present decides: a message with both "response"
// and "action" counts as a response and is not acted on. A message with none of the keys is
// ignored.
void TMMultipeerManager::dispatch(const Dictionary& message) {
    auto has = [&](const char* key) { return message.count(key) != 0; };
    // Fetches the delegate for each message and does nothing when none is set.
    auto forward = [&](auto call) {
        if (auto delegate = messageDelegate()) call(*delegate);
    };
    if (has("disconnect")) {
        // The peer that sent this is already resetting; passing false avoids sending "disconnect"
        // back to it.
        reset(false);
    } else if (has("response")) {
        // Acknowledgements are never answered.
    } else if (has("responseRequest")) {
        forward([&](TMMultipeerMessageDelegate& d) { d.handleMultipeerResponseRequested(message); });
    } else if (has("responseResult")) {
        forward([&](TMMultipeerMessageDelegate& d) { d.handleMultipeerResponseResult(message); });
    } else if (has("action")) {
        // Confirms receipt, not the outcome: it is sent before the log update and whether or not a
        // message delegate is set.
        acknowledge("Action received on the secondary device at " + now(), true);
        updateListenerLogWithMessage(message);
    } else if (has("message")) {
        acknowledge("Message received at " + now(), true);
    } else if (has("testName")) {
        launchTestWithNameMessageReceived(message);
    } else if (has("listener")) {
        launchListenerMessageReceived(message);
    } else if (has("stopListenerWithDismissView")) {
        stopListenerMessageReceived(message);
    }
}

void TMMultipeerManager::launchTestWithNameMessageReceived(const Dictionary& message) {
    // Set before the lookup, so it holds even when the test turns out not to exist.
    DMGlobalData::sharedInstance().setIsSendController(false);
    auto it = message.find("testName");
    // A value that is not text is replaced by its description, and a missing key gives an empty
    // name; dispatch calls this only when the key is present.
    const std::string name = it == message.end() ? std::string() : it->second.text() ? *it->second.text()
                                                                                     : it->second.description();
    // The name is compared, never used as a pattern: a peer starts only the test it names.
    auto predicate = platform::persistence::Predicate::parse(
        "name ==[cd] %@ && parentid == nil && test.result == %@", {Value(name), Value(2)});
    std::shared_ptr<TestHeader> first;
    if (predicate.ok()) {
        bool existing = false;
        auto found = DataManager::sharedInstance().addOrFetchEntity("TestHeader", predicate.value(), "name",
                                                                    &existing, false);
        // The first match is used and the others are ignored. A predicate that fails to parse, an
        // empty result and an object of another type all leave first empty and end in the refusal
        // below.
        if (found && !found->empty()) first = std::dynamic_pointer_cast<TestHeader>(found->front());
    }
    if (first) {
        // The peer is answered before the test is handed over, and gets this answer even when no
        // test delegate is set.
        acknowledge("Test \"" + name + "\". was queued to run on secondary device at " + now(), true);
        if (auto test = testDelegate()) test->runTestWithRootTestHeader(first);
        return;
    }
    // The same text goes to the peer as a failed result and to this device's user as an alert.
    const std::string refusal = "Received message to launch a test, but there was no test with the name \"" + name + "\".";
    acknowledge(refusal, false);
    if (auto test = testDelegate()) test->presentAlert(TMAlertDescription::error(refusal));
}

// Neither this nor the stop handler acknowledges the peer, so without a message delegate the
// request ends here unnoticed.
void TMMultipeerManager::launchListenerMessageReceived(const Dictionary& message) {
    if (auto d = messageDelegate()) d->launchListenerMessageReceived(message);
}
void TMMultipeerManager::stopListenerMessageReceived(const Dictionary& message) {
    if (auto d = messageDelegate()) d->stopListenerMessageReceived(message);
}
void TMMultipeerManager::updateListenerLogWithMessage(const Dictionary& message) {
    if (auto d = messageDelegate()) d->updateListenerLogWithMessage(message);
}
// Called with the connected device's details after each connection; the phone number may be
// absent, and the delegate has to cope with that.
void TMMultipeerManager::updateCustomInputsWithNumber(const std::optional<std::string>& phoneNumber,
                                                      const std::string& name) {
    if (auto d = messageDelegate()) d->updateCustomInputsWithNumber(phoneNumber, name);
}

}  // namespace trelmo
