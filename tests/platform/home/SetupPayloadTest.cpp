// Pairing from the setup payload on an accessory's label.
#include "platform/home/device/SetupPayload.h"
#include "tests/platform/home/HomeTestSupport.h"
#include "tests/support/KnownSetupPayloads.h"

namespace hometest {
namespace {

TEST(SetupPayloadTest, EncodesAndDecodesEveryField) {
    SetupPayload p;
    // The code is held as a plain number. Its text form splits the eight digits 3-2-3, so 10148005
    // reads back as "101-48-005".
    p.setupCode = 10148005;
    p.setupID = "VT05";
    p.category = 16;
    p.supportsIP = true;
    p.supportsBLE = true;
    auto uri = p.encode();
    EXPECT_EQ(uri.rfind("X-DX://", 0), 0u);
    EXPECT_EQ(uri.size(), 7u + 13u);
    auto back = SetupPayload::decode(uri);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->setupCode, 10148005u);
    EXPECT_EQ(back->setupCodeText(), "101-48-005");
    EXPECT_EQ(back->setupID, "VT05");
    EXPECT_EQ(back->category, 16u);
    EXPECT_TRUE(back->supportsIP);
    EXPECT_TRUE(back->supportsBLE);
    // This flag was never set above, so the check shows that the default survives the round trip
    // and that the two transport flags do not spill into it.
    EXPECT_FALSE(back->paired);
}

// The simulator's side of the known payloads: each row's fields encode to its URI, and the URI
// decodes back to them (a later version to its version and category only).
TEST(SetupPayloadTest, KnownPayloadsEncodeToTheirURIs) {
    for (const auto& row : testsupport::kKnownSetupPayloads) {
        SCOPED_TRACE(row.uri);
        SetupPayload p;
        p.setupCode = row.setupCode;
        p.setupID = row.setupID;
        p.category = row.category;
        p.version = row.version;
        p.paired = row.paired;
        p.supportsIP = row.supportsIP;
        p.supportsBLE = row.supportsBLE;
        p.supportsConfigurationMode = row.supportsConfigurationMode;
        // Encoding and decoding are each compared with the fixed row and not only with each other.
        // A mistake made the same way in both directions would pass a plain round trip but fails
        // here.
        EXPECT_EQ(p.encode(), row.uri);
        auto back = SetupPayload::decode(row.uri);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->version, row.version);
        EXPECT_EQ(back->category, row.category);
        // For a version other than 0 decoding still succeeds, but the code and the setup ID stay
        // at their empty values. The remaining fields are not compared, because the row's values
        // for them are not read back.
        if (row.version != 0) {
            EXPECT_EQ(back->setupID, "");
            EXPECT_EQ(back->setupCode, 0u);
            continue;
        }
        EXPECT_EQ(back->setupCodeText(), row.setupCodeText);
        EXPECT_EQ(back->setupID, row.setupID);
        EXPECT_EQ(back->paired, row.paired);
        EXPECT_EQ(back->supportsIP, row.supportsIP);
        EXPECT_EQ(back->supportsBLE, row.supportsBLE);
        EXPECT_EQ(back->supportsConfigurationMode, row.supportsConfigurationMode);
    }
}

TEST(SetupPayloadTest, RefusesWhatIsNotAPayload) {
    // The part after the scheme must be exactly 13 bytes, so the lengths on either side of it are
    // tried. Digits above 9 count only in upper case.
    const char* bad[] = {
        "x-dx://0000000000VT05",  // scheme in lower case
        "X-DX://000000000VT0",  // host of 12 bytes
        "X-DX://000000000VT055",  // host of 14 bytes
        "X-DX://00000000aVT05",  // lower-case base-36 digit
        "",
    };
    for (const char* uri : bad) EXPECT_FALSE(SetupPayload::decode(uri)) << uri;
}

// The order of the attempts matters: the refused ones come first, while the bridge is still
// unpaired, because once it is paired any further attempt ends in DXErrorNotFound.
class SetupPayloadPairingTest : public HomeFixture {};

