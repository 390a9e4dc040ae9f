// The simulated accessories' NFC tags as a phone reads them, and the person holding the phone to
// one: a programmable tag carries the live payload and needs power, a sticker the factory payload
// and none; a security-class accessory hides its payload while paired.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "platform/foundation/Folders.h"
#include "platform/foundation/Serialization.h"
#include "platform/home/device/AccessorySimulator.h"
#include "platform/home/device/OperatorActions.h"
#include "platform/home/device/SetupPayload.h"
#include "platform/nfc/TPHardwareManager.h"
#include "tests/support/MainQueueFixture.h"
#include "tests/support/Outcome.h"

namespace {

using namespace platform::home;
using namespace platform::nfc;

// The records the tag answers with now, as texts; nothing when it is silent.
std::optional<std::vector<std::string>> tagTexts(const std::string& id) {
    auto tag = AccessorySimulator::shared().nfcTag(id);
    if (!tag) return std::nullopt;
    std::vector<std::string> out;
    if (tag->contents().message)
        for (const auto& r : tag->contents().message->records) out.push_back(r.decode());
    return out;
}

std::optional<bool> pairedBit(const std::string& id) {
    auto texts = tagTexts(id);
    if (!texts || texts->empty()) return std::nullopt;
    auto payload = SetupPayload::decode(texts->front());
    if (!payload) return std::nullopt;
    return payload->paired;
}

class NfcTagTest : public ::testing::Test {
protected:
    // The default accessories, with these files beside them: the lightbulb's file with its "nfc"
    // block replaced, under the given stems.
    void load(const std::vector<std::pair<std::string, nlohmann::json>>& variants) {
        const auto defaults = platform::foundation::Folders::resources() / "accessories";
        const auto folder = root.path() / "accessories";
        std::filesystem::create_directories(folder);
        for (const auto& entry : std::filesystem::directory_iterator(defaults))
            if (entry.path().extension() == ".json") std::filesystem::copy_file(entry.path(), folder / entry.path().filename());
        std::ifstream in(defaults / "lightbulb.json");
        const auto bulb = nlohmann::json::parse(in);
        int n = 0;
        for (const auto& [stem, nfc] : variants) {
            auto file = bulb;
            file["name"] = "Tag Bulb " + std::to_string(++n);
            file["discovery"]["nfc"] = nfc;
            std::ofstream(folder / (stem + ".json")) << file.dump();
        }
        AccessorySimulator::shared().reset(folder);
    }

    testsupport::TempDataRoot root;
    OperatorActions hands{AccessorySimulator::shared()};
};

TEST_F(NfcTagTest, TheTagsPayloadAndAnswerFollowTheAccessory) {
    load({{"sticker-bulb", {{"tag", "sticker"}}},
          {"writable-bulb", {{"writable", true}, {"moreRecords", {{{"text", "Kitchen"}}, {{"uri", "https://example.com/m"}}}}}}});
    auto& world = AccessorySimulator::shared();

    // Programmable: the paired bit follows pairing, and it is silent without power.
    EXPECT_EQ(pairedBit("lightbulb"), std::optional<bool>(false));
    EXPECT_EQ(tagTexts("lightbulb")->front(), *world.setupPayloadURI("lightbulb")) << "the label's payload";
    world.pairElsewhere("lightbulb");
    EXPECT_EQ(pairedBit("lightbulb"), std::optional<bool>(true));
    world.factoryReset("lightbulb");
    EXPECT_EQ(pairedBit("lightbulb"), std::optional<bool>(false));
    world.unplug("lightbulb");
    EXPECT_FALSE(tagTexts("lightbulb")) << "no power, no answer";

    // A sticker holds the factory payload and answers without power.
    world.pairElsewhere("sticker-bulb");
    world.unplug("sticker-bulb");
    EXPECT_EQ(pairedBit("sticker-bulb"), std::optional<bool>(false));

    // The security system shows a payload without a code while paired.
    const auto before = tagTexts("security-system");
    ASSERT_TRUE(before);
    EXPECT_NE(before->front(), "X-DX://0100000000000");
    world.pairElsewhere("security-system");
    EXPECT_EQ(tagTexts("security-system"), (std::vector<std::string>{"X-DX://0100000000000"}));

    // A writable tag with more records; the others are not writable.
    EXPECT_TRUE(world.nfcTag("writable-bulb")->contents().writable);
    EXPECT_FALSE(world.nfcTag("sticker-bulb")->contents().writable);
    EXPECT_EQ(tagTexts("writable-bulb")->size(), 3u);
    EXPECT_EQ((*tagTexts("writable-bulb"))[1], "Kitchen");
    EXPECT_EQ((*tagTexts("writable-bulb"))[2], "https://example.com/m");

    // A bridged accessory has no tag of its own; the tag names its accessory, not its payload.
    EXPECT_FALSE(world.nfcTag("bridge/1"));
    EXPECT_EQ(world.nfcTag("writable-bulb")->description(), "NFC tag writable-bulb");
}

TEST_F(NfcTagTest, HoldingThePhoneToATagNeedsAPollingSessionAndAnAnsweringTag) {
    auto& world = AccessorySimulator::shared();
    world.reset();
    auto refused = hands.presentNfcTag("Vetrix Lightbulb");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, OperatorActions::kNoNfcReaderPolling);
    EXPECT_EQ(refused.error().localizedDescription(), "no NFC reader session is polling");

