// The routines test cases end and fail through: the verdict line by outcome, the failure made
// from a message, and the clean-up after a Bluetooth LE wait that ran out.
#include <mutex>
#include <vector>

#include "platform/ble/NQDomora.h"
#include "tests/app/engine/EngineFixture.h"

namespace enginetest {
namespace {

using platform::foundation::Dictionary;
using platform::foundation::Error;
using trelmo::Response;
using vetrix::VTDDomora;

class VerdictRoutinesTest : public EngineFixture {
protected:
    // Drains the main queue first, so that lines still waiting there are on the screen before it
    // is read.
    std::vector<std::string> console() {
        drainMainQueue();
        return screen->lines();
    }
};

Response failure(std::int64_t code) {
    return Response(Value("why"), Error{"DomoraCert", code, Dictionary{{"desc", Value("why")}}});
}

// A missing Response and one without an error both pass. Among the errors, code 106 gives N/A,
// while code 1 and an error from a foreign domain give FAIL.
TEST_F(VerdictRoutinesTest, VerdictLineFollowsTheOutcome) {
    struct Case {
        const char* what;
        std::optional<Response> response;
        const char* line;
    };
    const Case cases[] = {
        {"no Response", std::nullopt, "TCF100 PASS"},
        {"a passing Response", Response(Value("done")), "TCF100 PASS"},
        {"code 106", failure(VTDDomora::kErrorCodeNotApplicable), "TCF100 N/A"},
        {"code 1", failure(VTDDomora::kErrorCodeFailed), "TCF100 FAIL"},
        {"another domain's error", Response(Value(), Error{"DXErrorDomain", 4, {}}), "TCF100 FAIL"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        screen->clear();
        engine().displayEndTestMessage(c.response, "TCF100");
        // The expected text goes through the same formatter, so this checks the wording and the
        // verdict log kind, not the layout of a line. Comparing the whole list also catches an
        // extra line.
        EXPECT_EQ(console(), std::vector<std::string>{*VTDDomora::formatUserLogLine(c.line, VTDDomora::kLogVerdict)});
    }
}

// An empty message still makes a failure, and the percent sign must come through unchanged, as it
// would not if the message were used as a format string.
TEST_F(VerdictRoutinesTest, FailureOfAMessageKeepsItAsValueAndDescriptionAndLogsNothing) {
    for (const std::string message : {"", "Pairing failed: 50%"}) {
        const Response r = VTDDomora::handleVerificationFailure(message);
        ASSERT_TRUE(r.error());
        EXPECT_EQ(r.response(), Value(message));
        EXPECT_EQ(r.error()->domain, "DomoraCert");
        EXPECT_EQ(r.error()->code, VTDDomora::kErrorCodeFailed);
        EXPECT_EQ(r.errorDescription(), message);
    }
    // Nothing is cleared in the loop, so these two checks cover both messages.
    EXPECT_TRUE(console().empty());
    EXPECT_TRUE(generalLines().empty());
}

TEST_F(VerdictRoutinesTest, WaitThatRanOutStopsTheScansTheScannerOffersAndFailsWithTheMessage) {
    using Offers = platform::ble::NQDomora::Offers;
    const std::string message = "Timed out waiting for found controllers.";
    // `stops` lists the exact calls expected, in order. A scanner offering both pairs is stopped
    // once per type, 0 then 1, without an added plain `stopScanning`.
    const struct {
        const char* name;
        bool withScanner;
        Offers offers;
        std::vector<std::string> stops;
    } cases[] = {
        {"without a scanner", false, Offers::BothPairs, {}},
        {"both pairs: each scan type", true, Offers::BothPairs, {"stopScanningForType: 0", "stopScanningForType: 1"}},
        {"the single-call pair", true, Offers::SingleCallPair, {"stopScanning"}},
        {"no scanning operation", true, Offers::Nothing, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Made even for the case without a scanner: the engine then gets null, and this object's
        // empty call list shows that it was left alone.
        auto scanner = platform::ble::NQDomora::make({}, platform::dispatch::Queue::serial("test scanner"), c.offers);
        engine().setNqDomora(c.withScanner ? scanner : nullptr);
        // Clears the earlier case's message, so the check below finds exactly one line for this
        // wait.
        log.clear();
        const Response r = engine().handleSemaphoreTimeoutWithMessage(message);
        EXPECT_EQ(scanner->calls(), c.stops);
        // Stops the test here when there is no error, because the lines below dereference it.
        ASSERT_TRUE(r.error());
        EXPECT_EQ(r.response(), Value(message));
        EXPECT_EQ(r.error()->code, VTDDomora::kErrorCodeFailed);
        EXPECT_EQ(r.errorDescription(), message);
        EXPECT_EQ(generalLines(), std::vector<std::string>{message});
    }
    // The screen is not cleared between cases, so one check after the loop covers them all.
    EXPECT_TRUE(console().empty()) << "the message goes to the system log only";
}

}  // namespace
}  // namespace enginetest
