/*
 * Tests the service that submits metrics: what record each metric type becomes, how failures are
 * reported, and how the call that sets an investigation identifier waits for its answer. A test
 * calls the service, the service goes through its connection to the installed metrics server, and
 * the test then reads what arrived. That server is mostly a double which can withhold containers,
 * refuse submissions or hold back answers; one test uses the platform's own server and reads its
 * file. Service and server are shared across the process, so the fixture replaces both for each
 * test.
 */
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "framework/runtime/GlobalSettings.h"
#include "framework/runtime/Logging.h"
#include "framework/runtime/ZRTService.h"
#include "platform/diagnostics/JsonLinesMetricsServer.h"
#include "platform/diagnostics/MetricsServerDouble.h"
#include "platform/dispatch/Clock.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/Serialization.h"
#include "platform/oslog/LogCapture.h"
#include "tests/support/MainQueueFixture.h"
#include "tests/support/Outcome.h"

namespace trelmo {
namespace {

using platform::diagnostics::MetricsServer;
using platform::diagnostics::MetricsServerDouble;
using platform::foundation::Dictionary;
using platform::foundation::Value;

// Each test starts from a fresh service instance (and so a fresh shared connection) over the
// server it installs.
class ZRTServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        initializeTrelmoAppLogging();
        install(double_);
    }
    void TearDown() override {
        // The fixture's own pointer goes first; otherwise it would keep the old instance alive
        // past resetInstance.
        service_.reset();
        ZRTService::resetInstance();
    }
    void install(std::shared_ptr<MetricsServer> server) {
        // The old instance is let go before the server changes, and the new one is fetched last,
        // so it cannot be bound to the previous server.
        service_.reset();
        ZRTService::resetInstance();
        MetricsServer::install(std::move(server));
        service_ = ZRTService::getInstance();
    }

    // Declared first, so the temporary data folder is there before the other members and goes
    // after them.
    testsupport::TempDataRoot root_;
    std::shared_ptr<MetricsServerDouble> double_ = std::make_shared<MetricsServerDouble>();
    std::shared_ptr<ZRTService> service_;
};

