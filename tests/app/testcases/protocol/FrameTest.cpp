// The frame every protocol test case shares, through a case this test defines and calls by name
// as the test-run manager does.
#include <algorithm>

#include <gtest/gtest.h>

#include "app/testcases/protocol/TestCaseFrame.h"
#include "tests/app/engine/PairingFixture.h"

namespace enginetest {
namespace {

using trelmo::Response;
using vetrix::EngineOperations;
using vetrix::TestCaseFrame;

// The registry takes the test name from the part before the first colon, without the leading
// "func", and the number of arguments from the colons: four here. TheCaseIsEnteredUnderItsTestName
// checks both.
constexpr char kSelector[] = "funcTCZ901:password:toHome:withTimeout:";
constexpr char kLamp[] = "Vetrix Lightbulb";
const std::string kTitle = "<<<<<< TCZ901 >>>>>>";
// The two carriage returns belong to the console line. count() compares whole lines, so leaving
// them out would match nothing.
const std::string kFailVerdict = ">>>>>> TCZ901 FAIL <<<<<<\r\r";
const std::string kPassVerdict = ">>>>>> TCZ901 PASS <<<<<<\r\r";
const std::string kNotApplicableVerdict = ">>>>>> TCZ901 N/A <<<<<<\r\r";

// Enters one case in the shared registry and lets each test swap its `body`, so the frame's
// pairing, verdicts and responses can be watched apart from any real test case.
class FrameTest : public PairingFixture {
protected:
    void SetUp() override {
        PairingFixture::SetUp();
        ASSERT_TRUE(testHome());
        // The lambda holds `this` and looks up `body` when the case runs, so a test may replace
        // `body` after SetUp. The counter is raised first, which makes it tell whether the frame
        // got as far as the body at all.
        vetrix::addProtocolCase(EngineOperations::shared(), kSelector, "", [this](TestCaseFrame& tc) {
            ++bodyRuns;
            seenAccessoryName = tc.accessoryName();
            pairedAccessory = tc.accessory();
            return body(tc);
        });
    }
    void TearDown() override {
        // The registry is shared and outlives the fixture. Leaving the entry would keep a lambda
        // with a pointer to a destroyed object.
        EngineOperations::shared().remove(kSelector);
        PairingFixture::TearDown();
    }

    // The case by name on a worker, with the lamp's inputs unless told otherwise.
    Response runCase(std::optional<std::string> code = std::nullopt, Value name = Value(kLamp)) {
        EngineOperations::Arguments arguments{name, Value(code.value_or(setupCode("lightbulb"))),
                                              Value(kTestHomeName), Value(30)};
        auto run = runOnWorker([&] { return EngineOperations::shared().invoke(kSelector, engine(), arguments); });
        drainMainQueue();
        // The answer is wrapped in three layers, each of which may be empty. They are tested from
        // the outside in, and the short circuit keeps an empty layer from being dereferenced.
        if (!run.result || !*run.result || !**run.result) {
            ADD_FAILURE() << "the case did not answer";
            return Response();
        }
        return ***run.result;
    }
    std::size_t count(const std::string& line) {
        // A copy is taken, so that begin() and end() come from the same vector.
        const auto lines = screen->lines();
        return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
    }
    std::string console() {
        std::string all;
        for (const auto& l : screen->lines()) all += "\n  " + l;
        return all;
    }

    // Passes by default; tests about pairing or arguments can leave it alone.
    std::function<Response(TestCaseFrame&)> body = [](TestCaseFrame& tc) { return tc.pass(); };
    int bodyRuns = 0;
    std::optional<std::string> seenAccessoryName;
    std::shared_ptr<platform::home::DXAccessory> pairedAccessory;
};

TEST_F(FrameTest, TheCaseIsEnteredUnderItsTestName) {
    const auto entry = EngineOperations::shared().lookup(kSelector);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->testName, "TCZ901");
    EXPECT_EQ(entry->argumentCount, 4u);
}

TEST_F(FrameTest, APassingCaseEndsWithItsSuccessText) {
    const Response r = runCase();
    EXPECT_TRUE(r.didPass()) << r.description();
    EXPECT_EQ(r.response(), Value("TCZ901 is successful."));
    EXPECT_EQ(bodyRuns, 1);
    EXPECT_TRUE(pairedAccessory);
    const auto lines = screen->lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), kTitle);
    EXPECT_EQ(lines.back(), kPassVerdict);
}

