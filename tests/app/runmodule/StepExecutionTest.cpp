// Step execution: iterations, their outcomes and records, the per-test-case result records and the
// metrics, through the walk of stored trees whose steps call fake operations.
#include "platform/dispatch/VirtualClock.h"
#include "tests/app/runmodule/StepRunFixture.h"

namespace runtest {
namespace {

using vetrix::DMStepExecution;
using vetrix::kHandleFailureAsWarning;
using vetrix::kRunIfPreviousFailOrSkip;

class StepExecutionTest : public StepRunFixture {};

TEST_F(StepExecutionTest, ThreePassingIterations) {
    auto r = root("R");
    auto a = apiStep("a", r, {.iterations = 3}, "funcTCX200", {pass()});
    run(r);
    ASSERT_TRUE(waitForCompletions(1));
    EXPECT_EQ(callsOf("funcTCX200"), 3);
    EXPECT_EQ(recordsOf(a), (std::vector<std::int64_t>{0, 0, 0}));
    EXPECT_EQ(statusOf(a), status::kPass);
    EXPECT_EQ(remainingOf(a), 0);
    EXPECT_EQ(current(a)->test()->currentTestCounter(), 3);
    const Value pass = entry("a", "pass", "", "R");
    EXPECT_EQ(screen->completions()[0].results, (Array{pass, pass, pass}));
    EXPECT_EQ(statusOf(r), status::kPass);
}

// The outcome of iterations and of the step, one row per kind of answer.
TEST_F(StepExecutionTest, OutcomesOfIterations) {
    struct Case {
        const char* label;
        NodeSettings settings;
        std::vector<std::optional<Response>> answers;
        int calls;
        std::vector<std::int64_t> records;
        std::vector<std::string> results;  // "result" of each result record
        std::string reason;                // of the last result record
        std::int64_t status;
        std::int64_t failCount;
        std::int32_t skipped;  // the manager's count of skipped step iterations
    };
    const Case cases[] = {
        {"fails in its second iteration", {.iterations = 3}, {pass(), fail("broken"), pass()}, 3, {0, 1, 0},
         {"pass", "fail", "pass"}, "", status::kFailed, 1, 0},
        {"times out", {.iterations = 1}, {fail("late", 101)}, 1, {8}, {"fail"}, "late", status::kFailed, 1, 0},
        {"stopOnFailCount 1", {.iterations = 3, .stopOnFailCount = 1}, {fail("broken")}, 1, {1, 11, 11}, {"fail"},
         "broken", status::kFailed, 1, 2},
        {"not applicable", {.iterations = 2}, {fail("no fan", 106)}, 2, {12, 12}, {"N/A", "N/A"}, "no fan",
         status::kNotApplicable, 0, 0},
        {"warning", {.iterations = 2, .handleFailureAs = kHandleFailureAsWarning}, {fail("odd"), pass()}, 2, {16, 0},
         {"fail", "pass"}, "", status::kWarning, 1, 0},
        {"answers nothing", {.iterations = 2}, {std::nullopt}, 2, {0, 0}, {"pass", "pass"}, "", status::kPass, 0, 0},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        clearExecuted();
        const std::string keyword = "funcTCX21" + std::to_string(n++);
        auto r = root("R");
        auto g = group("G", r);
        auto a = apiStep("a", g, c.settings, keyword, c.answers);
        run(r);
        ASSERT_TRUE(waitForCompletions(static_cast<std::size_t>(n)));
        EXPECT_EQ(callsOf(keyword), c.calls);
        EXPECT_EQ(recordsOf(a), c.records);
        const auto results = screen->completions().back().results;
        std::vector<std::string> got;
        for (const auto& e : results) got.push_back(e["result"].textOr("?"));
        EXPECT_EQ(got, c.results);
        ASSERT_FALSE(results.empty());
        EXPECT_EQ(results.back()["reason"], Value(c.reason));
        EXPECT_EQ(results.back()["testCaseId"], Value("G"));
        EXPECT_EQ(statusOf(a), c.status);
        EXPECT_EQ(current(a)->failCount().value_or(0), c.failCount);
        EXPECT_EQ(manager->totalStepsSkipped(), c.skipped);
        // The counter advances per completed iteration, once for a fail-count stop.
        EXPECT_EQ(current(a)->test()->currentTestCounter().value_or(0),
                  std::string(c.label) == "stopOnFailCount 1" ? 1 : c.calls);
    }
}

// A value that differs from the expected one fails the iteration's verification; the step's own
// status comes from its errors alone.
TEST_F(StepExecutionTest, VerificationMismatch) {
    auto r = root("R");
    auto a = apiStep("a", r, {}, "funcTCX220", {pass(Value(6))}, std::string("UIKeyboardTypeNumberPad"));
    current(a)->test()->setExpected(vetrix::DMResultRecording::archiveForRecord(Value(5)));
    run(r);
    ASSERT_TRUE(waitForCompletions(1));
    EXPECT_EQ(recordsOf(a), (std::vector<std::int64_t>{7}));
    EXPECT_EQ(screen->completions()[0].results,
              (Array{entry("a", "fail", "Actual and expected values do not match.", "R")}));
    EXPECT_EQ(statusOf(a), status::kPass);
}

// A step whose operation cannot run fails with the reason; nothing is entered.
TEST_F(StepExecutionTest, OperationsThatCannotRun) {
    auto r = root("R");
    auto unknown = step("unknown", r);
    auto api = fakeApi("funcTCX230", {pass()});
    bind(unknown, api);
    api->parameters().front()->setName(std::string("funcTCX239"));  // its selector is entered nowhere
    auto beyond = step("beyond", r);
    auto api2 = fakeApi("funcTCX231", {pass()});
    api2->parameters().front()->setIndex(1);  // one argument only
    bind(beyond, api2);
    run(r);
    ASSERT_TRUE(waitForCompletions(1));
    EXPECT_EQ(callsOf("funcTCX230"), 0);
    EXPECT_EQ(callsOf("funcTCX231"), 0);
    EXPECT_EQ(statusOf(unknown), status::kFailed);
    EXPECT_EQ(statusOf(beyond), status::kFailed);
    EXPECT_EQ(screen->completions()[0].results,
              (Array{entry("unknown", "fail", "Cannot get method signature.", "R"),
                     entry("beyond", "fail", "Parameter funcTCX231 has no place among the operation's 1 arguments.",
                           "R")}));
    // Nothing ran, so nothing else wrote to the console: each reason is a line there.
    EXPECT_EQ(screen->countLines("Cannot get method signature."), 1);
    EXPECT_EQ(screen->countLines("Parameter funcTCX231 has no place among the operation's 1 arguments."), 1);
    auto record = resultRecords(unknown).front();
    EXPECT_EQ(record->errorCode(), 103);
    EXPECT_EQ(record->errorDomain(), std::optional<std::string>("com.norvale.Trelmo"));
    EXPECT_EQ(statusOf(r), status::kFailed);
}

// Among API records of one name a step runs the one its name, class and identifier choose, else
// the first of its class, else the first of the name; records of other names around them, and
// records already run (and read anew) by earlier steps, do not disturb the search.
TEST_F(StepExecutionTest, StepsChooseAmongApiRecordsOfOneName) {
    auto& store = DataManager::sharedInstance();
    auto context = store.managedObjectContext();
    std::map<std::string, std::shared_ptr<std::atomic<int>>> calls;
    // Each record's single parameter names its own operation: "<parameter>:".
    auto record = [&](const std::string& name, const std::string& apiClass, const std::string& identifier,
                      const std::string& parameterName) {
        auto api = std::dynamic_pointer_cast<trelmo::API>(store.addNewEntity(trelmo::API::kEntityName, context));
        api->setName(name);
        api->setApiClass(apiClass);
        api->setIdentifier(identifier);
        auto parameter = std::dynamic_pointer_cast<trelmo::APIParameter>(
            store.addNewEntity(trelmo::APIParameter::kEntityName, context));
        parameter->setName(parameterName);
        parameter->setType(std::string("NSString"));
        parameter->setIndex(0);
        api->setParameters({parameter});
        auto count = std::make_shared<std::atomic<int>>(0);
        calls[parameterName] = count;
        vetrix::EngineOperations::shared().add(parameterName + ":", [count](vetrix::VTDDomora&, const auto&) {
            ++*count;
            return std::optional<Response>(Response());
        });
        return api;
    };
    record("funcTCX300", "DomoraTestCase", "id.1", "alpha");
    record("funcTCX2999", "DomoraTestCase", "id.0", "before");
    record("funcTCX300", "DomoraTestCase", "id.2", "beta");
    record("funcTCX300", "OtherCase", "id.3", "gamma");
    record("funcTCX301", "DomoraTestCase", "id.4", "after");

    struct Case {
        const char* apiClass;
        const char* identifier;
        const char* runs;
    };
    const Case cases[] = {
        {"DomoraTestCase", "id.2", "beta"},   // name, class and identifier
        {"DomoraTestCase", "id.9", "alpha"},  // name and class: the first of them
        {"OtherCase", "id.1", "gamma"},       // the class decides before an identifier of another class
        {"NoSuchCase", "id.2", "alpha"},      // the name alone: the first stored
        {"DomoraTestCase", "id.2", "beta"},   // again, after the records above were run and read anew
    };
    auto r = root("R");
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        auto s = step(c.runs, r);
        auto test = s->test();
        test->setApiName(std::string("funcTCX300"));
        test->setApiClass(std::string(c.apiClass));
        test->setApiIdentifier(std::string(c.identifier));
        auto parameter = std::dynamic_pointer_cast<trelmo::TestAPIParameter>(
            store.addNewEntity(trelmo::TestAPIParameter::kEntityName, context));
        parameter->setValue(std::string("Lamp"));
        test->setTestAPIParameters({parameter});
    }
    run(r);
    const bool completed = waitForCompletions(1);
    for (const auto& [parameterName, count] : calls) vetrix::EngineOperations::shared().remove(parameterName + ":");
    ASSERT_TRUE(completed);
    EXPECT_EQ(calls["alpha"]->load(), 2);
    EXPECT_EQ(calls["beta"]->load(), 2);
    EXPECT_EQ(calls["gamma"]->load(), 1);
    EXPECT_EQ(calls["before"]->load() + calls["after"]->load(), 0);
    EXPECT_EQ(statusOf(r), status::kPass);
}

// A step whose API record is missing: failed, one record "API does not exist.", no result record,
// and of the metrics only the start.
TEST_F(StepExecutionTest, MissingApiRecord) {
    auto r = root("R");
    auto a = step("a", r);
    current(a)->test()->setApiName(std::string("funcTCX240"));
    run(r);
    ASSERT_TRUE(waitForCompletions(1));
    EXPECT_EQ(statusOf(a), status::kFailed);
    EXPECT_EQ(recordsOf(a), (std::vector<std::int64_t>{status::kNoStatus}));
    EXPECT_EQ(actualOf(resultRecords(a).front()), Value("API does not exist."));
    EXPECT_TRUE(screen->completions()[0].results.empty());
    EXPECT_EQ(metricClasses(), (std::vector<std::string>{"ZRTTrelmoCertDomoraTestStart"}));
    EXPECT_EQ(statusOf(r), status::kFailed);
}

// A test case answering a list of result records adds its dictionaries after the step's own.
TEST_F(StepExecutionTest, ListAnswerAfterTheStepsOwnRecord) {
    const Value first = entry("Verify Service", "pass", "", "Fan");
    const Value second = entry("Verify Service", "fail", "no speed", "Light");
    auto r = root("R");
    auto g = group("TCX250", r);
    apiStep("a", g, {}, "funcTCX250", {pass(Value::array({first, Value("not a record"), second}))});
    run(r);
    ASSERT_TRUE(waitForCompletions(1));
    EXPECT_EQ(screen->completions()[0].results, (Array{entry("a", "pass", "", "TCX250"), first, second}));
}

// A step whose parent cannot be found names "Unknown" as its test case.
TEST_F(StepExecutionTest, UnknownParent) {
    auto r = root("R");
    auto a = apiStep("a", r, {}, "funcTCX260", {pass()});
    current(a)->setParentid(std::string("no-such-node"));
    run(r);
    ASSERT_TRUE(waitForCompletions(1));
    EXPECT_EQ(screen->completions()[0].results, (Array{entry("a", "pass", "", "Unknown")}));
}

// No iteration ran: the step passed nothing.
TEST_F(StepExecutionTest, NoIterationRun) {
    struct Case {
        const char* label;
        std::int64_t iterations;
        bool stop;
    };
    const Case cases[] = {{"no iterations", 0, false}, {"a stop before the first", 2, true}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string keyword = "funcTCX27" + std::to_string(n++);
        auto r = root("R");
        auto a = apiStep("a", r, {.iterations = c.iterations}, keyword, {pass()});
        save();
        manager->setStopTest(c.stop);
        DMStepExecution::executeAPIInTest(*manager, current(a));
        manager->setStopTest(false);
        EXPECT_EQ(callsOf(keyword), 0);
        EXPECT_EQ(statusOf(a), status::kNoStatus);
        EXPECT_TRUE(recordsOf(a).empty());
    }
    EXPECT_TRUE(manager->testCaseResults().empty());
    // Each step reported its start, nothing more.
    EXPECT_EQ(metricClasses(),
              (std::vector<std::string>{"ZRTTrelmoCertDomoraTestStart", "ZRTTrelmoCertDomoraTestStart"}));
}

// A step skipped in the first root iteration records its run in the second on the new record; the
// skip record stays as it was.
TEST_F(StepExecutionTest, RunAfterASkipRecordsOnItsOwnRecord) {
    auto r = root("R", {.iterations = 2});
    apiStep("first", r, {}, "funcTCX280", {pass(), fail("second time")});
    auto b = apiStep("b", r, {.runIf = kRunIfPreviousFailOrSkip}, "funcTCX281", {pass(Value("b ran"))});
    run(r);
    ASSERT_TRUE(waitForCompletions(1));
    EXPECT_EQ(callsOf("funcTCX281"), 1);
    const auto records = resultRecords(b);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0]->result(), status::kSkip);
    EXPECT_EQ(actualOf(records[0]), Value("Step Skipped."));
    EXPECT_EQ(records[1]->result(), status::kPass);
    EXPECT_EQ(actualOf(records[1]), Value("b ran"));
    EXPECT_EQ(current(b)->test()->currentTestCounter(), 1);
}

