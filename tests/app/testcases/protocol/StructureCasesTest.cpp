// TCH003 to TCH007 over accessory files the tests write, with the shipped descriptions, called by
// name as the test-run manager calls them.
#include "app/testcases/protocol/StructureCases.h"
#include "framework/runtime/DMGlobalData.h"
#include "tests/app/testcases/protocol/ProtocolCaseFixture.h"

namespace protocoltest {
namespace {

// A case's outcome: passes (nothing) or fails with exactly this text (DomoraCert 1).
struct Expected {
    // Names the accessory file to run on, and labels the case in the trace when a check fails.
    const char* stem;
    std::optional<std::string> failure;
};

class StructureCaseTest : public ProtocolCaseFixture {
protected:
    void SetUp() override {
        ProtocolCaseFixture::SetUp();
        // Done after the base set-up, so that this choice of folder is the one in force when a
        // case runs. The texts expected in this file depend on the shipped descriptions.
        vetrix::CharacteristicDescriptions::setFolderForTesting(std::nullopt);  // the shipped descriptions
        // The tests find the cases by name among the shared operations, so they have to be
        // registered before the first run.
        vetrix::StructureCases::registerIn(vetrix::EngineOperations::shared());
    }

    // Runs `testCase` on each accessory and checks its verdict, text and verdict line.
    void expectOutcomes(const std::string& testCase, const std::vector<Expected>& cases) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.stem);
            // The first and last console lines are checked for each accessory, so the lines of the
            // accessory before it must be gone.
            screen->clear();
            const auto r = runByName(testCase, c.stem);
            const auto lines = consoleLines();
            // Reading the first or last element of an empty vector is undefined, so the test stops
            // here if the case wrote nothing.
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(lines.front(), "<<<<<< " + testCase + " >>>>>>");
            if (!c.failure) {
                EXPECT_FALSE(r.didFail()) << desc(r) << console();
                EXPECT_EQ(r.response(), Value(testCase + " is successful."));
                EXPECT_EQ(lines.back(), ">>>>>> " + testCase + " PASS <<<<<<\r\r");
                continue;
            }
            ASSERT_TRUE(r.didFail()) << console();
            // A failure must give the same text twice, as the error's description and as the
            // response. The whole text is compared, so spaces and full stops in the expected
            // strings count.
            EXPECT_EQ(desc(r), *c.failure) << console();
            EXPECT_EQ(r.response(), Value(*c.failure));
            EXPECT_EQ(r.error()->code, 1);
            EXPECT_EQ(lines.back(), ">>>>>> " + testCase + " FAIL <<<<<<\r\r");
            // The failed checkpoint closes directly above the verdict, with no further step
            // written between the two.
            EXPECT_EQ(lines[lines.size() - 2], "=> FAIL") << console();
        }
    }
};

// Builds an Outlet that differs from others only in name and instance ID, so that the ID is what a
// test varies. The name goes into the JSON as it stands and must hold no quote or backslash.
std::string outletService(const std::string& name, int instanceId) {
    return R"({"type": "Outlet", "name": ")" + name + R"(", "instanceId": )" + std::to_string(instanceId) +
           R"(, "characteristics": [{"type": "PowerState", "value": true}, {"type": "OutletInUse", "value": true}]})";
}

