#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/engine/DMDcpTxtData.h"
#include "app/engine/VTDDomora.h"
#include "framework/runtime/Response.h"
#include "platform/dispatch/Clock.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"
#include "platform/netservice/EchowayBrowser.h"

namespace vetrix {

// Network service discovery of accessories: the browser of "_dcp._tcp" in "local", its four
// event handlers, the parse of an accessory's TXT record into the engine's record, the setup
// hash, the scans that wait for a handler, and the check of a parsed record's values.
//
// A handler stores what it read in the engine and then signals the engine's event semaphore (the
// one in its slot at that moment; none, no signal).  Each handler is armed by a value that says
// that nothing has been read yet, and ignores events once it has read one:
//   type 0 (the whole record) while no record is held, type 1 ("c#") while the configuration
//   number is below 1, type 2 ("sf") while the status flags are below 0, type 3 ("s#") while the
//   state number is below 1.
// A failing handler of types 1 to 3 sets the engine's error and does not signal, so a later event
// can still succeed.  Handlers run on the browser layer's delivery queue and hold the engine
// weakly; the scans run on the calling test-run worker and block it for at most 240 s of
// platform time.
class EchowayDiscovery {
public:
    using Response = trelmo::Response;
    using Value = platform::foundation::Value;
    using Error = platform::foundation::Error;
    using Data = platform::foundation::Data;
    using BrowserRef = platform::netservice::EchowayBrowserRef;

    enum HandlerType : std::int64_t {
        kHandlerFullRecord = 0,
        kHandlerConfigNumber = 1,
        kHandlerStatusFlags = 2,
        kHandlerStateNumber = 3,
    };

    static constexpr const char* kBrowserLabel = "DCPAcessoryServerBrowserIP-_dcp._tcp";
    static constexpr const char* kServiceType = "_dcp._tcp";
    static constexpr const char* kServiceDomain = "local";
    static constexpr platform::dispatch::Clock::Duration kEventWaitLimit = std::chrono::seconds(240);

    static constexpr const char* kCreateFailedText = "Can't create echoway browser.";
    static constexpr const char* kStartFailedText = "Can't start echoway browser.";
    static constexpr const char* kNoEventText = "Did not get controller update event";
    static constexpr const char* kParseFailedText = "Failed to parse DCP data";
    static constexpr const char* kParsedText = "DCP TXT was successfully parsed.";

    explicit EchowayDiscovery(VTDDomora& engine = VTDDomora::sharedInstance()) : engine_(engine) {}
    VTDDomora& engine() const { return engine_; }

    // _startEchowayBrower:handlerType: creates a browser into `*browser` (the caller's, who stops
    // and releases it), gives it the handler of `handlerType` (none for a type outside 0 to 3) and
    // starts it.  Passes with neither value nor error; a failure carries kCreateFailedText or
    // kStartFailedText (a browser that did not start stays in `*browser`).
    Response startEchowayBrower(BrowserRef* browser, std::int64_t handlerType);

    // Arms every handler (no record, configuration number 0, status flags -1), puts a fresh event
    // semaphore in place, starts a browser with the handler of `handlerType`, waits for the signal
    // and answers by checkReturnStatusFromDCPWithType; the browser is stopped and released on
    // every way out.  kNoEventText after 240 s; a start failure at once.
    Response scanEchowayDcpDataWithType(std::int64_t handlerType);
    // The answer of a signalled scan: type 0 kParseFailedText with the record's error text when
    // the record did not parse; 1 "Configuration Number = <n>"; 2 "SF Flag = <n>"; 3 nothing.
    void checkReturnStatusFromDCPWithType(std::int64_t handlerType, std::optional<std::string>& errorString,
                                          std::optional<Error>& returnError) const;
    // _scanEchowayDcpData: the scan of type 0 that arms only the record; passes without a value
    // when the record parsed.
    Response scanEchowayDcpData();
    // _scanEchowayConfigData: the scan of type 1 that arms only the configuration number.
    Response scanEchowayConfigData();
    // _fetchConfigurationNumber starts no browser: its caller armed the type-1 handler
    // (configuration number 0, no error), put the event semaphore in place and started the
    // browser.  It answers at once when the handler has already stored a number or an error, and
    // otherwise waits up to 240 s on that semaphore, looking again after each signal, so that an
    // event taken before the fetch counts and a stale signal misleads nothing.  An error wins over
    // a number; "Latest Configuration Number = <n>." when a number was read; kNoEventText after
    // 240 s.
    Response fetchConfigurationNumber();

    // The four event handlers (event kind, event information dictionary).
    void handleEchowayBrowserEvent(std::uint32_t kind, const Value& info);
    void handleEchowayBrowserEventOnlyForConfig(std::uint32_t kind, const Value& info);
    void handleEchowayBrowserEventOnlyForSFFlag(std::uint32_t kind, const Value& info);
    void handleEchowayBrowserEventOnlyForStateNumber(std::uint32_t kind, const Value& info);

    // _parseTXTRecordDictionary: false only when the event's name is not the engine's accessory
    // name (exactly; also when either is missing).  Otherwise a new record replaces the engine's
    // and is filled key by key; the first failure stops it with its text in the record's
    // errorString and parseStatus false.
    bool parseTXTRecordDictionary(const Value& info);

    // The first 4 bytes of SHA-512 over the UTF-8 of the setup ID followed by the upper-cased
    // device ID (a missing text counts as empty).
    static Data generateSetupHash(const std::optional<std::string>& deviceID, const std::optional<std::string>& setupID);
    // False when anything is missing; else whether the hash is the generated one, byte for byte.
    static bool checkMatchingSetupHash(const std::optional<Data>& hash, const std::optional<std::string>& deviceID,
                                       const std::optional<std::string>& setupID);

    // The value rules of a parsed record, in order; the first that fails answers its text (value
    // and a test-case error); passes with neither when all hold.  A missing record reads as a new
    // one.
    static Response verifyEchowayTXTKeys(const std::shared_ptr<DMDcpTxtData>& record);

    // A TXT number: the leading decimal integer of the text (white space and a sign first),
    // saturating at the 64-bit limits; 0 for no number or no text.
    static std::int64_t txtNumber(const std::optional<std::string>& text);

private:
    using Handler = void (EchowayDiscovery::*)(std::uint32_t, const Value&);
    static Handler handlerOfType(std::int64_t handlerType);
    // Signals the event semaphore in the engine's slot now, if any.
    void signalEvent() const;
    void fail(const std::string& text) const;
    // checkReturnStatusFromDCPWithType's text and error as a Response.
    Response returnStatusOfType(std::int64_t handlerType) const;
    // A scan: `arm`, a fresh semaphore, a browser of `handlerType`, the wait, `outcome` when
    // signalled, then the browser stopped and released.
    Response scan(std::int64_t handlerType, const std::function<void()>& arm, const std::function<Response()>& outcome);

    VTDDomora& engine_;
};

}  // namespace vetrix
