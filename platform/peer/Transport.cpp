/*
 * Carries channel events onto a delivery queue, and holds the process-wide transport and the
 * passphrase access. The protected deliver functions wrap an event in a task, and the receiver is
 * looked up only when that task runs. Link keys are derived from the passphrase source at each
 * call, so a changed passphrase counts from the next call on.
 */
#include "platform/peer/Transport.h"

#include "platform/foundation/ProcessWide.h"
#include "platform/peer/PeerErrors.h"

namespace platform::peer {

namespace {

struct SharedTransport {
    std::mutex m;
    std::shared_ptr<Transport> transport;
};

SharedTransport& sharedTransport() {
    static SharedTransport s;
    return s;
}

// After this reset the next shared() builds a fresh TLS transport; holders of the old one keep it
// alive.
const foundation::TestResetRegistration kResetSharedTransport("platform.peer shared transport",
                                                             [] { Transport::setShared(nullptr); });

}  // namespace

void Channel::setEvents(std::weak_ptr<ChannelEvents> events) {
    // Tasks already queued share this slot, so they too go to the new events.
    std::lock_guard lock(slot_->m);
    slot_->events = std::move(events);
}

void Channel::deliver(std::function<void(ChannelEvents&)> call) {
    // The events are looked up when the task runs, so that a handler set by an earlier task on
    // the same queue (an accepted channel's new owner) hears what follows.
    enqueue([slot = slot_, call = std::move(call)] {
        std::shared_ptr<ChannelEvents> events;
        {
            std::lock_guard lock(slot->m);
            events = slot->events.lock();
        }
        // Runs after the lock is released, so a handler may call setEvents on its channel without
        // deadlock; the strong pointer keeps it alive during the call.
        if (events) call(*events);
    });
}

void Channel::deliverOpened() {
    deliver([](ChannelEvents& e) { e.channelOpened(); });
}

void Channel::deliverFrame(Frame frame) {
    deliver([frame = std::move(frame)](ChannelEvents& e) mutable { e.channelFrame(std::move(frame)); });
}

void Channel::deliverClosed() {
    deliver([](ChannelEvents& e) { e.channelClosed(); });
}

Transport::Transport(PassphraseSource passphrase, std::string label)
    : passphrase_(std::move(passphrase)), queue_(dispatch::Queue::serial(std::move(label))) {}

bool Transport::hasPassphrase() const {
    auto passphrase = passphrase_ ? passphrase_() : std::nullopt;
    const bool set = passphrase && !passphrase->empty();
    if (passphrase) std::fill(passphrase->begin(), passphrase->end(), '\0');
    return set;
}

foundation::Result<LinkKeyPtr> Transport::linkKey(const std::string& serviceType) const {
    auto passphrase = passphrase_ ? passphrase_() : std::nullopt;
    if (!passphrase || passphrase->empty()) return peerError(kPeerErrorNoPassphrase, kNoPassphraseText);
    auto key = LinkKey::derive(*passphrase, serviceType);
    // Overwrites the local copy once the key is derived.
    std::fill(passphrase->begin(), passphrase->end(), '\0');
    return key;
}

std::shared_ptr<Transport> Transport::shared() {
    auto& s = sharedTransport();
    std::lock_guard lock(s.m);
    // Made under the lock, so concurrent first callers get the same transport.
    if (!s.transport) s.transport = tls();
    return s.transport;
}

void Transport::setShared(std::shared_ptr<Transport> transport) {
    auto& s = sharedTransport();
    std::lock_guard lock(s.m);
    s.transport = std::move(transport);
}

}  // namespace platform::peer