TEST_F(StructureCaseTest, TCH003ChecksTheBoundsBeforeDuplicates) {
    // In "ids-twice" both sockets take 2, which is within bounds, so only the duplicate check can
    // fail. In "ids-one" both take 1, which breaks both rules, and the bound must be the one
    // reported. That accessory has no Information service, whose own check would otherwise speak
    // first.
    useAccessories({}, {{"ids-good", accessoryJson("Ids Good", "301-01-001", outletService("Socket", 2))},
                        {"ids-twice", accessoryJson("Ids Twice", "301-01-002",
                                                    outletService("Socket A", 2) + ", " + outletService("Socket B", 2))},
                        // A service that takes 1 pushes the Information service off it.
                        {"ids-information", accessoryJson("Ids Information", "301-01-003", outletService("Socket", 1))},
                        {"ids-one", accessoryJson("Ids One", "301-01-004",
                                                  outletService("Socket A", 1) + ", " + outletService("Socket B", 1),
                                                  R"("informationService": false)")}});
    expectOutcomes("TCH003", {{"ids-good", std::nullopt},
                              {"ids-twice", "Instance ID 2 duplicated for Socket B."},
                              {"ids-information", "InstanceID for Information Service is not equal to 1."},
                              {"ids-one", "InstanceID for Socket A is not greater than 1."}});
    // The last run failed at the bound: no duplicate check was made.
    EXPECT_TRUE(linesStartingWith("=> Checking for duplicate Instance IDs").empty()) << console();
    // Lines are gathered by prefix, so "=> Actual: 12" would be picked up too. Comparing the whole
    // list demands one line that reads exactly "=> Actual: 1", for Socket A; Socket B is not
    // reached.
    EXPECT_EQ(linesStartingWith("=> Actual: 1"), std::vector<std::string>{"=> Actual: 1"});
}

TEST_F(StructureCaseTest, TCH003AndTCH004PairWithTheGlobalInputsWhileTheSwitchIsOn) {
    useAccessories({"outlet"}, {});
    auto& globals = trelmo::DMGlobalData::sharedInstance();
    // The name and setup code are taken from the simulated accessory itself, so the global inputs
    // are sure to match it.
    const auto outlet = AccessorySimulator::shared().description("outlet");
    ASSERT_TRUE(outlet);
    globals.setGlobalSettingsEnabled(true);
    globals.setGlobalAccessory(outlet->name);
    globals.setGlobalPassword(outlet->setupCode);
    globals.setGlobalHomeName(std::string(kCaseHome));
    globals.setGlobalTimeout(Value(60));
    for (const std::string testCase : {"TCH003", "TCH004"}) {
        SCOPED_TRACE(testCase);
        // The case is called through its full selector, such as
        // "funcTCH003:password:toHome:withTimeout:", because this test has to pass arguments of
        // its own choosing.
        const auto r = runCase([selector = "func" + testCase + ":password:toHome:withTimeout:"]() {
            // These arguments name an accessory, a code and a home other than the global ones. The
            // case can pass only if it takes the global inputs in their place.
            const vetrix::EngineOperations::Arguments nothing{Value("No Such Accessory"), Value("000-00-000"),
                                                              Value("No Home"), Value(1)};
            return **vetrix::EngineOperations::shared().invoke(selector, engine(), nothing);
        });
        EXPECT_FALSE(r.didFail()) << desc(r) << console();
    }
}

TEST_F(StructureCaseTest, TCH004FailsOnlyAnUndescribedTypeOnTheBaseIdentifier) {
    useAccessories({"vendor-extras", "faulty-undefined-type"}, {});
    expectOutcomes("TCH004", {{"vendor-extras", std::nullopt},
                              {"faulty-undefined-type",
                               "Energy Meter is not defined in specification, but it contains DCP base UUID."}});
    // The console was cleared before the last accessory, so this counts the lines of the
    // "faulty-undefined-type" run alone.
    EXPECT_EQ(countLines("=> Actual: 'Energy Meter' not defined"), 1u) << console();
}

TEST_F(StructureCaseTest, TCH005WantsIdentifyInTheInformationServiceAndNowhereElse) {
    const std::string lightWithIdentify = R"({"type": "Lightbulb", "name": "Light", "characteristics": [
        {"type": "PowerState", "value": false}, {"type": "Identify"}]})";
    const std::string light = R"({"type": "Lightbulb", "name": "Light", "characteristics": [
        {"type": "PowerState", "value": false}]})";
    // Each written accessory breaks one half of the rule. "identify-twice" keeps Identify in the
    // Information service and repeats it in the Light; "identify-missing" leaves it out of the
    // Information service and uses the Light without it, so that nothing else can fail.
    useAccessories({"lightbulb"},
                   {{"identify-twice", accessoryJson("Identify Twice", "301-02-001", lightWithIdentify)},
                    {"identify-missing", accessoryJson("Identify Missing", "301-02-002", light,
                                                       R"("informationOmits": ["Identify"])")}});
    expectOutcomes("TCH005", {{"lightbulb", std::nullopt},
                              {"identify-twice", "Identify characteristic cannot be in the service: Light."},
                              {"identify-missing", "Identify characteristic is not in Information Service."}});
}