// The body must not run when pairing fails, and the caller gets the pairing's own response with
// its text and its code of 1.
TEST_F(FrameTest, AWrongSetupCodeEndsTheCaseWithThePairingsResponse) {
    const Response r = runCase("999-99-999");
    EXPECT_EQ(bodyRuns, 0);
    EXPECT_EQ(r.response(), Value("Failed to pair with accessory"));
    ASSERT_TRUE(r.error());
    EXPECT_EQ(r.error()->domain, "DomoraCert");
    EXPECT_EQ(r.error()->code, 1);
    EXPECT_EQ(r.errorDescription(), "Failed to pair with accessory");
    // Once from the pairing's checkpoint, once from the case.
    EXPECT_EQ(count(kFailVerdict), 2u) << console();
    EXPECT_EQ(count("Failed to pair with accessory"), 1u) << console();
    EXPECT_EQ(screen->lines().back(), kFailVerdict);
}

TEST_F(FrameTest, TheGlobalSwitchOverridesTheArguments) {
    auto& globals = trelmo::DMGlobalData::sharedInstance();
    globals.setGlobalSettingsEnabled(true);
    globals.setGlobalAccessory(std::string(kLamp));
    globals.setGlobalPassword(setupCode("lightbulb"));
    globals.setGlobalHomeName(std::string(kTestHomeName));
    globals.setGlobalTimeout(Value(30));
    // Both arguments are wrong on purpose: the same setup code makes pairing fail in the test
    // above. A pass is therefore possible only if the global values replaced them.
    const Response r = runCase("999-99-999", Value("Nobody"));
    globals.setGlobalPassword(std::nullopt);
    EXPECT_TRUE(r.didPass()) << r.description() << console();
    EXPECT_EQ(bodyRuns, 1);
    EXPECT_EQ(seenAccessoryName, std::optional<std::string>(kLamp));
    ASSERT_TRUE(pairedAccessory);
    EXPECT_EQ(pairedAccessory->name(), kLamp);
}

TEST_F(FrameTest, NotApplicableAnswers106AndTheNaVerdict) {
    // The two texts go different ways: the first becomes the console line before the verdict, the
    // second the value of the response and the description of its error.
    body = [](TestCaseFrame& tc) { return tc.notApplicable("Test case not applicable", "No fan on this accessory"); };
    const Response r = runCase();
    EXPECT_TRUE(r.isNotApplicable());
    EXPECT_EQ(r.error()->domain, "DomoraCert");
    EXPECT_EQ(r.error()->code, 106);
    EXPECT_EQ(r.response(), Value("No fan on this accessory"));
    EXPECT_EQ(r.errorDescription(), "No fan on this accessory");
    const auto lines = screen->lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "Test case not applicable");
    EXPECT_EQ(lines.back(), kNotApplicableVerdict);
    EXPECT_EQ(count(kFailVerdict), 0u);
}

// The frame remembers the first failure. The final pass() hands that failure back instead of a
// success, and the third check leaves no lines even though its values agree.
TEST_F(FrameTest, TheFirstFailingCheckEndsTheCase) {
    // A careless case that goes on after a failure: the frame writes nothing more for it.
    body = [](TestCaseFrame& tc) {
        static_cast<void>(tc.check("First check", "1", "1", true, "unused"));
        static_cast<void>(tc.check("Second check", "2", "3", false, "The second value was 3"));
        static_cast<void>(tc.check("Third check", "4", "4", true, "unused"));
        return tc.pass();
    };
    const Response r = runCase();
    EXPECT_EQ(r.response(), Value("The second value was 3"));
    ASSERT_TRUE(r.error());
    EXPECT_EQ(r.error()->code, 1);
    EXPECT_EQ(r.errorDescription(), "The second value was 3");

    auto lines = screen->lines();
    // Pairing has written lines of its own before this point, so the comparison starts at the
    // first check. Comparing the whole rest also proves that no pass verdict or further line
    // follows.
    const auto first = std::find(lines.begin(), lines.end(), "=> First check");
    ASSERT_NE(first, lines.end()) << console();
    const std::vector<std::string> tail(first, lines.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"=> First check", "=> Expected: 1", "=> Actual: 1", "=> PASS",
                                              "=> Second check", "=> Expected: 2", "=> Actual: 3", "=> FAIL",
                                              kFailVerdict}))
        << console();
}

}  // namespace
}  // namespace enginetest
