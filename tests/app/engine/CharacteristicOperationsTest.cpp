// Reading, writing and switching notifications of simulated characteristics through the engine:
// the outcome tables, the checkpoint and verdict lines, and the queue each judgement runs on.
#include "platform/home/DXConstants.h"
#include "platform/home/DXTypeConstants.h"
#include "tests/app/engine/EngineFixture.h"
#include "tests/app/engine/EngineHomeSupport.h"

namespace enginetest {
namespace {

using namespace platform::home;
using platform::foundation::Error;
using trelmo::Response;
using vetrix::VTDDomora;

// Drives the engine's read, write and notification calls against one simulated lightbulb and
// compares the answers, the console lines and the value left on the device. Brightness is the
// characteristic that allows everything, Name refuses writes and notifications, and Identify
// refuses reads. Writes and notification switches do not return until the main queue has run their
// judgement, so they are made from a worker and not from the test thread. Console output is
// compared as a whole, so the table tests clear the screen before each case.
constexpr char kTc[] = "TC-RW";
// The two carriage returns belong to the text and take part in the comparison.
const std::string kVerdictFail = std::string(">>>>>> ") + kTc + " FAIL <<<<<<\r\r";

// Starting rfind at 0 allows a match only at the very beginning, so the rest of the text is not
// searched. An empty prefix matches every text, so ReadOutcomes handles an empty expectation
// separately.
bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// Each test begins with one home, one paired bulb and an empty screen and log. Brightness reads 80
// until a test writes to it.
class CharacteristicOperationsTest : public EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        startHomeManager();
        auto home = addHomeNamed("Test Home");
        ASSERT_TRUE(home);
        bulb = pairAccessory(home, "lightbulb");
        ASSERT_TRUE(bulb);
        brightness = characteristicOf(bulb, DXCharacteristicTypeBrightness);
        // The service type is given as well, to pick the Name of the lightbulb service; the write
        // failure text below depends on it with "Light|Name".
        name = characteristicOf(bulb, DXCharacteristicTypeName, DXServiceTypeLightbulb);
        identify = characteristicOf(bulb, DXCharacteristicTypeIdentify);
        ASSERT_TRUE(brightness && name && identify);
        // The service name is taken from the paired accessory because the expected texts for
        // Identify begin with it.
        infoService = identify->service()->name();
        screen->clear();
        log.clear();
    }

    std::vector<std::string> consoleLines() {
        // Lines still queued for the main queue would otherwise be missing from the result.
        drainMainQueue();
        return screen->lines();
    }

    std::shared_ptr<DXAccessory> bulb;
    std::shared_ptr<DXCharacteristic> brightness, name, identify;
    std::string infoService;
};

