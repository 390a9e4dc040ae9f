// A step's setup code is kept in the credential store; the test database holds only a reference
// to it, through edits, copies and imports, and the run reads the code back.
#include <fstream>
#include <iterator>

#include "framework/store/TestAPIParameter.h"
#include "platform/defaults/CredentialStore.h"
#include "platform/foundation/Folders.h"
#include "tests/framework/store/TreeFixture.h"

namespace storetest {
namespace {

using platform::defaults::CredentialStore;

constexpr const char* kCode = "73914682";

// Everything the test database's files hold, its journal included.
std::string databaseBytes() {
    std::string all;
    const auto documents = platform::foundation::Folders::documents();
    for (const char* suffix : {"", "-wal", "-journal"}) {
        std::ifstream in(documents / (std::string("Trelmo.sqlite") + suffix), std::ios::binary);
        all.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return all;
}

class SetupCodeParameterTest : public TreeFixture {};

TEST_F(SetupCodeParameterTest, OnlyASetupCodeGoesToTheCredentialStore) {
    struct Case {
        const char* name;
        std::optional<std::string> value;
        bool referenced;
    } cases[] = {
        {"password", std::string(kCode), true},
        {"password", std::string("12-3"), true},  // kept as typed; the editor checks its shape on Save
        {"password", std::string(trelmo::TestUtilities::kPlaceholderValue), false},
        {"password", std::string(""), false},
        {"password", std::nullopt, false},
        {"toHome", std::string(kCode), false},
        {"accessoryName", std::string("Vetrix Lightbulb"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "=" + c.value.value_or("(none)"));
        auto parameter = insert<trelmo::TestAPIParameter>();
        parameter->setName(std::string(c.name));
        ASSERT_TRUE(parameter->setArgumentValue(c.value));
        EXPECT_EQ(parameter->argumentValue(), c.value);
        const auto stored = parameter->value();
        EXPECT_EQ(stored && trelmo::TestAPIParameter::isCredentialReference(*stored), c.referenced);
        if (!c.referenced) EXPECT_EQ(stored, c.value);
    }
}

TEST_F(SetupCodeParameterTest, TheDatabaseNeverHoldsTheCodeAndACopyRunsWithIt) {
    auto root = group("root", 0, nullptr);
    auto step = node("S", 1, root);
    auto code = insert<trelmo::TestAPIParameter>();
    code->setName(std::string("password"));
    ASSERT_TRUE(code->setArgumentValue(std::string(kCode)));
    step->test()->setTestAPIParameters({code});
    store().save();

    auto copied = trelmo::TestUtilities::newTestFromRootIdentifier(*root->identifier(), 3);
    ASSERT_TRUE(copied);
    auto copies = tree(*copied);
    ASSERT_EQ(copies.size(), 2u);
    const auto parameters = copies[1]->test()->testAPIParameters();
    ASSERT_EQ(parameters.size(), 1u);
    EXPECT_EQ(parameters[0]->argumentValue(), std::optional<std::string>(kCode));

    // Setting a reference (an exported step read back) keeps it; a new code gets a new item, so
    // the copy still has the old one.
    ASSERT_TRUE(parameters[0]->setArgumentValue(code->value()));
    EXPECT_EQ(parameters[0]->value(), code->value());
    ASSERT_TRUE(code->setArgumentValue(std::string("20148004")));
    EXPECT_EQ(parameters[0]->argumentValue(), std::optional<std::string>(kCode));
    EXPECT_EQ(code->argumentValue(), std::optional<std::string>("20148004"));
    store().save();

    const auto bytes = databaseBytes();
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(bytes.find(kCode), std::string::npos);
    EXPECT_EQ(bytes.find("20148004"), std::string::npos);
}

TEST_F(SetupCodeParameterTest, AReferenceWhoseItemIsGoneGivesNoCode) {
    auto code = insert<trelmo::TestAPIParameter>();
    code->setName(std::string("password"));
    ASSERT_TRUE(code->setArgumentValue(std::string(kCode)));
    const auto reference = code->value().value();
    const auto item = "step-parameter." + reference.substr(reference.find(':') + 1);
    ASSERT_EQ(CredentialStore::shared().text(item).value(), std::optional<std::string>(kCode));
    ASSERT_TRUE(CredentialStore::shared().remove(item).ok());
    EXPECT_EQ(code->argumentValue(), std::nullopt);
}

}  // namespace
}  // namespace storetest
