#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/engine/EngineOperations.h"
#include "app/engine/VTDDomora.h"
#include "framework/runtime/Response.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

namespace vetrix {

// What every protocol test case shares: its test name, its four inputs (accessory name, setup
// code, home name, time-out), the title line, pairing, checkpoints and the three endings.
//
//     addProtocolCase(operations, "funcTCH003:password:toHome:withTimeout:", "", [](TestCaseFrame& tc) {
//         if (auto failed = tc.check("Some check", "YES", actual, actual == "YES", "it was not")) return *failed;
//         return tc.pass();
//     });
//
// run() writes the title (log type 0) and pairs; a failed pairing writes "Failed to pair with
// accessory" (2, or the case's own heading) and the fail verdict (1) and ends the case with the
// pairing's Response, so the body only runs on a paired accessory.  Verdict lines are the test name followed by " PASS",
// " FAIL" or " N/A" (1); checkpoint lines are type 3.  A case runs on the test-run worker.
class TestCaseFrame {
public:
    using Value = platform::foundation::Value;
    using Response = trelmo::Response;
    using Error = platform::foundation::Error;
    using Body = std::function<Response(TestCaseFrame&)>;

    static constexpr const char* kPairingFailureHeading = "Failed to pair with accessory";

    struct Options {
        // Replace the four inputs by the global defaults first while the global switch is on
        // (pairing does so in any case).
        bool globalInputs = false;
        // A failed pairing is handed back as it came, without the case's own heading and verdict.
        bool quietPairingFailure = false;
        // The heading a failed pairing writes before the fail verdict.
        std::string pairingFailureHeading = kPairingFailureHeading;
        // Runs first, before the title (a case that resets engine state whatever pairing gives).
        std::function<void(VTDDomora&)> atStart;
    };

    // The four inputs from a step's arguments: texts (anything else is absent) and the time-out as
    // received.
    TestCaseFrame(VTDDomora& engine, std::string testName, const EngineOperations::Arguments& arguments);

    // The whole frame: title, pairing, then `body` when paired.
    static Response run(VTDDomora& engine, std::string testName, const EngineOperations::Arguments& arguments,
                        const Body& body, Options options);
    static Response run(VTDDomora& engine, std::string testName, const EngineOperations::Arguments& arguments,
                        const Body& body) {
        return run(engine, std::move(testName), arguments, body, Options{});
    }

    VTDDomora& engine() const { return engine_; }
    const std::string& testName() const { return testName_; }

    // The working inputs; pairing writes back what it used.
    std::optional<std::string>& accessoryName() { return accessoryName_; }
    std::optional<std::string>& password() { return password_; }
    std::optional<std::string>& homeName() { return homeName_; }
    Value& timeout() { return timeout_; }
    // The global defaults in place of the inputs, while the global switch is on.
    void applyGlobalInputs();

    // Title and pairing.  Nothing when paired; else the pairing's Response, after the failure
    // heading and the fail verdict.
    std::optional<Response> titleAndPair(bool quietPairingFailure = false);
    // Pairing alone, for a case that writes its title itself (or none), with the same failure
    // lines.
    std::optional<Response> pair(bool quietPairingFailure = false);
    void setPairingFailureHeading(std::string heading) { pairingFailureHeading_ = std::move(heading); }
    const VTDDomora::HomeRef& home() const { return home_; }
    const VTDDomora::AccessoryRef& accessory() const { return accessory_; }
    // The last Response an engine operation gave the case (the case keeps it here as it likes).
    Response& lastResponse() { return lastResponse_; }

    // Console lines.
    void heading(std::string_view text);  // type 2
    void detail(std::string_view text);   // type 3

    // A checkpoint: its name and "Expected: …" ...
    void openCheckpoint(std::string_view name, std::string_view expected);
    // ... then "Actual: …" and "PASS" ...
    void passCheckpoint(std::string_view actual);
    // ... or "Actual: …", "FAIL" and the fail verdict; the failing Response of `description`.
    Response failCheckpoint(std::string_view actual, const std::string& description);
    // One whole checkpoint: nothing when it passed, else the failing Response to return.  The first
    // failing check ends the case: once one has failed, later checks write nothing and answer that
    // same failure, and pass() answers it too instead of a pass verdict.
    std::optional<Response> check(std::string_view name, std::string_view expected, std::string_view actual,
                                  bool passed, const std::string& description);

    // Endings.  fail: the fail verdict and the Response with `description` as value and the
    // DomoraCert 1 error (for a failure found outside a checkpoint).
    Response fail(const std::string& description);
    // The same after `description` as a heading (2).
    Response headingAndFail(const std::string& description);
    // notApplicable: `heading` (2), the " N/A" verdict, the DomoraCert 106 Response of `description`.
    Response notApplicable(std::string_view headingText, const std::string& description);
    // pass: the pass verdict and a passing Response of `successText` (by default
    // "<test name> is successful.").
    Response pass(std::optional<std::string> successText = std::nullopt);
    // The pass verdict and a Response with neither value nor error.
    Response passWithoutValue();

    // The failure recorded by the last failing ending ("" and nothing before one).
    const std::string& failureDescription() const { return failureDescription_; }
    const std::optional<Error>& error() const { return error_; }

    // The failure error: DomoraCert, code 1 (or 106), {"desc": description}.
    static Error failureError(const std::string& description, std::int64_t code = VTDDomora::kErrorCodeFailed);

private:
    Response recordFailure(const std::string& description);

    // The failure that ended the case, once a check or ending failed.
    std::optional<Response> ended_;

    VTDDomora& engine_;
    std::string testName_;
    std::string pairingFailureHeading_ = kPairingFailureHeading;
    std::optional<std::string> accessoryName_;
    std::optional<std::string> password_;
    std::optional<std::string> homeName_;
    Value timeout_;
    VTDDomora::HomeRef home_;
    VTDDomora::AccessoryRef accessory_;
    Response lastResponse_;
    std::string failureDescription_;
    std::optional<Error> error_;
};

// Enters a protocol test case: `selector`'s operation runs `body` in the frame on the shared
// engine the registry hands it.  An empty test name takes the selector's ("funcTCH003:..." gives
// "TCH003").
void addProtocolCase(EngineOperations& operations, const std::string& selector, std::string testName,
                     TestCaseFrame::Body body, TestCaseFrame::Options options = {});

}  // namespace vetrix
