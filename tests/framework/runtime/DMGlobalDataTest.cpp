/*
 * Checks the shared settings object against the two places it stores to: the user defaults for
 * ordinary values and the credential store for the setup code. The object loads its values when
 * sharedInstance() first creates it, so the tests prepare storage, call restart() and then ask for
 * the instance anew to see what a next start finds. Several tests make storage fail or leave an
 * old plain copy of the code behind, and check that no stored value is lost and no plain copy
 * survives a successful move. The others cover reset, null values and setters running at once.
 */
#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "framework/runtime/DMGlobalData.h"
#include "platform/defaults/CredentialStore.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/Text.h"
#include "platform/oslog/LogCapture.h"
#include "tests/framework/runtime/RuntimeFixture.h"
#include "tests/platform/defaults/DescriptorsExhausted.h"

namespace {

using platform::defaults::CredentialStore;
using platform::defaults::UserDefaults;
using platform::foundation::Value;
using trelmo::DMGlobalData;

class DMGlobalDataTest : public RuntimeFixture {};

TEST_F(DMGlobalDataTest, FirstStartOnACleanDevice) {
    // The first call creates the object and with it the stored values checked at the end, so it
    // has to come before them.
    DMGlobalData& data = DMGlobalData::sharedInstance();
    EXPECT_EQ(data.globalHomeName(), "ZOV Test Home");
    EXPECT_EQ(data.globalAccessory(), "");
    EXPECT_EQ(data.globalPassword(), "");
    EXPECT_EQ(data.globalTimeout(), Value(180));
    EXPECT_EQ(data.globalRepeatCount(), Value(1));
    EXPECT_TRUE(data.globalSettingsEnabled());
    EXPECT_TRUE(data.isSendController());
    EXPECT_EQ(data.appType(), 0);
    EXPECT_EQ(data.userMode(), 0);
    const auto identifier = data.deviceIdentifier();
    ASSERT_TRUE(identifier);
    EXPECT_TRUE(platform::foundation::text::isUuid(*identifier));
    // Equal to its own upper-case form, so the identifier has no lower-case letters.
    EXPECT_EQ(*identifier, platform::foundation::text::uppercase(*identifier));
    // Creation writes its values back to the standard defaults.
    EXPECT_EQ(UserDefaults::standard().object(trelmo::DMUserDefaultsKeyHomeName), Value("ZOV Test Home"));
    EXPECT_EQ(UserDefaults::standard().object(trelmo::DMUserDefaultsKeyTimeout), Value(180));
}

TEST_F(DMGlobalDataTest, ValuesAcrossARestart) {
    std::string identifier;
    {
        // The block ends this reference before the restart; afterwards the instance has to be
        // fetched again.
        DMGlobalData& data = DMGlobalData::sharedInstance();
        identifier = data.deviceIdentifier().value();
        data.setGlobalHomeName(std::string("Lab Home"));
        data.setGlobalAccessory(std::string("Desk Lamp"));
        data.setGlobalPassword(std::string("11122333"));
        data.setGlobalTimeout(Value(75.5));
        data.setAppType(2);
        data.setGlobalSettingsEnabled(false);
        data.setIsSendController(false);
        data.setGlobalRepeatCount(Value(4));
        // The home name does reach storage. That it starts over below is therefore the doing of
        // the next start and not of a missing save.
        EXPECT_EQ(UserDefaults::standard().object(trelmo::DMUserDefaultsKeyHomeName), Value("Lab Home"));
    }
    restart();
    DMGlobalData& data = DMGlobalData::sharedInstance();
    struct Case {
        const char* what;
        Value actual;
        Value expected;
    };
    // Each value set above differs from its default, so a kept one and a fresh one cannot be
    // confused. The fraction in 75.5 would expose a time-out stored as a whole number.
    const Case cases[] = {
        {"home name starts over", Value(data.globalHomeName().value()), Value("ZOV Test Home")},
        {"accessory name kept", Value(data.globalAccessory().value()), Value("Desk Lamp")},
        {"setup code kept", Value(data.globalPassword().value()), Value("11122333")},
        {"time-out kept with its fraction", data.globalTimeout(), Value(75.5)},
        {"device identifier kept", Value(data.deviceIdentifier().value()), Value(identifier)},
        {"mode not kept", Value(data.appType()), Value(0)},
        {"switch not kept", Value(data.globalSettingsEnabled()), Value(true)},
        {"send flag not kept", Value(data.isSendController()), Value(true)},
        {"repeat count not kept", data.globalRepeatCount(), Value(1)},
    };
    for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected) << c.what;
}