    struct Delegate : TPReaderSessionDelegate {
        std::shared_ptr<testsupport::Outcome<std::string>> seen = testsupport::Outcome<std::string>::make();
        void readerSessionDidDetectTags(const std::shared_ptr<TPReaderSession>&,
                                        const std::vector<std::shared_ptr<TPTag>>& tags) override {
            seen->set(tags.size() == 1 ? tags[0]->contents().identifier : "?");
        }
        void readerSessionDidEndUnexpectedly(const std::shared_ptr<TPReaderSession>&) override {}
    };
    auto delegate = std::make_shared<Delegate>();
    std::shared_ptr<TPReaderSession> session;
    (void)TPHardwareManager::sharedHardwareManager().startReaderSession(
        [&](const std::shared_ptr<TPReaderSession>& s, const std::optional<platform::foundation::Error>&) { session = s; });
    ASSERT_TRUE(session);
    session->setDelegate(delegate);
    ASSERT_TRUE(session->startPolling());

    ASSERT_TRUE(hands.presentNfcTag("Vetrix Lightbulb"));
    EXPECT_EQ(delegate->seen->wait(), std::optional<std::string>("lightbulb"));

    world.unplug("lightbulb");
    auto silent = hands.presentNfcTag("Vetrix Lightbulb");
    ASSERT_FALSE(silent);
    EXPECT_EQ(silent.error().code, OperatorActions::kNfcTagSilent);
    EXPECT_EQ(hands.presentNfcTag("No Such Lamp").error().code, OperatorActions::kUnknownAccessory);
}

TEST(NfcTagFileTest, AMalformedNfcBlockRefusesTheFile) {
    const auto defaults = platform::foundation::Folders::resources() / "accessories";
    std::ifstream in(defaults / "lightbulb.json");
    const auto bulb = nlohmann::json::parse(in);
    const std::vector<std::pair<const char*, nlohmann::json>> cases = {
        {"not an object", "sticker"},
        {"an unknown kind", {{"tag", "painted"}}},
        {"writable not a boolean", {{"writable", "yes"}}},
        {"whilePaired not a text", {{"whilePaired", 1}}},
        {"a record neither uri nor text", {{"moreRecords", {{{"mime", "x"}}}}}},
        {"a record with two kinds", {{"moreRecords", {{{"uri", "a:b"}, {"text", "c"}}}}}},
        {"an unknown field", {{"colour", "red"}}},
    };
    for (const auto& [what, nfc] : cases) {
        auto file = bulb;
        file["discovery"]["nfc"] = nfc;
        auto parsed = platform::foundation::readJson(file.dump());
        ASSERT_TRUE(parsed) << what;
        auto description = AccessoryFile::parse(*parsed, "bulb", *KnownTypes::shared());
        ASSERT_FALSE(description) << what;
        EXPECT_NE(description.error().localizedDescription().find("nfc"), std::string::npos)
            << what << ": " << description.error().localizedDescription();
    }
}

}  // namespace
