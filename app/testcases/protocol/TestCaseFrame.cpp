/*
 * Runs a protocol test case from its arguments to its verdict. run() builds a frame from the
 * step's arguments, writes the title, pairs, and calls the body only when pairing succeeded. The
 * body then reports through checkpoints and endings, which write to the engine's console and build
 * the Response to return. A recorded failure is kept in ended_, and check() and both pass endings
 * look there first, so a failed case cannot turn into a pass later. addProtocolCase() ties a body
 * to a selector.
 */
#include "app/testcases/protocol/TestCaseFrame.h"

#include "framework/runtime/DMGlobalData.h"

namespace vetrix {

using platform::foundation::Value;

namespace {

// An index past the end and a value that is not a text both give nothing, so a short argument list
// needs no separate handling.
std::optional<std::string> textArgument(const EngineOperations::Arguments& arguments, std::size_t i) {
    if (i >= arguments.size()) return std::nullopt;
    if (const std::string* text = arguments[i].text()) return *text;
    return std::nullopt;
}

}  // namespace

// Arguments are taken by position: accessory name, password, home name, time-out. With three or
// fewer, the time-out is a default-constructed Value.
TestCaseFrame::TestCaseFrame(VTDDomora& engine, std::string testName, const EngineOperations::Arguments& arguments)
    : engine_(engine),
      testName_(std::move(testName)),
      accessoryName_(textArgument(arguments, 0)),
      password_(textArgument(arguments, 1)),
      homeName_(textArgument(arguments, 2)),
      timeout_(arguments.size() > 3 ? arguments[3] : Value()) {}

// The order matters: atStart runs even if pairing fails later, the global inputs must be in place
// before pairing uses them, and the failure heading must be set before pair() may write it. The
// frame is local, so a body must not keep a reference to it.
trelmo::Response TestCaseFrame::run(VTDDomora& engine, std::string testName,
                                    const EngineOperations::Arguments& arguments, const Body& body, Options options) {
    if (options.atStart) options.atStart(engine);
    TestCaseFrame frame(engine, std::move(testName), arguments);
    if (options.globalInputs) frame.applyGlobalInputs();
    frame.setPairingFailureHeading(std::move(options.pairingFailureHeading));
    if (auto failed = frame.titleAndPair(options.quietPairingFailure)) return *failed;
    return body(frame);
}

// While the switch is on, all four inputs are replaced together, including those the step
// supplied; while it is off, none is touched.
void TestCaseFrame::applyGlobalInputs() {
    auto& globals = trelmo::DMGlobalData::sharedInstance();
    if (!globals.globalSettingsEnabled()) return;
    accessoryName_ = globals.globalAccessory();
    password_ = globals.globalPassword();
    homeName_ = globals.globalHomeName();
    timeout_ = globals.globalTimeout();
}

std::optional<trelmo::Response> TestCaseFrame::titleAndPair(bool quietPairingFailure) {
    engine_.displayUserLog(testName_, VTDDomora::kLogTitle);
    return pair(quietPairingFailure);
}

// Hands the frame's own members to the engine, which is how home_ and accessory_ are filled for
// the body. A pairing failure does not set ended_, so a caller must return the Response it gets;
// pass() would not hold it back.
std::optional<trelmo::Response> TestCaseFrame::pair(bool quietPairingFailure) {
    Response paired =
        engine_.beginPairSetup(accessoryName_, password_, homeName_, timeout_, home_, accessory_, testName_);
    lastResponse_ = paired;
    if (!paired.didFail()) return std::nullopt;
    if (quietPairingFailure) return paired;
    heading(pairingFailureHeading_);
    engine_.displayUserLog(testName_ + " FAIL", VTDDomora::kLogVerdict);
    return paired;
}

void TestCaseFrame::heading(std::string_view text) { engine_.displayUserLog(text, VTDDomora::kLogHeading); }

void TestCaseFrame::detail(std::string_view text) { engine_.displayUserLog(text, VTDDomora::kLogDetail); }

void TestCaseFrame::openCheckpoint(std::string_view name, std::string_view expected) {
    engine_.logCreateCheckpoint(name, expected);
}

void TestCaseFrame::passCheckpoint(std::string_view actual) { engine_.logPassCheckpoint(true, actual, false, testName_); }

// Needs a checkpoint opened beforehand. The engine call already writes the fail verdict through
// its third argument, so fail() must not be called as well, or the verdict would appear twice.
trelmo::Response TestCaseFrame::failCheckpoint(std::string_view actual, const std::string& description) {
    engine_.logPassCheckpoint(false, actual, true, testName_);
    return recordFailure(description);
}

std::optional<trelmo::Response> TestCaseFrame::check(std::string_view name, std::string_view expected,
                                                     std::string_view actual, bool passed,
                                                     const std::string& description) {
    // After a failure the same Response is returned even if this check would have passed, and no
    // checkpoint is opened for it.
    if (ended_) return ended_;
    openCheckpoint(name, expected);
    if (passed) {
        passCheckpoint(actual);
        return std::nullopt;
    }
    return failCheckpoint(actual, description);
}

trelmo::Response TestCaseFrame::fail(const std::string& description) {
    engine_.displayUserLog(testName_ + " FAIL", VTDDomora::kLogVerdict);
    return recordFailure(description);
}

trelmo::Response TestCaseFrame::headingAndFail(const std::string& description) {
    heading(description);
    return fail(description);
}

// Stores the description and error but leaves ended_ unset, so the body must return this Response
// directly instead of going on to pass().
trelmo::Response TestCaseFrame::notApplicable(std::string_view headingText, const std::string& description) {
    heading(headingText);
    engine_.displayUserLog(testName_ + " N/A", VTDDomora::kLogVerdict);
    failureDescription_ = description;
    error_ = failureError(description, VTDDomora::kErrorCodeNotApplicable);
    return VTDDomora::failWithNotApplicableErrorAndDescription(description);
}

trelmo::Response TestCaseFrame::pass(std::optional<std::string> successText) {
    // An earlier failure wins over the pass: its Response is returned again and no second verdict
    // is written. Otherwise a case named TCH005 without its own text returns "TCH005 is
    // successful."
    if (ended_) return *ended_;
    engine_.displayUserLog(testName_ + " PASS", VTDDomora::kLogVerdict);
    return Response(Value(successText ? *successText : testName_ + " is successful."));
}

trelmo::Response TestCaseFrame::passWithoutValue() {
    if (ended_) return *ended_;
    engine_.displayUserLog(testName_ + " PASS", VTDDomora::kLogVerdict);
    return Response();
}

platform::foundation::Error TestCaseFrame::failureError(const std::string& description, std::int64_t code) {
    return Error{VTDDomora::kErrorDomain, code, platform::foundation::Dictionary{{"desc", Value(description)}}};
}

// Each failing ending comes through here, so the description, the error and ended_ stay in step. A
// second failure replaces the first in all three.
trelmo::Response TestCaseFrame::recordFailure(const std::string& description) {
    failureDescription_ = description;
    error_ = failureError(description);
    ended_ = Response(Value(description), error_);
    return *ended_;
}

void addProtocolCase(EngineOperations& operations, const std::string& selector, std::string testName,
                     TestCaseFrame::Body body, TestCaseFrame::Options options) {
    if (testName.empty()) testName = EngineOperations::testNameForSelector(selector);
    // The name is copied because testName is moved away in the same call that builds the lambda.
    const std::string name = testName;
    // The lambda outlives this call, so it owns the name, body and options. run() takes the
    // options by value and moves the heading out of its own copy, so the stored options stay
    // intact for the next run.
    operations.add(selector, std::move(testName),
                   [name, body = std::move(body), options](VTDDomora& engine, const EngineOperations::Arguments& a)
                       -> std::optional<trelmo::Response> { return TestCaseFrame::run(engine, name, a, body, options); });
}

}  // namespace vetrix
