#pragma once

#include <memory>
#include <vector>

#include "platform/nfc/TPReaderSession.h"

namespace vetrix {

class VTDDomora;

// The engine's part as delegate of its NFC reader sessions: reads every tag a session detects,
// stores the setup payload URI of each of its records in the engine's `setupURL` and releases the
// waiting test through `timerFiredSemaphore`, then ends both sessions.  Log lines (the engine's
// user log, heading type) show payloads and setup codes masked.  Calls come on the NFC layer's
// queue; the engine is held weakly.
class NFCTagReader : public platform::nfc::TPReaderSessionDelegate {
public:
    static constexpr const char* kScheme = "X-DX://";

    explicit NFCTagReader(std::weak_ptr<VTDDomora> engine) : engine_(std::move(engine)) {}

    // The engine's reader, made and kept by the engine on first use.
    static std::shared_ptr<NFCTagReader> of(VTDDomora& engine);

    // readerSession:didDetectTags:
    void readerSessionDidDetectTags(const std::shared_ptr<platform::nfc::TPReaderSession>& session,
                                    const std::vector<std::shared_ptr<platform::nfc::TPTag>>& tags) override;
    // readerSessionDidEndUnexpectedly: only logged; the waiting test runs into its time-out.
    void readerSessionDidEndUnexpectedly(const std::shared_ptr<platform::nfc::TPReaderSession>& session) override;

private:
    std::weak_ptr<VTDDomora> engine_;
};

}  // namespace vetrix
