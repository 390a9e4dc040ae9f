#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/Result.h"
#include "platform/nfc/NdefMessage.h"
#include "platform/nfc/TPTag.h"

namespace platform::nfc {

class TPReaderSession;

// Told what a polling reader session finds.  Every call comes on the layer's serial queue
// (TPHardwareManager::delegateQueue()).
class TPReaderSessionDelegate {
public:
    virtual ~TPReaderSessionDelegate() = default;
    virtual void readerSessionDidDetectTags(const std::shared_ptr<TPReaderSession>& session,
                                            const std::vector<std::shared_ptr<TPTag>>& tags) = 0;
    // The session ended without being asked to (the system took the reader away).
    virtual void readerSessionDidEndUnexpectedly(const std::shared_ptr<TPReaderSession>& session) = 0;
};

// A reader session: polls for tags once started, then talks to one connected tag at a time.  The
// delegate is held weakly.  Any thread.
class TPReaderSession : public std::enable_shared_from_this<TPReaderSession> {
public:
    ~TPReaderSession();

    void setDelegate(std::weak_ptr<TPReaderSessionDelegate> delegate);
    std::shared_ptr<TPReaderSessionDelegate> delegate() const;

    // Starts looking for tags; an ended session, or hardware switched off, refuses.
    [[nodiscard]] foundation::Result<void> startPolling();
    bool isPolling() const;
    bool hasEnded() const;

    // The tag becomes the connected one; fails when the session has ended or the tag does not answer.
    [[nodiscard]] foundation::Result<void> connectTag(const std::shared_ptr<TPTag>& tag);
    // The NDEF access the connected tag allows (both NO when none is connected).
    void checkNdefSupports(bool& readable, bool& writable) const;
    // The connected tag's message; an error when none is connected, the read fails, or the tag
    // holds none.
    [[nodiscard]] foundation::Result<NdefMessage> ndefRead() const;
    [[nodiscard]] foundation::Result<void> disconnectTag();
    std::shared_ptr<TPTag> connectedTag() const;

    // Ends the session (polling stops, a connected tag is let go); the completion runs on the
    // layer's queue, also when the session had already ended.
    void endSession(std::function<void()> completion = nullptr);

    std::string description() const;

private:
    friend class TPHardwareManager;
    friend class TPSession;
    TPReaderSession() = default;
    // Ends it without completion; whether it was still running.
    bool endLocked();

    mutable std::mutex m_;
    std::weak_ptr<TPReaderSessionDelegate> delegate_;
    bool polling_ = false;
    bool ended_ = false;
    std::shared_ptr<TPTag> connected_;
};

// The overall session that the hardware manager answers a start with: it owns the reader
// session.  Ending it ends that too.
class TPSession {
public:
    void endSession(std::function<void()> completion = nullptr);
    bool hasEnded() const;
    std::shared_ptr<TPReaderSession> readerSession() const { return reader_; }

private:
    friend class TPHardwareManager;
    explicit TPSession(std::shared_ptr<TPReaderSession> reader) : reader_(std::move(reader)) {}
    mutable std::mutex m_;
    bool ended_ = false;
    std::shared_ptr<TPReaderSession> reader_;
};

}  // namespace platform::nfc
