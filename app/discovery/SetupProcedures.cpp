// The two procedures the NFC and QR tests share: the setup ID's rules (not embedded in what the
// accessory announces, the same after a factory reset) and the agreement of the setup codes on the
// tag, in the QR code and printed on the label.
#include <cstdio>
#include <memory>

#include "app/discovery/DiscoveryOperations.h"
#include "app/discovery/ZOVPayload.h"
#include "app/engine/EngineLog.h"
#include "app/testcases/protocol/DCPTestCases.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextInputTraits.h"

namespace vetrix {

using platform::foundation::Value;
using platform::home::DXAccessory;
using platform::home::DXHome;

// Pads with zeros to eight digits, so a code with leading zeros still matches the typed one:
// 1234567 becomes "01234567", the same text that typing 012-34-567 gives.
std::string DiscoveryOperations::setupCodeDigits(std::uint64_t setupCodeInNumberFormat) {
    // The largest 64-bit number has 20 digits, so it fits with its terminating null.
    char text[24];
    std::snprintf(text, sizeof text, "%08llu", static_cast<unsigned long long>(setupCodeInNumberFormat));
    return text;
}

// Drops everything but the digits 0 to 9, so "123-45-678" becomes "12345678". Nothing is padded
// here: a code typed too short stays short and matches no scanned code.
std::string DiscoveryOperations::setupCodeDigits(std::string_view typed) {
    std::string digits;
    for (char c : typed)
        if (c >= '0' && c <= '9') digits += c;
    return digits;
}

// An absent code gives the null text, which is what the mismatch message shows for a source that
// was not scanned.
std::string DiscoveryOperations::maskedButLastTwo(const std::optional<std::string>& digits) {
    if (!digits) return enginelog::kNull;
    std::string shown = *digits;
    // "12345678" becomes "******78". Adding 2 to i, rather than taking 2 from the size, keeps the
    // unsigned arithmetic from wrapping on texts shorter than two characters, which come back
    // unchanged.
    for (std::size_t i = 0; i + 2 < shown.size(); ++i) shown[i] = '*';
    return shown;
}

// Runs the flow twice with a factory reset by hand in between. The first run resets, scans, checks
// and pairs, and its setup ID is tested against the accessory's own details. The second only
// scans, and its setup ID must agree with the first one's.
trelmo::Response DiscoveryOperations::verifyValidInformationInPayloadForTest(const std::string& tcName,
                                                                            bool isNFCTestCase, bool isQRTestCase,
                                                                            const Value&, const Value&) {
    (void)engine_.displayUserLog(tcName, VTDDomora::kLogTitle);
    // Cleared before the flow starts, so the device ID given to checkSetupID below cannot be one
    // left by an earlier test.
    engine_.setDeviceId(std::nullopt);

    std::shared_ptr<DXHome> home;
    std::shared_ptr<DXAccessory> accessory;
    Response first = doAllWithOption(tcName, true, true, isNFCTestCase, isQRTestCase, true, true, true, false, &home,
                                     &accessory);
    if (first.error()) return first;

    std::optional<ZOVPayload> payload;
    // The flow keeps its parsed payload to itself and leaves only the URL in the engine, so the
    // URL is parsed again here.
    if (Response parsed = checkPayload(engine_.setupURL(), payload, tcName); parsed.error()) {
        (void)engine_.displayUserLog(tcName + " FAIL", VTDDomora::kLogVerdict);
        return parsed;
    }
    // Kept aside now, because the second scan replaces the stored URL and this is the value to
    // compare with.
    const std::optional<std::string> setupIDBeforeReset = payload->setupID;

    engine_.logCreateCheckpoint("Setup ID is not embedded in Device ID, serial number, model, or accessory name", "PASS");
    if (Response check = checkSetupID(setupIDBeforeReset, home, accessory, tcName, engine_.deviceId());
        check.error()) {
        const std::string message = "Setup ID failed verification: " + enginelog::describe(check.error());
        engine_.logPassCheckpoint(false, message, true, tcName);
        return check;
    }
    engine_.logPassCheckpoint(true, "PASS", false, tcName);

    // The accessory stays in the home: only its own settings go back to the factory's.
    if (!DCPTestCases(engine_).presentPopUPWithOKOnly("Manual Change Required", kFactoryResetMessage)) {
        (void)engine_.displayUserLog(DCPTestCases::kPromptNotShownText, VTDDomora::kLogHeading);
        return VTDDomora::errorResponseWithMessage(DCPTestCases::kPromptNotShownText);
    }

    // doReset is off because it would remove the accessory from the home and ask for a second
    // factory reset. Without the format, flag and pairing steps, this run only reads and parses
    // the new payload.
    Response second =
        doAllWithOption(tcName, true, false, isNFCTestCase, isQRTestCase, false, false, false, false, nullptr, nullptr);
    if (second.error()) return second;

    engine_.logCreateCheckpoint("Setup ID is persistent across reboots and factory reset of the accessory", "PASS");
    std::optional<ZOVPayload> after;
    if (Response parsed = checkPayload(engine_.setupURL(), after, tcName); parsed.error()) {
        engine_.logPassCheckpoint(false, parsed.errorDescription().value_or(""), true, tcName);
        return parsed;
    }
    const std::optional<std::string> setupIDAfterReset = after->setupID;
    if (Response same = checkConsistentSetupIDValues(tcName, setupIDBeforeReset, setupIDAfterReset); same.error()) {
        const std::string message = "Setup ID failed verification: Previous Setup ID = " +
                                    enginelog::textOrNull(setupIDBeforeReset) +
                                    ", Current Setup ID = " + enginelog::textOrNull(setupIDAfterReset);
        engine_.logPassCheckpoint(false, message, true, tcName);
        return same;
    }
    engine_.logPassCheckpoint(true, "PASS", false, tcName);
    return Response(Value("SUCCESS"));
}

// Each requested source is scanned in a full flow of its own, then the person types the code from
// the label. All codes are brought to plain digit texts before they are compared. Any step that
// fails ends the test before the comparison.
trelmo::Response DiscoveryOperations::verifyPayloadsHaveConsistentSetupCodeForTest(const std::string& tcName,
                                                                                  bool shouldCheckNFC,
                                                                                  bool shouldCheckQRCode) {
    (void)engine_.displayUserLog(tcName, VTDDomora::kLogTitle);
    std::shared_ptr<DXHome> home;
    std::shared_ptr<DXAccessory> accessory;

    // The code of the payload one scan reads: pairs with it, then takes its number.
    auto codeOf = [&](bool nfc, std::optional<std::string>& code) -> std::optional<Response> {
        // Passing nfc and !nfc makes each call read exactly one source. The reset is on each time,
        // so with both sources requested the QR run starts from a reset accessory again, and home
        // and accessory are then updated by its pairing.
        Response flow = doAllWithOption(tcName, true, true, nfc, !nfc, false, true, true, true, &home, &accessory);
        if (flow.error()) {
            (void)engine_.displayUserLog(tcName + " failed with error: " + enginelog::describe(flow.error()),
                                         VTDDomora::kLogVerdict);
            return flow;
        }
        ZOVPayload payload(engine_.setupURL());
        if (auto error = payload.parseSetupPayload()) {
            (void)engine_.displayUserLog("Invalid payload URL.", VTDDomora::kLogVerdict);
            return Response(Value("Parsing Setup Payload failed with error = " + enginelog::describe(error) + "."),
                            error);
        }
        // Brought to the padded digit form, since the comparison below is between texts.
        code = setupCodeDigits(payload.setupCodeInNumberFormat);
        return std::nullopt;
    };

    std::optional<std::string> nfcCode, qrCode;
    if (shouldCheckNFC)
        if (auto failed = codeOf(true, nfcCode)) return *failed;
    if (shouldCheckQRCode)
        if (auto failed = codeOf(false, qrCode)) return *failed;

    const auto typed = presentAndWaitForAlert(kSetupCodeAlertTitle, kSetupCodeAlertMessage,
                                              {TextFieldConfig([](platform::ui::TextField& field) {
                                                  field.setPlaceholder("Setup Code");
                                                  field.setKeyboardType(platform::ui::KeyboardType::NumberPad);
                                                  field.setSecureTextEntry(true);
                                              })});
    // The list is tested for being empty before front() is called on it. An entry without digits
    // gets past this test, but then fails the comparison as an empty text.
    if (!typed || typed->empty()) {
        (void)engine_.displayUserLog(kNoUserInputText, VTDDomora::kLogHeading);
        (void)engine_.displayUserLog(tcName + " FAIL", VTDDomora::kLogVerdict);
        return VTDDomora::errorResponseWithMessage(kNoUserInputText);
    }
    const std::string userCode = setupCodeDigits(typed->front());

    // After an NFC test the accessory is taken out of the home, reset and scanned once more
    // without pairing. With reset, NFC and the flag 1 check all on, the flow also checks that the
    // paired flag is back at 0.
    if (shouldCheckNFC) {
        if (Response removal = removeAccessory(home, accessory, tcName, true); removal.error()) return removal;
        Response again = doAllWithOption(tcName, true, true, true, false, false, true, false, false, nullptr, nullptr);
        if (again.error()) return again;
    }

    engine_.logCreateCheckpoint("Verifying setup codes are in agreement", "Setup codes are in agreement");
    bool agree = false;
    if (shouldCheckNFC && shouldCheckQRCode) {
        // Two equalities are enough for three codes, as the third follows from them. An empty
        // optional never equals a text, so a code that was not read could not pass as a match.
        agree = qrCode == userCode && qrCode == nfcCode;
    } else if (shouldCheckNFC) {
        agree = nfcCode == userCode;
    } else if (shouldCheckQRCode) {
        agree = qrCode == userCode;
    } else {
        (void)engine_.displayUserLog("Nothing to verify", VTDDomora::kLogHeading);
        (void)engine_.displayUserLog(tcName + " SKIP", VTDDomora::kLogVerdict);
        // With neither source requested the test ends as not applicable instead of failed. This is
        // found only here, after the person has already been asked for the code.
        return VTDDomora::failWithNotApplicableErrorAndDescription("Did not specify what to check for consistency");
    }
    if (agree) {
        engine_.logPassCheckpoint(true, "Setup codes are in agreement", true, tcName);
        return Response(Value(tcName + " is successful"));
    }
    // The codes are secrets: only their last two digits are shown.
    const std::string message =
        shouldCheckNFC ? "Setup codes are inconsistent\n NFC Payload Setup Code : " + maskedButLastTwo(nfcCode) +
                             "\n QR Code Payload Setup Code : " + maskedButLastTwo(qrCode) +
                             "\n User Entered Setup Code : " + maskedButLastTwo(userCode)
                       : "Setup codes are inconsistent\n QR Code Payload Setup Code : " + maskedButLastTwo(qrCode) +
                             "\n User Entered Setup Code : " + maskedButLastTwo(userCode);
    engine_.logPassCheckpoint(false, message, true, tcName);
    return VTDDomora::errorResponseWithMessage(message);
}

}  // namespace vetrix