TEST_F(StructureCaseTest, TCH006FailsAReservedCategoryAtItsSecondCheckpoint) {
    useAccessories({"lightbulb", "faulty-category"}, {});
    // Everything after the first eight digits is the reserved tail that the message quotes, so the
    // expected text contains it twice: once within the full identifier and once alone.
    const std::string category = "00000005-0000-1000-8000-00D4A7C35E19";
    expectOutcomes("TCH006", {{"lightbulb", std::nullopt},
                              {"faulty-category", "TCH006 - Accessory category identifier " + category +
                                                      " contains reserved value of -0000-1000-8000-00D4A7C35E19"}});
    // The first checkpoint passed with the category shown; the second failed.
    EXPECT_EQ(linesStartingWith("=> Actual: "),
              (std::vector<std::string>{"=> Actual: SUCCESS", "=> Actual: " + category,
                                        "=> Actual: Accessory Category Identifier contains reserved substring"}));
    EXPECT_EQ(countLines("=> PASS"), 2u) << "pairing and the first checkpoint" << console();
}

TEST_F(StructureCaseTest, TCH007AllowsOnlyReadAndNotifyBeyondTheListedCharacteristics) {
    const std::string light = R"({"type": "Lightbulb", "name": "Light", "characteristics": [
        {"type": "PowerState", "value": false}]})";
    // Puts the given characteristics into the Information service and leaves the Lightbulb the
    // same, so the four accessories differ only in what TCH007 looks at.
    auto withExtras = [&](const char* name, const char* code, const std::string& extras) {
        return accessoryJson(name, code, light, R"("informationExtras": [)" + extras + "]");
    };
    // An unfinished fragment: it stops after the "properties" key, and each use adds its own
    // permission list and the closing brace.
    const std::string vendor = R"({"type": "com.norvale.characteristic.tag", "description": "Vendor Tag",
        "format": "string", "value": "kitchen", "properties": )";
    useAccessories({}, {{"listed-writable", withExtras("Listed Writable", "301-03-001",
                                                       R"({"type": "HardwareVersion", "value": "1.0",
                                                           "properties": ["readable", "writable", "hidden"]})")},
                        {"custom-notifying", withExtras("Custom Notifying", "301-03-002",
                                                        vendor + R"(["readable", "notify"]})")},
                        {"custom-writable", withExtras("Custom Writable", "301-03-003",
                                                       vendor + R"(["readable", "writable"]})")},
                        {"defined-writable", withExtras("Defined Writable", "301-03-004",
                                                        R"({"type": "Brightness", "value": 10,
                                                            "properties": ["readable", "writable"]})")}});
    // A writable Hardware Revision passes because it is among the listed characteristics.
    // Brightness is a defined type but not a listed one, so the same write permission fails it,
    // with a text other than the vendor characteristic's. The space at the end of both failure
    // texts is part of what is compared.
    expectOutcomes(
        "TCH007",
        {{"listed-writable", std::nullopt},
         {"custom-notifying", std::nullopt},
         {"custom-writable",
          "Found custom characteristic Vendor Tag in Information Service. Custom characteristics in accessory "
          "information service can only have read, notify or broadcast permissions while the characteristic had a "
          "different permission "},
         {"defined-writable",
          "Found Norvale defined characteristic Brightness in Information Service which is neither required or "
          "optional. Such characteristics can only have read or notify permissions while the characteristic had a "
          "different permission "}});
    // The description is a heading before the checkpoint closes.
    EXPECT_EQ(countLines("=> Actual: FAIL"), 1u) << console();
}

}  // namespace
}  // namespace protocoltest
