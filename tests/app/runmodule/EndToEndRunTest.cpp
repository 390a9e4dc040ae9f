// A stored test as the service-test screen builds it (a root, a group per test case, an API step
// per catalogue step) run end to end on the worker with appType 2, through registered operations.
#include <thread>

#include "framework/store/UploadManager.h"
#include "tests/app/runmodule/StepRunFixture.h"
#include "tests/support/HttpsTestServer.h"

namespace runtest {
namespace {

// Each test enters operations in the shared EngineOperations and stores matching API records, so
// that running a stored step ends in a lambda of this fixture. The lambdas run on the worker and
// fill calls, which the test thread reads under the same mutex; entered is used by the test thread
// alone, to undo the registrations.
class EndToEndRunTest : public StepRunFixture {
protected:
    // A test case of the usual four arguments, entered under its selector; it keeps the thread and
    // the arguments of each call and answers `answer`.
    std::shared_ptr<trelmo::API> testCase(const std::string& keyword, std::optional<Response> answer) {
        auto& store = DataManager::sharedInstance();
        auto context = store.managedObjectContext();
        auto api = std::dynamic_pointer_cast<trelmo::API>(store.addNewEntity(trelmo::API::kEntityName, context));
        api->setName(keyword);
        api->setApiClass(std::string("DomoraTestCase"));
        api->setIdentifier("DomoraTestCase." + keyword);
        std::vector<std::shared_ptr<trelmo::APIParameter>> parameters;
        // The test case's own keyword comes first and the other three name the later arguments.
        // The types matter too: withTimeout is an NSNumber, so the stored text "120" reaches the
        // operation as the number 120, while the three NSString values arrive as text.
        const std::pair<std::string, std::string> keywords[] = {
            {keyword, "NSString"}, {"password", "NSString"}, {"toHome", "NSString"}, {"withTimeout", "NSNumber"}};
        std::int64_t index = 0;
        for (const auto& [name, type] : keywords) {
            auto p = std::dynamic_pointer_cast<trelmo::APIParameter>(
                store.addNewEntity(trelmo::APIParameter::kEntityName, context));
            p->setName(name);
            p->setType(type);
            p->setIndex(index++);
            parameters.push_back(p);
        }
        api->setParameters(parameters);
        // The signature is asked for once name, class and parameters are in place, and the same
        // string becomes the operation's key. A selector written out by hand here could drift from
        // what the record yields.
        const std::string selector = api->getSignatureString();
        // The lambda holds a raw this, so it must not stay registered beyond the fixture; answer
        // is captured by copy and returned unchanged on each call.
        vetrix::EngineOperations::shared().add(
            selector, [this, keyword, answer](vetrix::VTDDomora&, const vetrix::EngineOperations::Arguments& a) {
                std::lock_guard lock(callsMutex);
                calls.push_back({keyword, std::this_thread::get_id(), a});
                return answer;
            });
        entered.push_back(selector);
        return api;
    }
    // Ties a new step to a record made by testCase by copying its name, class and identifier, then
    // stores one value per parameter. The values get no name or index here, so their order has to
    // match the keywords in testCase.
    HeaderPtr caseStep(const std::string& name, const HeaderPtr& group, const std::shared_ptr<trelmo::API>& api) {
        auto s = step(name, group);
        auto test = s->test();
        test->setApiName(api->name());
        test->setApiClass(api->apiClass());
        test->setApiIdentifier(api->identifier());
        auto& store = DataManager::sharedInstance();
        std::vector<std::shared_ptr<trelmo::TestAPIParameter>> values;
        for (const char* text : {"Lamp", "11122333", "ZOV Test Home", "120"}) {
            auto p = std::dynamic_pointer_cast<trelmo::TestAPIParameter>(
                store.addNewEntity(trelmo::TestAPIParameter::kEntityName, store.managedObjectContext()));
            p->setValue(std::string(text));
            values.push_back(p);
        }
        test->setTestAPIParameters(values);
        return s;
    }
    // The operations go after the base class has finished its own teardown, so they are still
    // entered while it runs. Without the removal the shared table would keep lambdas that point to
    // a destroyed fixture.
    void TearDown() override {
        StepRunFixture::TearDown();
        for (const auto& selector : entered) vetrix::EngineOperations::shared().remove(selector);
    }

