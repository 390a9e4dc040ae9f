/*
 * Gives each test its own resources folder, announced through an environment variable, and helpers
 * that build a catalogue and write it there as a property list. The helpers nest: steps go into a
 * test case, test cases into a category, and a dictionary of named categories is what
 * writeCatalogue takes. The interface idiom is shared by the whole process, so it is set to phone
 * both before and after a test.
 */
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/foundation/Serialization.h"
#include "platform/ui/Application.h"
#include "tests/support/MainQueueFixture.h"

namespace runmoduletest {

using platform::foundation::Array;
using platform::foundation::Dictionary;
using platform::foundation::Value;

// A private resources folder that the catalogue is read from, and a phone.
class CatalogueFixture : public ::testing::Test {
protected:
    void SetUp() override {
        resources = root.path() / "resources";
        std::filesystem::create_directories(resources);
        ::setenv("VETRIX_RESOURCES_DIR", resources.c_str(), 1);
        platform::ui::Application::shared().setUserInterfaceIdiom(platform::ui::UserInterfaceIdiom::Phone);
    }
    void TearDown() override {
        platform::ui::Application::shared().setUserInterfaceIdiom(platform::ui::UserInterfaceIdiom::Phone);
        ::unsetenv("VETRIX_RESOURCES_DIR");
    }
    // The parameter hides the member of the same name, which is the temporary folder.
    void writeCatalogue(const Value& root) {
        auto text = platform::foundation::writePropertyList(root, platform::foundation::PropertyListFormat::Xml);
        ASSERT_TRUE(text);
        writeCatalogueBytes(text.value());
    }
    // Writes the bytes unchecked, replacing any earlier file, so tests can also supply broken
    // catalogues.
    void writeCatalogueBytes(const std::string& bytes) {
        std::ofstream(resources / "DMTestCase.plist", std::ios::binary | std::ios::trunc) << bytes;
    }
    static Value step(const std::string& apiName) { return Value::dictionary({{"apiName", apiName}}); }
    static Value testCase(const std::string& name, const std::string& usage, Array steps) {
        return Value::dictionary({{"testName", name}, {"usage", usage}, {"steps", Value(std::move(steps))}});
    }
    static Value category(Array tests) { return Value::dictionary({{"Tests", Value(std::move(tests))}}); }

    testsupport::TempDataRoot root;
    std::filesystem::path resources;
};

}  // namespace runmoduletest
