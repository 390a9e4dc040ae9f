// The scan-and-pair flow every NFC and QR test is built from, and its tag read.
#include <memory>

#include "app/discovery/DMNFCScanningViewController.h"
#include "app/discovery/DiscoveryOperations.h"
#include "app/discovery/ZOVPayload.h"
#include "app/engine/EngineLog.h"
#include "app/testcases/protocol/DCPTestCases.h"
#include "framework/runtime/DMGlobalData.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/Semaphore.h"
#include "platform/foundation/UrlParts.h"

namespace vetrix {

using platform::foundation::Value;
using platform::home::DXAccessory;
using platform::home::DXHome;

namespace {

// Both flag steps use this title, so only the expected text, "Expected SF: 1" or "Expected SF: 0",
// tells their checkpoints apart.
constexpr const char* kSFCheckpoint = "Check SF flag value";
constexpr const char* kInvalidPayloadURL = "Invalid payload URL";

std::string expectedSF(int flag) { return "Expected SF: " + std::to_string(flag); }

const char* yesNoFlag(bool on) { return on ? "Yes" : "No"; }

// What the person is asked to confirm: the payload as decoded, setup code included.  Shown in the
// alert only, never logged.
std::string payloadSummary(const ZOVPayload& payload) {
    return "SetupCode = " + enginelog::textOrNull(payload.setupCode) +
           " SetupID = " + enginelog::textOrNull(payload.setupID) + " self.version = " + std::to_string(payload.version) +
           " self.category = " +
           (payload.categoryNumber ? std::to_string(*payload.categoryNumber) : std::string(enginelog::kNull)) +
           " supportsIP = " + yesNoFlag(payload.supportsIP) + " supportsBTLE = " + yesNoFlag(payload.supportsBTLE) +
           " supportsRNC = " + yesNoFlag(payload.supportsRNC) + " paired = " + yesNoFlag(payload.paired);
}

}  // namespace

// The steps run in a fixed order: reset, NFC scan, QR scan, parse, format, flag 1, paired flag,
// pairing, flag 0. The first one that fails ends the flow with its Response. The scans hand their
// result on through the engine's setup URL, not through a local. With expectSuccess false nothing
// is parsed, so the format and flag steps then end in noPayload. home and accessory may be null
// when the caller does not want them.
trelmo::Response DiscoveryOperations::doAllWithOption(const std::string& tcName, bool expectSuccess, bool doReset,
                                                      bool doNFCScan, bool doQRCodeScan, bool verifyFormat,
                                                      bool checkSF1, bool pairAccessory, bool checkSF0,
                                                      std::shared_ptr<DXHome>* home,
                                                      std::shared_ptr<DXAccessory>* accessory) {
    // A step that needs the payload when this run parsed none: in its checkpoint when it has one.
    auto noPayload = [&](const char* checkpoint, const std::string& expected) {
        // A null checkpoint means that none should be opened, so the text goes out as a heading
        // only. The pairing step uses this, because it needs the payload before its own checkpoint
        // exists.
        if (checkpoint) {
            engine_.logCreateCheckpoint(checkpoint, expected);
            engine_.logPassCheckpoint(false, kNoPayloadText, true, tcName);
        } else {
            (void)engine_.displayUserLog(kNoPayloadText, VTDDomora::kLogHeading);
        }
        return VTDDomora::errorResponseWithMessage(kNoPayloadText);
    };

    if (doReset) {
        auto& global = trelmo::DMGlobalData::sharedInstance();
        std::optional<std::string> homeName = std::string(trelmo::DMGlobalData::kDefaultHomeName);
        if (global.globalSettingsEnabled()) homeName = global.globalHomeName();
        (void)engine_.setupHomeManager();
        // When no home has this name there is nothing to remove, and the flow goes straight on to
        // the factory reset prompt. A failed removal ends the run before the person is asked to
        // reset anything.
        if (const auto testHome = engine_.findHomeWithName(homeName)) {
            Response removal = engine_.removeAllAccessoryFromHome(testHome, Value(fetchTimeoutForNFC()));
            if (removal.error()) return removal;
        }
        engine_.setAccessoryName2UniqueID({});
        // The reset is done by hand, so the flow can only go on once the prompt has been shown. If
        // it could not be, the later steps would run on an accessory that nobody was asked to
        // reset.
        if (!DCPTestCases(engine_).presentPopUPWithOKOnly(
                "Manual Change Required",
                "Please reset the accessory by performing a factory reset and tap OK when you are ready.")) {
            (void)engine_.displayUserLog(DCPTestCases::kPromptNotShownText, VTDDomora::kLogHeading);
            return VTDDomora::errorResponseWithMessage(DCPTestCases::kPromptNotShownText);
        }
    }

    // The stored URL is cleared only when a scan is about to replace it, so a failed scan cannot
    // leave an old payload to be parsed. With both scans off, the later steps work on the URL an
    // earlier call left.
    if (doNFCScan || doQRCodeScan) engine_.setSetupURL(std::nullopt);
    engine_.setIsWritable(false);

    if (doNFCScan) {
        Response read = startNFCScanForTest(tcName, expectSuccess);
        if (read.error()) return read;
    }

    if (doQRCodeScan) {
        engine_.logCreateCheckpoint("Attempting to scan QR Code", "QR Code scan successful");
        std::string scanned;
        std::optional<Error> error;
        presentQROrSetupCodeCameraReader(true, false, scanned, error);
        if (error) {
            engine_.logPassCheckpoint(false, "QR Code scan error", true, tcName);
            return Response(Value("Failed to scan QR Code"), error);
        }
        // This overwrites whatever URL is stored. When both scans are asked for, the QR code comes
        // second and its payload is the one parsed below.
        engine_.setSetupURL(platform::foundation::urlFromString(scanned));
        engine_.logPassCheckpoint(true, "QR Code scan successful", false, tcName);
    }

    // Stays empty when no successful scan is expected. The steps below that need it test it first
    // and end through noPayload.
    std::optional<ZOVPayload> payload;
    if (expectSuccess) {
        ZOVPayload parsed(engine_.setupURL());
        if (auto error = parsed.parseSetupPayload()) {
            engine_.logPassCheckpoint(false, kInvalidPayloadURL, true, tcName);
            return Response(Value("Parsing Setup Payload failed with error = " + enginelog::describe(error) + "."),
                            error);
        }
        payload = std::move(parsed);
    }

    if (verifyFormat) {
        if (!payload) return noPayload("Verify URL format", "Format is correct");
        engine_.logCreateCheckpoint("Verify URL format", "Format is correct");
        // The format has to pass twice under one checkpoint: first the check in code, then the
        // person's answer about the decoded values. A failure of either closes the checkpoint as
        // failed.
        if (Response format = verifyFormatWithPayload(*payload); format.error()) {
            engine_.logPassCheckpoint(false, kInvalidPayloadURL, true, tcName);
            return format;
        }
        Response answer = DCPTestCases(engine_).presentPopUpWithYesAndNo(
            "Result Verification", "Is the decoded payload content correct?\n " + payloadSummary(*payload),
            "Payload content is correct.", "Payload content is not correct.");
        if (answer.error()) {
            engine_.logPassCheckpoint(false, kInvalidPayloadURL, true, tcName);
            return answer;
        }
        engine_.logPassCheckpoint(true, "URL from NFC payload is valid", false, tcName);
    }

    if (checkSF1) {
        if (!payload) return noPayload(kSFCheckpoint, expectedSF(1));
        // The name an earlier run left is dropped before this check. The flag 0 step further down
        // sets the paired accessory's name instead.
        engine_.setAccessoryName(std::nullopt);
        engine_.logCreateCheckpoint(kSFCheckpoint, expectedSF(1));
        if (Response flag = checkSFFLagWithPayload(*payload, Value(1)); flag.error()) {
            engine_.logPassCheckpoint(false, flag.errorDescription().value_or(""), true, tcName);
            return flag;
        }
        engine_.logPassCheckpoint(true, expectedSF(1), false, tcName);
    }

    // Runs only for an accessory that was just reset and then read by NFC, where the paired flag
    // must be 0. It has to stay ahead of the pairing step, after which 0 could no longer be
    // expected.
    if (doReset && doNFCScan && checkSF1) {
        if (Response paired = checkPairFlagFromScan(Value(0), tcName); paired.error()) return paired;
    }

    if (pairAccessory) {
        // With a search name already set, the flag check is skipped and no parsed payload is
        // needed, as pairing itself takes only the stored URL. Without one, the payload must be
        // there and must carry flag 1.
        if (!engine_.accessorySearchName()) {
            if (!payload) return noPayload(nullptr, "");
            if (Response flag = checkSFFLagWithPayload(*payload, Value(1)); flag.error()) return flag;
        }
        engine_.logCreateCheckpoint("Verifying pairing accessory", "SUCCESS");
        const auto url = engine_.setupURL();
        if (!url) {
            engine_.logPassCheckpoint(false, "FAIL", true, tcName);
            return VTDDomora::errorResponseWithMessage(kNoPayloadText);
        }
        std::shared_ptr<DXHome> pairedHome;
        std::shared_ptr<DXAccessory> pairedAccessory;
        Response pairing = pairSetupInHome(std::nullopt, *url, &pairedHome, &pairedAccessory);
        // Handed out before the error is looked at, so the caller also gets what a failed pairing
        // produced. A null result leaves the caller's pointer as it was.
        if (home && pairedHome) *home = pairedHome;
        if (accessory && pairedAccessory) *accessory = pairedAccessory;
        if (pairing.error()) {
            engine_.logPassCheckpoint(false, "FAIL", true, tcName);
            return pairing;
        }
        engine_.logPassCheckpoint(true, "SUCCESS", false, tcName);
    }

    if (checkSF0) {
        if (!payload) return noPayload(kSFCheckpoint, expectedSF(0));
        // Both the pointer and what it points to are tested, since callers may pass null and a run
        // without pairing may leave the accessory empty.
        if (accessory && *accessory) engine_.setAccessoryName((*accessory)->name());
        engine_.logCreateCheckpoint(kSFCheckpoint, expectedSF(0));
        if (Response flag = checkSFFLagWithPayload(*payload, Value(0)); flag.error()) {
            engine_.logPassCheckpoint(false, flag.errorDescription().value_or(""), true, tcName);
            return flag;
        }
        engine_.logPassCheckpoint(true, "SUCCESS", false, tcName);
    }

    return Response(Value("SUCCESS"));
}

// Two things decide the result: whether the semaphore was signalled within the window and whether
// a tag was expected. A signal passes only with expectSuccess true, a time-out only with it false,
// and a cancel fails in both cases.
trelmo::Response DiscoveryOperations::startNFCScanForTest(const std::string& tcName, bool expectSuccess) {
    const std::string expected = expectSuccess ? "Successfully scanned the NFC tag" : "No NFC scan result returned";
    engine_.logCreateCheckpoint("Scanning for NFC tag.", expected);
    const auto screen = createNFCScanVC();
    // The read's semaphore is in place before the session starts, so a tag held up at once is
    // not signalled to the one an earlier read left.
    auto read = platform::dispatch::Semaphore::make(0);
    engine_.setTimerFiredSemaphore(read);
    // Presented before the session starts, so that every way out finds it to close.  A screen no
    // test screen shows cannot be cancelled; the tag can still be read.
    platform::dispatch::Queue::main()->sync([&] { engine_.presentAlertViewInMainThread(screen); });
    Response started = startNFCScanSession();
    if (started.error()) {
        dismissNFCScanVC(screen);
        engine_.logPassCheckpoint(false, started.response().textOr(""), true, tcName);
        return started;
    }
    const bool signalled = read->waitFor(kNFCReadWindow);
    // Closed for a signal and a time-out alike, before the outcome is judged, so none of the
    // returns below has to do it. The local pointer keeps the screen alive for the userCancelled()
    // test.
    dismissNFCScanVC(screen);
    // Must come before expectSuccess is looked at: a cancel also ends the wait, and would
    // otherwise count as a tag that was read.
    if (signalled && screen->userCancelled()) {
        // A cancel is no tag: the read fails for what really happened.
        engine_.logPassCheckpoint(false, "NFC scan cancelled", true, tcName);
        return VTDDomora::errorResponseWithMessage(kNFCCancelledText);
    }
    if (!signalled) {
        if (expectSuccess) {
            engine_.logPassCheckpoint(false, "No NFC scan result returned", true, tcName);
            return VTDDomora::errorResponseWithMessage("Timeout from NFC scan session.");
        }
        engine_.logPassCheckpoint(true, "No NFC scan result returned", false, tcName);
        return Response(Value("No NFC scan result returned"));
    }
    if (expectSuccess) {
        engine_.logPassCheckpoint(true, "Scan successfully", false, tcName);
        return Response(Value("SUCCESS"));
    }
    // A tag was read in a run that expected none. The Response is therefore an error, although its
    // text says the scan was successful.
    engine_.logPassCheckpoint(false, "NFC Scan returned result", true, tcName);
    return VTDDomora::errorResponseWithMessage("Scan successful.");
}

trelmo::Response DiscoveryOperations::scanAndCheckPairedFlag(const std::string& tcName, const Value& expectedPairedValue) {
    (void)engine_.displayUserLog("Scan to verify paired flag in the Setup URL", VTDDomora::kLogHeading);
    // Only expectSuccess and the NFC scan are on, so the accessory is neither reset nor paired.
    // The scan must also parse before the flag is checked, and it replaces the stored URL.
    Response read = doAllWithOption(tcName, true, false, true, false, false, false, false, false, nullptr, nullptr);
    if (read.error()) return read;
    return checkPairFlagFromScan(expectedPairedValue, tcName);
}

}  // namespace vetrix
