#pragma once

// The run fixture with step execution proper: steps bound to API records whose operations are
// fakes entered for the test, and the metrics as they reach the metrics server's file.
//
//     auto r = root("R");
//     auto a = apiStep("a", r, {.iterations = 3}, "funcTCX200", {pass(), fail("broken"), pass()});
//     run(r);

#include <deque>
#include <fstream>

#include "app/engine/EngineOperations.h"
#include "app/engine/VTDDomora.h"
#include "app/run/DMResultRecording.h"
#include "app/run/DMStepExecution.h"
#include "framework/store/API.h"
#include "framework/store/APIParameter.h"
#include "framework/store/TestAPIParameter.h"
#include "platform/diagnostics/JsonLinesMetricsServer.h"
#include "platform/foundation/Serialization.h"
#include "tests/app/runmodule/RunFixture.h"

namespace runtest {

using trelmo::Response;

class StepRunFixture : public RunFixture {
protected:
    void SetUp() override {
        RunFixture::SetUp();
        manager->setStepExecutor({});  // step execution proper
    }
    void TearDown() override {
        RunFixture::TearDown();
        for (const auto& selector : fakes_) vetrix::EngineOperations::shared().remove(selector);
    }

    static Response pass(Value value = {}) { return Response(std::move(value)); }
    static Response fail(const std::string& description, std::int64_t code = 1) {
        return Response(Value(description),
                        platform::foundation::Error{"DomoraCert", code, {{"desc", Value(description)}}});
    }

    // An API record "<keyword>" of one text parameter, whose operation "<keyword>:" answers the
    // given answers in turn (the last one again once they run out).
    std::shared_ptr<trelmo::API> fakeApi(const std::string& keyword, std::vector<std::optional<Response>> answers,
                                         std::optional<std::string> expectedType = std::nullopt) {
        auto api = apiRecord(keyword, std::string("NSString"), std::move(expectedType));
        const std::string selector = keyword + ":";
        auto calls = std::make_shared<std::atomic<int>>(0);
        calls_[keyword] = calls;
        vetrix::EngineOperations::shared().add(
            selector, [answers, calls](vetrix::VTDDomora&, const vetrix::EngineOperations::Arguments&) {
                const auto n = static_cast<std::size_t>(calls->fetch_add(1));
                return answers.empty() ? std::nullopt : answers[std::min(n, answers.size() - 1)];
            });
        fakes_.push_back(selector);
        return api;
    }
    // An API record "<keyword>" of one parameter named so, of `type` (none: the selector is the
    // keyword alone, without ":").
    static std::shared_ptr<trelmo::API> apiRecord(const std::string& keyword, std::optional<std::string> type,
                                                  std::optional<std::string> expectedType = std::nullopt) {
        auto& store = DataManager::sharedInstance();
        auto context = store.managedObjectContext();
        auto api = std::dynamic_pointer_cast<trelmo::API>(store.addNewEntity(trelmo::API::kEntityName, context));
        api->setName(keyword);
        api->setApiClass(std::string("DomoraTestCase"));
        api->setIdentifier("DomoraTestCase." + keyword);
        api->setExpectedType(std::move(expectedType));
        auto parameter = std::dynamic_pointer_cast<trelmo::APIParameter>(
            store.addNewEntity(trelmo::APIParameter::kEntityName, context));
        parameter->setName(keyword);
        parameter->setType(std::move(type));
        parameter->setIndex(0);
        api->setParameters({parameter});
        return api;
    }
    // Binds a step to an API record (its name, class and identifier) with one parameter text.
    static void bind(const HeaderPtr& step, const std::shared_ptr<trelmo::API>& api,
                     const std::string& parameterText = "Lamp") {
        auto test = step->test();
        test->setApiName(api->name());
        test->setApiClass(api->apiClass());
        test->setApiIdentifier(api->identifier());
        auto& store = DataManager::sharedInstance();
        auto parameter = std::dynamic_pointer_cast<trelmo::TestAPIParameter>(
            store.addNewEntity(trelmo::TestAPIParameter::kEntityName, store.managedObjectContext()));
        parameter->setValue(parameterText);
        test->setTestAPIParameters({parameter});
    }
    // A step of its own fake operation.
    HeaderPtr apiStep(const std::string& name, const HeaderPtr& parent, NodeSettings settings,
                      const std::string& keyword, std::vector<std::optional<Response>> answers,
                      std::optional<std::string> expectedType = std::nullopt) {
        auto s = step(name, parent, settings);
        bind(s, fakeApi(keyword, std::move(answers), std::move(expectedType)));
        return s;
    }
    int callsOf(const std::string& keyword) const {
        auto it = calls_.find(keyword);
        return it == calls_.end() ? 0 : it->second->load();
    }

    // The records of a node as the calling thread's context holds them.
    static std::vector<std::shared_ptr<trelmo::TestResult>> resultRecords(const HeaderPtr& h) {
        auto c = current(h);
        auto t = c ? c->test() : nullptr;
        return t ? t->results() : std::vector<std::shared_ptr<trelmo::TestResult>>{};
    }
    static Value actualOf(const std::shared_ptr<trelmo::TestResult>& record) {
        return vetrix::DMResultRecording::decodeStoredValue(record->actual());
    }
    static Value entry(const std::string& name, const std::string& result, const std::string& reason,
                       const std::string& testCaseId) {
        return DMTestManager::testCaseResultEntry(name, result, reason, testCaseId);
    }

    // Every metric in the metrics server's file: {"record": class, "fields": {...}, ...}.
    static std::vector<Value> metrics() {
        std::vector<Value> out;
        std::ifstream in(platform::diagnostics::JsonLinesMetricsServer::filePath());
        for (std::string line; std::getline(in, line);) {
            auto v = platform::foundation::readJson(line);
            if (v) out.push_back(v.value());
        }
        return out;
    }
    static std::vector<std::string> metricClasses() {
        std::vector<std::string> out;
        for (const auto& m : metrics()) out.push_back(m["record"].textOr("?"));
        return out;
    }

private:
    std::vector<std::string> fakes_;
    std::map<std::string, std::shared_ptr<std::atomic<int>>> calls_;
};

}  // namespace runtest
