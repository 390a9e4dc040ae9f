// The test cases of an IP accessory's TXT record: TCI029 (every required key present and valid),
// TCI030 (the device ID survives a power cycle) and TCI032 (configuration number, category and
// device ID unchanged across a power cycle).
#include <memory>
#include <string>

#include "app/discovery/DiscoveryCases.h"
#include "app/discovery/EchowayDiscovery.h"
#include "app/engine/DMDcpTxtData.h"
#include "app/engine/EngineLog.h"
#include "app/engine/VTDDomora.h"
#include "platform/dispatch/Semaphore.h"

namespace vetrix {

using platform::dispatch::Semaphore;
using platform::foundation::Error;
using platform::foundation::Value;
using trelmo::Response;
using namespace discoverycase;
namespace netservice = platform::netservice;

namespace {

constexpr const char* kParseFailedActual = "Actual: Failed to parse Echoway TXT keys";
constexpr const char* kNoDeviceIDText = "Failed to get Device ID from DCP data";

std::string signedText(std::uint64_t n) { return std::to_string(static_cast<std::int64_t>(n)); }

// The texts that differ between the cases' first reading of the record.
struct Wording {
    const char* expected;
    const char* received;
    const char* notReceived;
    bool headingOnTimeout;  // the time-out's text as a heading too
    std::optional<std::string> parseFailureText;  // the result text of a record that did not parse
};

// The browse of the whole record that TCI029 and TCI032 start with, and the browser it leaves
// running.  The result text and error say how the reading went.
struct Reading {
    EchowayDiscovery::BrowserRef browser;
    std::optional<Response> startFailure;  // the start's Response, already logged
    std::optional<std::string> text;
    std::optional<Error> error;
    std::shared_ptr<DMDcpTxtData> record;  // the parsed record, when it parsed
};

// The record's values, as the success text shows them (sf shows the record's state flag, which
// holds the number of the "s#" text).
std::string successText(const DMDcpTxtData& r) {
    using enginelog::textOrNull;
    return "Echoway TXT Keys are successfully returned for \"" + textOrNull(r.deviceName()) + "\". id = " +
           textOrNull(r.deviceID()) + "; md = " + textOrNull(r.model()) + "; pv = " + textOrNull(r.protocolVersion()) +
           "; c# = " + std::to_string(r.configNumber()) + "; s# = " + std::to_string(r.stateNumber()) +
           "; sf = " + std::to_string(r.stateFlag()) + "; ci = " + std::to_string(r.categoryID());
}

// Waits up to 240 s for the event semaphore in place and judges the record the handler left.
void awaitRecord(TestCaseFrame& tc, const std::shared_ptr<Semaphore>& event, const Wording& words, Reading& reading) {
    auto& engine = tc.engine();
    if (!event->waitFor(EchowayDiscovery::kEventWaitLimit)) {
        reading.text = EchowayDiscovery::kNoEventText;
        reading.error = failure(EchowayDiscovery::kNoEventText);
        if (words.headingOnTimeout) tc.heading(EchowayDiscovery::kNoEventText);
        tc.detail(words.notReceived);
        tc.detail("FAIL");
        return;
    }
    tc.detail(words.received);
    tc.detail("PASS");
    tc.detail("Parsing update event content");
    tc.detail("Expected: SUCCESS");
    auto record = engine.dcpTXTData();
    if (record && record->parseStatus()) {
        reading.text = successText(*record);
        reading.record = record;
        tc.detail("Actual: SUCCESS");
        tc.detail("PASS");
        return;
    }
    reading.error = failure(record ? record->errorString().value_or("") : std::string());
    reading.text = words.parseFailureText;
    tc.detail(kParseFailedActual);
    tc.detail("FAIL");
}

// Sets up and starts a browser of the whole record, then waits for the accessory's record.
Reading browseAndParse(TestCaseFrame& tc, const Wording& words) {
    auto& engine = tc.engine();
    Reading reading;
    engine.setAccessoryName(tc.accessoryName());
    engine.setDcpTXTData(nullptr);
    auto event = Semaphore::make(0);
    engine.setEchowayEventSemaphore(event);
    auto started = EchowayDiscovery(engine).startEchowayBrower(&reading.browser, EchowayDiscovery::kHandlerFullRecord);
    if (started.didFail()) {
        tc.heading(kStartFailedHeading);
        verdict(tc, " FAIL");
        reading.startFailure = started;
        return reading;
    }
    tc.heading(kBrowsingStarted);
    tc.heading("Verifying controller update event");
    tc.detail("Checking controller update event");
    tc.detail(words.expected);
    awaitRecord(tc, event, words, reading);
    return reading;
}

// Stops the browser and lets go of its handle.
void release(EchowayDiscovery::BrowserRef& browser) {
    if (browser) (void)netservice::EchowayBrowser_Stop(browser);
    browser.reset();
}

Response answer(const Reading& r) { return Response(r.text ? Value(*r.text) : Value(), r.error); }

std::optional<Response> tci029(TestCaseFrame& tc) {
    if (auto ended = pairOverIP(tc)) return ended;
    Reading reading = browseAndParse(tc, {"Expected: Receive controller update event",
                                          "Actual: Received controller update event",
                                          "Actual: Did not receive controller update event", true, std::nullopt});
    if (reading.startFailure) {
        release(reading.browser);
        return reading.startFailure;
    }
    release(reading.browser);
    tc.heading(kBrowsingStopped);
    if (reading.record) {
        Response verified = EchowayDiscovery::verifyEchowayTXTKeys(reading.record);
        if (verified.didFail()) {
            verdict(tc, " FAIL");
            return verified;
        }
    }
    verdict(tc, reading.error ? " FAIL" : " PASS");
    return answer(reading);
}

// One reading of the device ID by a scan of the whole record: the ID, or the Response that ends
// the case (a failed scan, a record without one), after its heading and the error verdict.
struct DeviceIDReading {
    std::optional<std::string> deviceID;
    Response scan;
    std::optional<Response> ended;
};

DeviceIDReading scanDeviceID(TestCaseFrame& tc) {
    DeviceIDReading out;
    out.scan = EchowayDiscovery(tc.engine()).scanEchowayDcpData();
    if (out.scan.didFail()) {
        tc.heading(out.scan.errorDescription().value_or(""));
        verdict(tc, " ERROR");
        out.ended = out.scan;
        return out;
    }
    auto record = tc.engine().dcpTXTData();
    out.deviceID = record ? record->deviceID() : std::nullopt;
    if (!out.deviceID) {
        tc.heading(kNoDeviceIDText);
        verdict(tc, " ERROR");
        out.ended = Response(Value(kNoDeviceIDText), failure(kNoDeviceIDText));
    }
    return out;
}

std::optional<Response> tci030(TestCaseFrame& tc) {
    auto& engine = tc.engine();
    engine.setAccessoryName(tc.accessoryName());
    if (auto ended = pairOverIP(tc)) return ended;
    Response info = engine.verifyReadInfoSvcInAccessory(tc.accessory(), tc.testName(), true);
    if (info.didFail()) return info;

    engine.logCreateCheckpoint("Verifying Device ID from Echoway data", enginelog::kSuccess);
    engine.setAccessoryName(tc.accessoryName());
    auto before = scanDeviceID(tc);
    if (before.ended) return before.ended;
    const std::string first = *before.deviceID;
    engine.logPassCheckpoint(true, "Device ID: (" + first + ")", false, tc.testName());

    if (auto notAsked = askOperator(
            tc, kManualChangeTitle,
            "Please power cycle the accessory. Once the accessory comes back up, tap OK to proceed."))
        return notAsked;

    engine.logCreateCheckpoint("Verifying the persistence of Device ID", first);
    auto after = scanDeviceID(tc);
    if (after.ended) return after.ended;
    // Device IDs are compared as exact texts: one that comes back in another letter case differs.
    if (*after.deviceID == first) {
        engine.logPassCheckpoint(true, *after.deviceID, true, tc.testName());
        return after.scan;
    }
    const std::string text = "Device ID does not persistent after power cycle.";
    engine.logPassCheckpoint(false, *after.deviceID, true, tc.testName());
    return Response(Value(text), failure(text));
}

std::optional<Response> tci032(TestCaseFrame& tc) {
    auto& engine = tc.engine();
    if (auto ended = pairOverIP(tc)) return ended;
    Reading reading = browseAndParse(
        tc, {"Expected: Received", "Actual: Received", "Actual: Not received", false, "Failed to parse 'dcpTXTData'"});
    if (reading.startFailure) {
        release(reading.browser);
        return reading.startFailure;
    }
    auto endWithFailure = [&tc](Reading& r) {
        verdict(tc, " FAIL");
        release(r.browser);
        return answer(r);
    };
    if (!reading.record) return endWithFailure(reading);

    const std::uint64_t configBefore = reading.record->configNumber();
    const std::uint64_t categoryBefore = reading.record->categoryID();
    const std::string idBefore = enginelog::textOrNull(reading.record->deviceID());

    OKAlert prompt(tc, kManualChangeTitle,
                   "Please power cycle your device, and tap OK when you are ready for verification.");
    prompt.show();
    (void)netservice::EchowayBrowser_Stop(reading.browser);
    tc.heading(kBrowsingStopped);
    if (!prompt.wait()) {
        reading.browser.reset();
        tc.heading(VTDDomora::kUserNotAskedText);
        verdict(tc, " FAIL");
        return VTDDomora::handleVerificationFailure(VTDDomora::kUserNotAskedText);
    }

    // The same browser again, its whole-record handler still installed.
    engine.setDcpTXTData(nullptr);
    auto event = Semaphore::make(0);
    engine.setEchowayEventSemaphore(event);
    Reading again;
    again.browser = reading.browser;
    if (netservice::EchowayBrowser_Start(again.browser, EchowayDiscovery::kServiceType,
                                         EchowayDiscovery::kServiceDomain, 0, 0) != netservice::kEchowayNoError) {
        const std::string text = EchowayDiscovery::kStartFailedText;
        tc.heading(kStartFailedHeading);
        verdict(tc, " FAIL");
        again.browser.reset();
        return Response(Value(text), failure(text));
    }
    tc.heading(kBrowsingStarted);
    tc.detail("Checking controller update event");
    tc.detail("Expected: Receive controller update event");
    awaitRecord(tc, event,
                {"", "Actual: Received controller update event", "Actual: Did not receive controller update event", false,
                 "Failed to parse 'dcpTXTData'"},
                again);
    if (!again.record) return endWithFailure(again);

    const std::uint64_t configAfter = again.record->configNumber();
    const std::uint64_t categoryAfter = again.record->categoryID();
    const std::string idAfter = enginelog::textOrNull(again.record->deviceID());
    tc.detail("Checking Config Number, Category ID and Device ID");
    tc.detail("Expected: Configuration Number: " + std::to_string(configBefore) +
              ", Category ID: " + signedText(categoryBefore) + ", Device ID:" + idBefore);
    tc.detail("Actual: Configuration Number: " + std::to_string(configAfter) +
              ", Category ID: " + signedText(categoryAfter) + ", Device ID: " + idAfter);
    if (configAfter == configBefore && categoryAfter == categoryBefore && idAfter == idBefore) {
        const std::string text = "Configuration Number: " + std::to_string(configAfter) +
                                 ", Category ID: " + signedText(categoryAfter) + ", Device ID: " + idAfter +
                                 " are equal.";
        tc.detail("PASS");
        release(again.browser);
        tc.heading(kBrowsingStopped);
        verdict(tc, " PASS");
        return Response(Value(text));
    }
    const std::string text = "Values are not equal. previous: Configuration Number = " +
                             std::to_string(configBefore) + ", Category ID = " + signedText(categoryBefore) +
                             ", Device ID = " + idBefore + ". Current: Configuration Number = " +
                             std::to_string(configAfter) + ", Category ID = " + signedText(categoryAfter) +
                             ", Device ID = " + idAfter;
    tc.detail("FAIL");
    again.text = text;
    again.error = failure(text);
    return endWithFailure(again);
}

}  // namespace

namespace TXTRecordCases {
void registerIn(EngineOperations& operations) {
    addDiscoveryCase(operations, "funcTCI029:password:toHome:withTimeout:", tci029);
    addDiscoveryCase(operations, "funcTCI030:password:toHome:withTimeout:", tci030);
    addDiscoveryCase(operations, "funcTCI032:password:toHome:withTimeout:", tci032);
}
}  // namespace TXTRecordCases

}  // namespace vetrix
