#pragma once

// The fixture of the test-run manager's tests: a private data root and test store, the main queue
// on a helper thread, a screen that records what the manager and the engine report, small stored
// test trees, and a scripted step executor in place of step execution.
//
//     auto r = root("R");
//     auto a = step("a", r);
//     script("a", {.status = 1});
//     run(r);
//     EXPECT_EQ(statusOf(a), 1);

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/engine/TestScreen.h"
#include "app/run/DMRunStatus.h"
#include "app/run/DMTestManager.h"
#include "app/run/DMTestManagerDelegate.h"
#include "framework/runtime/DMGlobalData.h"
#include "framework/store/DataManager.h"
#include "framework/store/Test.h"
#include "framework/store/TestHeader.h"
#include "framework/store/TestResult.h"
#include "framework/store/TestUtilities.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Archive.h"
#include "platform/foundation/Text.h"
#include "platform/persistence/Predicate.h"
#include "tests/support/MainQueueFixture.h"
#include "tests/support/TestResets.h"

namespace runtest {

using platform::foundation::Array;
using platform::foundation::Value;
using trelmo::DataManager;
using trelmo::TestHeader;
using vetrix::DMTestManager;
using HeaderPtr = std::shared_ptr<TestHeader>;
namespace status = vetrix::run_status;

// The service-test screen as the manager sees it: the engine's console and the manager's
// delegate.  Records everything, from any thread.
class RecordingScreen : public vetrix::TestScreen, public vetrix::DMTestManagerDelegate {
public:
    struct Completion {
        Array results;
        bool onMainQueue = false;
    };

    void updateHeaderViewWithText(const std::optional<std::string>& text, bool isCameraView) override {
        if (isCameraView || !text) return;
        std::lock_guard lock(m_);
        lines_.push_back(*text);
    }
    void updateCameraSource(const std::shared_ptr<platform::home::DXCameraSource>&) override {}
    void presentViewController(const std::shared_ptr<platform::ui::ViewController>&, bool,
                               std::function<void()>) override {}

    void testCompletedWithResults(const Array& results) override {
        std::lock_guard lock(m_);
        completions_.push_back({results, platform::dispatch::Queue::isMainQueue()});
    }
    void testStartedNextStepNamed(const std::string& name) override {
        std::function<void(const std::string&)> hook;
        {
            std::lock_guard lock(m_);
            started_.push_back(name);
            hook = onStarted;
        }
        if (hook) hook(name);
    }
    void testStopped() override {
        std::function<void()> hook;
        {
            std::lock_guard lock(m_);
            ++stopped_;
            hook = onStopped;
        }
        if (hook) hook();
    }

    std::vector<std::string> lines() const {
        std::lock_guard lock(m_);
        return lines_;
    }
    std::vector<Completion> completions() const {
        std::lock_guard lock(m_);
        return completions_;
    }
    std::vector<std::string> started() const {
        std::lock_guard lock(m_);
        return started_;
    }
    int stopped() const {
        std::lock_guard lock(m_);
        return stopped_;
    }
    // Counts console lines equal to `line`.
    int countLines(const std::string& line) const {
        std::lock_guard lock(m_);
        return static_cast<int>(std::count(lines_.begin(), lines_.end(), line));
    }

    // Set before the run: called on the run thread after the record is kept.
    std::function<void(const std::string&)> onStarted;
    std::function<void()> onStopped;

private:
    mutable std::mutex m_;
    std::vector<std::string> lines_;
    std::vector<Completion> completions_;
    std::vector<std::string> started_;
    int stopped_ = 0;
};

// What the scripted step executor does with a step of that name.
struct StepScript {
    std::int64_t status = status::kPass;  // the step's status when it ends
    std::optional<std::int64_t> record{};  // its iteration record's result; the status when absent
    std::function<void()> during{};  // runs while the step executes, on the run thread
};

// One call of the step executor.
struct Executed {
    std::string name;
    std::thread::id thread;
    std::int32_t rootIteration = 0;
    std::optional<std::int64_t> innermostGroupStatus;  // as the step starts
};

struct NodeSettings {
    std::int64_t iterations = 1;
    std::string runIf = vetrix::kRunIfAlways;
    std::string handleFailureAs = vetrix::kHandleFailureAsFailure;
    bool stopOnFail = false;
    std::int64_t stopOnFailCount = 0;
    bool disabled = false;
    std::optional<std::int64_t> index{};  // the node's list position when absent
    std::int64_t status = status::kScheduled;
};

class RunFixture : public ::testing::Test {
protected:
    void SetUp() override {
        resources = dataRoot.path() / "resources";
        std::filesystem::create_directories(resources);
        std::filesystem::copy_file(std::filesystem::path(VETRIX_SOURCE_RESOURCES) / "TrelmoDataModel.json",
                                   resources / "TrelmoDataModel.json");
        ::setenv("VETRIX_RESOURCES_DIR", resources.c_str(), 1);
        DataManager::setFreeSpaceProviderForTesting([](const std::filesystem::path&) { return std::int64_t{1} << 40; });
        DataManager::resetInstance();
        trelmo::DMGlobalData::sharedInstance().setAppType(0);
        screen = std::make_shared<RecordingScreen>();
        manager = DMTestManager::make(screen);
        manager->setDelegate(screen);
        useScriptedSteps(manager);
    }

