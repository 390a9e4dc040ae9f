#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app/engine/EngineOperations.h"
#include "app/engine/VTDDomora.h"
#include "app/testcases/protocol/TestCaseFrame.h"
#include "framework/runtime/Response.h"

namespace vetrix {

// What every functional test case shares.  A case is a body over the protocol cases' frame
// (TestCaseFrame: the test name, the four inputs, pairing, checkpoints and console lines), entered
// under its catalogue selector:
//
//     addFunctionalCase(operations, "funcTCF023:password:toHome:withTimeout:", [](TestCaseFrame& tc) {
//         if (auto failed = tc.titleAndPair()) return failed;
//         ...
//         return std::optional<trelmo::Response>(tc.engine().verifyReadInfoSvcInAccessory(...));
//     });
//
// Unlike a protocol case, the body writes its own title and pairs itself: titles, pairing failures
// and verdicts differ from case to case.  A body that answers nothing has passed.  Cases run on
// the test-run worker and block it on the framework, the operator and the platform clock.
using FunctionalCaseBody = std::function<std::optional<trelmo::Response>(TestCaseFrame&)>;

// Enters `body` under `selector`; its test name is the selector's ("funcTCF018:..." gives "TCF018").
void addFunctionalCase(EngineOperations& operations, const std::string& selector, FunctionalCaseBody body);

// The title of the prompts that ask the operator to act on the accessory.
inline constexpr const char* kManualChangeTitle = "Manual Change Required";

// The one-button prompt ("OK"), waited for without limit.  Nothing once the operator tapped "OK";
// when no test screen showed it, the case's failure: the engine's kUserNotAskedText as a heading,
// the fail verdict and a DomoraCert 1 Response of that text (the case does not go on as if the
// operator had acted).
std::optional<trelmo::Response> askOperator(TestCaseFrame& tc, const std::string& title, const std::string& message);

// The verdict line (1): the test name and `word` ("PASS", "FAIL", "ERROR", "N/A", "SKIP").
void verdictLine(TestCaseFrame& tc, const char* word);

// Whether a step's answer is a failure (no answer has passed).
inline bool stepFailed(const std::optional<trelmo::Response>& r) { return r && r->didFail(); }

// The description of the characteristic's type (an empty one when there is none).
VTDDomora::Description characteristicDescription(const VTDDomora::CharacteristicRef& characteristic);

// A failure the case reports itself: `text` as a heading (2), the fail verdict (1), and the failed
// Response of `text` (DomoraCert 1).
trelmo::Response failWithHeading(TestCaseFrame& tc, const std::string& text);

}  // namespace vetrix