TEST_F(CharacteristicOperationsTest, ReadOutcomes) {
    const Error scripted(DXErrorDomain, DXErrorAccessoryBusy, {{"NSLocalizedDescription", Value("busy")}});
    struct Case {
        const char* what;
        std::shared_ptr<DXCharacteristic> characteristic;
        bool expectSuccess;
        bool scriptError;
        Value value;                              // returned
        std::string responseValue;                // text prefix; "" for none
        std::optional<std::int64_t> errorCode;    // of the framework's own error
        std::vector<std::string> checkpointTail;  // after the two opening lines
    };
    const std::string bright = "Light | Brightness";
    const std::string ident = infoService + " | Identify";
    // Only a read that fails against the expectation writes the verdict line. One that succeeds
    // where failure was expected ends at "=> FAIL". Likewise only the write-only case hands back
    // an error object; the scripted error appears as text alone.
    const Case cases[] = {
        {"readable, success expected", brightness, true, false, Value(80), "", std::nullopt,
         {"=> Actual: SUCCESS | Value: 80", "=> PASS"}},
        {"write-only, success expected", identify, true, false, Value(), "Error reading characteristic " + ident +
         ". Error: Error Domain=DXErrorDomain Code=6", DXErrorWriteOnlyCharacteristic,
         {"=> Actual: FAILURE", "=> FAIL", kVerdictFail}},
        {"scripted error, failure expected", brightness, false, true, Value(),
         "Error reading characteristic " + bright + ". Error: Error Domain=DXErrorDomain Code=17 \"busy\"", std::nullopt,
         {"=> Actual: FAILURE", "=> PASS"}},
        {"readable, failure expected", brightness, false, false, Value(80),
         "Reading characteristic " + bright + " succeeded, but failure is expected.", std::nullopt,
         {"=> Actual: SUCCESS | Value: 80", "=> FAIL"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        screen->clear();
        // The script lasts for one read, so the case after it gets the real value 80 again.
        if (c.scriptError)
            AccessorySimulator::shared().setScript("lightbulb", SimOperation::Read, {0s, scripted, true, 1});
        auto run = runOnWorker([&] {
            // The response starts with a marker text, so the null expected after a good read
            // proves that the engine reset it and did not just leave it alone.
            Response response(Value("untouched"));
            Value value = engine().readCharacteristic(c.characteristic, c.expectSuccess, kTc, &response);
            return std::make_pair(value, response);
        });
        ASSERT_TRUE(run.result);
        const auto& [value, response] = *run.result;
        EXPECT_EQ(value, c.value);
        if (c.responseValue.empty()) {
            EXPECT_TRUE(response.response().isNull()) << response.description();
        } else {
            ASSERT_TRUE(response.response().text()) << response.description();
            EXPECT_TRUE(startsWith(*response.response().text(), c.responseValue)) << *response.response().text();
        }
        // The framework's own error object, its domain and code unchanged, or none at all.
        ASSERT_EQ(response.error().has_value(), c.errorCode.has_value()) << response.description();
        if (c.errorCode) {
            EXPECT_EQ(response.error()->domain, DXErrorDomain);
            EXPECT_EQ(response.error()->code, *c.errorCode);
        }
        // The two opening lines follow from the case and the tail completes them. The full list is
        // compared, so an extra line fails the test as much as a missing one.
        std::vector<std::string> expected = {"=> Reading: " + (c.characteristic == identify ? ident : bright),
                                             std::string("=> Expected: ") + (c.expectSuccess ? "SUCCESS" : "FAILURE")};
        expected.insert(expected.end(), c.checkpointTail.begin(), c.checkpointTail.end());
        EXPECT_EQ(consoleLines(), expected);
    }
}

// A failure that was expected answers just like a success, with an empty response and no error.
// Unlike a read, a write that succeeds against the expectation also writes the verdict line.
TEST_F(CharacteristicOperationsTest, WriteOutcomes) {
    struct Case {
        const char* what;
        std::shared_ptr<DXCharacteristic> characteristic;
        Value value;
        bool expectSuccess;
        std::string valueText;                    // as the checkpoint shows it
        std::string responseValue;                // "" for none
        std::optional<Error> error;               // domain and code
        std::vector<std::string> checkpointTail;  // after the two opening lines
        std::optional<Value> deviceValue;         // brightness on the device afterwards
    };
    const std::string bright = "Light | Brightness";
    // The response text joins service and characteristic without spaces, while the checkpoint line
    // puts spaces around the bar.
    const std::string w2 = "Writing to characteristic Light|Brightness should fail";
    // The rows share one device, so their order matters. The first write leaves brightness at 1,
    // the two refused writes must not change it, and the last one leaves 55 on the device even
    // though its verdict is a failure.
    const Case cases[] = {
        {"writable, success expected", brightness, Value(1), true, "1", "", std::nullopt,
         {"=> Actual: SUCCESS", "=> PASS"}, Value(1)},
        {"read-only, success expected", name, Value("Lamp"), true, "Lamp", "Error writing to characteristic Light|Name",
         Error(DXErrorDomain, DXErrorReadOnlyCharacteristic), {"=> Actual: FAILURE", "=> FAIL", kVerdictFail},
         Value(1)},
        {"out of range, failure expected", brightness, Value(101), false, "101", "", std::nullopt,
         {"=> Actual: FAILURE", "=> PASS"}, Value(1)},
        {"writable, failure expected", brightness, Value(55), false, "55", w2,
         Error(VTDDomora::kErrorDomain, VTDDomora::kErrorCodeFailed, {{"desc", Value(w2)}}),
         {"=> Actual: SUCCESS", "=> FAIL", kVerdictFail}, Value(55)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        screen->clear();
        auto run = runOnWorker([&] { return engine().writeValue(c.value, c.characteristic, c.expectSuccess, kTc); });
        ASSERT_TRUE(run.result);
        const Response& response = *run.result;
        // An empty text in the table stands for a null response, not for an empty string.
        EXPECT_EQ(response.response(), c.responseValue.empty() ? Value() : Value(c.responseValue));
        ASSERT_EQ(response.error().has_value(), c.error.has_value()) << response.description();
        if (c.error) {
            EXPECT_EQ(response.error()->domain, c.error->domain);
            EXPECT_EQ(response.error()->code, c.error->code);
            // The user info is compared only for the engine's own error, whose "desc" entry
            // repeats the response text. For framework errors the table fixes just domain and
            // code.
            if (c.error->domain == VTDDomora::kErrorDomain) {
                EXPECT_EQ(response.error()->userInfo, c.error->userInfo);
            }
        }
        // For the first row this gives "=> Writing: Light | Brightness | 1".
        std::vector<std::string> expected = {
            "=> Writing: Light | " + c.characteristic->localizedDescription() + " | " + c.valueText,
            std::string("=> Expected: ") + (c.expectSuccess ? "SUCCESS" : "FAILURE")};
        expected.insert(expected.end(), c.checkpointTail.begin(), c.checkpointTail.end());
        EXPECT_EQ(consoleLines(), expected);
        // Brightness is read back in every row, including the one that writes to Name, where it
        // must still be 1.
        EXPECT_EQ(AccessorySimulator::shared().value("lightbulb", "Brightness"), c.deviceValue);
    }
}

TEST_F(CharacteristicOperationsTest, WriteAndSwitchWaitForTheMainQueue) {
    struct Case {
        const char* what;
        std::function<bool()> operation;
    };
    // Both operations are reduced to a bool that is true on success, so one loop can check them.
    const Case cases[] = {
        {"write", [&] { return !engine().writeValue(Value(30), brightness, true, kTc).error(); }},
        {"notification switch", [&] { return engine().enableNotification(Value(1), brightness); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto finished = testsupport::Outcome<bool>::make();
        // The hold sits in an optional so that it can be released in the middle of the round. It
        // has to be in place before the operation is queued; otherwise the judgement could run
        // before the check that it is blocked.
        std::optional<MainQueueHold> hold;
        hold.emplace();
        platform::dispatch::Queue::global(platform::dispatch::Priority::High)->async(
            [finished, op = c.operation] { finished->set(op()); });
        // The framework completes; the judgement waits behind the held main queue.
        drainFrameworkQueue();
        drainFrameworkQueue();
        // This tests whether there is an outcome, not what it is: an operation that had finished
        // with false would fail here as well.
        EXPECT_FALSE(finished->wait(std::chrono::milliseconds(200)));
        // From here on the main queue may run, and the outcome must now arrive.
        hold.reset();
        auto result = finished->wait();
        ASSERT_TRUE(result) << "still blocked after the main queue ran";
        EXPECT_TRUE(*result);
    }
}

TEST_F(CharacteristicOperationsTest, NotificationSwitchAndQuery) {
    struct Case {
        const char* what;
        std::shared_ptr<DXCharacteristic> characteristic;
        Value enable;
        bool answer;
        bool enabledAfter;
    };
    // The rows alternate between on and off so that each of the first four has a state to change.
    // The answer says whether the switch worked, not which state it led to, so switching off also
    // answers true. The number 1 and true switch on; 0 and 0.0 switch off.
    const Case cases[] = {
        {"enable with 1", brightness, Value(1), true, true},
        {"disable with 0", brightness, Value(0), true, false},
        {"enable with true", brightness, Value(true), true, true},
        {"disable with 0.0", brightness, Value(0.0), true, false},
        {"no notify property", name, Value(1), false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto run = runOnWorker([&] { return engine().enableNotification(c.enable, c.characteristic); });
        ASSERT_TRUE(run.result);
        EXPECT_EQ(*run.result, c.answer);
        EXPECT_EQ(VTDDomora::isNotificationEnabled(c.characteristic), c.enabledAfter);
    }
}

TEST_F(CharacteristicOperationsTest, TheQueryAsksNothingOfTheAccessory) {
    // Notifications are switched on before the scripts silence the accessory, since the switch
    // itself needs an answer.
    ASSERT_TRUE(runOnWorker([&] { return engine().enableNotification(Value(1), brightness); }).result.value_or(false));
    // The count of -1 does not run out after one request as 1 does, so neither a read nor a
    // notification request would get a reply during the queries below.
    AccessorySimulator::shared().setScript("lightbulb", SimOperation::Read, {0s, std::nullopt, false, -1});
    AccessorySimulator::shared().setScript("lightbulb", SimOperation::Notify, {0s, std::nullopt, false, -1});
    // On the test thread, with nothing moving the clock: a request would never be answered.
    EXPECT_TRUE(VTDDomora::isNotificationEnabled(brightness));
    EXPECT_FALSE(VTDDomora::isNotificationEnabled(name));
    // A null characteristic is a valid question and reads as not enabled.
    EXPECT_FALSE(VTDDomora::isNotificationEnabled(nullptr));
}

TEST_F(CharacteristicOperationsTest, PlainReadLogsToTheSystemLogOnly) {
    const Error scripted(DXErrorDomain, DXErrorAccessoryBusy);
    auto read = runOnWorker([&] { return engine().readCharacteristic(brightness); });
    ASSERT_TRUE(read.result);
    EXPECT_EQ(*read.result, Value(80));
    EXPECT_TRUE(logged("Domora: Successfully read value 80 for characteristic of type " +
                       std::string(DXCharacteristicTypeBrightness) + "."))
        << log.text();
    AccessorySimulator::shared().setScript("lightbulb", SimOperation::Read, {0s, scripted, true, 1});
    auto failed = runOnWorker([&] { return engine().readCharacteristic(brightness); });
    ASSERT_TRUE(failed.result);
    // The worker did return, and what it returned is a null value; the reason for the failure is
    // found only in the log.
    EXPECT_TRUE(failed.result->isNull());
    bool errorLine = false;
    for (const auto& line : generalLines()) {
        // Only the beginning of the line is compared, up to the error code, because the
        // description of the error may go on after it.
        errorLine = errorLine || startsWith(line, "Domora: Error reading characteristic of type " +
                                                      std::string(DXCharacteristicTypeBrightness) +
                                                      ". error = Error Domain=DXErrorDomain Code=17");
    }
    EXPECT_TRUE(errorLine) << log.text();
    // Checked last so that it covers both the good and the failed read: this form, called without
    // a test case name, writes no checkpoint lines.
    EXPECT_TRUE(consoleLines().empty());
}

}  // namespace
}  // namespace enginetest