    void TearDown() override {
        // A walk left behind by a failed test must not outlive the fixture it calls back into.
        testsupport::waitUntil(
            [&] { return !manager->runningRootIdentifier() && manager->scheduledRootIdentifiers().empty(); },
            "the manager to go idle", std::chrono::seconds(30));
        trelmo::DMGlobalData::sharedInstance().setAppType(0);
        testsupport::runOnMainQueue([] {}, "the main queue to drain");
        DataManager::resetInstance();
        DataManager::setFreeSpaceProviderForTesting({});
        ::unsetenv("VETRIX_RESOURCES_DIR");
    }

    // --- Trees -----------------------------------------------------------------------------------
    // A root (type 9, index 0) whose test shows `settings.status` (3, scheduled, by default).
    HeaderPtr root(const std::string& name, NodeSettings settings = {}) {
        auto h = makeNode(name, nullptr, 9, settings);
        nextIndex_[*h->rootIdentifier()] = 1;
        return h;
    }
    HeaderPtr group(const std::string& name, const HeaderPtr& parent, NodeSettings settings = {}) {
        return makeNode(name, parent, 9, settings);
    }
    HeaderPtr step(const std::string& name, const HeaderPtr& parent, NodeSettings settings = {}) {
        return makeNode(name, parent, 10, settings);
    }
    static void save() { DataManager::sharedInstance().save(); }

    // --- Steps -----------------------------------------------------------------------------------
    void script(const std::string& name, StepScript s) {
        std::lock_guard lock(m_);
        scripts_[name] = std::move(s);
    }
    std::vector<Executed> executed() const {
        std::lock_guard lock(m_);
        return executed_;
    }
    void clearExecuted() {
        std::lock_guard lock(m_);
        executed_.clear();
        scripts_.clear();
    }
    std::vector<std::string> executedNames() const {
        std::vector<std::string> names;
        for (const auto& e : executed()) names.push_back(e.name);
        return names;
    }
    // Makes `m` perform its steps by script: each step runs one iteration, gets one record, counts
    // a failure in its failCount and adds one result record, as step execution does.
    void useScriptedSteps(const std::shared_ptr<DMTestManager>& m) {
        m->setStepExecutor([this](DMTestManager& mgr, const HeaderPtr& s) { performScripted(mgr, s); });
    }

    // --- Runs ------------------------------------------------------------------------------------
    // Schedules the root (saving the tree first) on the fixture's manager.
    void run(const HeaderPtr& r) {
        save();
        manager->scheduleTestWithIdentifier(*r->rootIdentifier(), "unused-password");
    }
    // Waits until `n` completions have reached the screen (and the main queue has run dry).
    bool waitForCompletions(std::size_t n) {
        const bool ok = testsupport::waitUntil([&] { return screen->completions().size() >= n; },
                                               std::to_string(n) + " completion(s)");
        testsupport::runOnMainQueue([] {}, "the main queue to drain");
        return ok;
    }

