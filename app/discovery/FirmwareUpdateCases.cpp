// The test cases of firmware changes that the tester makes by hand: TCI033 (after each of two
// upgrades that keep the revision but add a service, then a characteristic, the configuration
// number grew by exactly one) and TCI043 (across one update the firmware revision rises and the
// configuration number grows).
#include <string>
#include <vector>

#include "app/discovery/DiscoveryCases.h"
#include "app/discovery/EchowayDiscovery.h"
#include "app/engine/EngineLog.h"
#include "app/engine/VTDDomora.h"
#include "app/run/DMCertUtilities.h"
#include "platform/dispatch/Semaphore.h"
#include "platform/home/DXTypeConstants.h"

namespace vetrix {

using platform::dispatch::Semaphore;
using platform::foundation::Error;
using platform::foundation::Value;
using trelmo::Response;
using namespace discoverycase;
namespace netservice = platform::netservice;

namespace {

// Used for a failed fetch both before the first upgrade and after each one, so both report the
// same heading.
constexpr const char* kNoConfigNumberHeading = "Failed to get Configuration Number";

// Serves two places in tci033: with a full stop added it opens the next prompt, and without one it
// is the text of the recorded failure. For 3 and 4 it gives "Previous Configuration Number = 3,
// current Configuration Number = 4".
std::string carriedText(std::int64_t previous, std::int64_t current) {
    return "Previous Configuration Number = " + std::to_string(previous) +
           ", current Configuration Number = " + std::to_string(current);
}

// Pairs, browses for a baseline number, then for each upgrade stops the browser, prompts the
// tester, starts the browser again and compares. With a baseline of 5 the first upgrade must
// announce 6, which becomes the new baseline, so the second must announce 7; an 8 there is a step
// of two and fails.
std::optional<Response> tci033(TestCaseFrame& tc) {
    auto& engine = tc.engine();
    if (auto ended = pairOverIP(tc)) return ended;
    engine.setAccessoryName(tc.accessoryName());
    // The number comes back through the engine's configNumber, so the value and error of an
    // earlier run are cleared before browsing starts; otherwise they could be taken for this run's
    // reading.
    engine.setConfigNumber(0);
    engine.setErr(std::nullopt);
    // A new semaphore with count zero holds no signal from an earlier browse, so a wait on it
    // cannot end on an old event.
    engine.setEchowayEventSemaphore(Semaphore::make(0));

    EchowayDiscovery discovery(engine);
    EchowayDiscovery::BrowserRef browser;
    Response started = discovery.startEchowayBrower(&browser, EchowayDiscovery::kHandlerConfigNumber);
    if (started.didFail()) {
        tc.heading(kStartFailedHeading);
        verdict(tc, " FAIL");
        // The browser did not start here, so the reference is dropped without a stop.
        browser.reset();
        return started;
    }
    tc.heading(kBrowsingStarted);
    // The stop comes before the reset because it needs the reference that the reset clears. The
    // lambda captures browser by reference and so acts on whatever it holds at the time of the
    // call.
    auto stopAndRelease = [&browser] {
        (void)netservice::EchowayBrowser_Stop(browser);
        browser.reset();
    };

    Response fetched = discovery.fetchConfigurationNumber();
    if (fetched.didFail()) {
        tc.heading(kNoConfigNumberHeading);
        verdict(tc, " FAIL");
        stopAndRelease();
        return fetched;
    }
    // The baseline of the first comparison, copied out of the engine because the loop sets
    // configNumber back to zero before each new reading.
    std::int64_t previous = engine.configNumber();
    std::string carried;
    tc.heading("Verifying Configuration Number");

    static const char* const kUpgrades[] = {
        "upgrade to a new firmware with the same revision number but including a new service",
        "upgrade to a new firmware with the same revision number but including a new characteristic",
    };
    // The two ways the loop can end early: a fetch that failed, kept to be returned as it came, or
    // a wrong step, kept as a text with its error. Each is followed by a break, so at most one of
    // them is set after the loop.
    std::optional<Response> failedFetch;
    std::optional<std::string> recordedText;
    std::optional<Error> recordedError;
    // Each round begins with the browser running, started either before the loop or by the
    // previous round, and uses the same reference again instead of making a new browser.
    for (const char* upgrade : kUpgrades) {
        (void)netservice::EchowayBrowser_Stop(browser);
        tc.heading(kBrowsingStopped);
        // At the first upgrade nothing is carried, so the message begins with a blank.
        OKAlert prompt(tc, "Firmware Upgrade",
                       carried + " Please " + upgrade + ", and choose OK when you are done.");
        prompt.show();
        if (!prompt.wait()) {
            // The browser was already stopped at the top of the round, so it only has to be
            // released.
            browser.reset();
            tc.heading(VTDDomora::kUserNotAskedText);
            verdict(tc, " FAIL");
            return VTDDomora::handleVerificationFailure(VTDDomora::kUserNotAskedText);
        }
        // Only the number announced after the upgrade counts.
        engine.setErr(std::nullopt);
        // Without this reset the number from before the upgrade would still stand in the engine
        // and could be read as the new one.
        engine.setConfigNumber(0);
        if (netservice::EchowayBrowser_Start(browser, EchowayDiscovery::kServiceType, EchowayDiscovery::kServiceDomain,
                                             0, 0) != netservice::kEchowayNoError) {
            tc.heading(kStartFailedHeading);
            verdict(tc, " FAIL");
            stopAndRelease();
            return VTDDomora::errorResponseWithMessage(EchowayDiscovery::kStartFailedText);
        }
        tc.heading(kBrowsingStarted);
        fetched = discovery.fetchConfigurationNumber();
        if (fetched.didFail()) {
            tc.heading(kNoConfigNumberHeading);
            failedFetch = fetched;
            break;
        }
        const std::int64_t current = engine.configNumber();
        tc.detail("Checking Configuration Number");
        tc.detail("Expected: :" + std::to_string(previous + 1));
        tc.detail("Actual: " + std::to_string(current));
        // The step must be exactly one: from 4, a 5 passes, while 4 (unchanged) and 6 (two steps)
        // both fail.
        if (current - previous == 1) {
            carried = carriedText(previous, current) + ".";
            // The baseline moves on, so the next upgrade is measured from this number and not from
            // the one read at the start.
            previous = current;
            tc.detail("PASS");
            continue;
        }
        recordedText = carriedText(previous, current);
        recordedError = failure(*recordedText);
        tc.detail("FAIL");
        break;
    }

    (void)netservice::EchowayBrowser_Stop(browser);
    // All ways out of the loop by its end or by a break meet here, with the browser still started,
    // so one stop and one release cover them.
    tc.heading(kBrowsingStopped);
    browser.reset();
    // The condition groups as (failedFetch || recordedError), since || binds tighter than the
    // conditional operator.
    verdict(tc, failedFetch || recordedError ? " FAIL" : " PASS");
    if (failedFetch) return failedFetch;
    // After a pass both parts are empty, giving a response without value or error; after a wrong
    // step the same text stands as the value and in the error.
    return Response(recordedText ? Value(*recordedText) : Value(), recordedError);
}

// The parts of a revision between its dots (empty ones included).
std::size_t revisionParts(const std::string& revision) {
    // Starts at one because n dots separate n + 1 parts, and each comparison adds 0 or 1. "1.2.3"
    // gives 3, "1..2" also gives 3, and an empty text gives 1.
    std::size_t parts = 1;
    for (char c : revision) parts += c == '.';
    return parts;
}

// A revision has the right form with at most three parts.
constexpr std::size_t kMostRevisionParts = 3;

constexpr const char* kConfigNumberZero = "Configuration Number is 0";

// Takes the revision and the configuration number, asks for the update, takes both again and only
// then compares. Unlike TCI033 it accepts growth of any size: 1.0.0 to 1.1.0 with the number going
// from 7 to 9 passes.
std::optional<Response> tci043(TestCaseFrame& tc) {
    auto& engine = tc.engine();
    const std::string& name = tc.testName();
    if (auto failed = tc.titleAndPair(true)) return failed;
    auto transport =
        engine.verifyAccessoryTransport(tc.accessory(), platform::home::DXAccessoryTransportTypeIP, name);
    if (transport.didFail()) return transport;
    // Has to be set before readConfigNumber runs, because the scan is given nothing but the
    // engine.
    engine.setAccessoryName(tc.accessoryName());
    engine.logPassCheckpoint(true, enginelog::kSuccess, false, name);

    auto firmware = engine.findCharacteristicWithTypeServiceType(
        std::string(platform::home::DXCharacteristicTypeFirmwareVersion),
        std::string(platform::home::DXServiceTypeAccessoryInformation), tc.accessory());
    // Ends the case before the tester is asked for an update whose revision could not be read.
    if (!firmware) {
        const std::string text = "Characteristic not found: Firmware Version";
        tc.heading(text);
        return VTDDomora::errorResponseWithMessage(text);
    }

    // One reading of the revision: its text, or the Response that ends the case.
    auto readRevision = [&](bool readErrorEndsAtOnce) -> std::pair<std::optional<std::string>, std::optional<Response>> {
        tc.heading("Reading Firmware Version");
        Response read;
        const Value value = engine.readCharacteristic(firmware, true, name, &read);
        // With the flag set, a failed read ends the case with the response as it came and no
        // verdict line. Without it, only a missing value ends the case.
        if (readErrorEndsAtOnce && read.didFail()) return {std::nullopt, read};
        if (value.isNull()) {
            if (readErrorEndsAtOnce) tc.heading(read.errorDescription().value_or(""));
            verdict(tc, " ERROR");
            return {std::nullopt, read};
        }
        // A text value is taken as it is, and a value of another kind is compared in its described
        // form.
        const std::string revision = value.textOr(enginelog::describe(value));
        tc.heading("Firmware Version = " + revision);
        return {revision, std::nullopt};
    };
    // One reading of the configuration number (a browser of its own): the number, or the Response
    // that ends the case.
    auto readConfigNumber = [&]() -> std::pair<std::uint64_t, std::optional<Response>> {
        // The scan leaves its number in the engine, so the response tells only whether it worked
        // and the number is fetched from configNumber afterwards.
        Response scanned = EchowayDiscovery(engine).scanEchowayConfigData();
        if (scanned.didFail()) {
            tc.heading(scanned.errorDescription().value_or(""));
            verdict(tc, " ERROR");
            return {0, scanned};
        }
        return {static_cast<std::uint64_t>(engine.configNumber()), std::nullopt};
    };

    auto [initial, initialFailed] = readRevision(false);
    if (initialFailed) return initialFailed;
    auto [oldNumber, oldFailed] = readConfigNumber();
    if (oldFailed) return oldFailed;
    engine.logCreateCheckpoint("Reading Configuration Number:", "Successful read");
    // Zero must not go on as a baseline: any later number would be greater, so 0 against 5 would
    // look like growth.
    if (oldNumber == 0) {
        // No number was read: the checkpoint's own words are the reason.
        engine.logPassCheckpoint(false, kConfigNumberZero, true, name);
        return VTDDomora::errorResponseWithMessage(kConfigNumberZero);
    }
    engine.logPassCheckpoint(true, "Configuration Number = " + std::to_string(oldNumber), false, name);

    if (auto notAsked = askOperator(tc, kManualChangeTitle,
                                    "Please do a firmware update on the accessory and tap Ok when finished."))
        return notAsked;

    // From here on a read error ends the case at once, unlike in the reading before the update.
    auto [current, currentFailed] = readRevision(true);
    if (currentFailed) return currentFailed;
    auto [newNumber, newFailed] = readConfigNumber();
    if (newFailed) return newFailed;
    // The checkpoint of the first number is already closed, so this zero is reported by heading
    // and verdict instead.
    if (newNumber == 0) {
        tc.heading(kConfigNumberZero);
        verdict(tc, " ERROR");
        return VTDDomora::errorResponseWithMessage(kConfigNumberZero);
    }

    // Closes the checkpoint that is open at the time, so it may only be called between a
    // logCreateCheckpoint and its passing log.
    auto failCheckpoint = [&](const std::string& text) {
        engine.logPassCheckpoint(false, text, true, name);
        return Response(Value(), failure(text));
    };
    engine.logCreateCheckpoint("Comparing Firmware Version", "Firmware Version incremented");
    const std::string notIncremented = "Firmware Version was not incremented after firmware update.";
    // Both revisions hold a text here, since readRevision leaves it out only together with a
    // response that has already ended the case.
    if (*initial == *current) return failCheckpoint(notIncremented);
    if (revisionParts(*initial) > kMostRevisionParts)
        return failCheckpoint("Initial Firmware Version (" + *initial + ") does not have the correct format");
    if (revisionParts(*current) > kMostRevisionParts)
        return failCheckpoint("Current Firmware Version (" + *current + ") does not have the correct format");
    if (!DMCertUtilities::sharedInstance().firmwareVersionIncrement(*initial, *current))
        return failCheckpoint(notIncremented);
    engine.logPassCheckpoint(true, "Initial Firmware Version = " + *initial + ", Current firmware version = " + *current,
                             false, name);

    engine.logCreateCheckpoint("Comparing Configuration Number value", "Configuration Number incremented");
    // Strict growth is needed, so 5 to 5 fails and 5 to 9 passes.
    if (oldNumber < newNumber) {
        engine.logPassCheckpoint(true,
                                 "Old Configuration Number = " + std::to_string(oldNumber) +
                                     ", New Configuration Number = " + std::to_string(newNumber),
                                 false, name);
        return Response(Value("TCI043 is successful"));
    }
    return failCheckpoint("Configuration Number was not incremented after firmware update.");
}

}  // namespace

namespace FirmwareUpdateCases {
// The selector texts are the keys the cases are entered under, so changing one changes how its
// case is reached.
void registerIn(EngineOperations& operations) {
    addDiscoveryCase(operations, "funcTCI033:password:toHome:withTimeout:", tci033);
    addDiscoveryCase(operations, "funcTCI043:password:toHome:withTimeout:", tci043);
}
}  // namespace FirmwareUpdateCases

}  // namespace vetrix
