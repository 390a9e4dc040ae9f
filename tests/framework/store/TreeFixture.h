#pragma once

#include <map>
#include <string>
#include <vector>

#include "framework/store/RecordValues.h"
#include "framework/store/TestAPIParameter.h"
#include "framework/store/TestUtilities.h"
#include "platform/foundation/Text.h"
#include "platform/persistence/FetchedResultsController.h"
#include "tests/framework/store/StoreFixture.h"

namespace storetest {

using trelmo::TestAPIParameter;
using trelmo::TestHeader;
using trelmo::TestUtilities;
using HeaderPtr = std::shared_ptr<TestHeader>;

// Builds test trees in the current context: nodes with their tests, and a controller over one
// tree as the editor holds it.
class TreeFixture : public StoreFixture {
protected:
    // A node of `root`'s tree (the root itself when `parent` is null) at `index`; `type` 9 for a
    // root or group, 10 for a step.
    HeaderPtr node(const std::string& name, std::int64_t index, const HeaderPtr& parent, std::int64_t type = 10,
                   std::int64_t result = 2) {
        auto h = insert<TestHeader>();
        auto id = platform::foundation::text::uuidString();
        h->setIdentifier(id);
        h->setName(name);
        h->setIndex(index);
        h->setType(type);
        if (parent) {
            h->setParentid(parent->identifier());
            h->setRootIdentifier(parent->rootIdentifier());
        } else {
            h->setRootIdentifier(id);
        }
        auto t = insert<trelmo::Test>();
        t->setResult(result);
        h->setTest(t);
        return h;
    }
    HeaderPtr group(const std::string& name, std::int64_t index, const HeaderPtr& parent) {
        return node(name, index, parent, 9);
    }
    std::shared_ptr<TestAPIParameter> parameter(const std::string& name, const std::string& value) {
        auto p = insert<TestAPIParameter>();
        p->setName(name);
        p->setValue(value);
        return p;
    }
    // A controller over the tree of `rootIdentifier`, by ascending index, fetched.
    TestUtilities::Controller controller(const std::string& rootIdentifier) {
        p::FetchRequest request(TestHeader::kEntityName);
        request.predicate = predicate("rootIdentifier == %@", {rootIdentifier});
        request.sortDescriptors = {{TestHeader::kIndex, true}};
        auto c = p::FetchedResultsController::make(request, context());
        EXPECT_TRUE(c->performFetch());
        return c;
    }
    static std::vector<std::string> names(const std::vector<HeaderPtr>& list) {
        std::vector<std::string> out;
        for (auto& h : list) out.push_back(h ? h->name().value_or("?") : "(null)");
        return out;
    }
    std::vector<std::string> names(const TestUtilities::Controller& c) {
        return names(trelmo::record_values::asList<TestHeader>(c->fetchedObjects()));
    }
    // Every header of a tree, by index, fresh from the store.
    std::vector<HeaderPtr> tree(const std::string& rootIdentifier) {
        return TestUtilities::getChildTestHeadersForTestWithIdentifier(rootIdentifier)
            .value_or(std::vector<HeaderPtr>{});
    }
    std::uint64_t count(const char* entity, const char* format = "TRUEPREDICATE", std::vector<Value> args = {}) {
        p::FetchRequest request(entity);
        request.predicate = predicate(format, std::move(args));
        std::uint64_t n = 0;
        context()->performAndWait([&] { n = context()->countForFetchRequest(request).value(); });
        return n;
    }
};

}  // namespace storetest