// What a reader of the store (a context of its own) sees while a tree runs: when the walk reaches
// a node, every step ahead of it is stored ended with its record; while a step's operation runs,
// the step is stored running.  A step that runs costs one commit: its end goes with the next
// step's start.  A step that does not run (disabled, passed over) is stored at once.
TEST_F(StepExecutionTest, AReaderOfTheStoreSeesEachStepEndedBeforeTheNextStarts) {
    auto r = root("R");
    std::vector<HeaderPtr> steps, order;  // the steps; every node in the walk's order
    const int kRun = 4;
    for (int i = 0; i < kRun; ++i) {
        order.push_back(group("g" + std::to_string(i), r));
        steps.push_back(apiStep("s" + std::to_string(i), order.back(), {}, "funcTCX40" + std::to_string(i), {pass()}));
        order.push_back(steps.back());
        if (i == 1) {
            steps.push_back(step("off", order[order.size() - 2], {.disabled = true}));
            order.push_back(steps.back());
        }
    }
    auto last = apiStep("last", r, {.iterations = 2}, "funcTCX409", {pass()});
    steps.push_back(last);
    order.push_back(last);
    save();

    struct Stored {
        std::optional<std::int64_t> status;
        std::vector<std::int64_t> records;
    };
    auto coordinator = DataManager::sharedInstance().persistentStoreCoordinator();
    // The node as stored, read through a context that holds none of the walk's unsaved changes.
    auto stored = [&](const HeaderPtr& h) {
        auto context = platform::persistence::ManagedObjectContext::make(
            platform::persistence::ConcurrencyType::PrivateQueue);
        context->setPersistentStoreCoordinator(coordinator);
        Stored out;
        auto header = context->existingObjectWithID(h->objectID());
        auto test = header ? header.value()->object("test") : nullptr;
        if (!test) return out;
        out.status = test->value("result").integer();
        for (const auto& record : test->objects("results"))
            out.records.push_back(record->value("result").integerOr(-1));
        return out;
    };
    std::mutex m;
    std::vector<std::string> faults;
    auto fault = [&](std::string text) {
        std::lock_guard lock(m);
        faults.push_back(std::move(text));
    };
    // Every step ahead of the one named is stored ended.
    auto aheadEnded = [&](const std::string& name, const char* when) {
        for (const auto& s : order) {
            if (s->name() == name) return;
            if (std::find(steps.begin(), steps.end(), s) == steps.end()) continue;
            const auto seen = stored(s);
            const bool off = s->name() == std::optional<std::string>("off");
            const auto want = off ? status::kSkip : status::kPass;
            const auto records = off ? std::vector<std::int64_t>{} : std::vector<std::int64_t>{status::kPass};
            if (seen.status != want || seen.records != records)
                fault(*s->name() + " not stored ended " + when + " " + name);
        }
    };
    std::map<std::string, std::uint64_t> commitsAt;  // the store's commits when the walk reached a node
    screen->onStarted = [&](const std::string& name) {
        {
            std::lock_guard lock(m);
            commitsAt[name] = coordinator->commitCount();
        }
        aheadEnded(name, "when the walk reached");
    };
    for (const auto& s : steps) {
        if (s->name() == std::optional<std::string>("off")) continue;
        const std::string name = *s->name();
        vetrix::EngineOperations::shared().add(
            *s->test()->apiName() + ":", [&, s, name](vetrix::VTDDomora&, const vetrix::EngineOperations::Arguments&) {
                aheadEnded(name, "while running");
                if (stored(s).status != status::kRunning) fault(name + " not stored running while it runs");
                return std::optional<trelmo::Response>(trelmo::Response());
            });
    }

    run(r);
    ASSERT_TRUE(waitForCompletions(1));
    EXPECT_EQ(faults, std::vector<std::string>{});
    for (const auto& s : steps) {
        SCOPED_TRACE(*s->name());
        EXPECT_EQ(statusOf(s), s->name() == std::optional<std::string>("off") ? status::kSkip : status::kPass);
    }
    EXPECT_EQ(recordsOf(last), (std::vector<std::int64_t>{status::kPass, status::kPass}));
    // From s1 on to the last step: the disabled step's save, and one commit for each step started
    // (s2, s3, last), each carrying the end of the step ahead of it.
    EXPECT_EQ(commitsAt["last"] - commitsAt["s1"], 4u);
}