// Each type picks its own keys from the same dictionary and renames some, such as test-uuid to
// testUUID; the key unrelated reaches no record. A key missing from the input is left out of the
// fields, except testIterations, which becomes 0, as the TCF013 row shows.
TEST_F(ZRTServiceTest, BuildsEachRecordFromItsKeys) {
    const Dictionary info{{"test-uuid", "5E1F"},
                          {"test-name", "TCH001"},
                          {"accessoryManufacturer", "Acme"},
                          {"accessoryName", "Lamp"},
                          {"testStatus", "0"},
                          {"testIterations", 3},
                          {"testResult", "Pass"},
                          {"testErrorDescription", "none"},
                          {"unrelated", "x"}};
    struct Case {
        std::uint32_t type;
        std::optional<Dictionary> info;
        // Differs from type where a type falls back: 0x26000A and 0 are both sent as 0x260001 with
        // the application UUID, with or without info.
        std::uint32_t submitted;
        const char* record;
        Dictionary fields;
    };
    const std::string uuid = GlobalSettings::sharedSettings().applicationUUID();
    const std::vector<Case> cases = {
        {0x26000B, info, 0x26000B, "ZRTTrelmoCertDomoraTestStart", {{"testUUID", "5E1F"}, {"testName", "TCH001"}}},
        {0x26000C,
         info,
         0x26000C,
         "ZRTTrelmoCertDomoraTestFinish",
         {{"accessoryManufacturer", "Acme"},
          {"accessoryName", "Lamp"},
          {"testUUID", "5E1F"},
          {"testName", "TCH001"},
          {"testStatus", "0"},
          {"testIterations", 3},
          {"testResult", "Pass"},
          {"testErrorDescription", "none"}}},
        {0x26000C,
         Dictionary{{"test-name", "TCF013"}},
         0x26000C,
         "ZRTTrelmoCertDomoraTestFinish",
         {{"testName", "TCF013"}, {"testIterations", 0}}},
        {0x26000D,
         info,
         0x26000D,
         "ZRTTrelmoCertDomoraTestSubmission",
         {{"accessoryManufacturer", "Acme"}, {"accessoryName", "Lamp"}, {"testUUID", "5E1F"}, {"testName", "TCH001"}}},
        {0x26000A, info, 0x260001, "ZRTTrelmoApplicationUUID", {{"uuid", uuid}}},
        {0, std::nullopt, 0x260001, "ZRTTrelmoApplicationUUID", {{"uuid", uuid}}},
    };
    for (const auto& c : cases) {
        const Response r = service_->submitMetricForType(c.type, c.info);
        EXPECT_TRUE(r.didPass()) << std::hex << c.type;
        EXPECT_EQ(r.response(), Value("Successfuly submitted ZRT metric"));
        const auto submitted = double_->submissions().back();
        EXPECT_EQ(submitted.identifier, c.submitted) << std::hex << c.type;
        EXPECT_EQ(submitted.record["record"], Value(c.record)) << std::hex << c.type;
        // Whole dictionaries are compared, so a field too many fails just as a missing one does.
        EXPECT_EQ(submitted.record["fields"], Value(c.fields)) << std::hex << c.type;
        EXPECT_TRUE(submitted.record.contains("timestamp")) << "set from the connection on submission";
    }
    ASSERT_TRUE(service_->submitUUIDMetric().didPass());
    EXPECT_EQ(double_->submissions().back().record["fields"], Value(Dictionary{{"uuid", uuid}}));
    // The same method reached by name, through a text that joins service and method, must produce
    // the same record.
    auto byKeyPath = ServiceBase::invokeMethodWithKeyPath("ZRT.submitUUIDMetric");
    ASSERT_TRUE(byKeyPath.has_value());
    EXPECT_TRUE(byKeyPath->didPass());
    EXPECT_EQ(double_->submissions().back().record["fields"], Value(Dictionary{{"uuid", uuid}}));
    EXPECT_EQ(service_->deviceTarget(), service_);
}

TEST_F(ZRTServiceTest, RecordsReachTheJsonLinesFileWithTheirFields) {
    install(nullptr);  // the platform's own metrics server
    platform::dispatch::ManualClockScope clock;
    ASSERT_TRUE(
        service_->submitMetricForType(0x26000B, Dictionary{{"test-uuid", "U1"}, {"test-name", "TCH001"}}).didPass());
    ASSERT_TRUE(service_
                    ->submitMetricForType(0x26000C, Dictionary{{"test-uuid", "U1"},
                                                               {"test-name", "TCH001"},
                                                               {"accessoryName", "Lamp"},
                                                               {"testStatus", "1"},
                                                               {"testIterations", 2},
                                                               {"testResult", "Fail"},
                                                               {"testErrorDescription", "Read failed"}})
                    .didPass());
    ASSERT_TRUE(service_->submitMetricForType(0x26000D, Dictionary{{"test-name", "TCH001"}, {"accessoryName", "Lamp"}})
                    .didPass());
    // Read straight after the last call with no wait, so every line must have been written by the
    // time submitMetricForType returns.
    std::ifstream in(platform::diagnostics::JsonLinesMetricsServer::filePath());
    std::vector<Value> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(*platform::foundation::readJson(line));
    ASSERT_EQ(lines.size(), 3u);
    // The manual clock's start, 1700000000 seconds, in milliseconds. The clock is put in place
    // before the first submission and is not advanced, so the stamp is exact.
    const auto stamp = Value(1700000000000LL);
    EXPECT_EQ(lines[0], Value(Dictionary{{"component", 38},
                                         {"metric", 0x26000B},
                                         {"record", "ZRTTrelmoCertDomoraTestStart"},
                                         {"timestamp", stamp},
                                         {"fields", Dictionary{{"testUUID", "U1"}, {"testName", "TCH001"}}}}));
    EXPECT_EQ(lines[1]["record"], Value("ZRTTrelmoCertDomoraTestFinish"));
    EXPECT_EQ(lines[1]["fields"], Value(Dictionary{{"accessoryName", "Lamp"},
                                                   {"testUUID", "U1"},
                                                   {"testName", "TCH001"},
                                                   {"testStatus", "1"},
                                                   {"testIterations", 2},
                                                   {"testResult", "Fail"},
                                                   {"testErrorDescription", "Read failed"}}));
    EXPECT_EQ(lines[2]["metric"], Value(0x26000D));
    EXPECT_EQ(lines[2]["fields"], Value(Dictionary{{"accessoryName", "Lamp"}, {"testName", "TCH001"}}));
}

