// The cold and hot stress cases called by name: the member table's not-found endings, and how a
// failing step ends or only interrupts the 100 iterations.  Their passes on the lightbulb and
// their failures on faulty accessories are verdict-table rows.
#include "app/testcases/functional/BatchVerification.h"
#include "app/testcases/functional/StressCases.h"
#include "platform/home/DXTypeConstants.h"
#include "tests/app/testcases/functional/FunctionalCaseFixture.h"

namespace functionaltest {
namespace {

using namespace std::chrono_literals;
using platform::home::SimOperation;
using platform::home::SimScript;
using vetrix::BatchVerification;
using vetrix::StressCases;

class StressCasesTest : public FunctionalCaseFixture {
protected:
    std::vector<std::string> iterationLines() {
        std::vector<std::string> out;
        for (const auto& line : console())
            if (line.rfind(BatchVerification::kIterationLine, 0) == 0) out.push_back(line);
        return out;
    }
    std::size_t linesEqual(const std::string& text) {
        const auto lines = console();
        return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), text));
    }
    // From the moment the console shows `line`, the accessory answers the next `count` requests
    // of `operation` with a communication failure.
    void failFrom(const std::string& line, SimOperation operation, int count = 1) {
        auto armed = std::make_shared<bool>(false);
        atQuietMoments = [this, line, operation, count, armed] {
            if (*armed || !consoleHas(line)) return false;
            *armed = true;
            AccessorySimulator::shared().setScript(
                "lightbulb", operation,
                SimScript{.error = platform::home::makeHomeError(platform::home::DXErrorCommunicationFailure, "scripted"),
                          .count = count});
            return false;
        };
    }
};

// Without a writable characteristic: the not-found message and the member's verdict word, and
// always an ordinary failure (code 1), " N/A" included.
TEST_F(StressCasesTest, NotFoundEndingsFollowTheMemberTable) {
    useAccessories({"multisensor"}, {});
    for (const auto& m : StressCases::members()) {
        if (m.kind != StressCases::Kind::AttributeCheck && m.kind != StressCases::Kind::BatchWrite) continue;
        SCOPED_TRACE(m.testName);
        screen->clear();
        const auto run = runCase(m.testName, "multisensor");
        ASSERT_TRUE(run.result && *run.result);
        EXPECT_TRUE((*run.result)->didFail());
        EXPECT_EQ(codeOf(*run.result), VTDDomora::kErrorCodeFailed);
        EXPECT_TRUE(consoleHas(StressCases::kNoWritableText)) << consoleText();
        EXPECT_EQ(verdicts(), std::vector<std::string>{std::string(m.testName) + " " + m.notFoundVerdict});
        EXPECT_TRUE(iterationLines().empty());
    }
}

// A failing step: TCS007 ends at once; TCS009 skips the rest of that iteration, goes on to
// iteration 100 with its pauses, and answers the first failure without a PASS line.
TEST_F(StressCasesTest, ColdFailureEndsTheAttributeCheckButNotTheReads) {
    useAccessories({"lightbulb", "faulty-brightness-write"}, {});
    auto run = runCase("TCS007", "faulty-brightness-write");
    ASSERT_TRUE(run.result && *run.result);
    EXPECT_EQ(failureOf(*run.result).rfind("Brightness : value read (10) does not match", 0), 0u) << failureOf(*run.result);
    EXPECT_EQ(iterationLines(), std::vector<std::string>{BatchVerification::iterationLine(1)});
    EXPECT_EQ(verdicts(), std::vector<std::string>{"TCS007 FAIL"}) << consoleText();

    screen->clear();
    failFrom(BatchVerification::iterationLine(3), SimOperation::Read);
    run = runCase("TCS009", "lightbulb");
    ASSERT_TRUE(run.result && *run.result);
    EXPECT_TRUE((*run.result)->didFail());
    EXPECT_EQ(codeOf(*run.result), platform::home::DXErrorCommunicationFailure) << failureOf(*run.result);
    EXPECT_EQ(iterationLines().size(), 100u);
    EXPECT_EQ(linesEqual(BatchVerification::kWaitLine), 100u);
    EXPECT_GE(run.elapsed, 3000s);
    // Only iteration 3's first read failed: the later iterations read everything again.
    EXPECT_EQ(verdicts(), std::vector<std::string>{"TCS009 FAIL"}) << consoleText();
}

// The hot cases read the Information service first: a failing read there ends the case before
// any iteration; TCS102 then reads every readable characteristic 100 times without a pause.
TEST_F(StressCasesTest, HotCasesReadTheInformationServiceFirst) {
    useAccessories({"lightbulb"}, {});
    failFrom("<<<<<< TCS102 >>>>>>", SimOperation::Read);
    auto run = runCase("TCS102", "lightbulb");
    ASSERT_TRUE(run.result && *run.result);
    EXPECT_TRUE((*run.result)->didFail());
    EXPECT_TRUE(iterationLines().empty()) << consoleText();

    screen->clear();
    atQuietMoments = nullptr;
    run = runCase("TCS102", "lightbulb");
    ASSERT_TRUE(run.result);
    EXPECT_EQ(failureOf(*run.result), "(passed)") << consoleText();
    EXPECT_EQ(iterationLines().size(), 100u);
    EXPECT_EQ(linesEqual(BatchVerification::kWaitLine), 0u);
    EXPECT_EQ(verdicts(), std::vector<std::string>{"TCS102 PASS"});
    EXPECT_LT(run.elapsed, 60s);
}

// A batch that fails ends the batch cases at that iteration with the batch's text; the checkpoint
// gives the fail verdict and the case adds no PASS.
TEST_F(StressCasesTest, BatchErrorEndsTheBatchCases) {
    struct Case {
        const char* testName;
        SimOperation operation;
        const char* failure;
    };
    const Case cases[] = {
        {"TCS008", SimOperation::Write, "Error occured during batch writing: 18Batch writing failed"},
        {"TCS010", SimOperation::Read, "Error occured during batch reading: 18Batch reading failed"},
    };
    useAccessories({"lightbulb"}, {});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.testName);
        screen->clear();
        failFrom(BatchVerification::iterationLine(2), c.operation);
        const auto run = runCase(c.testName, "lightbulb");
        ASSERT_TRUE(run.result && *run.result);
        EXPECT_EQ(failureOf(*run.result), c.failure) << consoleText();
        EXPECT_EQ(iterationLines().size(), 2u);
        EXPECT_EQ(verdicts(), std::vector<std::string>{std::string(c.testName) + " FAIL"});
        EXPECT_GE(run.elapsed, 62s);
    }
}

}  // namespace
}  // namespace functionaltest