// The metrics of a step as they reach the metrics server: start, finish, and the submission only
// with appType 2.
TEST_F(StepExecutionTest, Metrics) {
    for (const std::int32_t appType : {0, 2}) {
        SCOPED_TRACE(appType);
        trelmo::DMGlobalData::sharedInstance().setAppType(appType);
        std::filesystem::remove(platform::diagnostics::JsonLinesMetricsServer::filePath());
        const std::string keyword = "funcTCX29" + std::to_string(appType);
        auto r = root("R");
        auto a = apiStep("a", r, {.iterations = 2}, keyword, {pass(), fail("broken")});
        vetrix::VTDDomora::sharedInstance().setAccessoryManufacturer(std::string("Norvale"));
        run(r);
        ASSERT_TRUE(waitForCompletions(appType == 0 ? 1 : 2));
        const auto all = metrics();
        std::vector<std::string> classes;
        for (const auto& m : all) classes.push_back(m["record"].textOr("?"));
        std::vector<std::string> expected{"ZRTTrelmoCertDomoraTestStart", "ZRTTrelmoCertDomoraTestFinish"};
        if (appType == 2) expected.push_back("ZRTTrelmoCertDomoraTestSubmission");
        ASSERT_EQ(classes, expected);
        EXPECT_EQ(all[0]["fields"], Value::dictionary({{"testName", "a"}, {"testUUID", *r->rootIdentifier()}}));
        // The accessory name is cleared at every call; the manufacturer stays.
        EXPECT_EQ(all[1]["fields"], Value::dictionary({{"accessoryManufacturer", "Norvale"},
                                                       {"accessoryName", ""},
                                                       {"testErrorDescription", "broken"},
                                                       {"testIterations", 2},
                                                       {"testName", "a"},
                                                       {"testResult", "fail"},
                                                       {"testStatus", "FAILED"},
                                                       {"testUUID", *a->identifier()}}));
        if (appType == 2) {
            EXPECT_EQ(all[2]["fields"], Value::dictionary({{"accessoryManufacturer", "Norvale"},
                                                           {"accessoryName", ""},
                                                           {"testName", keyword},
                                                           {"testUUID", *a->identifier()}}));
        }
    }
}