// Both failures give the same response text, domain and code 100; they differ in the error
// description and in the log line.
TEST_F(ZRTServiceTest, NoContainerAndRefusalFailWithCode100) {
    struct Case {
        MetricsServerDouble::Containers containers;
        MetricsServerDouble::Submissions submissions;
        const char* description;
        const char* logLine;
    };
    const std::vector<Case> cases = {
        {MetricsServerDouble::Containers::Withhold, MetricsServerDouble::Submissions::Accept,
         "Please check that you have the correct configuration", "Failed to get metric container for metric "},
        {MetricsServerDouble::Containers::Give, MetricsServerDouble::Submissions::Refuse,
         "Error occurred when submitting ZRT metric", "Failed to submit ZRT metric "},
    };
    for (const auto& c : cases) {
        double_->setContainers(c.containers);
        double_->setSubmissions(c.submissions);
        // A new capture for each row, so that a line logged by the row before cannot satisfy this
        // one.
        platform::oslog::LogCapture log;
        const Response r = service_->submitMetricForType(0x26000B, Dictionary{{"test-name", "TCH001"}});
        EXPECT_TRUE(r.didFail());
        EXPECT_FALSE(r.didTimeout());
        EXPECT_EQ(r.response(), Value("Failed to submit ZRT metric"));
        ASSERT_TRUE(r.error().has_value());
        EXPECT_EQ(r.error()->domain, kResponseTrelmoDomain);
        EXPECT_EQ(r.error()->code, 100);
        EXPECT_EQ(r.errorDescription(), c.description);
        EXPECT_TRUE(log.contains(c.logLine)) << log.text();
    }
    // The double lists accepted submissions, so neither row leaves an entry.
    EXPECT_TRUE(double_->submissions().empty());
}

// The connection is made on the first submission, not with the instance, so eight threads may ask
// for it at once. Each must succeed, over one shared connection, and the creation must be logged
// once.
TEST_F(ZRTServiceTest, ConcurrentFirstSubmissionsMakeOneConnection) {
    platform::oslog::LogCapture log;
    std::vector<std::thread> threads;
    std::atomic<int> passed{0};
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            if (service_->submitUUIDMetric().didPass()) ++passed;
        });
    }
    // Joined before the checks, as the threads write to passed and to the double through
    // references.
    for (auto& t : threads) t.join();
    EXPECT_EQ(passed.load(), 8);
    ASSERT_EQ(double_->connections().size(), 1u);
    EXPECT_EQ(double_->connections()[0].componentId, 38u);
    EXPECT_TRUE(double_->connections()[0].blockOnConfiguration);
    int created = 0;
    for (const auto& record : log.records()) created += record.message == "Created ZRT server connection";
    EXPECT_EQ(created, 1);
}