    struct Call {
        std::string keyword;
        std::thread::id thread;
        vetrix::EngineOperations::Arguments arguments;
    };
    std::mutex callsMutex;
    std::vector<Call> calls;
    std::vector<std::string> entered;
};

TEST_F(EndToEndRunTest, StoredTreeRunsOnTheWorker) {
    trelmo::DMGlobalData::sharedInstance().setAppType(2);
    // The three answers cover three step outcomes: a Response with no failure passes, a failure
    // without a code of its own fails, and a failure with code 106 counts as not applicable.
    auto passing = testCase("funcTCX401", Response());
    auto failing = testCase("funcTCX402", fail("Characteristic not readable"));
    auto notApplicable = testCase("funcTCX403", fail("No camera", 106));

    auto r = root("Service test");
    auto g1 = group("TCX401", r);
    auto s1 = caseStep("Read characteristic", g1, passing);
    auto g2 = group("TCX402", r);
    auto s2 = caseStep("Write characteristic", g2, failing);
    auto g3 = group("TCX403", r);
    auto s3 = caseStep("Camera stream", g3, notApplicable);
    run(r);
    ASSERT_TRUE(waitForCompletions(1));

    {
        std::lock_guard lock(callsMutex);
        ASSERT_EQ(calls.size(), 3u);
        for (const auto& call : calls) {
            EXPECT_NE(call.thread, std::this_thread::get_id());
            EXPECT_EQ(call.arguments,
                      (std::vector<Value>{Value("Lamp"), Value("11122333"), Value("ZOV Test Home"), Value(120)}));
        }
        EXPECT_EQ(calls[0].keyword, "funcTCX401");
        EXPECT_EQ(calls[2].keyword, "funcTCX403");
    }
    EXPECT_EQ(statusOf(s1), status::kPass);
    EXPECT_EQ(statusOf(s2), status::kFailed);
    EXPECT_EQ(statusOf(s3), status::kNotApplicable);
    EXPECT_EQ(statusOf(g1), status::kPass);
    EXPECT_EQ(statusOf(g2), status::kFailed);
    // A group whose only step is not applicable still passes, whereas the one failed step in g2
    // fails both its group and the root.
    EXPECT_EQ(statusOf(g3), status::kPass);
    EXPECT_EQ(statusOf(r), status::kFailed);

    const auto completions = screen->completions();
    ASSERT_EQ(completions.size(), 1u);
    EXPECT_TRUE(completions[0].onMainQueue);
    // Results hold one entry per step and none for the groups or the root; a step's group appears
    // as the last field.
    EXPECT_EQ(completions[0].results, (Array{entry("Read characteristic", "pass", "", "TCX401"),
                                             entry("Write characteristic", "fail", "Characteristic not readable",
                                                   "TCX402"),
                                             entry("Camera stream", "N/A", "No camera", "TCX403")}));
    // Groups are announced ahead of their steps, while the root is not announced.
    EXPECT_EQ(screen->started(), (std::vector<std::string>{"TCX401", "Read characteristic", "TCX402",
                                                           "Write characteristic", "TCX403", "Camera stream"}));
    // Start, finish and submission per step.
    EXPECT_EQ(metrics().size(), 9u);
    EXPECT_EQ(manager->totalSteps(), 3);
}

// With the asset server set, every step sends a start and an end record as it runs.
TEST_F(EndToEndRunTest, StepsSendStartAndEndRecordsToTheAssetServer) {
    testsupport::HttpsTestServer server;
    const auto caFile = dataRoot.path() / "server-ca.pem";
    server.certificate().writePem(caFile);
    const auto iv = std::string("0123456789abcdef");
    // The deployment is written after the server is made because it needs the port, and before the
    // run so that the settings are there when the first step sends.
    ASSERT_TRUE(testsupport::writeDeployment(platform::foundation::Dictionary{
        {trelmo::UploadManager::kServerKey, "127.0.0.1:" + std::to_string(server.port())},
        {trelmo::UploadManager::kTokenKeyKey, platform::foundation::text::base64Encode(testsupport::randomBytes(32))},
        {trelmo::UploadManager::kTokenIVKey, iv},
        {trelmo::UploadManager::kCAFileKey, caFile.string()}}));

    trelmo::DMGlobalData::sharedInstance().setAppType(2);
    auto passing = testCase("funcTCX411", Response());
    auto failing = testCase("funcTCX412", fail("Characteristic not readable"));
    auto r = root("Uploaded test");
    auto s1 = caseStep("Read characteristic", group("TCX411", r), passing);
    auto s2 = caseStep("Write characteristic", group("TCX412", r), failing);
    run(r);
    ASSERT_TRUE(waitForCompletions(1));
    // The run's completion does not mean the records have arrived; the transfers have to end
    // before the server's requests are read.
    trelmo::UploadManager::waitForTransfers();

    // A multiset ignores the order of arrival but still counts a record sent twice, which a set
    // would hide.
    std::multiset<std::string> seen;  // "<metricType> <testUUID>"
    for (const auto& request : server.requests()) {
        auto record = platform::foundation::readJson(request.body);
        ASSERT_TRUE(record.ok()) << request.body;
        seen.insert(*record.value()["metricType"].text() + " " + *record.value()["testUUID"].text());
        if (*record.value()["metricType"].text() == "testEnd" &&
            record.value()["testUUID"] == Value(*s2->identifier())) {
            EXPECT_EQ(record.value()["testStatus"], Value("Failed"));
        }
    }
    EXPECT_EQ(seen, (std::multiset<std::string>{"testStart " + *s1->identifier(), "testEnd " + *s1->identifier(),
                                                "testStart " + *s2->identifier(), "testEnd " + *s2->identifier()}));
}

}  // namespace
}  // namespace runtest
