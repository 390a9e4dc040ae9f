/*
 * Gives each test its own database under a temporary directory and helpers that fill it with
 * linked records. SetUp puts the data model, the environment variable and a fixed free-space
 * answer in place before it resets the shared DataManager, and the helpers then insert their
 * records through that manager's context. A test builds an API with its parameters, then a step
 * whose stored texts match those parameters by position. The engine's operation registry is shared
 * too, so fakes are noted by selector for TearDown to remove.
 */
#pragma once

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/engine/EngineOperations.h"
#include "app/engine/VTDDomora.h"
#include "app/run/DMResultRecording.h"
#include "framework/runtime/DMGlobalData.h"
#include "framework/store/API.h"
#include "framework/store/APIParameter.h"
#include "framework/store/APIParameterEnum.h"
#include "framework/store/APIParameterEnumValue.h"
#include "framework/store/DataManager.h"
#include "framework/store/Test.h"
#include "framework/store/TestAPIParameter.h"
#include "framework/store/TestHeader.h"
#include "framework/store/TestResult.h"
#include "platform/foundation/Text.h"
#include "tests/support/MainQueueFixture.h"

namespace runmoduletest {

using platform::foundation::Array;
using platform::foundation::Data;
using platform::foundation::Dictionary;
using platform::foundation::Value;
using trelmo::DataManager;

// A private test database (the model from the sources), appType 0, and fake engine operations
// that are taken out again after the test.
class StepStoreFixture : public ::testing::Test {
protected:
    // An empty type or index is handed on to the record as it is, so a test can build a parameter
    // that has no index.
    struct Parameter {
        std::string name;
        std::optional<std::string> type;
        std::optional<std::int64_t> index;
    };

    void SetUp() override {
        resources = root.path() / "resources";
        // copy_file does not create missing directories, so the target directory has to exist
        // first.
        std::filesystem::create_directories(resources);
        std::filesystem::copy_file(std::filesystem::path(VETRIX_SOURCE_RESOURCES) / "TrelmoDataModel.json",
                                   resources / "TrelmoDataModel.json");
        ::setenv("VETRIX_RESOURCES_DIR", resources.c_str(), 1);
        // Every path gets the same answer, 1 << 40 = 1,099,511,627,776, so the tests do not depend
        // on the disk of the machine. The shift is done on a 64-bit value because 40 places are
        // too many for a 32-bit int.
        DataManager::setFreeSpaceProviderForTesting([](const std::filesystem::path&) {
            return std::optional<std::int64_t>(std::int64_t{1} << 40);
        });
        // Reset only after the environment variable and the provider are set, so that a manager
        // created from here on finds both.
        DataManager::resetInstance();
        trelmo::DMGlobalData::sharedInstance().setAppType(0);
    }
    void TearDown() override {
        // The registry outlives the fixture, and a fake may capture the fixture's `this`; one left
        // behind could be called on a destroyed test.
        for (const auto& selector : fakes) vetrix::EngineOperations::shared().remove(selector);
        DataManager::resetInstance();
        DataManager::setFreeSpaceProviderForTesting({});
        trelmo::DMGlobalData::sharedInstance().setAppType(0);
        ::unsetenv("VETRIX_RESOURCES_DIR");
    }

    DataManager& store() { return DataManager::sharedInstance(); }
    DataManager::ContextPtr context() { return store().managedObjectContext(); }
    template <typename T>
    std::shared_ptr<T> insert() {
        // The cast gives null if the new entity is not a T. The helpers below use the result
        // unchecked, so T::kEntityName must name T's own entity.
        return std::dynamic_pointer_cast<T>(store().addNewEntity(T::kEntityName, context()));
    }

    // Enters a fake operation for the test's duration.
    void fake(const std::string& selector, vetrix::EngineOperations::Operation operation) {
        vetrix::EngineOperations::shared().add(selector, std::move(operation));
        fakes.push_back(selector);
    }

