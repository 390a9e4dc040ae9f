#pragma once

#include <optional>
#include <string>

#include "app/engine/VTDDomora.h"
#include "framework/runtime/Response.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

namespace vetrix {

class DMNFCScanningViewController;
class ZOVPayload;

// The engine operations of accessory discovery, over one engine (the shared one unless a caller
// names another).  Test steps call them on the test-run worker.
class DiscoveryOperations {
public:
    using Response = trelmo::Response;
    using Error = platform::foundation::Error;

    explicit DiscoveryOperations(VTDDomora& engine = VTDDomora::sharedInstance()) : engine_(engine) {}
    VTDDomora& engine() const { return engine_; }

    // The payload's setup ID must be four characters (16-bit units; a missing one has none), each
    // a letter or digit of any script.  Passes with "Setup ID has the correct format".
    static Response verifyFormatWithPayload(const ZOVPayload& payload);

    // Presents the camera reader over the engine's test screen and blocks the calling worker
    // until it has gone, without time limit; then `setupCode` holds the text read ("" after a
    // cancel or a failure) and `error` the error (nothing after a read).  Only the first result
    // of this presentation's own screen counts.  A reader that cannot be shown (no test screen,
    // or the screen did not present it) answers at once with "" and an error saying so.  Never
    // on the main queue.
    void presentQROrSetupCodeCameraReader(bool shouldScanQRCode, bool shouldScanSetupCode, std::string& setupCode,
                                          std::optional<Error>& error);

    // --- Status-flag checks and pairing from a setup payload (PayloadPairing.cpp) ----------------
    // Every wait for an event lasts fetchTimeoutForNFC() seconds of platform time; the other waits
    // are pauses of at most one second.  Call these on a worker.
    //
    // The global time-out's integer value when the global settings are on and one is set, else 240.
    static std::int64_t fetchTimeoutForNFC();
    // The home's first accessory; none for no home or an empty one.
    static std::shared_ptr<platform::home::DXAccessory> fetchFirstAccessoryFromHome(
        const std::shared_ptr<platform::home::DXHome>& home);

    // Takes the payload's setup ID into the engine, finds the accessory over the transport its
    // payload names (IP first: the TXT record's "sf"; else Bluetooth LE: the advertised flag) and
    // compares the status flag with `target`.  A discovery failure is passed on unchanged; a
    // payload that names neither transport fails with kNoTransportText.
    Response checkSFFLagWithPayload(const ZOVPayload& payload, const platform::foundation::Value& target);
    // Powers the radio on (waiting for it to come on), scans until the accessory's advertisement
    // is seen, then pauses up to a second for a further one; "SUCCESS".  Signals left on
    // foundDeviceSemaphore by an earlier scan or browse are taken first, so only this scan's
    // match ends the wait.
    Response scanForBTSFOnly();
    // Pairs the accessory named by the payload URI into the home (made when missing; its name:
    // the argument, else the global home name when the global settings are on, else "ZOV Test
    // Home"), once the engine's accessory browser has found the accessory searched for.  On
    // success `home` and `accessory` (when given) hold the home and the paired accessory.  The
    // URI is shown masked in every text.
    Response pairSetupInHome(const std::optional<std::string>& homeName, const platform::foundation::Url& payloadURL,
                             std::shared_ptr<platform::home::DXHome>* home,
                             std::shared_ptr<platform::home::DXAccessory>* accessory);
    // Closes the framework's accessory-setup screen when it is the topmost one presented from the
    // key window's root; anything else is left alone.  Runs on the main queue (waiting for it from
    // elsewhere).
    static void dismissTopmostViewController();

    static constexpr std::int64_t kDefaultNFCTimeoutSeconds = 240;
    static constexpr const char* kNoTransportText =
        "The setup payload names neither the IP nor the Bluetooth LE transport.";
    static constexpr const char* kSetupScreenClassName = "DXSetupViewController";

    // Starts an NFC scan: a new serial session queue ("com.norvale.ZOV.NFCSessionQueue") in the
    // engine, then a reader session from the shared hardware manager, whose overall session the
    // engine keeps.  The start handler runs on the session queue before the start returns: with a
    // session, the engine keeps it, reads its tags (NFCTagReader) and it starts polling.  Passes
    // with "Successfully started NFC Scan Session"; a start or polling failure fails with
    // "Failed to start session error = <reason>" or "Failed to start polling: <reason>" (and the
    // platform's error in the system log).  A failure told after the start returned is only logged.
    Response startNFCScanSession();
    // _createNFCScanVC: a new scanning screen from its interface description, of type 1 (write)
    // when the engine's verifyWrite is set, else 0 (scan).  Any thread; the screen is made on the
    // main queue.
    std::shared_ptr<DMNFCScanningViewController> createNFCScanVC();
    // _dismissNFCScanVC: while the screen is present, dismisses it with animation and waits,
    // without time limit, until the dismissal has completed; otherwise returns at once.  Never on
    // the main queue (a debug build refuses it there).
    void dismissNFCScanVC(const std::shared_ptr<DMNFCScanningViewController>& screen);

    static constexpr const char* kNFCSessionQueueLabel = "com.norvale.ZOV.NFCSessionQueue";
    static constexpr const char* kNFCStartedText = "Successfully started NFC Scan Session";

    static constexpr const char* kNoScreenText = "The camera reader could not be shown: there is no test screen";
    static constexpr const char* kNotPresentedText =
        "The camera reader could not be shown: the test screen did not present it";

private:
    VTDDomora& engine_;
};

}  // namespace vetrix