TEST_F(DMGlobalDataTest, ResetDataStoresTheDefaultsAndKeepsTheRest) {
    DMGlobalData& data = DMGlobalData::sharedInstance();
    const auto identifier = data.deviceIdentifier();
    data.setGlobalAccessory(std::string("Fan"));
    data.setGlobalPassword(std::string("87654321"));
    data.setGlobalTimeout(Value(60));
    data.setGlobalHomeName(std::string("Other"));
    data.setAppType(2);
    data.setGlobalSettingsEnabled(false);

    data.resetData();

    EXPECT_EQ(data.globalHomeName(), "ZOV Test Home");
    // These three read storage rather than the object, which shows that the reset also writes the
    // defaults out. The setup code becomes an empty text that is present, not a removed entry.
    EXPECT_EQ(UserDefaults::standard().object(trelmo::DMUserDefaultsKeyAccessoryName), Value(""));
    EXPECT_EQ(CredentialStore::shared().text(trelmo::DMUserDefaultsKeyPassword).value(), "");
    EXPECT_EQ(UserDefaults::standard().object(trelmo::DMUserDefaultsKeyTimeout), Value(180));
    // What a reset leaves alone: the identifier, the mode and the switch keep the values from
    // before it.
    EXPECT_EQ(data.deviceIdentifier(), identifier);
    EXPECT_EQ(data.appType(), 2);
    EXPECT_FALSE(data.globalSettingsEnabled());
}

TEST_F(DMGlobalDataTest, SetupCodeLivesOnlyInTheCredentialStore) {
    DMGlobalData& data = DMGlobalData::sharedInstance();
    // The setter and saveValue() are two ways in for the same code. Each gets its own number, so
    // the disk search below tells which of them leaked.
    data.setGlobalPassword(std::string("31415926"));
    data.saveValue(Value("27182818"), trelmo::DMUserDefaultsKeyPassword);
    UserDefaults::resetStandardUserDefaults();  // everything pending is on disk

    EXPECT_TRUE(UserDefaults::standard().object(trelmo::DMUserDefaultsKeyPassword).isNull());
    EXPECT_EQ(CredentialStore::shared().text(trelmo::DMUserDefaultsKeyPassword).value(), "27182818");
    // Despite the method's name, this key is answered from the credential store, since the plain
    // defaults were just shown to hold nothing.
    EXPECT_EQ(data.retrieveValueForKeyInUserDefaults(trelmo::DMUserDefaultsKeyPassword), Value("27182818"));
    // Looks through the files themselves, so a copy left under another key or in another file
    // would be found too.
    const std::string disk = everythingOnDiskExceptCredentials();
    EXPECT_EQ(disk.find("31415926"), std::string::npos);
    EXPECT_EQ(disk.find("27182818"), std::string::npos);

    data.saveValue(Value(), trelmo::DMUserDefaultsKeyPassword);
    // Saving null removes the entry: the read succeeds, but the optional inside it is empty. An
    // emptied code would give "" instead.
    EXPECT_FALSE(CredentialStore::shared().text(trelmo::DMUserDefaultsKeyPassword).value());
}

