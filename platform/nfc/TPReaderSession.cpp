/*
 * Holds the state of a reader session and of the overall session that owns it. A reader session
 * goes from idle to polling and finally to ended, and nothing here brings it back. Each object
 * guards its fields with its own mutex, and ending goes through endLocked, whose caller holds the
 * reader's mutex. Completions are posted to the layer's queue once the locks are released.
 */
#include "platform/nfc/TPReaderSession.h"

#include <cstdio>

#include "platform/nfc/NfcErrors.h"
#include "platform/nfc/TPHardwareManager.h"

namespace platform::nfc {

namespace {

void runOnLayerQueue(std::function<void()> completion) {
    // An empty completion is skipped, as calling it on the queue would throw.
    if (completion) TPHardwareManager::delegateQueue()->async(std::move(completion));
}

}  // namespace

TPReaderSession::~TPReaderSession() = default;

void TPReaderSession::setDelegate(std::weak_ptr<TPReaderSessionDelegate> delegate) {
    std::lock_guard lock(m_);
    delegate_ = std::move(delegate);
}

std::shared_ptr<TPReaderSessionDelegate> TPReaderSession::delegate() const {
    std::lock_guard lock(m_);
    // The caller gets a strong reference, so the delegate cannot vanish during a call to it; null
    // when none is set or it is gone.
    return delegate_.lock();
}

foundation::Result<void> TPReaderSession::startPolling() {
    // Asked before m_ is taken, because the manager locks itself first and a session second. If
    // the hardware goes off in between, the session is ended and the next check refuses.
    if (!TPHardwareManager::sharedHardwareManager().isHardwareAvailable())
        return nfcError(kErrorHardwareUnavailable, "NFC hardware is not available");
    std::lock_guard lock(m_);
    if (ended_) return nfcError(kErrorSessionEnded, "The reader session has ended");
    polling_ = true;
    return foundation::success();
}

bool TPReaderSession::isPolling() const {
    std::lock_guard lock(m_);
    return polling_ && !ended_;
}

bool TPReaderSession::hasEnded() const {
    std::lock_guard lock(m_);
    return ended_;
}

foundation::Result<void> TPReaderSession::connectTag(const std::shared_ptr<TPTag>& tag) {
    std::lock_guard lock(m_);
    if (ended_) return nfcError(kErrorSessionEnded, "The reader session has ended");
    if (!tag || tag->contents().connectFails) return nfcError(kErrorConnectFailed, "Tag connection lost");
    // Replaces a tag that was connected before. Polling is neither required nor changed.
    connected_ = tag;
    return foundation::success();
}

void TPReaderSession::checkNdefSupports(bool& readable, bool& writable) const {
    std::lock_guard lock(m_);
    // Needs no check of ended_, since ending also clears connected_.
    readable = connected_ && connected_->contents().readable;
    writable = connected_ && connected_->contents().writable;
}

foundation::Result<NdefMessage> TPReaderSession::ndefRead() const {
    std::lock_guard lock(m_);
    // Comes before the tag check, so that an ended session reports its end and not a missing tag.
    if (ended_) return nfcError(kErrorSessionEnded, "The reader session has ended");
    if (!connected_) return nfcError(kErrorNotConnected, "No tag is connected");
    const auto& tag = connected_->contents();
    if (tag.readFails) return nfcError(kErrorReadFailed, "Tag response error");
    if (!tag.readable || !tag.message) return nfcError(kErrorReadFailed, "The tag holds no NDEF message");
    return *tag.message;
}

foundation::Result<void> TPReaderSession::disconnectTag() {
    std::lock_guard lock(m_);
    if (!connected_) return nfcError(kErrorNotConnected, "No tag is connected");
    connected_.reset();
    return foundation::success();
}

std::shared_ptr<TPTag> TPReaderSession::connectedTag() const {
    std::lock_guard lock(m_);
    return connected_;
}

// The caller must hold m_, which is not recursive. Calling it again changes nothing and returns
// false.
bool TPReaderSession::endLocked() {
    const bool wasRunning = !ended_;
    ended_ = true;
    polling_ = false;
    connected_.reset();
    return wasRunning;
}

void TPReaderSession::endSession(std::function<void()> completion) {
    {
        std::lock_guard lock(m_);
        endLocked();
    }
    runOnLayerQueue(std::move(completion));
}

std::string TPReaderSession::description() const {
    char text[64];
    std::snprintf(text, sizeof text, "<TPReaderSession %p>", static_cast<const void*>(this));
    return text;
}

void TPSession::endSession(std::function<void()> completion) {
    {
        std::lock_guard lock(m_);
        ended_ = true;
    }
    // Null when the hardware was unavailable at the start. The pointer is not changed after
    // construction, so it is read without the lock, and the two mutexes are held one after the
    // other, not nested.
    if (reader_) {
        std::lock_guard lock(reader_->m_);
        reader_->endLocked();
    }
    runOnLayerQueue(std::move(completion));
}

bool TPSession::hasEnded() const {
    std::lock_guard lock(m_);
    // Reflects the overall session alone: ending the reader session directly leaves this flag as
    // it was.
    return ended_;
}

}  // namespace platform::nfc
