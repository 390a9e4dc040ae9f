/*
 * Gives each store test its own data root, its own resources folder and a DataManager made after
 * both are in place. SetUp points the resources variable at the temporary folder, fixes the free
 * space and then resets the singleton; TearDown undoes these process-wide settings so that the
 * next test does not inherit them. The helpers insert records into a context without saving, so a
 * test calls store().save() itself when it needs them in the database.
 */
#pragma once

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "framework/runtime/DMGlobalData.h"
#include "framework/store/API.h"
#include "framework/store/APIParameter.h"
#include "framework/store/DataManager.h"
#include "framework/store/Test.h"
#include "framework/store/TestHeader.h"
#include "framework/store/TestResult.h"
#include "platform/oslog/LogCapture.h"
#include "tests/support/MainQueueFixture.h"

namespace storetest {

namespace p = platform::persistence;
using platform::foundation::Value;
using trelmo::DataManager;

// A fresh data root and resources folder (the model, and a seed store when a test makes one),
// a new DataManager, appType 0 and plenty of free space.
class StoreFixture : public ::testing::Test {
protected:
    void SetUp() override {
        resources = root.path() / "resources";
        std::filesystem::create_directories(resources);
        std::filesystem::copy_file(std::filesystem::path(TRELMO_SOURCE_RESOURCES) / "TrelmoDataModel.json",
                                   resources / "TrelmoDataModel.json");
        ::setenv("VETRIX_RESOURCES_DIR", resources.c_str(), 1);
        // 2 to the power of 40 bytes, one tebibyte, so the result does not depend on the disk of
        // the machine that runs the tests.
        setFreeBytes(std::int64_t{1} << 40);
        // Comes after the folder and free-space settings, so the instance made by the next store()
        // call starts with them in place.
        DataManager::resetInstance();
        trelmo::DMGlobalData::sharedInstance().setAppType(0);
    }
    void TearDown() override {
        DataManager::resetInstance();
        DataManager::setFreeSpaceProviderForTesting({});
        trelmo::DMGlobalData::sharedInstance().setAppType(0);
        ::unsetenv("VETRIX_RESOURCES_DIR");
    }
    // Replaces the free-space query for any path. The number is captured by value because the
    // provider outlives this call; nothing stands for free space that cannot be determined.
    void setFreeBytes(std::optional<std::int64_t> bytes) {
        DataManager::setFreeSpaceProviderForTesting([bytes](const std::filesystem::path&) { return bytes; });
    }
    DataManager& store() { return DataManager::sharedInstance(); }
    DataManager::ContextPtr context() { return store().managedObjectContext(); }

    // Adds a record of the entity that T names, in the main context unless another is given. The
    // cast gives null when the store makes an object of a different class for that entity.
    template <typename T>
    std::shared_ptr<T> insert(const DataManager::ContextPtr& ctx = nullptr) {
        return std::dynamic_pointer_cast<T>(store().addNewEntity(T::kEntityName, ctx ? ctx : context()));
    }
    std::shared_ptr<trelmo::API> api(const std::string& name, const std::string& apiClass,
                                     const std::string& identifier) {
        auto a = insert<trelmo::API>();
        a->setName(name);
        a->setApiClass(apiClass);
        a->setIdentifier(identifier);
        return a;
    }
    // Makes a header and, when a result is given, a test that carries it. Without a result the
    // header has no test at all, which differs from a test without a result. The parent is stored
    // as given and need not exist.
    std::shared_ptr<trelmo::TestHeader> header(const std::string& name,
                                               std::optional<std::int64_t> result = std::nullopt,
                                               const char* parent = nullptr) {
        auto h = insert<trelmo::TestHeader>();
        h->setName(name);
        if (parent) h->setParentid(std::string(parent));
        if (result) {
            auto t = insert<trelmo::Test>();
            t->setResult(result);
            h->setTest(t);
        }
        return h;
    }
    static p::Predicate predicate(const char* format, std::vector<Value> args = {}) {
        return p::Predicate::parse(format, std::move(args)).value();
    }

    testsupport::TempDataRoot root;
    std::filesystem::path resources;
};

}  // namespace storetest