TEST_F(SetupPayloadPairingTest, PairsTheAccessoryTheLabelNames) {
    auto home = addHome("Home");
    auto& sim = AccessorySimulator::shared();
    using Result = std::pair<std::vector<std::shared_ptr<DXAccessory>>, std::optional<Error>>;
    // Runs one pairing and blocks until its completion has been called. The callback owns the
    // result and the flag through shared pointers, so a completion that arrives after the wait has
    // given up still writes to live memory. The result is stored before the flag is set, so a
    // reader that sees the flag also sees the whole result.
    auto add = [&](const std::string& uri) {
        auto result = std::make_shared<Result>();
        auto done = std::make_shared<std::atomic<bool>>(false);
        home->addAccessoryWithSetupPayload(uri, [result, done](auto list, std::optional<Error> e) {
            *result = {std::move(list), e};
            done->store(true);
        });
        testsupport::waitUntil([&] { return done->load(); }, "payload pairing");
        return *result;
    };

    auto unreadable = add("X-DX://nonsense");
    ASSERT_TRUE(unreadable.second);
    EXPECT_EQ(unreadable.second->code, DXErrorInvalidParameter);

    auto label = sim.setupPayloadURI("bridge");
    ASSERT_TRUE(label);
    auto forged = SetupPayload::decode(*label);
    // Only the code changes, by one. The payload stays well formed and keeps its setup ID, so the
    // bridge is still matched and the attempt fails at the code, with an authentication error
    // instead of "not found".
    forged->setupCode += 1;
    auto wrong = add(forged->encode());
    ASSERT_TRUE(wrong.second);
    EXPECT_EQ(wrong.second->code, DXErrorAuthenticationFailed);

    auto later = SetupPayload::decode(*label);
    later->version = 1;  // a later layout: the simulator cannot read its code
    // The URI decodes without error, but a later version yields no setup code. That makes it an
    // invalid parameter, like the unreadable text above, and not a failed authentication.
    auto unknownVersion = add(later->encode());
    ASSERT_TRUE(unknownVersion.second);
    EXPECT_EQ(unknownVersion.second->code, DXErrorInvalidParameter);

    auto right = add(*label);
    EXPECT_FALSE(right.second);
    ASSERT_EQ(right.first.size(), 3u);  // the bridge and its two
    // The bridge comes first in the list, ahead of the accessories behind it, and all three are
    // added to the home by the one call.
    EXPECT_EQ(right.first[0]->name(), "Vetrix Bridge");
    EXPECT_EQ(home->accessories().size(), 3u);

    auto again = add(*label);  // paired now: not offered any more
    ASSERT_TRUE(again.second);
    EXPECT_EQ(again.second->code, DXErrorNotFound);
}

// Counts the invitation callbacks. The counter is atomic because the test polls it while the
// callback may be running on another thread.
class InvitationDelegate : public ManagerDelegate {
public:
    std::atomic<int> invitations{0};
    void homeManagerDidUpdateStateForIncomingInvitations(const std::shared_ptr<DXHomeManager>&, std::int64_t) override {
        ++invitations;
    }
};

TEST_F(SetupPayloadPairingTest, InvitationsAndServiceChangesReachTheDelegates) {
    auto delegate = std::make_shared<InvitationDelegate>();
    manager->setDelegate(delegate);
    AccessorySimulator::shared().sendIncomingInvitation();
    ASSERT_TRUE(testsupport::waitUntil([&] { return delegate->invitations.load() == 1; }, "invitation"));

    auto home = addHome("Home");
    auto bulb = pair(home, "Vetrix Lightbulb", "lightbulb");
    struct ServicesDelegate : DXAccessoryDelegate {
        std::atomic<int> updates{0};
        void accessoryDidUpdateServices(const std::shared_ptr<DXAccessory>&) override { ++updates; }
    };
    auto accessoryDelegate = std::make_shared<ServicesDelegate>();
    // The delegate is attached after pairing, so the count starts at zero for the change reported
    // next.
    bulb->setDelegate(accessoryDelegate);
    AccessorySimulator::shared().reportServicesChanged("lightbulb");
    ASSERT_TRUE(testsupport::waitUntil([&] { return accessoryDelegate->updates.load() == 1; }, "services changed"));
}

}  // namespace
}  // namespace hometest
