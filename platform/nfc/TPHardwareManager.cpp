/*
 * Keeps the process's NFC state: whether the hardware is on, and weak references to the reader
 * sessions it started. Events reach sessions through a snapshot from liveSessions, and delegates
 * hear of them on one serial queue. The manager's lock may be held while a session's is taken, so
 * never take the manager's while holding a session's.
 */
#include "platform/nfc/TPHardwareManager.h"

#include "platform/foundation/ProcessWide.h"
#include "platform/nfc/NfcErrors.h"

namespace platform::nfc {

TPHardwareManager& TPHardwareManager::sharedHardwareManager() {
    // The constructor is private, so a lambda in this member makes the object; it is returned in
    // place because its mutex cannot be moved.
    static foundation::ProcessWide<TPHardwareManager> manager([] { return TPHardwareManager(); }, "nfc hardware",
                                                              [](TPHardwareManager& m) { m.reset(); });
    return *manager;
}

std::shared_ptr<dispatch::Queue> TPHardwareManager::delegateQueue() {
    static const auto queue = dispatch::Queue::serial("platform.nfc.delegate");
    return queue;
}

void TPHardwareManager::reset() {
    std::vector<std::shared_ptr<TPReaderSession>> live = liveSessions();
    {
        std::lock_guard lock(m_);
        available_ = true;
        sessions_.clear();
    }
    for (const auto& s : live) {
        std::lock_guard lock(s->m_);
        s->endLocked();
    }
}

std::shared_ptr<TPSession> TPHardwareManager::startReaderSession(const StartHandler& handler) {
    std::shared_ptr<TPReaderSession> reader;
    {
        std::lock_guard lock(m_);
        // Checked and registered under one lock, so a switch-off either refuses this session or
        // finds it in the list.
        if (available_) {
            reader = std::shared_ptr<TPReaderSession>(new TPReaderSession());
            // Drops references to destroyed sessions, which keeps the list from growing with each
            // start.
            std::erase_if(sessions_, [](const auto& w) { return w.expired(); });
            sessions_.push_back(reader);
        }
    }
    auto overall = std::shared_ptr<TPSession>(new TPSession(reader));
    if (!reader) {
        overall->ended_ = true;
        if (handler) handler(nullptr, nfcError(kErrorHardwareUnavailable, "NFC hardware is not available"));
        return overall;
    }
    // The manager's lock is free by now, so the handler may call startPolling, which takes it.
    if (handler) handler(reader, std::nullopt);
    return overall;
}

void TPHardwareManager::setHardwareAvailable(bool available) {
    {
        std::lock_guard lock(m_);
        available_ = available;
    }
    if (available) return;
    for (const auto& s : liveSessions()) {
        std::lock_guard lock(s->m_);
        s->endLocked();
    }
}

bool TPHardwareManager::isHardwareAvailable() const {
    std::lock_guard lock(m_);
    return available_;
}

std::vector<std::shared_ptr<TPReaderSession>> TPHardwareManager::liveSessions() const {
    std::vector<std::shared_ptr<TPReaderSession>> live;
    std::lock_guard lock(m_);
    for (const auto& w : sessions_)
        if (auto s = w.lock(); s && !s->hasEnded()) live.push_back(s);
    return live;
}

bool TPHardwareManager::isPolling() const {
    for (const auto& s : liveSessions())
        if (s->isPolling()) return true;
    return false;
}

foundation::Result<void> TPHardwareManager::presentTags(std::vector<std::shared_ptr<TPTag>> tags) {
    std::shared_ptr<TPReaderSession> polling;
    for (const auto& s : liveSessions())
        if (s->isPolling()) polling = s;
    if (!polling) return nfcError(kErrorNotPolling, kNotPollingText);
    // Success means that the tags were queued, not that a delegate received them. The block keeps
    // the session alive until it runs.
    delegateQueue()->async([polling, tags = std::move(tags)] {
        if (!polling->isPolling()) return;  // ended meanwhile
        if (auto d = polling->delegate()) d->readerSessionDidDetectTags(polling, tags);
    });
    return foundation::success();
}

void TPHardwareManager::endSessionsUnexpectedly() {
    for (const auto& s : liveSessions()) {
        bool wasPolling = false;
        {
            std::lock_guard lock(s->m_);
            // Read before endLocked clears it. A live session that was not polling ends as well,
            // but its delegate is not told.
            wasPolling = s->polling_;
            s->endLocked();
        }
        if (!wasPolling) continue;
        delegateQueue()->async([s] {
            if (auto d = s->delegate()) d->readerSessionDidEndUnexpectedly(s);
        });
    }
}

}  // namespace platform::nfc
