// Batch reads and writes through the home: the kind word, the cold and hot pauses before a batch,
// the error text the framework's handlers build, and a write loop whose value generator fails.
#include "app/testcases/functional/BatchVerification.h"
#include "platform/dispatch/Queue.h"
#include "platform/home/DXCharacteristicResponse.h"
#include "platform/home/DXConstants.h"
#include "platform/home/DXTypeConstants.h"
#include "tests/app/testcases/functional/FunctionalCaseFixture.h"

namespace functionaltest {
namespace {

using namespace std::chrono_literals;
using platform::foundation::Error;
using platform::home::DXCharacteristicBatchRequest;
using platform::home::DXCharacteristicResponse;
using vetrix::BatchVerification;

class BatchVerificationTest : public FunctionalCaseFixture {
protected:
    void SetUp() override {
        FunctionalCaseFixture::SetUp();
        useAccessories({"lightbulb"}, {});
        bulb = pair("lightbulb");
        ASSERT_TRUE(bulb);
    }
    BatchVerification::Requests readsOf(const std::vector<std::string>& types) {
        BatchVerification::Requests requests;
        for (const auto& t : types) requests.push_back({characteristicOf(bulb, t), std::nullopt});
        return requests;
    }
    std::size_t linesHolding(const std::string& text) {
        std::size_t n = 0;
        for (const auto& line : console()) n += line.find(text) != std::string::npos;
        return n;
    }
    std::shared_ptr<platform::home::DXAccessory> bulb;
};

// One verified iteration, by kind and temperature: the checkpoint names the kind, a cold one
// waits 31 s with the wait line before its batch, a hot one 1 s without it.
TEST_F(BatchVerificationTest, VerifiedIterationNamesItsKindAndPausesByTemperature) {
    struct Case {
        bool isRead, hot;
        const char* checkpoint;
        enginetest::Duration pause;
    };
    const Case cases[] = {
        {true, true, "=> Verifying batch reading", 1s},
        {false, true, "=> Verifying batch writing", 1s},
        {true, false, "=> Verifying batch reading", 31s},
        {false, false, "=> Verifying batch writing", 31s},
    };
    const auto brightness = characteristicOf(bulb, platform::home::DXCharacteristicTypeBrightness);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.checkpoint + std::string(c.hot ? " hot" : " cold"));
        screen->clear();
        BatchVerification::Requests requests{{brightness, c.isRead ? std::nullopt : std::optional<Value>(Value(40))}};
        const auto run = runOnWorker([&] {
            return BatchVerification(engine()).verifyBatchRequest(requests, home, c.isRead, c.hot, "TCX");
        });
        ASSERT_TRUE(run.result);
        EXPECT_FALSE(run.result->didFail()) << consoleText();
        EXPECT_TRUE(consoleHas(c.checkpoint)) << consoleText();
        EXPECT_TRUE(consoleHas("=> Actual: SUCCESS")) << consoleText();
        EXPECT_TRUE(verdicts().empty()) << consoleText();  // a passing batch does not end the test
        EXPECT_EQ(consoleHas(BatchVerification::kWaitLine), !c.hot);
        EXPECT_GE(run.elapsed, c.pause);
        EXPECT_LT(run.elapsed, c.pause + 1s);
    }
    EXPECT_EQ(AccessorySimulator::shared().value("lightbulb", platform::home::DXCharacteristicTypeBrightness), Value(40));
}

