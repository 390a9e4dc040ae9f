/*
 * Finds an accessory on the local network and turns its TXT record into engine state. A scan
 * resets the engine value its handler fills, puts a new semaphore in the engine's slot, starts a
 * browser and blocks; the handler, called by the browser, stores what it read and then signals,
 * and the scan builds its answer from the engine. The engine is thus the only link between the two
 * sides, so reset, semaphore and browser start must keep that order. fetchConfigurationNumber does
 * just the waiting half, for a browser started elsewhere.
 */
#include "app/discovery/EchowayDiscovery.h"

#include <limits>

#include "app/engine/EngineLog.h"
#include "app/engine/EngineNumbers.h"
#include "platform/crypto/Digest.h"
#include "platform/dispatch/Semaphore.h"
#include "platform/foundation/Text.h"
#include "platform/netservice/TXTRecord.h"

namespace vetrix {

namespace netservice = platform::netservice;
using platform::dispatch::Semaphore;
using platform::foundation::Value;

namespace {

// The largest value of 32 unsigned bits. It is held in a signed 64-bit constant so that
// txtNumber's signed result can be compared with it before any cast.
constexpr std::int64_t kLargestConfigNumber = 4294967295;

// The event's text under `key`, when it has one.
std::optional<std::string> eventText(const Value& info, const char* key) {
    if (const auto* text = info[key].text()) return *text;
    return std::nullopt;
}

// The event's TXT record, decoded: `present` says whether the event had one at all.
std::optional<netservice::TXTDictionary> eventTXT(const Value& info, bool& present) {
    // Two failures stay apart here: no TXT data gives `present` false, while data that does not
    // decode gives `present` true with an empty result. Callers therefore test `present` first and
    // the dictionary second, each with its own error text.
    const auto* bytes = info[netservice::kEchowayEventKeyTXT].data();
    present = bytes != nullptr;
    if (!bytes) return std::nullopt;
    return netservice::TXTRecordCreateDictionary(*bytes);
}

bool hasKey(const netservice::TXTDictionary& txt, const char* key) { return txt.count(key) != 0; }

std::string unsignedText(std::uint64_t n) { return std::to_string(n); }

platform::foundation::Error testCaseError(const std::string& text) {
    return platform::foundation::Error(VTDDomora::kErrorDomain, VTDDomora::kErrorCodeFailed, {{"desc", Value(text)}});
}

}  // namespace

std::int64_t EchowayDiscovery::txtNumber(const std::optional<std::string>& text) {
    // A key that is there without a readable number also ends up as 0. For "c#" that falls below
    // the lower bound and is reported as out of range, not as missing.
    return text ? integerValue(Value(*text)) : 0;
}

EchowayDiscovery::Handler EchowayDiscovery::handlerOfType(std::int64_t handlerType) {
    switch (handlerType) {
        case kHandlerFullRecord:
            return &EchowayDiscovery::handleEchowayBrowserEvent;
        case kHandlerConfigNumber:
            return &EchowayDiscovery::handleEchowayBrowserEventOnlyForConfig;
        case kHandlerStatusFlags:
            return &EchowayDiscovery::handleEchowayBrowserEventOnlyForSFFlag;
        case kHandlerStateNumber:
            return &EchowayDiscovery::handleEchowayBrowserEventOnlyForStateNumber;
        default:
            // With no member to call, startEchowayBrower installs an empty handler, so a scan of
            // an unknown type gets no signal from its own browser and runs into the time limit.
            return nullptr;
    }
}

void EchowayDiscovery::signalEvent() const {
    // The local copy of the pointer keeps the semaphore alive through the signal, even if another
    // scan replaces the slot meanwhile.
    if (auto semaphore = engine_.echowayEventSemaphore()) semaphore->signal();
}

// Leaves the engine's error for whoever reads it next, such as fetchConfigurationNumber, and wakes
// nobody. It returns void so that a handler can write `return fail(...)`.
void EchowayDiscovery::fail(const std::string& text) const { engine_.setErr(testCaseError(text)); }

// --- The browser ---------------------------------------------------------------------------------

trelmo::Response EchowayDiscovery::startEchowayBrower(BrowserRef* browser, std::int64_t handlerType) {
    netservice::EchowayEventHandler handler;
    if (const Handler member = handlerOfType(handlerType)) {
        // The lambda captures the engine weakly and not `this`, so the browser neither keeps the
        // engine alive nor depends on the EchowayDiscovery that started it. Each event locks the
        // engine for the length of the call and builds a temporary EchowayDiscovery around it,
        // which is cheap because the object holds nothing but the reference.
        handler = [weak = engine_.weak_from_this(), member](std::uint32_t kind, const Value& info) {
            if (auto engine = weak.lock()) (EchowayDiscovery(*engine).*member)(kind, info);
        };
    }
    // Create, set handler, start: the handler has to be in place before the start, or early events
    // would have nowhere to go.
    if (netservice::EchowayBrowser_Create(browser, kBrowserLabel) != netservice::kEchowayNoError)
        return VTDDomora::errorResponseWithMessage(kCreateFailedText);
    (void)netservice::EchowayBrowser_SetEventHandlerBlock(*browser, std::move(handler));
    if (netservice::EchowayBrowser_Start(*browser, kServiceType, kServiceDomain, 0, 0) != netservice::kEchowayNoError)
        return VTDDomora::errorResponseWithMessage(kStartFailedText);
    return Response();
}

// --- Handlers ------------------------------------------------------------------------------------

void EchowayDiscovery::handleEchowayBrowserEvent(std::uint32_t kind, const Value& info) {
    // Any held record closes this handler, including one whose parse failed, until a scan sets the
    // record back to null.
    if (engine_.dcpTXTData()) return;
    if (kind != netservice::kEchowayEventAddOrUpdate || !info.dictionary()) return;
    enginelog::general("[IP Accessory Browser] Received add/update message for EchowayDevice with name " +
                       enginelog::textOrNull(eventText(info, netservice::kEchowayEventKeyName)) + " deviceid = " +
                       enginelog::textOrNull(eventText(info, netservice::kEchowayEventKeyDeviceID)));
    // True also comes back for a matching accessory with a bad record, so the waiting scan wakes
    // at once and reports the parse error instead of sitting out the time limit.
    if (parseTXTRecordDictionary(info)) signalEvent();
}

bool EchowayDiscovery::parseTXTRecordDictionary(const Value& info) {
    const auto name = eventText(info, netservice::kEchowayEventKeyName);
    enginelog::general("deviceName = " + enginelog::textOrNull(name));
    const auto accessoryName = engine_.accessoryName();
    // Leaving before a record is stored keeps the handler armed, so events of other devices on the
    // network do not use up the scan.
    if (!name || !accessoryName || *name != *accessoryName) return false;

    auto record = std::make_shared<DMDcpTxtData>();
    // The engine shares this object from here on, so the setters below fill the engine's record
    // directly. On a failure the fields read so far stay in it, with parseStatus still unset.
    engine_.setDcpTXTData(record);
    record->setDeviceName(name);
    // Gives true, meaning "this was our accessory", not "the parse worked"; the outcome itself is
    // in parseStatus and errorString.
    auto failWith = [&record](const char* text) {
        record->setErrorString(std::string(text));
        return true;
    };
    bool present = false;
    const auto txt = eventTXT(info, present);
    if (!present) return failWith("No txt entry found.");
    if (!txt) return failWith("No txt entry found, dictionary is empty.");

    if (!hasKey(*txt, "id")) return failWith("No Device ID (id) entry found.");
    record->setDeviceID(netservice::TXTRecordText(*txt, "id"));
    enginelog::general("deviceid = " + enginelog::textOrNull(record->deviceID()));

    if (!hasKey(*txt, "md")) return failWith("No Model (md) entry found.");
    record->setModel(netservice::TXTRecordText(*txt, "md"));
    enginelog::general("model = " + enginelog::textOrNull(record->model()));

    // "pv" is the one key that may be absent, and then counts as "1.0". A "pv" key without text
    // does not get that default; verifyEchowayTXTKeys refuses a missing version later.
    record->setProtocolVersion(hasKey(*txt, "pv") ? netservice::TXTRecordText(*txt, "pv") : std::string("1.0"));
    enginelog::general("protocolVersion = " + enginelog::textOrNull(record->protocolVersion()));

    if (!hasKey(*txt, "c#")) return failWith("No Configuration Number (c#) entry found.");
    const std::int64_t config = txtNumber(netservice::TXTRecordText(*txt, "c#"));
    // Checked while still signed: "-1" is refused as below 1 and "4294967296" as one above the
    // limit, so the cast below cannot change the number.
    if (config < 1 || config > kLargestConfigNumber) return failWith("Configuration number (c#) entry is out of range.");
    record->setConfigNumber(static_cast<std::uint64_t>(config));
    enginelog::general("configNumber = " + unsignedText(record->configNumber()));

    if (!hasKey(*txt, "s#")) return failWith("No State Number (s#) entry found.");
    const auto stateText = netservice::TXTRecordText(*txt, "s#");
    record->setStateNumber(static_cast<std::uint64_t>(txtNumber(stateText)));
    enginelog::general("stateNumber = " + unsignedText(record->stateNumber()));

    // The record's state flag holds the number of the "s#" text; "sf" only has to be there.
    if (!hasKey(*txt, "sf")) return failWith("No Status Flag (sf) entry found.");
    record->setStateFlag(static_cast<std::uint64_t>(txtNumber(stateText)));
    enginelog::general("statusFlags = " + unsignedText(record->stateFlag()));

    if (!hasKey(*txt, "ci")) return failWith("No Category Identifier (ci) entry found.");
    record->setCategoryID(static_cast<std::uint64_t>(txtNumber(netservice::TXTRecordText(*txt, "ci"))));
    enginelog::general("category = " + unsignedText(record->categoryID()));

    // Set last, so that it is true only when every required key was found and the configuration
    // number was in range. checkReturnStatusFromDCPWithType decides by this flag.
    record->setParseStatus(true);
    record->setErrorString(std::string(kParsedText));
    return true;
}

void EchowayDiscovery::handleEchowayBrowserEventOnlyForConfig(std::uint32_t kind, const Value& info) {
    // A number below 1 means nothing has been read yet; since 0 is refused further down, a stored
    // number reliably closes the handler.
    if (engine_.configNumber() >= 1) return;
    const auto name = eventText(info, netservice::kEchowayEventKeyName);
    const auto accessoryName = engine_.accessoryName();
    if (!name || !accessoryName || *name != *accessoryName || kind != netservice::kEchowayEventAddOrUpdate) return;
    bool present = false;
    const auto txt = eventTXT(info, present);
    if (!present) return fail("No txt entry found.");
    if (!txt) return fail("no txt entry found, dictionary is empty.");
    if (!hasKey(*txt, "c#")) return fail("No Configuration Number (c#) entry found.");
    const std::int64_t config = txtNumber(netservice::TXTRecordText(*txt, "c#"));
    if (config < 1 || config > kLargestConfigNumber) return fail("Configuration Number (c#) entry is out of range.");
    // Store first, signal second: the waiter reads the number as soon as it wakes and would
    // otherwise still find 0.
    engine_.setConfigNumber(config);
    enginelog::general("configNumber = " + unsignedText(static_cast<std::uint64_t>(config)));
    signalEvent();
}

void EchowayDiscovery::handleEchowayBrowserEventOnlyForSFFlag(std::uint32_t, const Value& info) {
    // The unread state is -1 and not 0, because a flag value of 0 is a proper answer and has to
    // close the handler too.
    if (engine_.sfflag() >= 0) return;
    const auto name = eventText(info, netservice::kEchowayEventKeyName);
    const auto deviceID = eventText(info, netservice::kEchowayEventKeyDeviceID);
    bool present = false;
    // Decoded before the accessory is identified, because the setup hash used for that is itself a
    // TXT entry ("sh").
    const auto txt = eventTXT(info, present);
    if (!present) return fail("no txt entry in echowayDeviceInfo returned from EchowayBrowserEventHandlerBlock.");
    if (!txt) return fail("no txt entry in echowayDeviceInfo returned, dictionary is empty.");

    // Is it the accessory under test?  By name when both names are known, else by setup hash.
    const auto accessoryName = engine_.accessoryName();
    bool isAccessory = false;
    if (name && accessoryName) {
        // When both names are known this comparison is final; a mismatch does not fall back to the
        // setup hash.
        isAccessory = *name == *accessoryName;
    } else if (const auto setupID = engine_.setupID()) {
        if (!hasKey(*txt, "sh")) {
            enginelog::general("TXT record does not contain data for setup hash");
        } else {
            const auto hashText = netservice::TXTRecordText(*txt, "sh");
            enginelog::general("Setup hash is " + enginelog::textOrNull(hashText));
            // Missing text or text that is not strict base64 becomes an empty optional, which
            // checkMatchingSetupHash answers with false.
            const auto hash = hashText ? platform::foundation::text::base64DecodeStrict(*hashText) : std::nullopt;
            isAccessory = checkMatchingSetupHash(hash, deviceID, setupID);
        }
    }
    if (!isAccessory) return;

    // Takes over the identity from the event. After a match by setup hash the engine may not have
    // known the name, and the other three handlers accept events by name only. This comes before
    // the "sf" check, so the identity is kept even when that key is missing.
    engine_.setDeviceId(deviceID);
    engine_.setAccessoryName(name);
    engine_.setAccessorySearchName(name);
    if (!hasKey(*txt, "sf")) return fail("No SF Flag entry returned from echowayBrowserEventHandlerBlock.");
    engine_.setSfflag(txtNumber(netservice::TXTRecordText(*txt, "sf")));
    signalEvent();
}

void EchowayDiscovery::handleEchowayBrowserEventOnlyForStateNumber(std::uint32_t, const Value& info) {
    if (integerValue(engine_.stateNumber()) >= 1) return;
    const auto name = eventText(info, netservice::kEchowayEventKeyName);
    const auto accessoryName = engine_.accessoryName();
    if (!name || !accessoryName || *name != *accessoryName) return;
    bool present = false;
    const auto txt = eventTXT(info, present);
    if (!present) return fail("No txt entry in found.");
    if (!txt) return fail("No txt entry found, dictionary is empty.");
    if (!hasKey(*txt, "s#")) {
        constexpr const char* kText = "No State Number (s#) entry found.";
        fail(kText);
        // The text also goes into a record, if one is held, so that a reader of the record sees
        // the same reason as a reader of the engine's error.
        if (auto record = engine_.dcpTXTData()) record->setErrorString(std::string(kText));
        return;
    }
    const auto number = static_cast<std::uint64_t>(txtNumber(netservice::TXTRecordText(*txt, "s#")));
    // A state number of 0 is stored and signalled like any other, but leaves the handler armed,
    // since its guard looks for at least 1.
    engine_.setStateNumber(Value(number));
    enginelog::general("stateNumber = " + unsignedText(number));
    signalEvent();
}

// --- Setup hash ----------------------------------------------------------------------------------

EchowayDiscovery::Data EchowayDiscovery::generateSetupHash(const std::optional<std::string>& deviceID,
                                                           const std::optional<std::string>& setupID) {
    // The order and the upper case are part of the hash: setup ID "AB12" and device ID "a1:b2"
    // give the input "AB12A1:B2". The setup ID keeps its case.
    const std::string input = setupID.value_or("") + platform::foundation::text::uppercase(deviceID.value_or(""));
    auto digest = platform::crypto::sha512(input);
    if (!digest) {
        enginelog::general(digest.error().localizedDescription());
        return {};
    }
    // Keeps the first 4 of the digest's 64 bytes.
    digest->resize(4);
    return *digest;
}

bool EchowayDiscovery::checkMatchingSetupHash(const std::optional<Data>& hash,
                                              const std::optional<std::string>& deviceID,
                                              const std::optional<std::string>& setupID) {
    if (!hash || !deviceID || !setupID) return false;
    const Data generated = generateSetupHash(deviceID, setupID);
    // An empty result means the digest failed; without the first test it would equal an empty
    // received hash and count as a match.
    return !generated.empty() && generated == *hash;
}

// --- Scans ---------------------------------------------------------------------------------------

trelmo::Response EchowayDiscovery::scan(std::int64_t handlerType, const std::function<void()>& arm,
                                        const std::function<Response()>& outcome) {
    // Must run before the browser starts. Otherwise an old value would make the handler ignore
    // events, or a late reset would wipe out a value just read.
    arm();
    // Starting at 0 in a new object means that signals left over from an earlier wait cannot end
    // this one. It goes into the slot before the start because the handler looks there when it
    // signals.
    auto semaphore = Semaphore::make(0);
    engine_.setEchowayEventSemaphore(semaphore);
    BrowserRef browser;
    auto started = startEchowayBrower(&browser, handlerType);
    Response result;
    if (started.didFail()) {
        result = started;
    } else if (!semaphore->waitFor(kEventWaitLimit)) {
        result = VTDDomora::errorResponseWithMessage(kNoEventText);
    } else {
        result = outcome();
    }
    // Reached by failure, timeout and success alike. A browser that was created but did not start
    // is stopped here as well; the test covers a creation that left none.
    if (browser) (void)netservice::EchowayBrowser_Stop(browser);
    browser.reset();
    return result;
}

void EchowayDiscovery::checkReturnStatusFromDCPWithType(std::int64_t handlerType,
                                                        std::optional<std::string>& errorString,
                                                        std::optional<Error>& returnError) const {
    switch (handlerType) {
        case kHandlerFullRecord: {
            const auto record = engine_.dcpTXTData();
            // A parsed record leaves both outputs empty, which becomes a plain pass.
            if (record && record->parseStatus()) break;
            errorString = kParseFailedText;
            returnError = testCaseError(record ? record->errorString().value_or("") : std::string());
            break;
        }
        case kHandlerConfigNumber:
            errorString = "Configuration Number = " + std::to_string(engine_.configNumber());
            break;
        case kHandlerStatusFlags:
            errorString = "SF Flag = " + std::to_string(engine_.sfflag());
            break;
        default:
            break;
    }
}

trelmo::Response EchowayDiscovery::returnStatusOfType(std::int64_t handlerType) const {
    std::optional<std::string> text;
    std::optional<Error> error;
    checkReturnStatusFromDCPWithType(handlerType, text, error);
    return Response(text ? Value(*text) : Value(), error);
}

trelmo::Response EchowayDiscovery::scanEchowayDcpDataWithType(std::int64_t handlerType) {
    return scan(
        handlerType,
        [this] {
            // These three values are the ones the guards of handler types 0, 1 and 2 take as "not
            // read yet"; a change to either side needs the same change in the other.
            engine_.setDcpTXTData(nullptr);
            engine_.setConfigNumber(0);
            engine_.setSfflag(-1);
        },
        [this, handlerType] { return returnStatusOfType(handlerType); });
}

trelmo::Response EchowayDiscovery::scanEchowayDcpData() {
    // Resets the record alone, so a configuration number or status flags from earlier scans
    // survive.
    return scan(
        kHandlerFullRecord, [this] { engine_.setDcpTXTData(nullptr); },
        [this] { return returnStatusOfType(kHandlerFullRecord); });
}

trelmo::Response EchowayDiscovery::scanEchowayConfigData() {
    return scan(
        kHandlerConfigNumber, [this] { engine_.setConfigNumber(0); },
        [this] { return Response(Value("Configuration Number = " + std::to_string(engine_.configNumber()))); });
}

trelmo::Response EchowayDiscovery::fetchConfigurationNumber() {
    // Reuses the semaphore already in the slot, since a running browser's handler signals that
    // one; replacing it could lose a signal already given.
    auto semaphore = engine_.echowayEventSemaphore();
    if (!semaphore) {
        semaphore = Semaphore::make(0);
        engine_.setEchowayEventSemaphore(semaphore);
    }
    auto& clock = platform::dispatch::clock();
    // One fixed deadline for all rounds, so repeated signals cannot stretch the wait.
    const auto deadline = clock.deadlineAfter(kEventWaitLimit);
    for (;;) {
        // State is examined before each wait, so a result stored before this call is answered
        // without blocking.
        if (auto error = engine_.err()) return Response(Value(), error);
        if (engine_.configNumber() >= 1)
            return Response(Value("Latest Configuration Number = " +
                                  unsignedText(static_cast<std::uint64_t>(engine_.configNumber())) + "."));
        const auto now = clock.now();
        // Waits only for what is left: after a signal at 100 s that brought no number, the next
        // wait lasts at most 140 s. Testing `now` first avoids a wait of zero or negative length.
        if (now >= deadline || !semaphore->waitFor(deadline - now))
            return VTDDomora::errorResponseWithMessage(kNoEventText);
    }
}

}  // namespace vetrix