    // An API record of class "DomoraTestCase" whose parameters, in list order, are `parameters`.
    std::shared_ptr<trelmo::API> api(const std::string& name, const std::vector<Parameter>& parameters,
                                     std::optional<std::string> expectedType = std::nullopt,
                                     std::optional<std::string> expectedAllowedValues = std::nullopt) {
        auto a = insert<trelmo::API>();
        a->setName(name);
        a->setApiClass(std::string("DomoraTestCase"));
        // Built from class and name, as in "DomoraTestCase.funcTCX001". Two records made with the
        // same name share this identifier, and only their object IDs tell them apart.
        a->setIdentifier("DomoraTestCase." + name);
        a->setExpectedType(std::move(expectedType));
        a->setExpectedAllowedValues(std::move(expectedAllowedValues));
        std::vector<std::shared_ptr<trelmo::APIParameter>> list;
        for (const auto& p : parameters) {
            auto record = insert<trelmo::APIParameter>();
            record->setName(p.name);
            record->setType(p.type);
            record->setIndex(p.index);
            list.push_back(record);
        }
        // The list keeps the caller's order and is not sorted by index, so a test can make the two
        // disagree.
        a->setParameters(list);
        return a;
    }
    // The parameters of a test case with the usual four arguments.
    static std::vector<Parameter> fourArguments(const std::string& leading) {
        // Here index and list position agree, 0 to 3. The leading name becomes the first part of
        // the selector: "funcTCX002" goes with "funcTCX002:password:toHome:withTimeout:".
        return {{leading, "NSString", 0}, {"password", "NSString", 1}, {"toHome", "NSString", 2},
                {"withTimeout", "NSNumber", 3}};
    }

    // A step of the API with its stored parameter texts (an entry per element; nullopt: no text)
    // and their enumeration names.
    std::shared_ptr<trelmo::TestHeader> step(const std::shared_ptr<trelmo::API>& api,
                                             const std::vector<std::optional<std::string>>& values = {},
                                             const std::vector<std::optional<std::string>>& allowed = {}) {
        auto h = insert<trelmo::TestHeader>();
        h->setIdentifier(platform::foundation::text::uuidString());
        // With a null API the step gets an empty name, and its test keeps its API fields unset.
        h->setName(api ? api->name().value_or("") : "");
        h->setType(10);
        h->setIterations(1);
        auto t = insert<trelmo::Test>();
        if (api) {
            t->setApiName(api->name());
            t->setApiClass(api->apiClass());
            t->setApiIdentifier(api->identifier());
        }
        std::vector<std::shared_ptr<trelmo::TestAPIParameter>> list;
        for (std::size_t i = 0; i < values.size(); ++i) {
            auto p = insert<trelmo::TestAPIParameter>();
            // An entry is added even when the text is nullopt, so later texts keep their
            // positions: in {"a", nullopt, "c"} the "c" stays at index 2.
            p->setValue(values[i]);
            // `allowed` may be shorter than `values`; the entries past its end get no enumeration
            // name.
            if (i < allowed.size()) p->setAllowedValues(allowed[i]);
            list.push_back(p);
        }
        t->setTestAPIParameters(list);
        h->setTest(t);
        return h;
    }

    // A value enumeration; each value's data as given (UTF-8 text or an archive).
    std::shared_ptr<trelmo::APIParameterEnum> enumeration(const std::string& name,
                                                          const std::vector<std::pair<std::string, Data>>& values) {
        // Names are not checked for duplicates: a second call with the same name adds a second
        // record.
        auto e = insert<trelmo::APIParameterEnum>();
        e->setName(name);
        std::vector<std::shared_ptr<trelmo::APIParameterEnumValue>> list;
        for (const auto& [valueName, data] : values) {
            auto v = insert<trelmo::APIParameterEnumValue>();
            v->setName(valueName);
            v->setValue(data);
            list.push_back(v);
        }
        e->setEnumvalues(list);
        return e;
    }
    static Data utf8(const std::string& text) { return Data(text.begin(), text.end()); }
    // Encoding and decoding both go through DMResultRecording, so tests need not know the
    // archive's byte format.
    static Data archived(const Value& value) { return vetrix::DMResultRecording::archiveForRecord(value); }
    static Value unarchived(const std::optional<Data>& data) {
        return vetrix::DMResultRecording::decodeStoredValue(data);
    }

    // Destroyed only after TearDown has run, so the manager is reset while the directory's owner
    // still exists.
    testsupport::TempDataRoot root;
    std::filesystem::path resources;
    std::vector<std::string> fakes;
};

}  // namespace runmoduletest
