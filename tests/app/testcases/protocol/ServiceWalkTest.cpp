// The service verification over simulated accessories and descriptions the tests write: what the
// walk skips, its records, where it stops, and the test case around it.
#include <algorithm>

#include "app/testcases/protocol/ServiceVerification.h"
#include "platform/foundation/SystemVersion.h"
#include "platform/home/DXTypeConstants.h"
#include "tests/app/testcases/protocol/ProtocolCaseFixture.h"
#include "tests/app/testcases/protocol/ProtocolTestSupport.h"

namespace protocoltest {
namespace {

namespace home = platform::home;
using vetrix::ServiceVerification;

// Most accessories in these tests carry Power State, and Brightness serves as the characteristic
// that a described service may have but does not need.
constexpr const char* kPowerState = home::DXCharacteristicTypePowerState;
constexpr const char* kBrightness = home::DXCharacteristicTypeBrightness;
// Follows "Service " and the service's name in a passing record's reason, so the leading space
// belongs to the expected text: "Service Blower" plus this gives "Service Blower was able to be
// read and has all of the required characteristics."
constexpr const char* kPassText = " was able to be read and has all of the required characteristics.";

// Builds the whole record expected for one service. Tests compare it as one value, so all four
// entries count. The id is the sub-test's, such as "TCH008" for a Fan, or the service's own name
// where it has no sub-test.
Value record(const std::string& result, const std::string& reason, const std::string& id) {
    return Value::dictionary({{"name", Value("Verify Service")},
                              {"result", Value(result)},
                              {"reason", Value(reason)},
                              {"testCaseId", Value(id)}});
}

class ServiceWalkTest : public ProtocolCaseFixture {
protected:
    void SetUp() override {
        ProtocolCaseFixture::SetUp();
        // Power State and Brightness as the protocol describes them.
        describeCharacteristic(kPowerState, "Power State", true, true, "bool");
        // The range and step decide what the walk writes. A light that starts at 40 is expected to
        // end at 41, one step up and still inside 0 to 100. Another step or maximum here would
        // change that number.
        describeCharacteristic(kBrightness, "Brightness", true, true, "int",
                               {{"MinValue", Value("0")}, {"MaxValue", Value("100")}, {"Step", Value("1")}});
        // The four service types share one description: Power State is required and Brightness is
        // optional. A Fan without Brightness therefore passes, while a Lightbulb with Brightness
        // alone fails for its missing Power State.
        for (const char* type : {home::DXServiceTypeFan, home::DXServiceTypeLightbulb, home::DXServiceTypeOutlet,
                                 home::DXServiceTypeLockMechanism})
            describeService(type, {{kPowerState, "Power State"}}, {kBrightness});
    }

