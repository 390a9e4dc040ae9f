// The network service record a simulated accessory advertises: what a file may pin, and what it
// may not.
#include <fstream>

#include "platform/home/HomeJson.h"
#include "platform/netservice/TXTRecord.h"
#include "tests/platform/home/HomeTestSupport.h"

namespace hometest {
namespace {

using platform::netservice::TXTRecordCreateDictionary;
using platform::netservice::TXTRecordText;

// The pins text is spliced in raw as the value of "txtFixed", so it has to be a JSON value itself.
// An array or a number goes through as it stands, which lets a test build a file that is valid
// JSON but a wrong pin. The two braces added after it close "discovery" and the whole object.
std::string accessoryWithPins(const std::string& pins) {
    return R"({"name":"Pinned Lamp","category":"Lightbulb","model":"PL-1","setupCode":"111-22-333","transports":["ip"],
      "services":[{"type":"Lightbulb","characteristics":[{"type":"PowerState","value":false}]}],
      "discovery":{"txt":{"id":"1A:2B:3C:4D:5E:77","c#":4,"s#":9,"pv":"1.1","ci":5},
                   "setupPayload":{"setupID":"PL01"},
                   "txtFixed":)" +
           pins + "}}";
}

class ServiceRecordTest : public HomeFixture {};

TEST_F(ServiceRecordTest, PinnedKeysReplaceOrLeaveOutWhatTheDeviceWouldSay) {
    const auto folder = dataRoot.path() / "pinned-accessories";
    std::filesystem::create_directories(folder);
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before reset reads the folder. The three pins cover a replaced value, a key left out by
    // null and a key the record would not have had.
    std::ofstream(folder / "pinned.json") << accessoryWithPins(R"({"c#":"abc","sf":null,"xx":"extra"})");
    AccessorySimulator::shared().reset(folder);
    const auto instance = AccessorySimulator::shared().serviceInstance("pinned");
    ASSERT_TRUE(instance) << "the test accessory did not load";
    EXPECT_EQ(instance->name, "Pinned Lamp");
    EXPECT_EQ(instance->deviceID, "1A:2B:3C:4D:5E:77");
    const auto txt = TXTRecordCreateDictionary(instance->txt);
    ASSERT_TRUE(txt);
    // The file's own "txt" gives 4 here. The pin wins, and its text need not be a number.
    EXPECT_EQ(TXTRecordText(*txt, "c#"), "abc");
    EXPECT_FALSE(txt->count("sf"));
    EXPECT_EQ(TXTRecordText(*txt, "xx"), "extra");
    // What is not pinned comes from the file and the device.
    EXPECT_EQ(TXTRecordText(*txt, "s#"), "9");
    // "md" comes from the file's "model". "ff" is given neither in "txt" nor as a pin, so the
    // device supplies its 0.
    EXPECT_EQ(TXTRecordText(*txt, "md"), "PL-1");
    EXPECT_EQ(TXTRecordText(*txt, "ci"), "5");
    EXPECT_EQ(TXTRecordText(*txt, "ff"), "0");
    EXPECT_TRUE(txt->count("sh"));
}

TEST_F(ServiceRecordTest, APinThatCannotBeWrittenRefusesTheFile) {
    const std::pair<const char*, const char*> refused[] = {
        {R"(["c#"])", "not an object"},
        {R"({"c#":1})", "not a text or null"},
        {R"({"":"x"})", "empty"},
        {R"({"a=b":"x"})", "malformed"},
    };
    // The surrounding document is valid JSON in each row, so HomeJson::parse must succeed and the
    // refusal has to come from AccessoryFile::parse. Matching part of the message shows that the
    // file was refused for the pin and not for something else.
    for (const auto& [pins, why] : refused) {
        SCOPED_TRACE(pins);
        auto doc = HomeJson::parse(accessoryWithPins(pins));
        ASSERT_TRUE(doc);
        auto parsed = AccessoryFile::parse(*doc, "pinned", *KnownTypes::shared());
        ASSERT_FALSE(parsed);
        EXPECT_NE(parsed.error().localizedDescription().find(why), std::string::npos)
            << parsed.error().localizedDescription();
    }
    // A TXT entry is preceded by a one-byte length, so key, equals sign and value together may
    // take 255 bytes. This one would take 2 + 1 + 300 = 303.
    auto doc = HomeJson::parse(accessoryWithPins(R"({"c#":")" + std::string(300, 'x') + R"("})"));
    ASSERT_TRUE(doc);
    EXPECT_FALSE(AccessoryFile::parse(*doc, "pinned", *KnownTypes::shared())) << "a string over 255 bytes";
}

}  // namespace
}  // namespace hometest