// Before each iteration the title counts the run so far: the root iteration, the node's position,
// the passed, failed and skipped step iterations, and what remains of the tree's step iterations.
TEST_F(StepExecutionTest, TheProgressTitleCountsTheRunSoFar) {
    auto r = root("R");
    step("off", r, {.disabled = true});
    apiStep("a", r, {}, "funcTCX210", {fail("no")});
    auto b = apiStep("b", r, {.iterations = 2}, "funcTCX211", {pass()});
    std::vector<std::string> titles;
    vetrix::EngineOperations::shared().add("funcTCX211:", [&](vetrix::VTDDomora&,
                                                              const vetrix::EngineOperations::Arguments&) {
        titles.push_back(manager->testProgressTitle());
        return std::optional<Response>(pass());
    });
    run(r);
    ASSERT_TRUE(waitForCompletions(1));
    EXPECT_EQ(titles, (std::vector<std::string>{"Iter:1 Step:3 (0 Pass, 1 Fail/Warn, 1 Skip). 2/4 Rem",
                                                "Iter:1 Step:3 (1 Pass, 1 Fail/Warn, 1 Skip). 1/4 Rem"}));
    EXPECT_EQ(statusOf(b), status::kPass);
}

// The progress hook takes a call only when more than a second has passed since the last one it took.
TEST_F(StepExecutionTest, ProgressIsTakenAtMostOncePerSecond) {
    using namespace std::chrono_literals;
    platform::dispatch::VirtualClockScope clock;
    using platform::foundation::Date;
    manager->setLastUpdatedProgress(Date::now());
    struct Case {
        const char* label;
        platform::dispatch::Clock::Duration after;  // since the previous call
        bool taken;
    };
    const Case cases[] = {
        {"at once", 0ms, false},
        {"a second after the last taken", 1s, false},
        {"just over a second after it", 1ms, true},
        {"half a second later", 500ms, false},
        {"a second and a half after the last taken", 1s, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(clock.clock().fastForwardBy(c.after));
        const auto before = manager->lastUpdatedProgress();
        DMStepExecution::notifyProgressWithMessage(*manager, "Executing Step: a", "title", 0);
        const auto expected = c.taken ? Date::now() : before;
        EXPECT_EQ(manager->lastUpdatedProgress().secondsSince1970, expected.secondsSince1970);
    }
}

}  // namespace
}  // namespace runtest