    // Pairs the accessory `stem` of the test's files and runs the test case on it.
    Response verifyService(const std::string& stem) {
        // The arguments are worked out in the capture, before runCase starts, and the lambda keeps
        // its own copy of them. The verification object is made inside the case and lives for that
        // one call.
        return runCase([this, a = arguments(stem)] { return ServiceVerification(engine()).verifyService(a); });
    }
    // Gives an empty list when the response is not a list, as when a run ends with a bare message.
    // A test that expects no records must therefore check separately that the response is a list.
    static Array records(const Response& r) {
        const auto* list = r.response().array();
        return list ? *list : Array{};
    }
};

TEST_F(ServiceWalkTest, InformationAndCustomServicesAreSkippedAndTheCasePassesWithNoRecord) {
    // Were the Information service walked, its description would fail it (no Hardware Revision).
    describeService(home::DXServiceTypeAccessoryInformation,
                    {{home::DXCharacteristicTypeHardwareVersion, "Hardware Revision"}});
    useAccessories({}, {{"vendor", accessoryJson("Walk Vendor", "201-00-001",
                                                 R"({"type": "com.norvale.service.energy", "name": "Energy",
                                                     "characteristics": [{"type": "com.norvale.characteristic.watts",
                                                     "description": "Watts", "format": "uint8", "value": 3}]})")}});
    // A nonzero mode is put in before the run, so that the 0 expected afterwards can come only
    // from the case clearing it.
    engine().setSupportedHeatingCoolingMode(3);
    const auto r = verifyService("vendor");
    EXPECT_FALSE(r.didFail()) << desc(r);
    // records() turns a response that is no list into an empty one. This check is what tells "a
    // list with nothing in it" from "no list".
    ASSERT_TRUE(r.response().array());
    EXPECT_TRUE(records(r).empty());
    EXPECT_EQ(engine().supportedHeatingCoolingMode(), 0) << "the thermostat's modes are asked afresh";
    // The absence of the heading shows that both services are passed over before they are
    // announced, and not merely left out of the records.
    EXPECT_TRUE(linesStartingWith("=> Verifying service:").empty()) << console();
    const auto lines = consoleLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "<<<<<< verifyService >>>>>>");
    EXPECT_EQ(lines.back(), ">>>>>> verifyService PASS <<<<<<\r\r");
}

TEST_F(ServiceWalkTest, EachServiceThatPassesGetsItsRecordInTheAccessorysOrder) {
    useAccessories({}, {{"pair", accessoryJson("Walk Pair", "201-00-002",
                                               R"({"type": "Fan", "name": "Blower", "characteristics": [
                                                      {"type": "PowerState", "value": false}]},
                                                  {"type": "Lightbulb", "name": "Light", "characteristics": [
                                                      {"type": "PowerState", "value": true},
                                                      {"type": "Brightness", "value": 40}]})")}});
    const auto r = verifyService("pair");
    EXPECT_FALSE(r.didFail()) << desc(r) << console();
    // The comparison covers order and count as well as content: the Fan comes first because the
    // file lists it first, and a record for the Information service would make the lists differ.
    EXPECT_EQ(records(r), (Array{record("pass", std::string("Service Blower") + kPassText, "TCH008"),
                                 record("pass", std::string("Service Light") + kPassText, "TCH011")}));
    // Each described characteristic was written and read back.
    EXPECT_EQ(AccessorySimulator::shared().value("pair", kBrightness), Value(41));
    EXPECT_EQ(consoleLines().back(), ">>>>>> verifyService PASS <<<<<<\r\r");
}

// The accessories share one frame: a Fan that passes, a Lightbulb altered by the case, and an
// Outlet the walk should not reach. Two records instead of three, together with an untouched
// Outlet, show that the walk stopped at the Lightbulb.
TEST_F(ServiceWalkTest, TheFirstFailureEndsTheWalkWithTheFailingServicesRecordLast) {
    struct Case {
        const char* name;
        std::string lightCharacteristics;  // the second service's
        // Only the start of the reason is compared, because the text for missing characteristics
        // goes on with their names.
        std::string reasonStart;
        // Start of the "=> Actual: " line of the checkpoint that should fail. It tells a failure
        // in the read verification from one in the write verification, though both end with the
        // same domain and code.
        std::string checkpointActualStart;
    };
    const Case cases[] = {
        {"missing required", R"({"type": "Brightness", "value": 40})",
         "Light is missing required characteristics: ", "Missing required characteristic"},
        // Described readable, announced not readable: the read verification fails before any read.
        {"readability", R"({"type": "PowerState", "value": true, "properties": ["writable"]})",
         "Power State readable attribute from spec = YES doesn't match value from controller = NO.",
         "Failed to verify read with error: Error Domain=DomoraCert Code=1"},
        // Described writable, announced not writable.
        {"writability", R"({"type": "PowerState", "value": true, "properties": ["readable", "notify"]})",
         "Power State: Attribute from spec is writable while attribute from controller is not writable",
         "Failed to verify write with error: Error Domain=DomoraCert Code=1"},
    };
    std::vector<std::pair<std::string, std::string>> files;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // The index keeps names and setup codes apart: case 0 gets "201-00-010" and case 2 gets
        // "201-00-012". This holds for a one-digit index; an eleventh case would yield
        // "201-00-0110", one digit too long.
        files.emplace_back("three-" + std::to_string(i),
                           accessoryJson("Walk Three " + std::to_string(i), "201-00-01" + std::to_string(i),
                                         R"({"type": "Fan", "name": "Blower", "characteristics": [
                                                {"type": "PowerState", "value": false}]},
                                            {"type": "Lightbulb", "name": "Light", "characteristics": [)" +
                                             cases[i].lightCharacteristics + R"(]},
                                            {"type": "Outlet", "name": "Socket", "characteristics": [
                                                {"type": "PowerState", "value": false},
                                                {"type": "OutletInUse", "value": true}]})"));
    }
    useAccessories({}, files);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        const std::string stem = "three-" + std::to_string(i);
        SCOPED_TRACE(c.name);
        // The line counts and the last-line check below speak of one run, so the console must not
        // still hold the previous case's lines.
        screen->clear();
        const auto r = verifyService(stem);
        ASSERT_TRUE(r.didFail()) << console();
        EXPECT_EQ(r.error()->domain, "DomoraCert");
        EXPECT_EQ(r.error()->code, 1);
        const auto list = records(r);
        // Stops the test here unless there are exactly two records, since the lines below index
        // both of them.
        ASSERT_EQ(list.size(), 2u) << r.response().description();
        EXPECT_EQ(list[0], record("pass", std::string("Service Blower") + kPassText, "TCH008"));
        EXPECT_EQ(list[1]["result"], Value("fail"));
        EXPECT_EQ(list[1]["testCaseId"], Value("TCH011"));
        const std::string reason = list[1]["reason"].textOr("");
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test. It fails when the expected words stand later in the reason.
        EXPECT_EQ(reason.rfind(c.reasonStart, 0), 0u) << reason;
        // The error's description and the failing record's reason must be the same text, so a
        // caller may show either one.
        EXPECT_EQ(desc(r), reason);
        // The prefix compared above ends before the list of names. In this case the name of the
        // absent characteristic is looked for as well.
        if (std::string(c.name) == "missing required") {
            EXPECT_NE(reason.find("Power State"), std::string::npos);
        }
        // The third service is not touched.
        EXPECT_TRUE(linesStartingWith("=> Verifying service: Socket").empty()) << console();
        // The Fan has a Power State too, so the service type is passed to pick out the Outlet's.
        // False is the value from the file, which the Outlet should still hold because the walk
        // ended before it.
        EXPECT_EQ(AccessorySimulator::shared().value(stem, kPowerState, home::DXServiceTypeOutlet), Value(false));
        const auto actual = linesStartingWith("=> Actual: " + c.checkpointActualStart);
        EXPECT_EQ(actual.size(), 1u) << console();
        EXPECT_EQ(consoleLines().back(), ">>>>>> verifyService FAIL <<<<<<\r\r");
        EXPECT_EQ(countLines(">>>>>> verifyService PASS <<<<<<\r\r"), 0u);
    }
}

// The same vendor characteristic is put into two service types, so the service type alone explains
// the different outcomes. In the lock it ends the case; in the Fan it is ignored and the usual
// record is made.
TEST_F(ServiceWalkTest, ALockMechanismAllowsNoCustomCharacteristicOtherServicesIgnoreThem) {
    const std::string vendor = R"({"type": "com.norvale.characteristic.latch", "description": "Vendor Latch",
                                   "format": "bool", "properties": ["readable", "writable"], "value": false})";
    struct Case {
        const char* service;
        bool fails;
    };
    const Case cases[] = {{"LockMechanism", true}, {"Fan", false}};
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& c : cases) {
        files.emplace_back(std::string("custom-") + c.service,
                           accessoryJson(std::string("Walk Custom ") + c.service,
                                         c.fails ? "201-00-021" : "201-00-022",
                                         std::string(R"({"type": ")") + c.service +
                                             R"(", "name": "Latch", "characteristics": [
                                                {"type": "PowerState", "value": false}, )" +
                                             vendor + "]}"));
    }
    useAccessories({}, files);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.service);
        screen->clear();
        const auto r = verifyService(std::string("custom-") + c.service);
        if (!c.fails) {
            EXPECT_FALSE(r.didFail()) << desc(r) << console();
            EXPECT_EQ(records(r).size(), 1u);
            continue;
        }
        // The text joins the service's name "Latch" and the characteristic's description "Vendor
        // Latch" with " | ". Both come from the accessory file built above.
        const std::string message =
            "Custom characteristic Latch | Vendor Latch found. Lock mechanism does not allow custom characteristics.";
        ASSERT_TRUE(r.didFail());
        // This failure differs from a service that fails its verification: the response is the
        // bare text and no list of records, so records() would give an empty list here.
        EXPECT_EQ(r.response(), Value(message)) << "the message, not the list";
        EXPECT_EQ(desc(r), message);
        const auto lines = consoleLines();
        // The next line indexes from the end. With fewer than two lines the unsigned subtraction
        // would wrap round, so the test stops first.
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[lines.size() - 2], message);
        EXPECT_EQ(lines.back(), ">>>>>> verifyService FAIL <<<<<<\r\r");
    }
}

