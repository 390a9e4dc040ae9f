#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/engine/VTDDomora.h"
#include "framework/runtime/Response.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"
#include "platform/ui/TextField.h"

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
    // The payload's setup ID handed to the engine, then the status-flag scan over the payload's
    // transport (IP first); nothing when it names neither.
    std::optional<Response> scanStatusFlagsForPayload(const ZOVPayload& payload);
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

    // --- Shared operations of the NFC and QR tests (NFCTestOperations.cpp) ------------------------
    // removeAccessory:accessory:tcName:generateCheckPoint:: the engine's removal (no answer in time
    // is its time-out error), optionally in the checkpoint "Verifying removing accessory".  A
    // failure is "Failed to remove accessory with error = <error>".
    Response removeAccessory(const std::shared_ptr<platform::home::DXHome>& home,
                             const std::shared_ptr<platform::home::DXAccessory>& accessory, const std::string& tcName,
                             bool generateCheckPoint);
    // offRemoveOn:accessory:tcName:: asks the person to switch the accessory off, removes it with
    // a checkpoint, and only after a removal that passed asks to switch it on again.  A prompt no
    // screen showed fails with DCPTestCases::kPromptNotShownText.
    Response offRemoveOn(const std::shared_ptr<platform::home::DXHome>& home,
                         const std::shared_ptr<platform::home::DXAccessory>& accessory, const std::string& tcName);
    // One text field of presentAndWaitForAlert: a placeholder, or a function that sets it up.
    using TextFieldConfig = std::variant<std::string, std::function<void(platform::ui::TextField&)>>;
    // presentAndWaitForAlertWithTitle:message:textFieldConfigs:: an alert with one field per
    // configuration and "Done" / "Cancel" over the engine's test screen; waits fetchTimeoutForNFC()
    // seconds of platform time at most.  One text per field after Done with every field filled;
    // nothing after Cancel, an empty field, the time-out, or an alert no screen showed.  The
    // answer is taken on the main queue once the wait is over: a tap after that changes nothing.
    // Call it on a worker.
    std::optional<std::vector<std::string>> presentAndWaitForAlert(const std::string& title,
                                                                   const std::string& message,
                                                                   const std::vector<TextFieldConfig>& textFieldConfigs);

    // --- The scan-and-pair flow (ScanAndPairFlow.cpp) ---------------------------------------------
    // doAllWithOption:expectSuccess:doReset:doNFCScan:doQRCodeScan:verifyFormat:checkSF1:
    // pairAccessory:checkSF0:home:accessory:: the chosen steps in their fixed order (reset and
    // factory reset, NFC read, QR read, parse, format and the person's confirmation, status flag
    // 1, the tag's paired bit after a reset, pairing, status flag 0); the first failure ends the
    // run with its Response; "SUCCESS" otherwise.  A step that needs the payload when none was
    // parsed in this run fails with kNoPayloadText.  `home` and `accessory` may be null.
    Response doAllWithOption(const std::string& tcName, bool expectSuccess, bool doReset, bool doNFCScan,
                             bool doQRCodeScan, bool verifyFormat, bool checkSF1, bool pairAccessory, bool checkSF0,
                             std::shared_ptr<platform::home::DXHome>* home,
                             std::shared_ptr<platform::home::DXAccessory>* accessory);
    // _startNFCScanForTest:expectSuccess:: the scanning screen and a reader session, then at most
    // kNFCReadWindow of platform time for a tag.  A cancel on the screen fails the read, whatever
    // `expectSuccess`, with kNFCCancelledText.
    Response startNFCScanForTest(const std::string& tcName, bool expectSuccess);
    // scanAndCheckPairedFlag:expectedPairedValue:: one more tag read, then checkPairFlagFromScan.
    Response scanAndCheckPairedFlag(const std::string& tcName, const platform::foundation::Value& expectedPairedValue);

    static constexpr platform::dispatch::Clock::Duration kNFCReadWindow = std::chrono::seconds(15);
    static constexpr const char* kNoPayloadText = "No setup payload was read in this run.";
    static constexpr const char* kNFCCancelledText = "The NFC scan was cancelled.";

    // --- Setup-payload checks (PayloadChecks.cpp) -------------------------------------------------
    // validateParameter:parameterName:: "<name> is nil" for null, "<name> is empty" for "";
    // nothing (a pass) for anything else.
    static std::optional<Response> validateParameter(const platform::foundation::Value& value,
                                                     const std::string& parameterName);
    // checkPayload:payload:tcName:: parses the URL into `payload` (left alone on failure).
    Response checkPayload(const std::optional<platform::foundation::Url>& setupURL,
                          std::optional<ZOVPayload>& payload, const std::string& tcName);
    // checkPairFlagFromScan:tcName:: the paired bit of the engine's setup URL against `expected`
    // (its truth value), in the checkpoint "Verifying paired flag".
    Response checkPairFlagFromScan(const platform::foundation::Value& expected, const std::string& tcName);
    // verifyNFCWrite:expectWriteSuccess:actualWriteSuccess:, in "Checking if the tag is writable.".
    Response verifyNFCWrite(const std::string& tcName, bool expectWriteSuccess, bool actualWriteSuccess);
    // checkSetupID:home:accessory:tcName:deviceID:: the setup ID (case-sensitive) must not be part
    // of the model, serial number, accessory name or device ID, checked in that order.
    Response checkSetupID(const std::optional<std::string>& setupID,
                          const std::shared_ptr<platform::home::DXHome>& home,
                          const std::shared_ptr<platform::home::DXAccessory>& accessory, const std::string& tcName,
                          const std::optional<std::string>& deviceID);
    // checkConsistentSetupIDValues:setupIDBeforeReset:setupIDAfterReset:.
    Response checkConsistentSetupIDValues(const std::string& tcName, const std::optional<std::string>& before,
                                          const std::optional<std::string>& after);
    // isSecurityAccessory:: some characteristic requires the controlling device to be unlocked.
    static bool isSecurityAccessory(const std::shared_ptr<platform::home::DXAccessory>& accessory);
    // getDeviceIDFromPayload:: the device ID over the payload's transport (IP first).
    Response getDeviceIDFromPayload(const ZOVPayload& payload);

    // --- Setup-ID and setup-code procedures (SetupProcedures.cpp) ---------------------------------
    // verifyValidInformationInPayloadForTest:isNFCTestCase:isQRTestCase:homeName:withTimeout::
    // pairs from the tag or code read, checks that the payload's setup ID is embedded in none of
    // the model, serial number, name and device ID, asks for a factory reset and reads again: the
    // setup ID must be the same.  The home name and time-out are not consulted (the flow's own
    // rules choose them).
    Response verifyValidInformationInPayloadForTest(const std::string& tcName, bool isNFCTestCase,
                                                    bool isQRTestCase, const platform::foundation::Value& homeName,
                                                    const platform::foundation::Value& timeout);
    // verifyPayloadsHaveConsistentSetupCodeForTest:shouldCheckNFC:shouldCheckQRCode:: the codes of
    // the NFC payload, of the QR payload and the one the person types from the label must agree.
    // Codes are compared as digits: the payload's number written with eight digits, the typed text
    // with everything but its digits left out.  Neither source chosen: not applicable, after the
    // person was asked.
    Response verifyPayloadsHaveConsistentSetupCodeForTest(const std::string& tcName, bool shouldCheckNFC,
                                                          bool shouldCheckQRCode);
    // The digits a setup code is compared by: a payload's number as eight digits ("01234567"),
    // typed text without its dashes, spaces and anything else that is not a digit.
    static std::string setupCodeDigits(std::uint64_t setupCodeInNumberFormat);
    static std::string setupCodeDigits(std::string_view typed);
    // A setup code as the disagreement message shows it: its digits, all but the last two as '*'
    // ("******01"); nothing read: "(null)".
    static std::string maskedButLastTwo(const std::optional<std::string>& digits);

    static constexpr const char* kSetupCodeAlertTitle = "Input Needed";
    static constexpr const char* kSetupCodeAlertMessage = "Please enter the setup code printed on the accessory";
    static constexpr const char* kNoUserInputText = "No input detected from user";
    static constexpr const char* kFactoryResetMessage =
        "Please reset the accessory by performing a factory reset and tap OK when you are ready.";

private:
    VTDDomora& engine_;
};

}  // namespace vetrix
