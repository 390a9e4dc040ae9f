/*
 * Keeps a table of the peers published under one service type and reports its changes to a
 * delegate. Starting queues begin(), which sets a repeating timer, scans at once and then derives
 * the link key. Each scan() compares the transport's records with found_, and invitePeer() takes
 * the record and key from the same state to hand them to a PeerSession. m_ guards that state but
 * is not held while the transport is read or the delegate called, so generation_ is checked again
 * afterwards to discard work that a stop has overtaken.
 */
#include "platform/peer/NearbyServiceBrowser.h"

#include <chrono>
#include <vector>

#include "platform/peer/PeerErrors.h"
#include "platform/peer/PeerSession.h"

namespace platform::peer {

foundation::Result<std::shared_ptr<NearbyServiceBrowser>> NearbyServiceBrowser::make(
    PeerIdentityPtr me, std::string serviceType, std::shared_ptr<Transport> transport) {
    if (!isValidServiceType(serviceType)) {
        return peerError(kPeerErrorInvalidServiceType,
                         "Invalid service type: 1 to 15 lower-case letters, digits and hyphens");
    }
    if (!transport) transport = Transport::shared();
    return std::shared_ptr<NearbyServiceBrowser>(
        new NearbyServiceBrowser(std::move(me), std::move(serviceType), std::move(transport)));
}

NearbyServiceBrowser::NearbyServiceBrowser(PeerIdentityPtr me, std::string serviceType,
                                           std::shared_ptr<Transport> transport)
    : me_(std::move(me)), serviceType_(std::move(serviceType)), transport_(std::move(transport)) {}

NearbyServiceBrowser::~NearbyServiceBrowser() {
    if (timer_) timer_->cancel();
}

void NearbyServiceBrowser::setDelegate(std::weak_ptr<NearbyServiceBrowserDelegate> delegate) {
    std::lock_guard lock(m_);
    delegate_ = std::move(delegate);
}

void NearbyServiceBrowser::startBrowsingForPeers() {
    std::uint64_t generation;
    {
        std::lock_guard lock(m_);
        if (browsing_) return;
        browsing_ = true;
        generation = ++generation_;
    }
    transport_->deliveryQueue()->async([weak = weak_from_this(), generation] {
        if (auto self = weak.lock()) self->begin(generation);
    });
}

void NearbyServiceBrowser::stopBrowsingForPeers() {
    std::lock_guard lock(m_);
    browsing_ = false;
    // Makes a scan or key derivation that is still running discard its result instead of refilling
    // what is cleared below.
    ++generation_;
    if (timer_) timer_->cancel();
    timer_.reset();
    key_.reset();
    // An invitation still queued now finds neither record nor key and is only logged. The next
    // start reports the peers as found again.
    found_.clear();
}

void NearbyServiceBrowser::begin(std::uint64_t generation) {
    if (!transport_->hasPassphrase()) {
        logLine(std::string("Peer link: not browsing: ") + kNoPassphraseText);
        return;
    }
    {
        std::lock_guard lock(m_);
        // Checked under the same lock that stores the timer, so a stop cannot slip in between and
        // leave the timer running.
        if (generation != generation_) return;
        timer_ = dispatch::Timer::schedule(transport_->deliveryQueue(), std::chrono::seconds(1), true,
                                           [weak = weak_from_this(), generation] {
                                               if (auto self = weak.lock()) self->scan(generation);
                                           });
    }
    // The first look comes first; the key, which only invitations need, after it.
    scan(generation);
    auto key = transport_->linkKey(serviceType_);
    if (!key.ok()) {
        logLine("Peer link: cannot invite: " + key.error().localizedDescription());
        return;
    }
    std::lock_guard lock(m_);
    if (generation == generation_) key_ = key.value();
}

void NearbyServiceBrowser::scan(std::uint64_t generation) {
    {
        // A timer call may already be queued when browsing stops; it ends here without reading the
        // transport.
        std::lock_guard lock(m_);
        if (generation != generation_) return;
    }
    auto records = transport_->scan(serviceType_);
    std::vector<Found> appeared;
    std::vector<PeerIdentityPtr> went;
    std::shared_ptr<NearbyServiceBrowserDelegate> delegate;
    {
        std::lock_guard lock(m_);
        // The records were read without the lock, so a stop may have emptied found_ meanwhile.
        if (generation != generation_) return;
        std::map<std::string, Found> now;
        for (auto& record : records) {
            // Own records are recognised by identifier, so another device with the same display
            // name is still reported.
            if (record.serviceType != serviceType_ || record.peerIdentifier == me_->identifier()) continue;
            auto it = found_.find(record.recordId);
            if (it != found_.end()) {
                // A known record keeps its first contents and peer object; changed information
                // under the same record id is not reported.
                now.emplace(record.recordId, std::move(it->second));
                found_.erase(it);
            } else {
                Found f{record, PeerIdentity::remote(record.displayName, record.peerIdentifier)};
                appeared.push_back(f);
                now.emplace(record.recordId, std::move(f));
            }
        }
        // What is left in found_ was not seen this time. With r1 and r2 known and r2 and r3 read,
        // r2 moves over, r1 is lost and r3 has appeared.
        for (auto& [id, f] : found_) went.push_back(f.peer);
        found_.swap(now);
        delegate = delegate_.lock();
    }
    // The table is already updated, so a delegate set later does not hear of peers found before.
    if (!delegate) return;
    // Losses go first, so a peer that republished under a new record id ends as found, not lost.
    for (auto& peer : went) delegate->lostPeer(*this, peer);
    for (auto& f : appeared) delegate->foundPeer(*this, f.peer, f.record.info);
}

void NearbyServiceBrowser::invitePeer(const PeerIdentityPtr& peer, const std::shared_ptr<PeerSession>& session,
                                      std::optional<std::string> context, double timeoutSeconds) {
    if (!session || !peer) return;
    transport_->deliveryQueue()->async([weak = weak_from_this(), peer, session, context = std::move(context),
                                        timeoutSeconds]() mutable {
        auto self = weak.lock();
        if (!self) return;
        std::optional<PeerRecord> record;
        LinkKeyPtr key;
        {
            std::lock_guard lock(self->m_);
            for (const auto& [id, f] : self->found_) {
                // The loop does not stop at a match: if a peer has several records, the one with
                // the highest record id is used.
                if (samePeer(f.peer, peer)) record = f.record;
            }
            key = self->key_;
        }
        if (!record || !key) {
            logLine("Peer link: cannot invite a peer that this browser has not found");
            return;
        }
        // Called after m_ is released, as the session takes its own lock.
        session->beginInvitation(peer, *record, std::move(key), std::move(context), timeoutSeconds);
    });
}

}  // namespace platform::peer
