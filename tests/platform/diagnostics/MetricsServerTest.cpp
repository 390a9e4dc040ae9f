/*
 * Tests two metrics servers: one that appends records to a file as JSON lines, checked by reading
 * that file back, and a double that can be told how to answer. Control takes the same path in
 * both: connect for a component, ask the connection for a container by identifier, put a record
 * into it and submit the container. Investigation identifiers go a separate way, with the answer
 * delivered on a queue that the caller names.
 */
#include <atomic>
#include <fstream>
#include <sstream>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/diagnostics/JsonLinesMetricsServer.h"
#include "platform/diagnostics/MetricsServerDouble.h"
#include "platform/diagnostics/ZRTTrelmoCertDomoraTestFinish.h"
#include "platform/diagnostics/ZRTTrelmoCertDomoraTestStart.h"
#include "platform/dispatch/Clock.h"
#include "platform/foundation/Serialization.h"
#include "tests/support/MainQueueFixture.h"

namespace platform::diagnostics {
namespace {

using foundation::Value;

// Reads the whole file anew at each call. A line that is not valid JSON fails the test and is left
// out of the result; a file that cannot be opened gives an empty list.
std::vector<Value> fileLines() {
    std::ifstream in(JsonLinesMetricsServer::filePath());
    std::vector<Value> lines;
    std::string line;
    while (std::getline(in, line)) {
        auto v = foundation::readJson(line);
        EXPECT_TRUE(v.ok()) << line;
        if (v) lines.push_back(*v);
    }
    return lines;
}

TEST(JsonLinesMetricsServer, AppendsEachAcceptedRecordAsOneLine) {
    testsupport::TempDataRoot root;
    dispatch::ManualClockScope clock;  // wall clock starts at 1.7e9 s
    JsonLinesMetricsServer server;
    auto connection = server.connect(38, true);
    EXPECT_TRUE(connection->blocksOnConfiguration());

    // The identifier carries the component in its upper part: 0x26000C shifted right by 16 bits is
    // 0x26, the 38 given to connect.
    auto container = connection->newMetricContainerWithIdentifier(0x26000C);
    ASSERT_NE(container, nullptr);
    auto record = std::make_shared<ZRTTrelmoCertDomoraTestFinish>();
    record->testName = "TCH001";
    record->testIterations = 3;
    // The timestamp counts milliseconds: the manual clock's 1.7e9 seconds become 1700000000000 in
    // the line checked below.
    record->timestamp = connection->getZRTTimestamp();
    container->setMetric(record);
    ASSERT_TRUE(connection->submitMetric(*container));

    auto start = connection->newMetricContainerWithIdentifier(0x26000B);
    auto startRecord = std::make_shared<ZRTTrelmoCertDomoraTestStart>();
    startRecord->testUUID = "A-B";
    // This record gets no timestamp and just one field. What was not set is left out of the line,
    // not written as null or zero.
    start->setMetric(startRecord);
    ASSERT_TRUE(connection->submitMetric(*start));

    const auto lines = fileLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0],
              Value::dictionary({{"component", 38},
                                 {"metric", 0x26000C},
                                 {"record", "ZRTTrelmoCertDomoraTestFinish"},
                                 {"timestamp", 1700000000000LL},
                                 {"fields", Value::dictionary({{"testName", "TCH001"}, {"testIterations", 3}})}}));
    EXPECT_EQ(lines[1]["fields"], Value::dictionary({{"testUUID", "A-B"}}));
    EXPECT_FALSE(lines[1].contains("timestamp"));