TEST_F(ZRTServiceTest, InvestigationIdentifierAnswered) {
    double_->setInvestigation(MetricsServerDouble::Investigation::Answer, 7);
    // The second argument is the time limit in seconds. The 7 in the text comes from the server's
    // answer, the 42 from the first argument.
    const Response r = service_->setZRTInvestigationID(Value(42), Value(5));
    EXPECT_TRUE(r.didPass());
    EXPECT_EQ(r.response(), Value("Device Config ID: 7 Investigation ID: 42"));
    EXPECT_EQ(double_->investigationIds(), std::vector<std::uint32_t>{42});
    // Numbers beyond every integer range are read without undefined conversions.
    EXPECT_EQ(service_->setZRTInvestigationID(Value(1e30), Value(5)).response(),
              Value("Device Config ID: 7 Investigation ID: 4294967295"));
    // 1e30 above was cut to 4294967295, the largest 32-bit unsigned number; here -1e30 ends as 0.
    EXPECT_EQ(service_->submitMetricForType(0x26000C, Dictionary{{"testIterations", -1e30}}).didPass(), true);
    EXPECT_EQ(double_->submissions().back().record["fields"]["testIterations"], Value(0));
}

TEST_F(ZRTServiceTest, InvestigationTimeOutZeroReturnsAtOnceAndALateAnswerTouchesNothingGone) {
    double_->setInvestigation(MetricsServerDouble::Investigation::NeverAnswer);
    // With a limit of 0 and no answer, the call reports a failure whose response is Timeout, again
    // with code 100.
    const Response r = service_->setZRTInvestigationID(Value(9), Value(0));
    EXPECT_TRUE(r.didFail());
    EXPECT_EQ(r.response(), Value("Timeout"));
    EXPECT_EQ(r.error()->code, 100);
    EXPECT_EQ(r.errorDescription(), "ZRT Set Timed Out");
    // The server answers after the call has returned; its completion runs to its end without
    // touching the finished call's frame (the address sanitizer build checks this).
    EXPECT_EQ(double_->answerHeldInvestigations(), 1);
    // The completion may still be running when the answer call returns, so the test waits for it
    // before the fixture and its double are torn down.
    testsupport::waitUntil([&] { return double_->investigationAnswersDelivered() == 1; }, "the late completion");
}

TEST_F(ZRTServiceTest, InvestigationWaitEndsOnThePlatformClock) {
    platform::dispatch::ManualClockScope clock;
    double_->setInvestigation(MetricsServerDouble::Investigation::NeverAnswer);
    auto call = testsupport::Outcome<Response>::make();
    // The outcome is captured by value, so the thread holds its own share of it, while the rest is
    // captured by reference and has to outlive the join.
    std::thread caller([&, call] { call->set(service_->setZRTInvestigationID(Value(3), Value(30))); });
    // Each turn moves the manual clock 10 seconds and gives the caller 5 real milliseconds. Three
    // turns cover the limit of 30, but a caller that starts late counts from a later time, so the
    // loop goes on until the call ends.
    const bool ended = testsupport::waitUntil(
        [&] {
            clock.advance(std::chrono::seconds(10));
            return call->wait(std::chrono::milliseconds(5)).has_value();
        },
        "the investigation time-out");
    // Joined before ASSERT_TRUE, which returns from the test on failure; destroying a thread that
    // is still joinable ends the process.
    caller.join();
    ASSERT_TRUE(ended);
    EXPECT_EQ(call->peek()->errorDescription(), "ZRT Set Timed Out");
    EXPECT_GE(clock.clock().now(), std::chrono::seconds(30));
    double_->answerHeldInvestigations();
    testsupport::waitUntil([&] { return double_->investigationAnswersDelivered() == 1; }, "the late completion");
}

// An instance that has connected and is still held when the process exits: the exit handlers
// meet no destroyed lock or connection slot (the child ends with code 0 under the sanitizers).
TEST(ZRTServiceDeathTest, AnInstanceHeldAtExitEndsCleanly) {
    // The threadsafe style starts the test program afresh for the child, so no thread or lock
    // state is inherited from the parent.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            (void)ZRTService::getInstance()->submitUUIDMetric();
            std::error_code ec;
            std::filesystem::remove_all(platform::foundation::Folders::dataRoot(), ec);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace trelmo
