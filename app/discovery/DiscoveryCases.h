#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app/engine/EngineOperations.h"
#include "app/testcases/protocol/TestCaseFrame.h"
#include "framework/runtime/Response.h"

namespace vetrix {

// Enters the network-discovery test cases (TCI…) under their catalogue selectors.
void registerDiscoveryTestCases(EngineOperations& operations = EngineOperations::shared());

// What the network-discovery test cases share.  A case is a body over the protocol cases' frame,
// entered under its selector (its test name is the selector's, "funcTCI029:..." gives "TCI029");
// a body that answers nothing has passed.  Cases run on the test-run worker and block it on the
// browser's events, the operator and the platform clock.
using DiscoveryCaseBody = std::function<std::optional<trelmo::Response>(TestCaseFrame&)>;
void addDiscoveryCase(EngineOperations& operations, const std::string& selector, DiscoveryCaseBody body);

namespace discoverycase {

inline constexpr const char* kManualChangeTitle = "Manual Change Required";
inline constexpr const char* kBrowsingStarted = "Echoway browsing started";
inline constexpr const char* kBrowsingStopped = "Echoway browsing stopped";
inline constexpr const char* kStartFailedHeading = "Failed to start Echoway browsing";

// The opening of every case: the title, pairing (a failure writes "Failed to pair with
// accessory" and the fail verdict) and the IP transport check (anything else is not applicable,
// before any browsing).  Nothing when the case goes on; else the Response to return.
std::optional<trelmo::Response> pairOverIP(TestCaseFrame& tc);

// The verdict line: the test name and `suffix` (" PASS", " FAIL", " ERROR").
void verdict(TestCaseFrame& tc, const char* suffix);

// The one-button prompt ("OK"), waited for without limit.  Nothing once the operator tapped it;
// when no test screen showed it, the case's failure (the engine's kUserNotAskedText as a heading,
// the fail verdict and its failed Response): the case does not go on as if the operator had acted.
std::optional<trelmo::Response> askOperator(TestCaseFrame& tc, const std::string& title, const std::string& message);

// A toolkit alert with one "OK" button of the default style, whose handler signals a semaphore
// of the caller from the main queue.  show() presents it and returns at once; wait() blocks
// without limit until "OK" was tapped, and answers false when no test screen showed the alert.
class OKAlert {
public:
    OKAlert(TestCaseFrame& tc, std::string title, std::string message);
    void show();
    bool wait();

private:
    struct State;
    TestCaseFrame& tc_;
    std::string title_, message_;
    std::shared_ptr<State> state_;
};

// A failure error of the case: DomoraCert 1 {"desc": text}.
platform::foundation::Error failure(const std::string& text);

}  // namespace discoverycase
}  // namespace vetrix
