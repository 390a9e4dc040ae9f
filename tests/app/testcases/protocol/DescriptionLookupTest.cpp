// Description lookups: kinds within a service, readability and attributes by description or by
// what the accessory announced, required characteristics, and which texts name a file.
#include <gtest/gtest.h>

#include "app/testcases/protocol/DCPTestCases.h"
#include "tests/app/testcases/protocol/ProtocolTestSupport.h"

namespace {

using namespace protocoltest;
using vetrix::DCPTestCases;

// DXServiceTypeLightbulb is the service whose description SetUp writes. The tests use
// DXServiceTypeFan as its counterpart without a file, except for the one test that plants a
// misplaced entry under it.
const std::string kService = DXServiceTypeLightbulb;
const std::string kRequiredType = DXCharacteristicTypePowerState;
const std::string kOptionalType = DXCharacteristicTypeBrightness;
const std::string kBothType = DXCharacteristicTypeHue;
const std::string kDefinedType = DXCharacteristicTypeCurrentTemperature;
// SetUp neither lists this type nor writes a file for it, so a lookup has to fall through to the
// custom answer.
const std::string kCustomType = "11111111-2222-3333-4444-555555555555";

// gtest builds a new fixture object for each test, so each test starts with its own
// DescriptionFolder holding just what SetUp writes, and files planted by one test are not expected
// by another.
class DescriptionLookupTest : public ::testing::Test {
protected:
    // Writes two files: the service's lists and one characteristic's own description. Hue stands
    // in both lists on purpose, to fix which list wins. The listed types get no file of their own,
    // so their kind can come from the lists alone. Numeric limits are stored as text, such as
    // "0.1", and the spec lookups below expect that same text back.
    void SetUp() override {
        folder.writeService(kService, {{kRequiredType, Value("Power State")}, {kBothType, Value("Hue")}},
                            {{kOptionalType, Value("Brightness")}, {kBothType, Value("Hue")}});
        folder.write(kDefinedType, {{"Readable", Value(true)}, {"Writable", Value(false)}, {"Format", Value("float")},
                                    {"MinValue", Value("0")}, {"MaxValue", Value("100")}, {"Step", Value("0.1")}});
    }
    DescriptionFolder folder;
};

// The expected kinds fix an order of precedence: the required list, then the optional list, then a
// description file of the characteristic's own, and custom when nothing matches. Hue is in both
// lists, so it comes out as required, while the current temperature is in neither but has a file,
// so it comes out as defined.
TEST_F(DescriptionLookupTest, KindOfACharacteristicWithinItsService) {
    struct Case {
        const char* what;
        std::string characteristicType;
        std::string serviceType;
        std::int64_t kind;
    };
    // The two rows for DXServiceTypeFan have no lists to search. The current temperature is still
    // found through its own file, whereas the power state, which is known only from the
    // lightbulb's list, drops to custom.
    const Case cases[] = {
        {"required", kRequiredType, kService, DCPTestCases::kRequired},
        {"optional", kOptionalType, kService, DCPTestCases::kOptional},
        {"listed as both is required", kBothType, kService, DCPTestCases::kRequired},
        {"defined: a description, not listed", kDefinedType, kService, DCPTestCases::kDefined},
        {"custom", kCustomType, kService, DCPTestCases::kCustom},
        {"listed without a description of its own", kOptionalType, kService, DCPTestCases::kOptional},
        {"no service file, described", kDefinedType, DXServiceTypeFan, DCPTestCases::kDefined},
        {"no service file, not described", kRequiredType, DXServiceTypeFan, DCPTestCases::kCustom},
        {"the type in lower case matches nothing", "00000114-0000-1000-8000-00d4a7c35e19", kService,
         DCPTestCases::kCustom},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DCPTestCases::characteristicsTypeBasedOnSpec(c.characteristicType, c.serviceType), c.kind) << c.what;
}

// The fan's file exists, but its content sits under the lightbulb's type. The lists must be looked
// up under the service's own type inside the file; taking whichever entry is there would make the
// power state required here.
TEST_F(DescriptionLookupTest, AServiceFileWithoutItsOwnEntryListsNothing) {
    folder.write(DXServiceTypeFan, {{kService, Value(Dictionary{{"RequiredChars", Value(Dictionary{{kRequiredType, Value("x")}})}})}});
    EXPECT_EQ(DCPTestCases::characteristicsTypeBasedOnSpec(kRequiredType, DXServiceTypeFan), DCPTestCases::kCustom);
    // The service is built without characteristics, so it would fail if the misplaced
    // RequiredChars entry were honoured. Passing shows that nothing was taken from it.
    EXPECT_TRUE(DCPTestCases::serviceHasRequiredCharacteristics(service(DXServiceTypeFan)).didPass());
}

// The last argument of these lookups picks the source: true asks the description file, false asks
// the accessory's own properties and metadata. The two sources contradict each other here, so an
// answer from the wrong one shows up as a flipped result.
TEST_F(DescriptionLookupTest, ReadableWritableAndAttributesBySpecOrByTheAccessory) {
    // The description says readable, not writable; the accessory announces the opposite.
    auto described = characteristic(kDefinedType, {kWritable}, metadata("uint8", Value(1), Value(100)));
    EXPECT_TRUE(DCPTestCases::isCharacteristicsReadable(described, true));
    EXPECT_FALSE(DCPTestCases::isCharacteristicsReadable(described, false));
    EXPECT_FALSE(DCPTestCases::isCharacteristicsWritable(described, true));
    EXPECT_TRUE(DCPTestCases::isCharacteristicsWritable(described, false));

    // No description: NO in spec, whatever the accessory announces.
    auto custom = characteristic(kCustomType, {kReadable, kWritable}, metadata("int", Value(0), Value(100)));
    EXPECT_FALSE(DCPTestCases::isCharacteristicsReadable(custom, true));
    EXPECT_FALSE(DCPTestCases::isCharacteristicsWritable(custom, true));
    EXPECT_TRUE(DCPTestCases::isCharacteristicsReadable(custom, false));
    // A spec lookup without a description gives a null value, although the accessory does announce
    // a format of "int".
    EXPECT_TRUE(DCPTestCases::fetchValueForCharacteristics(custom, "Format", true).isNull());

    // The expected values hold the type that the lookup must return, not just the same number:
    // announced limits come back as text, so Value(1) in the metadata is expected as "1". A
    // default Value() stands for a null answer.
    struct Case {
        std::shared_ptr<DXCharacteristic> c;
        const char* key;
        bool inSpec;
        Value expected;
    };
    // "Readable" is answered from the description but is null when announced, because what the
    // accessory permits is asked through isCharacteristicsReadable instead. The last row has no
    // metadata, and the lookup must still answer null.
    const Case cases[] = {
        {described, "Format", true, Value("float")},
        {described, "Step", true, Value("0.1")},
        {described, "Readable", true, Value(true)},
        {described, "Unit", true, Value()},
        {described, "Format", false, Value("uint8")},
        {described, "MinValue", false, Value("1")},
        {described, "MaxValue", false, Value("100")},
        {described, "Step", false, Value()},  // the metadata has no step
        {described, "Unit", false, Value()},
        {described, "Readable", false, Value()},
        {characteristic(kDefinedType, {kReadable}, metadata("float", Value(0.5), Value(37.5), Value(0.1))), "Step",
         false, Value("0.1")},
        {characteristic(kDefinedType, {kReadable}), "Format", false, Value()},  // no metadata at all
    };
    for (const auto& c : cases)
        EXPECT_EQ(DCPTestCases::fetchValueForCharacteristics(c.c, c.key, c.inSpec), c.expected)
            << c.key << (c.inSpec ? " in spec" : " announced");
}

TEST_F(DescriptionLookupTest, MissingRequiredCharacteristicsAreNamed) {
    // Brightness is left out and the service still passes, since it is only in the optional list.
    // Hue has to be present because its place in the required list counts.
    auto complete = service(kService, {characteristic(kRequiredType, {kReadable}), characteristic(kBothType, {kReadable})},
                            "Light");
    const auto passed = DCPTestCases::serviceHasRequiredCharacteristics(complete);
    EXPECT_TRUE(passed.didPass());
    EXPECT_EQ(passed.response(), Value("Light contains all the required characteristics."));

    auto missingOne = service(kService, {characteristic(kRequiredType, {kReadable})}, "Light");
    const auto failed = DCPTestCases::serviceHasRequiredCharacteristics(missingOne);
    // The missing entries are printed as a dictionary from type to name, so the expected text is
    // built with the same description() call and does not depend on how a dictionary is laid out.
    const std::string expected =
        "Light is missing required characteristics: " + Value(Dictionary{{kBothType, Value("Hue")}}).description() + ".";
    ASSERT_TRUE(failed.didFail());
    EXPECT_EQ(failed.response(), Value(expected));
    EXPECT_EQ(failed.error()->domain, "DomoraCert");
    EXPECT_EQ(failed.error()->code, 1);
    EXPECT_EQ(failed.errorDescription(), expected);
    // Guards the comparison above: if description() dropped the names, both sides could still be
    // equal, and this line would catch it.
    EXPECT_NE(expected.find("Hue"), std::string::npos);

    // A service without a description passes with no message.
    const auto undescribed = DCPTestCases::serviceHasRequiredCharacteristics(service(DXServiceTypeFan));
    EXPECT_TRUE(undescribed.didPass());
    EXPECT_TRUE(undescribed.response().isNull());
}

// The type text becomes part of a file name, so a text that is not an upper-case identifier must
// be turned down before the folder is searched.
TEST_F(DescriptionLookupTest, OnlyAnUpperCaseTypeIdentifierNamesAFile) {
    // Files a type must never reach: beside the folder, and under a lower-case name.
    const Dictionary planted{{"Readable", Value(true)}};
    folder.write("../x", planted);
    const std::string lower = "00000108-0000-1000-8000-00d4a7c35e19";
    folder.write(lower, planted);
    // Both files must really be there. Otherwise the false answers below could come from a missing
    // file and would prove nothing about how the text is checked.
    ASSERT_TRUE(std::filesystem::exists(folder.path() / ".." / "x.plist"));
    ASSERT_TRUE(std::filesystem::exists(folder.path() / (lower + ".plist")));

    EXPECT_FALSE(DCPTestCases::isNorvaleDefined("../x"));
    EXPECT_FALSE(DCPTestCases::isNorvaleDefined(lower));
    EXPECT_FALSE(DCPTestCases::isCharacteristicsReadable(characteristic("../x", {kReadable}), true));
    EXPECT_FALSE(DCPTestCases::isCharacteristicsReadable(characteristic(lower, {kReadable}), true));
    // Descriptions of characteristics and of services both count as defined, which shows that the
    // check does not simply refuse everything.
    EXPECT_TRUE(DCPTestCases::isNorvaleDefined(kDefinedType));
    EXPECT_TRUE(DCPTestCases::isNorvaleDefined(kService));
}

// The JSON lists one AccessoryInformation service, yet the first and the last found are expected
// to differ, so the accessory must carry another that is not listed. fetchServiceFromAccessory
// takes the first match and fetchInformationService the last, which is the listed "Second Info".
TEST(ServiceFinders, FirstAndLastInformationServiceAndExactTypes) {
    auto accessory = accessoryFrom(R"({
        "name": "Two Infos", "category": "Lightbulb", "manufacturer": "Norvale Labs", "model": "T-2",
        "serialNumber": "T2-1", "firmwareVersion": "1.0.0", "setupCode": "101-48-002", "transports": ["ip"],
        "services": [
          {"type": "Lightbulb", "name": "Light", "characteristics": [{"type": "PowerState", "value": false}]},
          {"type": "AccessoryInformation", "name": "Second Info",
           "characteristics": [{"type": "Name", "value": "Second Info"}]},
          {"type": "Lightbulb", "name": "Light Two", "characteristics": [{"type": "PowerState", "value": true}]}
        ]})");
    ASSERT_TRUE(accessory);
    const auto first = DCPTestCases::fetchServiceFromAccessory(accessory, DXServiceTypeAccessoryInformation);
    const auto last = DCPTestCases::fetchInformationService(accessory);
    ASSERT_TRUE(first && last);
    EXPECT_NE(first, last);
    EXPECT_EQ(last->name(), "Second Info");
    // Two lightbulb services are listed, "Light" and "Light Two"; the first in order is returned.
    EXPECT_EQ(DCPTestCases::fetchServiceFromAccessory(accessory, DXServiceTypeLightbulb)->name(), "Light");
    EXPECT_FALSE(DCPTestCases::fetchServiceFromAccessory(accessory, "00000203-0000-1000-8000-00d4a7c35e19"));
    EXPECT_FALSE(DCPTestCases::fetchServiceFromAccessory(accessory, DXServiceTypeFan));

    const auto light = DCPTestCases::fetchServiceFromAccessory(accessory, DXServiceTypeLightbulb);
    EXPECT_TRUE(DCPTestCases::charInService(DXCharacteristicTypePowerState, light));
    EXPECT_FALSE(DCPTestCases::charInService("00000114-0000-1000-8000-00d4a7c35e19", light));
    EXPECT_FALSE(DCPTestCases::fetchCharacteristicsFromService(light, DXCharacteristicTypeBrightness));
}

}  // namespace
