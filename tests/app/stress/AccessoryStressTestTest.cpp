// The characteristic write and read-back iteration against simulated accessories, with the
// framework's answers scripted per operation on the virtual clock.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/engine/Utilities.h"
#include "app/stress/AccessoryStressTest.h"
#include "app/stress/Model.h"
#include "app/stress/StressTestReporter.h"
#include "platform/home/DXConstants.h"
#include "platform/home/DXTypeConstants.h"
#include "tests/app/stress/IterationFixture.h"

namespace {

using namespace std::chrono_literals;
using enginetest::Duration;
using platform::foundation::Error;
using platform::foundation::Value;
using platform::home::AccessorySimulator;
using platform::home::DXCharacteristicTypeBrightness;
using platform::home::DXCharacteristicTypeTargetTemperature;
using platform::home::SimOperation;
using platform::home::SimScript;
using stresstest::answer;
using stresstest::busy;
using stresstest::noAnswer;
using vetrix::AccessoryStressTest;
using vetrix::StressIterationRecord;
using vetrix::StressTestReporter;

// The order matters: sorted() is compared as a whole list, and these four are expected at its head
// before any entry the write or read adds. "format" is listed even when the metadata gives none.
const std::vector<std::string> kFirstKeys = {"date", "testNum", "characteristic", "format"};

// A simulated accessory whose characteristic keeps `stored` whatever is written to it.
std::string stuckAccessory(const std::string& name, const std::string& serviceType, const std::string& type,
                           const std::string& extra, const std::string& stored, const std::string& code,
                           const std::string& id) {
    // The arguments are spliced in as raw JSON. `stored` goes in unquoted, so it must be a valid
    // JSON literal such as 6 or 20.0625, and a non-empty `extra` must begin with a comma because
    // it directly follows the value. `stored` serves both as the starting value and as what a
    // write leaves behind, so a read gives it back whatever the target was.
    return R"({"name": ")" + name + R"(", "category": "Other", "setupCode": ")" + code +
           R"(", "transports": ["ip"],
  "services": [{"type": ")" + serviceType + R"(", "name": "Main", "primary": true,
    "characteristics": [{"type": ")" + type + R"(", "value": )" + stored + extra +
           R"(, "simulation": {"storesOnWrite": )" + stored + R"(}}]}],
  "discovery": {"txt": {"c#": 1, "ff": 0, "id": ")" + id + R"(", "md": "T", "pv": "1.1", "s#": 1, "sf": 1, "ci": 1}},
  "simulation": {"discoveryDelaySeconds": 0}})";
}

// A test registers accessories, pairs them, reads the characteristic once, sets the scripts, then
// calls makeTest and run. Only after run returns do `replied`, the report and the stored times
// hold the outcome to check.
class AccessoryStressIteration : public stresstest::IterationFixture {
protected:
    // The source ignores the range it is given and returns `draw` as it stands at the moment of
    // the call, so a test may change `draw` at any time before its run.
    void SetUp() override {
        IterationFixture::SetUp();
        // The value to write is the draw's place on the characteristic's grid.
        vetrix::setRandomIndexSource([this](std::uint64_t) { return draw; });
    }
    void TearDown() override {
        // The installed lambda captures `this`, and gtest destroys the fixture after the test.
        // Left in place, it would read `draw` from a dead object the next time an index is drawn.
        vetrix::setRandomIndexSource({});
        IterationFixture::TearDown();
    }

    // Limits, time-out and delay are in seconds. The limits are the thresholds whose crossing is
    // reported, and an empty list gives no threshold reports. The two operation names are the ones
    // under which times() and the reports find the write and the read.
    std::shared_ptr<AccessoryStressTest> makeTest(std::vector<double> limits, double timeout = 3, double delay = 0) {
        return prepare(AccessoryStressTest::make(), std::move(limits), {"Write Value", "Read Value"}, timeout, delay);
    }

    // Runs the iteration on a worker; the platform time it took.
    Duration run(const std::shared_ptr<AccessoryStressTest>& test,
                 const std::shared_ptr<platform::home::DXCharacteristic>& characteristic) {
        // `replied` is filled while the iteration runs and is shared by successive runs of one
        // test. Loops that expect calls to be 1 after each run rely on the count starting afresh.
        return runIteration([&] { test->runWithCharacteristic(characteristic, replyInto(replied)); });
    }