TEST_F(ServiceWalkTest, InputEventsAreNeitherReadNorWritten) {
    describeCharacteristic(home::DXCharacteristicTypeInputEvent, "Input Event", true, false, "uint8",
                           {{"MinValue", Value("0")}, {"MaxValue", Value("2")}});
    describeService(home::DXServiceTypeStatelessProgrammableSwitch,
                    {{home::DXCharacteristicTypeInputEvent, "Input Event"}});
    useAccessories({}, {{"button", accessoryJson("Walk Button", "201-00-005",
                                                 R"({"type": "StatelessProgrammableSwitch", "name": "Button",
                                                     "characteristics": [{"type": "InputEvent", "value": 0},
                                                                         {"type": "PowerState", "value": false}]})")}});
    const auto r = verifyService("button");
    EXPECT_FALSE(r.didFail()) << desc(r) << console();
    // The service passes with its record although its one required characteristic was not read:
    // for Input Event, being present in the service is enough.
    EXPECT_EQ(records(r), (Array{record("pass", std::string("Service Button") + kPassText, "TCH035")}));
    EXPECT_TRUE(linesStartingWith("=> Reading: Button | Input Event").empty()) << console();
    EXPECT_TRUE(linesStartingWith("=> Writing: Button | Input Event").empty()) << console();
    // Power State acts as the control. It goes through read, write and read back in the same
    // service, so the empty lists above mean that Input Event was left out, not that the service
    // was.
    EXPECT_EQ(linesStartingWith("=> Reading: Button | Power State").size(), 2u) << "read, then read back";
}

TEST_F(ServiceWalkTest, ServicesWithoutASubTestAreRecordedUnderTheirName) {
    describeService(home::DXServiceTypeIrrigationSystem, {{kPowerState, "Power State"}});
    describeService(home::DXServiceTypeCameraControl, {{kPowerState, "Power State"}});
    useAccessories({}, {{"garden", accessoryJson("Walk Garden", "201-00-006",
                                                 R"({"type": "IrrigationSystem", "name": "Sprinkler",
                                                     "characteristics": [{"type": "PowerState", "value": false}]},
                                                    {"type": "CameraControl", "name": "Camera Settings",
                                                     "characteristics": [{"type": "PowerState", "value": false}]})")}});
    struct Case {
        platform::foundation::OperatingSystemVersion version;
        const char* irrigation;
    };
    // The same accessory is verified under two system versions. At 11.0.0 the irrigation system is
    // recorded under its name "Sprinkler", at 11.2.0 under "TCH080". The camera service keeps its
    // own name as id at both.
    for (const auto& c : {Case{{11, 0, 0}, "Sprinkler"}, Case{{11, 2, 0}, "TCH080"}}) {
        platform::foundation::setOperatingSystemVersionForTesting(c.version);
        const auto r = verifyService("garden");
        EXPECT_FALSE(r.didFail()) << desc(r) << console();
        EXPECT_EQ(records(r), (Array{record("pass", std::string("Service Sprinkler") + kPassText, c.irrigation),
                                     record("pass", std::string("Service Camera Settings") + kPassText,
                                            "Camera Settings")}))
            << platform::foundation::operatingSystemVersionString();
    }
}

TEST_F(ServiceWalkTest, TheWalkAloneTakesTheCallersTestNameAndWritesNoPassVerdict) {
    useAccessories({}, {{"fan", accessoryJson("Walk Fan", "201-00-007",
                                              R"({"type": "Fan", "name": "Blower", "characteristics": [
                                                     {"type": "PowerState", "value": false}]})")}});
    // The walk takes an accessory that is already paired, so the test pairs it itself;
    // verifyService does that as part of its own case.
    auto fan = pair("fan");
    ASSERT_TRUE(fan);
    const auto r = runCase([&] { return ServiceVerification(engine()).verifyAccessoryServices(fan, "TCS004"); });
    EXPECT_FALSE(r.didFail()) << desc(r);
    EXPECT_EQ(records(r), (Array{record("pass", std::string("Service Blower") + kPassText, "TCH008")}));
    // A walk called directly must not borrow the name of the case that usually surrounds it, so no
    // line may mention it, headings and verdicts included.
    for (const auto& line : consoleLines()) EXPECT_EQ(line.find("verifyService"), std::string::npos) << line;
    // The pass verdict is left to the caller: the walk may be one step of a longer case, which has
    // not passed yet when the walk returns.
    EXPECT_EQ(countLines(">>>>>> TCS004 PASS <<<<<<\r\r"), 0u);
}

// Empty entries in the accessory's services and in a service's characteristics are passed over,
// as the finders pass over them, and the walk goes on after them.  The accessory is built here, in
// no home; its one described characteristic is neither readable nor writable, so that the read
// failing there is right.
TEST_F(ServiceWalkTest, EmptyServiceAndCharacteristicEntriesArePassedOver) {
    constexpr const char* kSealed = "5A000010-0000-1000-8000-0A0B0C0D0E0F";
    describeCharacteristic(kSealed, "Sealed", false, false, "uint8");
    describeService(home::DXServiceTypeSwitch, {{kSealed, "Sealed"}});
    auto accessory = accessoryFrom(accessoryJson("Walk Loose", "201-00-009", ""));  // its Information service
    ASSERT_TRUE(accessory);
    auto toggle = std::make_shared<DXService>("S-toggle", 20, home::DXServiceTypeSwitch, "Toggle", "Switch", true);
    // In both lists the null entry is added before the real one. A walk that stopped at an empty
    // entry would reach neither the Toggle service nor its Sealed characteristic, and the record
    // expected below would be absent.
    toggle->addCharacteristicInternal(nullptr);
    // The empty property list agrees with the description, which has both permissions off.
    // Otherwise the comparison of permissions would fail the service before the read.
    toggle->addCharacteristicInternal(characteristic(kSealed, {}, metadata("uint8"), "Sealed"));
    accessory->addServiceInternal(nullptr);
    accessory->addServiceInternal(toggle);

    const auto r = runCase([&] { return ServiceVerification(engine()).verifyAccessoryServices(accessory, "TCS004"); });
    EXPECT_FALSE(r.didFail()) << desc(r) << console();
    EXPECT_EQ(records(r), (Array{record("pass", std::string("Service Toggle") + kPassText, "TCH018")}));
    // One reading, against two for a characteristic that is also written: nothing is written here,
    // so there is no read back. The read returns no value, and the service passes all the same.
    EXPECT_EQ(linesStartingWith("=> Reading: Toggle | Sealed").size(), 1u) << console();
    EXPECT_EQ(countLines("No value returned from read for Sealed"), 1u) << console();
}

}  // namespace
}  // namespace protocoltest
