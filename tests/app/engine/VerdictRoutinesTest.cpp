// The routines test cases end and fail through: the verdict line by outcome, the failure made
// from a message, and the clean-up after a Bluetooth LE wait that ran out.
#include <mutex>
#include <vector>

#include "app/engine/ProximityScanner.h"
#include "tests/app/engine/EngineFixture.h"

namespace enginetest {
namespace {

using platform::foundation::Dictionary;
using platform::foundation::Error;
using trelmo::Response;
using vetrix::VTDDomora;

class VerdictRoutinesTest : public EngineFixture {
protected:
    std::vector<std::string> console() {
        drainMainQueue();
        return screen->lines();
    }
};

Response failure(std::int64_t code) {
    return Response(Value("why"), Error{"DomoraCert", code, Dictionary{{"desc", Value("why")}}});
}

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
        EXPECT_EQ(console(), std::vector<std::string>{*VTDDomora::formatUserLogLine(c.line, VTDDomora::kLogVerdict)});
    }
}

TEST_F(VerdictRoutinesTest, FailureOfAMessageKeepsItAsValueAndDescriptionAndLogsNothing) {
    for (const std::string message : {"", "Pairing failed: 50%"}) {
        const Response r = VTDDomora::handleVerificationFailure(message);
        ASSERT_TRUE(r.error());
        EXPECT_EQ(r.response(), Value(message));
        EXPECT_EQ(r.error()->domain, "DomoraCert");
        EXPECT_EQ(r.error()->code, VTDDomora::kErrorCodeFailed);
        EXPECT_EQ(r.errorDescription(), message);
    }
    EXPECT_TRUE(console().empty());
    EXPECT_TRUE(generalLines().empty());
}

// A scanner that records what it was asked to stop.
class RecordingScanner : public vetrix::ProximityScanner {
public:
    void stopScanningForType(std::int64_t type) override {
        std::lock_guard lock(m);
        stopped.push_back(type);
    }
    std::mutex m;
    std::vector<std::int64_t> stopped;
};

TEST_F(VerdictRoutinesTest, WaitThatRanOutStopsBothScansWhenThereIsAScannerAndFailsWithTheMessage) {
    const std::string message = "Timed out waiting for found controllers.";
    for (const bool withScanner : {false, true}) {
        SCOPED_TRACE(withScanner ? "with a scanner" : "without a scanner");
        auto scanner = std::make_shared<RecordingScanner>();
        engine().setNqDomora(withScanner ? scanner : nullptr);
        log.clear();
        const Response r = engine().handleSemaphoreTimeoutWithMessage(message);
        const std::vector<std::int64_t> stops = withScanner ? std::vector<std::int64_t>{0, 1} : std::vector<std::int64_t>{};
        EXPECT_EQ(scanner->stopped, stops);
        ASSERT_TRUE(r.error());
        EXPECT_EQ(r.response(), Value(message));
        EXPECT_EQ(r.error()->code, VTDDomora::kErrorCodeFailed);
        EXPECT_EQ(r.errorDescription(), message);
        EXPECT_EQ(generalLines(), std::vector<std::string>{message});
    }
    EXPECT_TRUE(console().empty()) << "the message goes to the system log only";
}

}  // namespace
}  // namespace enginetest