TEST_F(DMGlobalDataTest, ASetupCodeLeftInThePlainDefaultsMovesToTheCredentialStore) {
    // The plain copy may be text or a number. Either way the code comes out as text, so 13572468
    // becomes "13572468".
    const struct {
        const char* name;
        Value plain;
        std::string expected;
    } cases[] = {{"text", Value("24681357"), "24681357"}, {"number", Value(13572468), "13572468"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the code moved by the case before, so that the plain copy is the only one to
        // find.
        ASSERT_TRUE(CredentialStore::shared().remove(trelmo::DMUserDefaultsKeyPassword));
        UserDefaults::standard().set(trelmo::DMUserDefaultsKeyPassword, c.plain);  // an earlier installation
        restart();

        // Asking for the instance is what carries out the move, so the check that the plain copy
        // is gone has to follow it.
        EXPECT_EQ(DMGlobalData::sharedInstance().globalPassword(), c.expected);
        EXPECT_TRUE(UserDefaults::standard().object(trelmo::DMUserDefaultsKeyPassword).isNull());
        // Searching after another restart shows the disk as the next start would find it.
        restart();
        EXPECT_EQ(everythingOnDiskExceptCredentials().find(c.expected), std::string::npos)
            << "a plain copy of the setup code is still on disk";
        EXPECT_EQ(DMGlobalData::sharedInstance().globalPassword(), c.expected) << "the code survives the next start";
        restart();
    }
}

TEST_F(DMGlobalDataTest, ASetupCodeThatCannotMoveYetStaysInUseAndInPlace) {
    // Blocked before the instance is created, since the move is tried at creation.
    blockCredentialStore();
    UserDefaults::standard().set(trelmo::DMUserDefaultsKeyPassword, Value("97531864"));
    restart();

    platform::oslog::SystemLog::shared().setStandardErrorEnabled(false);
    trelmo::initializeTrelmoAppLogging();
    // Placed ahead of the first sharedInstance() call, whose failed move writes the message looked
    // for below.
    platform::oslog::LogCapture capture;
    EXPECT_EQ(DMGlobalData::sharedInstance().globalPassword(), "97531864");
    // With the store blocked, this is the only lasting copy of the code. Removing it now would
    // lose the code at the next start.
    EXPECT_EQ(UserDefaults::standard().object(trelmo::DMUserDefaultsKeyPassword), Value("97531864"));
    EXPECT_TRUE(capture.contains("kept for the next start")) << capture.text();
    EXPECT_FALSE(capture.contains("97531864"));

    unblockCredentialStore();
    restart();
    EXPECT_EQ(DMGlobalData::sharedInstance().globalPassword(), "97531864");
    EXPECT_TRUE(UserDefaults::standard().object(trelmo::DMUserDefaultsKeyPassword).isNull());
}

// If the plain copy outlived the new code, the next start would move 97531864 over 11223344.
// Setting a code must therefore also clear the old copy.
TEST_F(DMGlobalDataTest, ACodeSetAfterAFailedMoveIsNotOverwrittenByTheOldPlainCopy) {
    blockCredentialStore();
    UserDefaults::standard().set(trelmo::DMUserDefaultsKeyPassword, Value("97531864"));
    restart();
    platform::oslog::SystemLog::shared().setStandardErrorEnabled(false);
    // Creates the instance while the store is still blocked; after the unblocking the move would
    // simply succeed and the case would not arise.
    ASSERT_EQ(DMGlobalData::sharedInstance().globalPassword(), "97531864");

    unblockCredentialStore();  // the store works again later in the same run
    DMGlobalData::sharedInstance().setGlobalPassword(std::string("11223344"));
    EXPECT_TRUE(UserDefaults::standard().object(trelmo::DMUserDefaultsKeyPassword).isNull());
    restart();
    EXPECT_EQ(DMGlobalData::sharedInstance().globalPassword(), "11223344");
    EXPECT_EQ(everythingOnDiskExceptCredentials().find("97531864"), std::string::npos);
}

TEST_F(DMGlobalDataTest, AStartWithoutFileDescriptorsLosesNoStoredValue) {
    DMGlobalData::sharedInstance().setGlobalPassword(std::string("11122333"));
    DMGlobalData::sharedInstance().setGlobalAccessory(std::string("Desk Lamp"));
    // Drops the instance, so that the next one is created while no descriptors are left.
    restart();
    platform::oslog::SystemLog::shared().setStandardErrorEnabled(false);
    {
        // Holds the shortage for this block only; storage can be opened again once it is
        // destroyed.
        DescriptorsExhausted exhausted;
        DMGlobalData& data = DMGlobalData::sharedInstance();
        // The values read as empty here because storage cannot be opened. Creation normally writes
        // its values back, and these empty ones must not replace what is stored.
        EXPECT_EQ(data.globalPassword(), "");
        EXPECT_EQ(data.globalAccessory(), "");
    }
    restart();
    EXPECT_EQ(DMGlobalData::sharedInstance().globalPassword(), "11122333");
    EXPECT_EQ(DMGlobalData::sharedInstance().globalAccessory(), "Desk Lamp");
}

TEST_F(DMGlobalDataTest, ConcurrentSettersLeaveMemoryAndStorageAgreeing) {
    DMGlobalData& data = DMGlobalData::sharedInstance();
    constexpr int kThreads = 12;
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        // Holds the threads back until all twelve exist, so that their setters overlap as much as
        // possible.
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            // The round and thread numbers are captured by value because the loop goes on changing
            // `t`. The references stay valid, as the threads are joined before `go` goes out of
            // scope.
            threads.emplace_back([&data, &go, round, t] {
                while (!go.load()) std::this_thread::yield();
                data.setGlobalAccessory("Accessory " + std::to_string(round) + "." + std::to_string(t));
            });
        }
        go.store(true);
        for (auto& thread : threads) thread.join();
        // Which thread wins is open. What counts is that memory and storage hold the same name,
        // and as each name is unique, such as "Accessory 3.7", a mismatch cannot hide.
        ASSERT_EQ(Value(data.globalAccessory().value()),
                  UserDefaults::standard().object(trelmo::DMUserDefaultsKeyAccessoryName));
    }
    const auto accessory = data.globalAccessory();
    restart();
    EXPECT_EQ(DMGlobalData::sharedInstance().globalAccessory(), accessory);
}

TEST_F(DMGlobalDataTest, SaveAndRetrieveOtherKeys) {
    DMGlobalData& data = DMGlobalData::sharedInstance();
    data.saveValue(Value(12), "someKey");
    EXPECT_EQ(data.retrieveValueForKeyInUserDefaults("someKey"), Value(12));
    // Null removes the key instead of storing an empty value, and the accessory setter below
    // treats an absent name the same way.
    data.saveValue(Value(), "someKey");
    EXPECT_TRUE(data.retrieveValueForKeyInUserDefaults("someKey").isNull());
    data.setGlobalAccessory(std::nullopt);
    EXPECT_TRUE(UserDefaults::standard().object(trelmo::DMUserDefaultsKeyAccessoryName).isNull());
}

TEST_F(DMGlobalDataTest, AnExistingDeviceIdentifierIsNeverReplaced) {
    // Stored before the first sharedInstance() call. The text is neither a UUID nor in upper case,
    // so an identifier is kept whatever its form.
    UserDefaults::standard().set(trelmo::DMUserDefaultsKeyDeviceIdentifier, Value("given-identifier"));
    EXPECT_EQ(DMGlobalData::sharedInstance().deviceIdentifier(), "given-identifier");
}

}  // namespace
