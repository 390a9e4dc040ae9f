// The type table, the accessory files and the refusal of bad ones.
#include <fstream>
#include <set>

#include "platform/foundation/Folders.h"
#include "platform/home/device/AccessoryDescription.h"
#include "platform/home/device/KnownTypes.h"
#include "platform/oslog/LogCapture.h"
#include "tests/platform/home/HomeTestSupport.h"

namespace hometest {
namespace {

TEST(KnownTypesTest, TableHoldsEveryTypeOnceInThePlatformForm) {
    auto types = KnownTypes::shared();
    ASSERT_FALSE(types->characteristics().empty());
    ASSERT_FALSE(types->services().empty());
    std::set<std::string> seen;
    for (const auto& c : types->characteristics()) {
        EXPECT_TRUE(KnownTypes::isPlatformForm(c.type)) << c.name;
        EXPECT_TRUE(seen.insert(c.type).second) << "duplicate " << c.type;
        EXPECT_TRUE(c.metadata.format.has_value()) << c.name;
    }
    for (const auto& s : types->services()) {
        EXPECT_TRUE(KnownTypes::isPlatformForm(s.type)) << s.name;
        EXPECT_TRUE(seen.insert(s.type).second) << "duplicate " << s.type;
        for (const auto& r : s.required) EXPECT_NE(types->characteristic(r), nullptr) << s.name << " needs " << r;
    }
    EXPECT_EQ(types->categories().size(), 26u);
}

TEST(KnownTypesTest, ConstantsAgreeWithTheTable) {
    struct Row {
        const char* constant;
        const char* name;
    };
    const Row characteristics[] = {
        {DXCharacteristicTypeManufacturer, "Manufacturer"},
        {DXCharacteristicTypeModel, "Model"},
        {DXCharacteristicTypeSerialNumber, "SerialNumber"},
        {DXCharacteristicTypeFirmwareVersion, "FirmwareVersion"},
        {DXCharacteristicTypePowerState, "PowerState"},
        {DXCharacteristicTypeIdentify, "Identify"},
        {DXCharacteristicTypeTargetDoorState, "TargetDoorState"},
        {DXCharacteristicTypeName, "Name"},
    };
    auto types = KnownTypes::shared();
    for (const auto& c : kDXCharacteristicTypeConstants) {
        const auto* k = types->characteristic(c.name);
        ASSERT_NE(k, nullptr) << c.name;
        EXPECT_EQ(k->type, c.type) << c.name;
    }
    for (const auto& s : kDXServiceTypeConstants) {
        const auto* k = types->service(s.name);
        ASSERT_NE(k, nullptr) << s.name;
        EXPECT_EQ(k->type, s.type) << s.name;
    }
    for (const auto& c : kDXAccessoryCategoryTypeConstants) {
        const auto* k = types->category(c.name);
        ASSERT_NE(k, nullptr) << c.name;
        EXPECT_EQ(k->type, c.type) << c.name;
    }
    EXPECT_EQ(std::size(kDXCharacteristicTypeConstants), types->characteristics().size());
    EXPECT_EQ(std::size(kDXServiceTypeConstants), types->services().size());
    EXPECT_EQ(std::size(kDXAccessoryCategoryTypeConstants), types->categories().size());
    for (const auto& row : characteristics) {
        const auto* k = types->characteristic(row.name);
        ASSERT_NE(k, nullptr) << row.name;
        EXPECT_EQ(k->type, row.constant) << row.name;
    }
    EXPECT_STREQ(DXCharacteristicTypeManufacturer, "00000020-0000-1000-8000-00D4A7C35E19");
    EXPECT_STREQ(DXCharacteristicTypeModel, "00000021-0000-1000-8000-00D4A7C35E19");
    EXPECT_STREQ(DXCharacteristicTypeSerialNumber, "00000030-0000-1000-8000-00D4A7C35E19");
    EXPECT_STREQ(DXCharacteristicTypeFirmwareVersion, "00000052-0000-1000-8000-00D4A7C35E19");
    ASSERT_NE(types->service("AccessoryInformation"), nullptr);
    EXPECT_EQ(types->service("AccessoryInformation")->type, DXServiceTypeAccessoryInformation);
    EXPECT_EQ(types->service(DXServiceTypeLightbulb)->name, "Lightbulb");
    EXPECT_EQ(types->characteristic("TargetDoorState")->currentState, DXCharacteristicTypeCurrentDoorState);
}

TEST(KnownTypesTest, PlatformFormNeedsEightHexDigitsAndTheTail) {
    EXPECT_TRUE(KnownTypes::isPlatformForm("0000abCD-0000-1000-8000-00D4A7C35E19"));
    EXPECT_FALSE(KnownTypes::isPlatformForm("0000abCG-0000-1000-8000-00D4A7C35E19"));
    EXPECT_FALSE(KnownTypes::isPlatformForm("000025-0000-1000-8000-00D4A7C35E19"));
    EXPECT_FALSE(KnownTypes::isPlatformForm("00000025-0000-1000-8000-0026BB000000"));
}

TEST(AccessoryFilesTest, DefaultAccessoriesAllLoad) {
    std::vector<std::string> refusals;
    auto previous = HomeLog::setSink([&](const std::string& line) { refusals.push_back(line); });
    auto list =
        AccessoryFile::loadFolder(platform::foundation::Folders::resources() / "accessories", *KnownTypes::shared());
    HomeLog::setSink(previous);
    EXPECT_TRUE(refusals.empty()) << (refusals.empty() ? "" : refusals.front());
    std::set<std::string> categories;
    for (const auto& a : list) categories.insert(KnownTypes::shared()->category(a.category)->name);
    for (const char* wanted :
         {"Lightbulb", "Fan", "Outlet", "DoorLock", "Thermostat", "GarageDoorOpener", "IPCamera", "Bridge"})
        EXPECT_TRUE(categories.count(wanted)) << wanted;
    auto bridge = std::find_if(list.begin(), list.end(), [](const auto& a) { return !a.bridged.empty(); });
    ASSERT_NE(bridge, list.end());
    EXPECT_EQ(bridge->bridged.size(), 2u);
    for (const auto& a : list) {
        ASSERT_FALSE(a.services.empty());
        EXPECT_EQ(a.services.front().type, DXServiceTypeAccessoryInformation) << a.name;
    }
}

TEST(AccessoryFilesTest, FaultyAccessoryLacksARequiredCharacteristicAndHoldsAValueOutOfRange) {
    auto types = KnownTypes::shared();
    auto list = AccessoryFile::loadFolder(platform::foundation::Folders::resources() / "accessories", *types);
    auto faulty =
        std::find_if(list.begin(), list.end(), [](const auto& a) { return a.identifier == "faulty-thermostat"; });
    ASSERT_NE(faulty, list.end());
    bool missing = false, outOfRange = false;
    for (const auto& s : faulty->services) {
        const auto* known = types->service(s.type);
        for (const auto& r : known->required) {
            if (std::none_of(s.characteristics.begin(), s.characteristics.end(),
                             [&](const auto& c) { return c.type == r; }))
                missing = true;
        }
        for (const auto& c : s.characteristics) {
            auto x = c.value.number();
            if (x && c.metadata.maximumValue && *x > *c.metadata.maximumValue) outOfRange = true;
        }
    }
    EXPECT_TRUE(missing);
    EXPECT_TRUE(outOfRange);
}

TEST(AccessoryFilesTest, BadFilesAreRefusedWithTheirNameAndReasonAndTheOthersLoad) {
    testsupport::TempDataRoot root;
    auto folder = root.path() / "accessories";
    std::filesystem::create_directories(folder);
    const std::string good = R"({"name":"Good","category":"Switch","setupCode":"111-22-333","transports":["ip"],
        "services":[{"type":"Switch","characteristics":[{"type":"PowerState","value":true}]}]})";
    struct Case {
        const char* file;
        std::string text;
        const char* reason;
    };
    const Case cases[] = {
        {"a-malformed.json", "{\"name\": ", "malformed JSON"},
        {"a2-deep.json", std::string(100000, '[') + std::string(100000, ']'), "malformed JSON"},
        {"a3-nul.json", good + std::string(1, '\0') + "garbage", "malformed JSON"},
        {"b-unknown-service.json",
         R"({"name":"X","setupCode":"111-22-333","transports":["ip"],"services":[{"type":"Teleporter","characteristics":[]}]})",
         "unknown service type Teleporter"},
        {"c-unknown-characteristic.json",
         R"({"name":"X","setupCode":"111-22-333","transports":["ip"],"services":[{"type":"Switch","characteristics":[{"type":"0000FFFF-0000-1000-8000-00D4A7C35E19"}]}]})",
         "unknown characteristic type"},
        {"d-bad-code.json", R"({"name":"X","setupCode":"1234","transports":["ip"],"services":[]})", "setup code"},
        {"e-wrong-kind.json",
         R"({"name":"X","setupCode":"111-22-333","transports":["ip"],"services":[{"type":"Switch","characteristics":[{"type":"PowerState","value":"on"}]}]})",
         "does not fit its format"},
    };
    for (const auto& c : cases) std::ofstream(folder / c.file) << c.text;
    std::ofstream(folder / "z-good.json") << good;

    std::vector<std::string> lines;
    auto previous = HomeLog::setSink([&](const std::string& line) { lines.push_back(line); });
    auto list = AccessoryFile::loadFolder(folder, *KnownTypes::shared());
    HomeLog::setSink(previous);

    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name, "Good");
    ASSERT_EQ(lines.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_NE(lines[i].find(cases[i].file), std::string::npos) << lines[i];
        EXPECT_NE(lines[i].find(cases[i].reason), std::string::npos) << lines[i];
        EXPECT_EQ(lines[i].find("111-22-333"), std::string::npos) << "a setup code reached the log";
    }
}

TEST(AccessoryFilesTest, WithoutACaptureTheRefusalGoesToTheSystemLog) {
    testsupport::TempDataRoot root;
    auto folder = root.path() / "accessories";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "broken.json") << "[";
    platform::oslog::LogCapture capture;
    EXPECT_TRUE(AccessoryFile::loadFolder(folder, *KnownTypes::shared()).empty());
    EXPECT_TRUE(capture.contains("broken.json")) << capture.text();
}

}  // namespace
}  // namespace hometest
