// The engine operations a step can name, called through the registry by their selectors as
// written, with their arguments as a step gives them (objects by name or unique identifier).
#include <gtest/gtest.h>

#include "app/engine/EngineOperations.h"
#include "platform/foundation/Text.h"
#include "platform/home/DXTypeConstants.h"
#include "platform/home/DXUser.h"
#include "tests/app/engine/PairedAccessoryFixture.h"

namespace enginetest {
namespace {

using vetrix::EngineOperations;
using vetrix::VTDDomora;
namespace types = platform::home;

// Runs a table of operations through the registry against an engine with one paired lightbulb, and
// compares each answer's response and failure state with what the row expects. The rows share one
// engine and run in order, so a row can depend on what an earlier one left: "addHome:withTimeout:"
// makes the home that "removeHome:withTimeout:" later takes away. An operation may answer a value,
// a null value, or nothing, and the loop keeps these three outcomes apart.
class EngineOperationsByNameTest : public PairedAccessoryFixture {};

TEST_F(EngineOperationsByNameTest, EveryNamedOperationIsCalledWithItsArguments) {
    // The fan is listed here but not paired, so the browsing row further down still has a new
    // accessory to find.
    useAccessories({"lightbulb", "fan"}, {});
    auto lamp = pair("lightbulb");
    ASSERT_TRUE(lamp);
    auto brightness = characteristicOf(lamp, types::DXCharacteristicTypeBrightness);
    ASSERT_TRUE(brightness);
    const std::string lampName = lamp->name(), lampId = lamp->uniqueIdentifier(), homeId = home->uniqueIdentifier();
    const std::string serviceId = brightness->service()->uniqueIdentifier(), brightnessId = brightness->uniqueIdentifier();
    const std::string owner = home->currentUser()->userID();
    // In lower case on purpose: the "_findServiceWithType:inAccessory:" row expects "Light" from
    // it, so that operation has to match types ignoring case. The row that names both a
    // characteristic type and a service type passes the constants as spelt.
    const std::string lightbulbType = platform::foundation::text::lowercase(types::DXServiceTypeLightbulb);
    auto& operations = EngineOperations::shared();
    // Must come before the loop, which asks the registry for each selector before invoking it.
    vetrix::registerEngineOperations(operations);

    const Value none;  // a finder that finds nothing answers no value
    // A `value` holding `none` and a `value` left empty are different expectations: the first
    // demands an answer whose response is null, the second demands that there is no answer.
    struct Case {
        const char* selector;
        EngineOperations::Arguments arguments;
        std::optional<Value> value;  // nothing: the operation answers nothing
        bool fails = false;
    };
    // Objects go in as text and come back as text: homes, accessories and services answer their
    // name, characteristics their unique identifier. Case is not kept from the argument, so
    // "light" is answered with "Light" and "vetrix fan" with "Vetrix Fan".
    const Case cases[] = {
        {"findHomeWithName:", {Value("checks home")}, Value(kHomeName)},
        {"findHomeWithUUID:", {Value(homeId)}, Value(kHomeName)},
        {"homeExists:", {Value("Nowhere")}, Value(false)},
        {"findAccessoryWithName:inHome:", {Value(lampName), Value(kHomeName)}, Value(lampName)},
        {"findAccessoryWithName:homeName:", {Value(lampName), Value(kHomeName)}, Value(lampName)},
        {"_findAccessoryWithName:inHomeWithName:", {Value(lampName), Value(kHomeName)}, Value(lampName)},
        {"findAccessoryWithUUID:inHome:", {Value(lampId), Value(kHomeName)}, Value(lampName)},
        {"_findRoomWithName:inHome:", {Value("Attic"), Value(kHomeName)}, none},
        {"_findZoneWithName:inHome:", {Value("Upstairs"), Value(kHomeName)}, none},
        {"_findActionSetWithName:inHome:", {Value("Evening"), Value(kHomeName)}, none},
        {"_findServiceGroupWithName:inHome:", {Value("Lights"), Value(kHomeName)}, none},
        {"_findTriggerWithName:inHome:", {Value("Dusk"), Value(kHomeName)}, none},
        {"_findTimerTriggerWithName:inHome:", {Value("Dusk"), Value(kHomeName)}, none},
        {"_findUserWithName:inHome:", {Value(owner), Value(kHomeName)}, Value(owner)},
        {"findServiceWithName:inAccessory:", {Value("light"), Value(lampId)}, Value("Light")},
        {"findServiceWithName:InAccessory:", {Value("Light"), Value(lampName)}, Value("Light")},
        {"findServiceWithName:inServiceGroup:", {Value("Light"), Value("Lights")}, none},
        {"_findServiceWithType:inAccessory:", {Value(lightbulbType), Value(lampName)}, Value("Light")},
        {"_findServiceWithUUID:inAccessory:", {Value(serviceId), Value(lampName)}, Value("Light")},
        {"findCharacteristicWithType:inService:", {Value(types::DXCharacteristicTypeBrightness), Value(serviceId)},
         Value(brightnessId)},
        {"findCharacteristicWithUUID:inService:", {Value(brightnessId), Value(serviceId)}, Value(brightnessId)},
        {"findCharacteristicWithType:serviceType:inAccessory:",
         {Value(types::DXCharacteristicTypeBrightness), Value(types::DXServiceTypeLightbulb), Value(lampName)},
         Value(brightnessId)},
        {"_findCharacteristicWriteActionForChacteristic:inActionSet:", {Value(brightnessId), Value("Evening")}, none},
        {"addHome:withTimeout:", {Value("Second Home"), Value(30)}, std::nullopt},
        {"hasRemoteAccess:inHome:", {Value(owner), Value(kHomeName)}, Value(true)},
        {"removeHome:withTimeout:", {Value("Second Home"), Value(30)}, std::nullopt},
        {"startBrowsingForNewAccessories:withName:andBrowseTime:", {Value(), Value("vetrix fan"), Value(1)},
         Value("Vetrix Fan")},
        {"verifyReadInfoSvcInAccessory:tcName:expectSuccess:", {Value(lampName), Value("TCX"), Value(true)}, none},
        {"verifyReadInfoSvcWithAccessoryUUID:homeUUID:tcName:expectSuccess:",
         {Value(lampId), Value(homeId), Value("TCX"), Value(true)}, none},
        // No write verification is installed here: read-all gets as far as asking for it.
        {"_verifyReadAllAndWriteAll:tcName:", {Value(lampName), Value("TCX")}, Value(VTDDomora::kNoVerifyWriteText),
         true},
        {"verifyAccessoryTransport:type:tcName:", {Value(lampName), Value(1), Value("TCX")}, none},
        {"verifyAccessoryTransport:type:tcName:", {Value(lampName), Value(2), Value("TCX")},
         Value("Wrong accessory transport type"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.selector);
        ASSERT_TRUE(operations.contains(c.selector));
        auto run = runOnWorker([&] { return operations.invoke(c.selector, engine(), c.arguments); });
        // Three layers are unwrapped in turn: the worker's run, whether the registry knew the
        // selector, and the operation's answer, which may itself be empty. Each is asserted
        // because the next line dereferences it.
        ASSERT_TRUE(run.result);
        ASSERT_TRUE(*run.result) << "not registered";
        const auto& answer = **run.result;
        if (!c.value) {
            EXPECT_FALSE(answer) << answer->description();
            continue;
        }
        ASSERT_TRUE(answer);
        // The text alone does not tell success from failure, so both are compared. Transport type
        // 1 gives a null response without failure, while type 2 gives "Wrong accessory transport
        // type" and must also report failure.
        EXPECT_EQ(answer->response(), *c.value) << answer->description();
        EXPECT_EQ(answer->didFail(), c.fails) << answer->description();
        // Adding a home answers nothing, so its effect is looked up here, before the later row
        // removes the home again. The string_view makes this a comparison of text rather than of
        // pointers.
        if (std::string_view(c.selector) == "addHome:withTimeout:") {
            EXPECT_TRUE(engine().findHomeWithName("Second Home"));
        }
    }
    // Removal answers nothing either; this lookup after the table is what shows that it worked.
    EXPECT_FALSE(engine().findHomeWithName("Second Home"));
}

}  // namespace
}  // namespace enginetest
