// What the program's registration installs: the engine's read-all check verifies writes with the
// protocol cases' verification.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/testcases/protocol/Registration.h"
#include "tests/app/engine/PairedAccessoryFixture.h"

namespace enginetest {
namespace {

class RegistrationTest : public PairedAccessoryFixture {};

// With the program's verification installed, read-all passes every conforming default accessory
// (read-only characteristics are read, not written) and fails the one that does not keep what is
// written, with the verification's text.
TEST_F(RegistrationTest, ReadAllVerifiesWritesWithTheProtocolVerification) {
    struct Case {
        const char* accessory;
        std::optional<std::string> failure;
    };
    const Case cases[] = {
        {"lightbulb", std::nullopt},
        {"lock", std::nullopt},
        {"outlet", std::nullopt},
        {"switch", std::nullopt},
        {"multisensor", std::nullopt},
        {"fan", std::nullopt},
        {"thermostat", std::nullopt},
        {"garage-door", std::nullopt},
        {"window-covering", std::nullopt},
        {"faulty-brightness-write", "Light|Brightness: value read (10) does not match new value (81)"},
    };
    std::vector<std::string> stems;
    for (const auto& c : cases) stems.emplace_back(c.accessory);
    useAccessories(stems, {});
    ASSERT_FALSE(vetrix::VTDDomora::hasVerifyWriteHook());
    vetrix::registerProtocolTestCases();
    ASSERT_TRUE(vetrix::VTDDomora::hasVerifyWriteHook());

    for (const auto& c : cases) {
        SCOPED_TRACE(c.accessory);
        auto accessory = pair(c.accessory);
        ASSERT_TRUE(accessory);
        screen->clear();
        auto run = runOnWorker([&] { return engine().verifyReadAllAndWriteAll(accessory, "TCX"); });
        ASSERT_TRUE(run.result);
        if (c.failure) {
            EXPECT_TRUE(run.result->didFail());
            EXPECT_EQ(run.result->response(), Value(*c.failure)) << console();
        } else {
            EXPECT_TRUE(run.result->didPass()) << run.result->description() << console();
            EXPECT_EQ(run.result->response(), Value("Verify Write Successful."));
        }
    }
}

}  // namespace
}  // namespace enginetest