    // --- Reading the store -----------------------------------------------------------------------
    // The node as the calling thread's context holds it now (the run's context after a run).
    static HeaderPtr current(const HeaderPtr& h) {
        auto predicate = platform::persistence::Predicate::parse("identifier = %@", {Value(*h->identifier())});
        auto list = DataManager::sharedInstance().fetchTestHeadersWithPredicate(predicate.value());
        return list && !list->empty() ? list->front() : nullptr;
    }
    static std::optional<std::int64_t> statusOf(const HeaderPtr& h) {
        auto c = current(h);
        auto t = c ? c->test() : nullptr;
        return t ? t->result() : std::nullopt;
    }
    // The results of the node's records, in order.
    static std::vector<std::int64_t> recordsOf(const HeaderPtr& h) {
        std::vector<std::int64_t> out;
        auto c = current(h);
        auto t = c ? c->test() : nullptr;
        if (!t) return out;
        for (const auto& r : t->results()) out.push_back(r->result().value_or(-1));
        return out;
    }
    // The decoded `actual` text of the node's last record, or nothing.
    static std::optional<std::string> lastActualText(const HeaderPtr& h) {
        auto c = current(h);
        auto t = c ? c->test() : nullptr;
        if (!t || t->results().empty()) return std::nullopt;
        auto data = t->results().back()->actual();
        if (!data) return std::nullopt;
        platform::foundation::UnarchiveLimits limits;
        limits.allowedKinds = {Value::Kind::Text};
        auto v = platform::foundation::unarchive(
            std::string_view(reinterpret_cast<const char*>(data->data()), data->size()), limits);
        if (!v || !v->text()) return std::nullopt;
        return *v->text();
    }
    static std::int64_t remainingOf(const HeaderPtr& h) {
        auto c = current(h);
        return c ? c->remainingIterations().value_or(-1) : -1;
    }

    testsupport::TempDataRoot dataRoot;
    testsupport::MainQueueThread mainQueue;
    std::filesystem::path resources;
    std::shared_ptr<RecordingScreen> screen;
    std::shared_ptr<DMTestManager> manager;

private:
    HeaderPtr makeNode(const std::string& name, const HeaderPtr& parent, std::int64_t type,
                       const NodeSettings& settings) {
        auto& store = DataManager::sharedInstance();
        auto context = store.managedObjectContext();
        auto h = std::dynamic_pointer_cast<TestHeader>(store.addNewEntity(TestHeader::kEntityName, context));
        auto t = std::dynamic_pointer_cast<trelmo::Test>(store.addNewEntity(trelmo::Test::kEntityName, context));
        const auto id = platform::foundation::text::uuidString();
        h->setIdentifier(id);
        h->setName(name);
        h->setType(type);
        h->setIterations(settings.iterations);
        h->setRunIf(settings.runIf);
        h->setHandleFailureAs(settings.handleFailureAs);
        h->setStopOnFail(settings.stopOnFail);
        h->setStopOnFailCount(settings.stopOnFailCount);
        h->setDisabled(settings.disabled);
        if (parent) {
            h->setParentid(parent->identifier());
            h->setRootIdentifier(parent->rootIdentifier());
            auto& next = nextIndex_[*parent->rootIdentifier()];
            h->setIndex(settings.index.value_or(next));
            ++next;
        } else {
            h->setRootIdentifier(id);
            h->setIndex(settings.index.value_or(0));
        }
        t->setResult(settings.status);
        h->setTest(t);
        return h;
    }

    void performScripted(DMTestManager& m, const HeaderPtr& s) {
        const auto name = s->name().value_or("");
        StepScript sc;
        {
            std::lock_guard lock(m_);
            auto groups = m.groupTestNodes();
            std::optional<std::int64_t> groupStatus;
            if (!groups.empty() && groups.front()->test()) groupStatus = groups.front()->test()->result();
            executed_.push_back({name, std::this_thread::get_id(), m.testIterationCount(), groupStatus});
            if (auto it = scripts_.find(name); it != scripts_.end()) sc = it->second;
        }
        s->test()->setResult(status::kRunning);
        if (sc.during) sc.during();
        auto record = trelmo::TestUtilities::addResultToTest(s);
        record->setResult(sc.record.value_or(sc.status));
        if (sc.status == status::kFailed || sc.status == status::kWarning)
            s->setFailCount(s->failCount().value_or(0) + 1);
        s->test()->setResult(sc.status);
        m.addTestCaseResult(DMTestManager::testCaseResultEntry(name, sc.status == status::kPass ? "pass" : "fail", "",
                                                               "group"));
        save();
    }

    mutable std::mutex m_;
    std::map<std::string, StepScript> scripts_;
    std::vector<Executed> executed_;
    std::map<std::string, std::int64_t> nextIndex_;
};

}  // namespace runtest