// What the framework's handlers report becomes the failure text: the first failed request of a
// progress call (its code), then a failed completion.
TEST_F(BatchVerificationTest, HandlersBuildTheFailureText) {
    const Error requestError{"test", 2, {}}, laterError{"test", 3, {}}, batchError{"test", 18, {}};
    struct Case {
        const char* what;
        bool isRead;
        std::vector<std::optional<Error>> progress;
        std::optional<Error> completion;
        std::string failure;
    };
    const Case cases[] = {
        {"second and third fail", false, {std::nullopt, requestError, laterError}, std::nullopt,
         "Error occured during batch writing: 2"},
        {"the completion alone", false, {std::nullopt, std::nullopt, std::nullopt}, batchError, "Batch writing failed"},
        {"both", true, {laterError, std::nullopt, std::nullopt}, batchError,
         "Error occured during batch reading: 3Batch reading failed"},
        {"neither", true, {std::nullopt, std::nullopt, std::nullopt}, std::nullopt, "(passed)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        screen->clear();
        // The framework's answer, on its own queue, progress first.
        BatchVerification::Performer performer = [&c](const auto&, const std::shared_ptr<DXCharacteristicBatchRequest>& batch) {
            AccessorySimulator::queue()->async([&c, batch] {
                std::vector<DXCharacteristicResponse> responses;
                for (std::size_t i = 0; i < batch->requests().size(); ++i)
                    responses.push_back({batch->requests()[i], Value(), c.progress[i]});
                batch->progressHandler(responses);
                batch->completionHandler(c.completion);
            });
        };
        const auto requests = readsOf({platform::home::DXCharacteristicTypePowerState,
                                       platform::home::DXCharacteristicTypeBrightness,
                                       platform::home::DXCharacteristicTypeHue});
        const auto run = runOnWorker([&] {
            return BatchVerification(engine(), performer).handleCharacteristicBatchRequest(requests, c.isRead, home, "TCX");
        });
        ASSERT_TRUE(run.result);
        EXPECT_EQ(failureOf(*run.result), c.failure);
        if (c.failure == "(passed)") {
            EXPECT_TRUE(consoleHas("=> Actual: SUCCESS")) << consoleText();
            EXPECT_TRUE(verdicts().empty());
        } else {
            EXPECT_EQ(run.result->response(), Value(c.failure));
            EXPECT_EQ(codeOf(*run.result), VTDDomora::kErrorCodeFailed);
            EXPECT_TRUE(consoleHas("=> Actual: FAILURE")) << consoleText();
            EXPECT_EQ(verdicts(), std::vector<std::string>{"TCX FAIL"});
        }
    }
}

// The write loop makes its values afresh each iteration from the cached value (none before the
// first read: the minimum and a step): once the description no longer admits the cached value
// (here after the fourth batch), no fifth batch is sent and the loop ends with the generator's
// failure and the ERROR verdict.
TEST_F(BatchVerificationTest, WriteLoopStopsWhenNoNewValueCanBeMade) {
    const auto brightness = characteristicOf(bulb, platform::home::DXCharacteristicTypeBrightness);
    vetrix::CharacteristicDescriptions::setFolderForTesting(descriptions);
    auto describe = [&](std::int64_t maximum) {
        writeDescription(platform::home::DXCharacteristicTypeBrightness,
                         platform::foundation::Dictionary{{"Format", Value("int")},
                                    {"MinValue", Value("0")},
                                    {"MaxValue", Value(std::to_string(maximum))},
                                    {"Step", Value("1")}});
    };
    describe(100);
    int batches = 0;
    std::vector<Value> written;
    BatchVerification::Performer performer = [&](const auto& h, const std::shared_ptr<DXCharacteristicBatchRequest>& batch) {
        written.push_back(batch->requests().front().value.value_or(Value()));
        if (++batches == 4) describe(2);  // the value written (4) is now out of range
        h->performBatchCharacteristicRequest(batch);
    };
    const auto run = runOnWorker([&] {
        return BatchVerification(engine(), performer).verifyBatchWriteAllWritableCharacteristics({brightness}, home, true, "TCX");
    });
    ASSERT_TRUE(run.result && *run.result);
    const std::string failure = brightness->localizedDescription() + " failed to generate new value!";
    EXPECT_EQ(failureOf(*run.result), failure) << consoleText();
    EXPECT_EQ(batches, 4);
    EXPECT_EQ(written, (std::vector<Value>{Value(1), Value(2), Value(3), Value(4)}));
    EXPECT_EQ(linesHolding(BatchVerification::kIterationLine), 4u) << consoleText();
    EXPECT_TRUE(consoleHas(BatchVerification::iterationLine(4)));
    EXPECT_TRUE(consoleHas(failure)) << consoleText();
    EXPECT_EQ(verdicts(), std::vector<std::string>{"TCX ERROR"});
}

}  // namespace
}  // namespace functionaltest