    struct stat st {};
    ASSERT_EQ(::stat(JsonLinesMetricsServer::filePath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(JsonLinesMetricsServer, GivesContainersOnlyForItsOwnComponent) {
    testsupport::TempDataRoot root;
    JsonLinesMetricsServer server;
    auto connection = server.connect(38, true);
    EXPECT_NE(connection->newMetricContainerWithIdentifier(0x260001), nullptr);
    // 0x27 is component 39, while the connection was made for 38, so it gives no container. The
    // identifier 0 fails in the same way.
    EXPECT_EQ(connection->newMetricContainerWithIdentifier(0x270001), nullptr);
    EXPECT_EQ(connection->newMetricContainerWithIdentifier(0), nullptr);
    // Built directly, with an identifier that the connection does accept, so the missing record is
    // the one reason left for a refusal.
    MetricContainer empty(0x260001);
    EXPECT_FALSE(connection->submitMetric(empty)) << "a container without a record is refused";
}

TEST(JsonLinesMetricsServer, RecordsAndAnswersTheInvestigationIdentifier) {
    testsupport::TempDataRoot root;
    JsonLinesMetricsServer server;
    auto queue = dispatch::Queue::serial("test.metrics");
    std::atomic<bool> answered{false};
    // The starting values differ from the expected answer of 0 and 77, so the checks below cannot
    // pass unless the callback has stored both.
    std::atomic<std::uint32_t> config{99}, id{0};
    server.setInvestigationId(77, queue, [&](std::uint32_t c, std::uint32_t i) {
        config = c;
        id = i;
        // Set last: a waiter that sees true also sees the two values stored before it.
        answered = true;
    });
    testsupport::waitUntil([&] { return answered.load(); }, "the investigation answer");
    EXPECT_EQ(id.load(), 77u);
    EXPECT_EQ(config.load(), 0u);
    const auto lines = fileLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["investigationId"], Value(77));
}

TEST(MetricsServerDouble, AcceptsRefusesWithholdsAndHoldsAsTold) {
    auto server = std::make_shared<MetricsServerDouble>();
    // Makes the double the server that the free functions below reach. The end of the test
    // installs nullptr again, so that later tests do not find it.
    MetricsServer::install(server);
    auto connection = connectZRTServer(38, true);
    ASSERT_EQ(server->connections().size(), 1u);
    EXPECT_EQ(server->connections()[0].componentId, 38u);

    auto record = std::make_shared<ZRTTrelmoCertDomoraTestStart>();
    record->testName = "TCF013";
    auto container = connection->newMetricContainerWithIdentifier(0x26000B);
    ASSERT_NE(container, nullptr);
    container->setMetric(record);
    EXPECT_TRUE(connection->submitMetric(*container));
    server->setSubmissions(MetricsServerDouble::Submissions::Refuse);
    EXPECT_FALSE(connection->submitMetric(*container));
    // Still one: the refused submission was not recorded.
    ASSERT_EQ(server->submissions().size(), 1u);
    EXPECT_EQ(server->submissions()[0].identifier, 0x26000Bu);
    EXPECT_EQ(server->submissions()[0].record["fields"]["testName"], Value("TCF013"));

    server->setContainers(MetricsServerDouble::Containers::Withhold);
    EXPECT_EQ(connection->newMetricContainerWithIdentifier(0x26000B), nullptr);

    auto queue = dispatch::Queue::serial("test.metrics.double");
    std::atomic<int> answers{0};
    server->setInvestigation(MetricsServerDouble::Investigation::NeverAnswer);
    // The callback adds the identifier to the sum, so 5 at the end means exactly one answer. A
    // second delivery would make it 10.
    ZRTServerSetInvestigationId(5, queue, [&](std::uint32_t, std::uint32_t id) { answers += static_cast<int>(id); });
    // On a serial queue an empty sync returns after the tasks queued before it. The 0 below
    // therefore means that no answer was queued, not that one is late.
    queue->sync([] {});
    EXPECT_EQ(answers.load(), 0);
    // Returns how many held answers it let go. They arrive through the queue, hence the second
    // sync before the sum is read.
    EXPECT_EQ(server->answerHeldInvestigations(), 1);
    queue->sync([] {});
    EXPECT_EQ(answers.load(), 5);
    MetricsServer::install(nullptr);
}

}  // namespace
}  // namespace platform::diagnostics
