// What the program's registration installs: the engine's read-all check verifies writes with the
// protocol cases' verification.
#include <gtest/gtest.h>

#include "app/testcases/protocol/Registration.h"
#include "tests/app/engine/PairedAccessoryFixture.h"

namespace enginetest {
namespace {

class RegistrationTest : public PairedAccessoryFixture {};

// Read-all write-verifies every readable characteristic expecting success, so a read-only one
// fails it: the accessory here has read-write characteristics only.
const char* kPlainLamp = R"({
  "name": "Plain Lamp", "category": "Lightbulb", "manufacturer": "Norvale Labs", "model": "PL-1",
  "serialNumber": "PL1-0001", "firmwareVersion": "1.0.0", "setupCode": "101-48-078", "transports": ["ip"],
  "services": [{"type": "Lightbulb", "name": "Light", "characteristics": [
    {"type": "PowerState", "value": false}, {"type": "Brightness", "value": 80}]}]
})";

TEST_F(RegistrationTest, ReadAllVerifiesWritesWithTheProtocolVerification) {
    useAccessories({}, {{"plain", kPlainLamp}});
    auto lamp = pair("plain");
    ASSERT_TRUE(lamp);
    ASSERT_FALSE(vetrix::VTDDomora::hasVerifyWriteHook());
    vetrix::registerProtocolTestCases();
    ASSERT_TRUE(vetrix::VTDDomora::hasVerifyWriteHook());

    auto run = runOnWorker([&] { return engine().verifyReadAllAndWriteAll(lamp, "TCX"); });
    ASSERT_TRUE(run.result);
    EXPECT_TRUE(run.result->didPass()) << run.result->description() << console();
    // Without descriptions the verification goes by what the accessory announced: the brightness
    // moved a step from 80 each time it was verified (read-all lists it as readable and as
    // writable).
    EXPECT_EQ(AccessorySimulator::shared().value("plain", platform::home::DXCharacteristicTypeBrightness),
              std::optional<Value>(Value(82)));
}

}  // namespace
}  // namespace enginetest
