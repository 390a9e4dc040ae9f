/*
 * Gives the persistence tests a sample model, a helper that turns results into test assertions,
 * and a fixture with an open SQLite store. SetUp goes from model and path to coordinator to
 * context, each step using what the earlier ones left in the members. Tests then create nodes with
 * node(), save, and query with fetchNames(), passing the context to work on. Contexts from
 * newContext() share one coordinator, which is how one context sees what another has saved.
 */
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/persistence/ManagedObjectContext.h"
#include "platform/persistence/ObjectModel.h"
#include "platform/persistence/PersistenceError.h"
#include "platform/persistence/PersistentStoreCoordinator.h"
#include "tests/support/MainQueueFixture.h"

namespace persistencetest {

namespace p = platform::persistence;
using platform::foundation::Value;

// A small model shaped like the test store's: a node with a to-one run, the run with an ordered
// list of steps, and an unordered many-to-many between tags and nodes.
inline const char* kModel = R"({"name": "Sample", "entities": [
  {"name": "Node", "attributes": [
     {"name": "name", "type": "String"}, {"name": "index", "type": "Integer64"},
     {"name": "flag", "type": "Boolean"}, {"name": "score", "type": "Double"},
     {"name": "when", "type": "Date"}, {"name": "blob", "type": "Binary"}, {"name": "parentid", "type": "String"}],
   "relationships": [{"name": "run", "destination": "Run", "inverse": "node", "toMany": false},
                     {"name": "tags", "destination": "Tag", "inverse": "nodes", "toMany": true}]},
  {"name": "Run", "attributes": [{"name": "result", "type": "Integer64"}, {"name": "label", "type": "String"}],
   "relationships": [{"name": "node", "destination": "Node", "inverse": "run"},
                     {"name": "steps", "destination": "Step", "inverse": "run", "toMany": true, "ordered": true}]},
  {"name": "Step", "attributes": [{"name": "value", "type": "Integer64"}],
   "relationships": [{"name": "run", "destination": "Run", "inverse": "steps"}]},
  {"name": "Tag", "attributes": [{"name": "name", "type": "String"}],
   "relationships": [{"name": "nodes", "destination": "Node", "inverse": "tags", "toMany": true}]}
]})";

// Success, or a failure that shows the error.
template <typename R>
::testing::AssertionResult succeeded(const R& result) {
    // Works for any result type with ok() and error(); the error is read only once ok() has
    // returned false.
    if (result.ok()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << result.error().localizedDescription();
}

// Parses the JSON anew on each call, so tests do not share a model object.
inline std::shared_ptr<p::ObjectModel> sampleModel() {
    auto m = p::ObjectModel::fromJson(kModel);
    EXPECT_TRUE(m.ok()) << (m.ok() ? "" : m.error().localizedDescription());
    return m.value();
}

// A file store in a private data root, with a private-queue context on it.
class StoreTest : public ::testing::Test {
protected:
    // The order matters: openCoordinator() reads model and path, and newContext() reads
    // coordinator.
    void SetUp() override {
        model = sampleModel();
        path = root.path() / "sample.sqlite";
        coordinator = openCoordinator();
        context = newContext();
    }
    std::shared_ptr<p::PersistentStoreCoordinator> openCoordinator() {
        auto c = std::make_shared<p::PersistentStoreCoordinator>(model);
        // EXPECT and not ASSERT, because googletest's ASSERT macros return without a value and so
        // cannot stand in a function that returns one.
        EXPECT_TRUE(succeeded(c->addStore(p::StoreType::SQLite, path)));
        return c;
    }
    std::shared_ptr<p::ManagedObjectContext> newContext(p::ConcurrencyType type = p::ConcurrencyType::PrivateQueue) {
        auto c = p::ManagedObjectContext::make(type);
        c->setPersistentStoreCoordinator(coordinator);
        return c;
    }
    // The node is inserted but not saved; that is left to the caller, so tests can look at unsaved
    // state too.
    std::shared_ptr<p::ManagedObject> node(const std::shared_ptr<p::ManagedObjectContext>& ctx, const std::string& name,
                                           std::int64_t index = 0) {
        auto n = ctx->insertNewObject("Node");
        n->setValue("name", name);
        n->setValue("index", index);
        return n;
    }
    std::vector<std::string> names(const std::vector<std::shared_ptr<p::ManagedObject>>& objects) {
        std::vector<std::string> out;
        // A node without a name is listed as "?", so it still counts in the result.
        for (auto& o : objects) out.push_back(o->value("name").textOr("?"));
        return out;
    }
    // Failures come back as a single bracketed entry in place of names, so a comparison with the
    // expected list fails and prints the reason.
    std::vector<std::string> fetchNames(const std::shared_ptr<p::ManagedObjectContext>& ctx, const std::string& format,
                                        std::vector<Value> args = {}) {
        p::FetchRequest r("Node");
        auto pred = p::Predicate::parse(format, std::move(args));
        EXPECT_TRUE(pred.ok()) << format;
        if (!pred) return {"<parse error>"};
        r.predicate = pred.value();
        // Ascending by name gives a fixed order, which lets callers compare whole lists.
        r.sortDescriptors = {{"name", true}};
        auto result = ctx->executeFetchRequest(r);
        if (!result) return {"<error: " + result.error().localizedDescription() + ">"};
        return names(result.value());
    }

    // Declared first and therefore destroyed last: members go in reverse order, so the fixture's
    // context and coordinator references are dropped before the directory object that holds their
    // file.
    testsupport::TempDataRoot root;
    std::shared_ptr<p::ObjectModel> model;
    std::filesystem::path path;
    std::shared_ptr<p::PersistentStoreCoordinator> coordinator;
    std::shared_ptr<p::ManagedObjectContext> context;
};

}  // namespace persistencetest