    // Reads the characteristic once, so that the value to write is drawn from its grid (a
    // characteristic never read gets its blank value).
    static void readOnce(const std::shared_ptr<platform::home::DXCharacteristic>& characteristic) {
        // ASSERT_TRUE returns from this helper only; the calling test carries on after a failure
        // here.
        ASSERT_TRUE(characteristic);
        // The completion captures its own copy of the handle, so the outcome stays valid even if
        // the answer arrives after this function has returned. Only the arrival counts: the error
        // is not looked at.
        auto done = testsupport::Outcome<void>::make();
        characteristic->readValueWithCompletionHandler([done](std::optional<Error>) { done->set(); });
        ASSERT_TRUE(done->wait());
    }

    static std::vector<std::string> withFirstKeys(std::vector<std::string> tail) {
        std::vector<std::string> all = kFirstKeys;
        all.insert(all.end(), tail.begin(), tail.end());
        return all;
    }

    // For brightness, place 5 gives the target 5. For a grid that starts at 10 with step 1, place
    // 10 gives 20.
    std::uint64_t draw = 5;
    stresstest::Replied replied;
};

// Written 1.5 s, read back 0.25 s later, with a pause of 2 s after each: the record, the reply
// and the store hold exactly the scripted times.
TEST_F(AccessoryStressIteration, ACleanIteration) {
    useAccessories({"lightbulb"}, {});
    auto bulb = pair("lightbulb");
    auto brightness = characteristicOf(bulb, DXCharacteristicTypeBrightness);
    // This read comes before the scripts are set, so the scripted read delay applies only to the
    // iteration's own read.
    readOnce(brightness);
    AccessorySimulator::shared().setScript("lightbulb", SimOperation::Write, answer(1500ms));
    AccessorySimulator::shared().setScript("lightbulb", SimOperation::Read, answer(250ms));
    // A limit of 5 s lies above both scripted times, so no threshold report is due, and the 3 s
    // time-out is not reached. The last argument is the 2 s pause.
    auto test = makeTest({5}, 3, 2);

    const Duration took = run(test, brightness);

    // 1.5 + 2 + 0.25 + 2 = 5.75 s of platform time. The pauses lengthen the run but are absent
    // from writeTime, readTime and the stored times checked below.
    EXPECT_EQ(took, 1500ms + 2s + 250ms + 2s);
    EXPECT_EQ(replied.calls, 1);
    EXPECT_EQ(replied.number, 0);
    EXPECT_TRUE(replied.success);
    const StressIterationRecord& r = replied.record;
    EXPECT_EQ(r.sorted(), withFirstKeys({"target", "writeTime", "readTime", "success"}));
    EXPECT_EQ(r["testNum"], Value(1));
    EXPECT_EQ(r["characteristic"],
              Value("Vetrix Lightbulb/Light/" + vetrix::Model::translateType(brightness->characteristicType(), brightness)));
    EXPECT_EQ(r["format"], Value("int"));
    EXPECT_EQ(r["target"], Value(5));
    EXPECT_EQ(r["writeTime"], Value(1.5));
    EXPECT_EQ(r["readTime"], Value(0.25));
    EXPECT_EQ(r["success"], Value("YES"));
    EXPECT_TRUE(r["date"].text());
    EXPECT_TRUE(report->whats().empty());
    EXPECT_EQ(times("Write Value"), std::vector<double>{1.5});
    EXPECT_EQ(times("Read Value"), std::vector<double>{0.25});
    // The combined time is the sum of the two operations, 1.5 + 0.25 = 1.75, not the 5.75 s the
    // run lasted.
    EXPECT_EQ(times("Combined Iteration Times"), std::vector<double>{1.75});
    EXPECT_EQ(times("Per Operation Times"), (std::vector<double>{1.5, 0.25}));
}

// Each way an iteration can go wrong: its record, its reports (each with the record as it was at
// the report), the outcome and the store.
TEST_F(AccessoryStressIteration, FailureTable) {
    // The target is 5 from the default draw, so a device that always holds 6 yields a mismatch
    // without any error.
    const std::string stuckAt6 =
        stuckAccessory("Stuck Dimmer", "Lightbulb", "Brightness", "", "6", "101-48-777", "1A:2B:3C:4D:5E:F1");
    useAccessories({"lightbulb"}, {{"stuck-dimmer", stuckAt6}});
    auto bulb = pair("lightbulb");
    auto stuck = pair("stuck-dimmer");
    ASSERT_TRUE(bulb && stuck);
    readOnce(characteristicOf(bulb, DXCharacteristicTypeBrightness));
    readOnce(characteristicOf(stuck, DXCharacteristicTypeBrightness));

    struct Case {
        const char* what;
        const char* device;
        SimScript write, read;
        // The list is in the order the entries were added, not alphabetical. After a write error
        // the read still takes place, so readTime follows the failure entries.
        std::vector<std::string> sortedTail;  // after the first four keys
        // No value means the key must be absent: a read that times out ends the iteration without
        // a verdict, whereas a write time-out still ends in "NO".
        std::optional<std::string> success;
        bool outcome;
        std::vector<std::string> reports;
        // This shows when the report was made. On a write error the first report has the four
        // leading keys plus target, writeTime, writeError and failureReason, 8 in all, while the
        // final record has 10 because the read adds readTime and success.
        std::size_t firstReportKeys;  // "sorted" entries of the first report's record
        // A failed or timed-out operation stores no time, and a combined time needs both
        // operations to have succeeded. A mismatch still counts: 0.25 + 0.25 gives 0.5.
        std::vector<double> writeTimes, readTimes, combinedTimes;
        // With no pause and the default 3 s time-out, an unanswered operation costs the full wait:
        // 3 + 0.25 = 3.25 s.
        Duration took;
    };
    // In the last case the write's 1.5 s reaches only limit 1, while the read's 2.5 s passes both
    // 1 and 2 yet is reported once, for the higher one. Crossing a threshold does not fail the
    // iteration.
    const Case cases[] = {
        {"write error, then a good read", "lightbulb", answer(250ms, busy()), answer(250ms),
         {"target", "writeTime", "writeError", "failureReason", "readTime", "success"}, "NO", false,
         {"failure Write Value"}, 8, {}, {0.25}, {}, 500ms},
        {"write time-out", "lightbulb", noAnswer(), answer(250ms),
         {"target", "readTime", "success"}, "NO", false,
         {"timeout Write Value"}, 5, {}, {0.25}, {}, 3250ms},
        {"read error", "lightbulb", answer(250ms), answer(250ms, busy()),
         {"target", "writeTime", "readTime", "success", "readError", "failureReason"}, "NO", false,
         {"failure Read Value"}, 10, {0.25}, {}, {}, 500ms},
        {"read time-out", "lightbulb", answer(250ms), noAnswer(),
         {"target", "writeTime"}, std::nullopt, false,
         {"timeout Read Value"}, 6, {0.25}, {}, {}, 3250ms},
        {"integer 5 read back as 6", "stuck-dimmer", answer(250ms), answer(250ms),
         {"target", "writeTime", "readTime", "success", "newValue", "failureReason"}, "NO", false,
         {"mismatch"}, 10, {0.25}, {0.25}, {0.5}, 500ms},
        {"times reach thresholds 1 and 2", "lightbulb", answer(1500ms), answer(2500ms),
         {"target", "writeTime", "readTime", "success"}, "YES", true,
         {"threshold 1 Write Value", "threshold 2 Read Value"}, 6, {1.5}, {2.5}, {4.0}, 4s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto& sim = AccessorySimulator::shared();
        // Without this, a script from the previous case, such as a write that never answers, could
        // carry over into the next.
        sim.clearScripts();
        sim.setScript(c.device, SimOperation::Write, c.write);
        sim.setScript(c.device, SimOperation::Read, c.read);
        // Reports and times are compared as whole lists below, so nothing from an earlier case may
        // remain in them.
        auto test = makeTest({1, 2});
        const auto accessory = std::string(c.device) == "lightbulb" ? bulb : stuck;

        EXPECT_EQ(run(test, characteristicOf(accessory, DXCharacteristicTypeBrightness)), c.took);

        const StressIterationRecord& r = replied.record;
        EXPECT_EQ(replied.calls, 1);
        EXPECT_EQ(replied.success, c.outcome);
        EXPECT_EQ(r.sorted(), withFirstKeys(c.sortedTail));
        if (c.success) {
            EXPECT_EQ(r["success"], Value(*c.success));
        } else {
            EXPECT_FALSE(r.contains("success"));
        }
        // The value read back is recorded as text, "6" rather than 6. Looking up an absent key
        // gives an empty Value, which is what the other cases expect.
        EXPECT_EQ(r["newValue"], c.reports == std::vector<std::string>{"mismatch"} ? Value("6") : Value());
        if (r.contains("failureReason")) {
            const char* reason = r.contains("writeError")  ? "Received error when writing"
                                 : r.contains("readError") ? "Received error when reading"
                                                           : "Characteristic returned unexpected value";
            EXPECT_EQ(r["failureReason"], Value(reason));
        }
        EXPECT_EQ(report->whats(), c.reports);
        const auto reports = report->reports();
        // This has to be fatal, because the next line indexes the first report.
        ASSERT_FALSE(reports.empty());
        EXPECT_EQ(reports[0].record.sorted().size(), c.firstReportKeys);
        EXPECT_EQ(times("Write Value"), c.writeTimes);
        EXPECT_EQ(times("Read Value"), c.readTimes);
        EXPECT_EQ(times("Combined Iteration Times"), c.combinedTimes);
        EXPECT_TRUE(StressTestReporter::shared().mismatch()->empty()) << "the run controller files mismatches";
    }
}

// A float characteristic of step 1 written 20: 20.0625 read back is within a tenth of the step,
// 20.125 is not.
TEST_F(AccessoryStressIteration, FloatsMatchWithinATenthOfTheStep) {
    // The leading comma joins this to the value in the accessory's JSON. With step 1 the tolerance
    // is 0.1: 0.0625 falls inside it and 0.125 outside. Both are exact binary fractions, so
    // rounding cannot tip either result.
    const std::string range = R"(, "minimumValue": 10, "maximumValue": 30, "stepValue": 1)";
    useAccessories({}, {{"float-near", stuckAccessory("Near Thermostat", "Thermostat", "TargetTemperature", range,
                                                      "20.0625", "101-48-778", "1A:2B:3C:4D:5E:F2")},
                        {"float-far", stuckAccessory("Far Thermostat", "Thermostat", "TargetTemperature", range,
                                                     "20.125", "101-48-779", "1A:2B:3C:4D:5E:F3")}});
    draw = 10;  // 10 + 10 × 1
    struct Case {
        const char* device;
        bool outcome;
        std::vector<std::string> reports;
    };
    const Case cases[] = {{"float-near", true, {}}, {"float-far", false, {"mismatch"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        auto accessory = pair(c.device);
        ASSERT_TRUE(accessory);
        const auto temperature = characteristicOf(accessory, DXCharacteristicTypeTargetTemperature);
        // The target of 20 depends on this read, since the draw is applied to the grid only once
        // the characteristic has a value.
        readOnce(temperature);
        auto test = makeTest({});
        (void)run(test, temperature);
        EXPECT_EQ(replied.record["target"], Value(20.0));
        EXPECT_EQ(replied.success, c.outcome);
        EXPECT_EQ(report->whats(), c.reports);
        if (c.outcome) {
            EXPECT_FALSE(replied.record.contains("newValue"));
        } else {
            EXPECT_EQ(replied.record["newValue"], Value("20.125"));
        }
    }
}

// Calls the comparison directly, with no accessory or clock. Numbers and booleans compare by
// numeric value across types, but a number never equals its text. The tolerance needs both the
// float flag and a step; lacking either, 20 and 20.0625 differ. In 32 bits 20.1 is about
// 20.1000004, so its distance from 20 is just over a tenth.
TEST_F(AccessoryStressIteration, ValueComparison) {
    struct Case {
        const char* what;
        Value written, read;
        bool isFloat;
        Value step;
        bool same;
    };
    const Case cases[] = {
        {"integer and double of one value", Value(5), Value(5.0), false, Value(), true},
        {"true and 1", Value(true), Value(1), false, Value(), true},
        {"false and 0.0", Value(false), Value(0.0), false, Value(), true},
        {"texts by characters", Value("a"), Value("A"), false, Value(), false},
        {"data by bytes", Value(platform::foundation::Data{1, 2}), Value(platform::foundation::Data{1, 2}), false,
         Value(), true},
        {"a number and its text", Value(5), Value("5"), false, Value(), false},
        {"float within a tenth of the step", Value(20.0), Value(20.0625), true, Value(1), true},
        {"float at a tenth of the step (in 32 bits)", Value(20.0), Value(20.1), true, Value(1), false},
        {"float without a step", Value(20.0), Value(20.0625), true, Value(), false},
        {"the same difference, not a float", Value(20.0), Value(20.0625), false, Value(1), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(AccessoryStressTest::matches(c.written, c.read, c.isFloat, c.step), c.same);
    }
}

// A characteristic whose metadata names no format: "sorted" lists "format", the record holds
// none.  (Outside a home, its write and read fail.)
TEST_F(AccessoryStressIteration, MetadataWithoutAFormat) {
    // Built by hand instead of paired, so the metadata can be left at its defaults, without a
    // format.
    auto loose = std::make_shared<platform::home::DXCharacteristic>(
        "loose", 9, DXCharacteristicTypeBrightness,
        std::vector<std::string>{platform::home::DXCharacteristicPropertyReadable,
                                 platform::home::DXCharacteristicPropertyWritable},
        platform::home::DXCharacteristicMetadata{}, "");
    auto test = makeTest({});
    (void)run(test, loose);
    // "failureReason" appears twice because both the write and the read failed and each added its
    // entry: sorted() keeps repeats. The write error does not stop the read from being tried.
    EXPECT_EQ(replied.record.sorted(),
              withFirstKeys({"target", "writeTime", "writeError", "failureReason", "readTime", "success", "readError",
                             "failureReason"}));
    // A key in sorted() therefore does not prove that the record has a value for it; contains()
    // has to be asked separately.
    EXPECT_FALSE(replied.record.contains("format"));
    EXPECT_EQ(report->whats(), (std::vector<std::string>{"failure Write Value", "failure Read Value"}));
}

// A write that answers after its wait ran out: it still writes "writeTime" (and with an error its
// error entries and report) but adds no time.  The answer comes after the reply, when the run
// has let go of the test: the completion keeps it alive.
TEST_F(AccessoryStressIteration, AWriteAnsweringAfterItsWaitRanOut) {
    useAccessories({"lightbulb"}, {});
    auto bulb = pair("lightbulb");
    auto brightness = characteristicOf(bulb, DXCharacteristicTypeBrightness);
    readOnce(brightness);
    // Both passes share one accessory. The clock is moved past the late answer before a pass ends,
    // so no write is still pending when the next one sets its script.
    for (const bool withError : {false, true}) {
        SCOPED_TRACE(withError ? "with an error" : "without an error");
        auto& sim = AccessorySimulator::shared();
        sim.setScript("lightbulb", SimOperation::Write,
                      answer(10s, withError ? std::optional<Error>(busy()) : std::nullopt));
        sim.setScript("lightbulb", SimOperation::Read, answer(0s));
        auto test = makeTest({});
        // The write uses up its 3 s wait and the read answers at once, so the run ends 7 s before
        // the write's answer is due.
        EXPECT_EQ(run(test, brightness), 3s);
        EXPECT_EQ(report->whats(), std::vector<std::string>{"timeout Write Value"});
        EXPECT_FALSE(replied.record.contains("writeTime"));

        // A weak pointer observes the object without owning it, so it does not affect the lifetime
        // being tested.
        std::weak_ptr<AccessoryStressTest> watch = test;
        // Without an error nothing reports the late write: keep the object to read its record.
        auto held = withError ? nullptr : test;
        // In the pass with an error this drops the test's last own reference, so only the pending
        // completion can keep the object alive. In the other pass `held` also does.
        test.reset();
        EXPECT_FALSE(watch.expired()) << "the pending write holds the test";
        // The clock goes from 3 s to 13 s, beyond the answer due at 10 s. The queue is then
        // drained so that the completion has run before its effects are checked.
        ASSERT_TRUE(clock->fastForwardBy(10s)) << clock->lastProblem();
        drainFrameworkQueue();
        if (withError) {
            // Once the completion has run and been released nothing owns the object, so it must be
            // gone; a lasting reference would show up here.
            EXPECT_TRUE(watch.expired());
            ASSERT_EQ(report->whats(), (std::vector<std::string>{"timeout Write Value", "failure Write Value"}));
            const auto late = report->reports()[1].record;
            // The time is measured from the start of the write, not from the time-out. Its entry
            // stands after readTime and success because it was added only when the answer came.
            EXPECT_EQ(late["writeTime"], Value(10.0));
            EXPECT_EQ(late.sorted(), withFirstKeys({"target", "readTime", "success", "writeTime", "writeError",
                                                    "failureReason"}));
        } else {
            EXPECT_EQ(held->record()["writeTime"], Value(10.0));
            EXPECT_EQ(held->record().sorted().back(), "writeTime");
        }
        EXPECT_TRUE(times("Write Value").empty());
        // Only the read's time is stored, 0.0 for an immediate answer; the late 10 s is left out
        // here too.
        EXPECT_EQ(times("Per Operation Times"), std::vector<double>{0.0});
    }
}

// The wait of a 0.5 s time-out lasts exactly 500 000 000 ns.
TEST_F(AccessoryStressIteration, AHalfSecondTimeOutWaitsHalfASecond) {
    useAccessories({"lightbulb"}, {});
    auto brightness = characteristicOf(pair("lightbulb"), DXCharacteristicTypeBrightness);
    AccessorySimulator::shared().setScript("lightbulb", SimOperation::Write, noAnswer());
    AccessorySimulator::shared().setScript("lightbulb", SimOperation::Read, answer(0s));
    auto test = makeTest({}, 0.5);
    // The read takes no time and there is no pause, so the whole duration is the write's wait.
    // Cutting or rounding the time-out to whole seconds would give 0 or 1 s instead.
    EXPECT_EQ(run(test, brightness).count(), 500'000'000);
    EXPECT_EQ(report->whats(), std::vector<std::string>{"timeout Write Value"});
}

}  // namespace
