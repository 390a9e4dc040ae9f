/*
 * Checks where deployment settings are read from: a deployment file that only its owner may read
 * comes first, then the credential store. The tests change the file's content and mode and the
 * stored text, then ask again after each change. One follows the app data password and makes sure
 * it stays out of the log; the other asks repeatedly whether a text is set, to show that a
 * remembered answer gives way when the files change.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <functional>

#include <gtest/gtest.h>

#include "framework/runtime/AppDataEncryptionPassword.h"
#include "platform/defaults/CredentialStore.h"
#include "platform/defaults/PrivateFile.h"
#include "platform/foundation/Serialization.h"
#include "platform/oslog/LogCapture.h"
#include "tests/framework/runtime/RuntimeFixture.h"

namespace {

using platform::foundation::Dictionary;
using platform::foundation::Value;
using trelmo::AppDataEncryptionPassword;

class AppDataEncryptionPasswordTest : public RuntimeFixture {
protected:
    // Writes the content as an XML property list and sets the mode afterwards, since the atomic
    // write takes none. The mode is part of the test: 0600 is accepted and 0644 refused.
    void writeDeployment(const Value& content, mode_t mode) {
        auto bytes = platform::foundation::writePropertyList(content, platform::foundation::PropertyListFormat::Xml);
        ASSERT_TRUE(bytes.ok());
        const auto path = trelmo::deploymentConfigurationPath();
        ASSERT_TRUE(platform::defaults::PrivateFile::writeAtomically(path, bytes.value()).ok());
        ::chmod(path.c_str(), mode);
    }
};

TEST_F(AppDataEncryptionPasswordTest, AbsentWithoutConfiguration) { EXPECT_FALSE(AppDataEncryptionPassword()); }

TEST_F(AppDataEncryptionPasswordTest, TakenFromTheCredentialStoreOrAnOwnerOnlyDeploymentFile) {
    trelmo::initializeTrelmoAppLogging();
    platform::oslog::SystemLog::shared().setStandardErrorEnabled(false);
    // Must exist before the first ask, because the last check covers what was logged throughout
    // the test.
    platform::oslog::LogCapture capture;

    // Stays stored for the rest of the test, so this text coming back later shows that the file
    // was passed over.
    ASSERT_TRUE(platform::defaults::CredentialStore::shared().setText("AppDataEncryptionPassword", "StoredPassw0rd"));
    EXPECT_EQ(AppDataEncryptionPassword(), "StoredPassw0rd");

    writeDeployment(Value(Dictionary{{"AppDataEncryptionPassword", Value("Deployed1Passw")}}), 0600);
    EXPECT_EQ(AppDataEncryptionPassword(), "Deployed1Passw");

    // Same content as before with only the mode changed, so the different answer is due to the
    // mode alone.
    writeDeployment(Value(Dictionary{{"AppDataEncryptionPassword", Value("Deployed1Passw")}}), 0644);
    EXPECT_EQ(AppDataEncryptionPassword(), "StoredPassw0rd") << "a file others may read is refused";
    EXPECT_TRUE(capture.contains("Deployment file ignored")) << capture.text();

    // An empty text in an accepted file counts as not configured and falls through to the store.
    writeDeployment(Value(Dictionary{{"AppDataEncryptionPassword", Value("")}}), 0600);
    EXPECT_EQ(AppDataEncryptionPassword(), "StoredPassw0rd");

    // Both passwords contain "Passw", so one search covers them. The setting's name contains it
    // too, so logging even the name would fail here.
    EXPECT_FALSE(capture.contains("Passw")) << "a password reached the log";
}

// Whether a text is configured follows the files however often it is asked: an answer of no is
// remembered only while the deployment file, the credential store and its folder stay as they
// were.  The files are dated back before each ask, so that the remembered answer is used where
// nothing changed (a file changed within the clock's current tick is read again anyway).
TEST_F(AppDataEncryptionPasswordTest, WhetherATextIsSetFollowsTheFiles) {
    const std::string key = "UploadServer";
    auto& credentials = platform::defaults::CredentialStore::shared();
    // Gives the files and the folder one fixed access and modification time. Paths that do not
    // exist yet make the call fail, which is ignored, as in the first step.
    auto dateBack = [] {
        const timespec old[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
        for (const auto& path :
             {trelmo::deploymentConfigurationPath(), platform::defaults::CredentialStore::storePath(),
              platform::defaults::CredentialStore::storePath().parent_path()})
            ::utimensat(AT_FDCWD, path.c_str(), old, 0);
    };
    struct Step {
        const char* label;
        std::function<void()> change;
        bool expected;
    };
    // The steps build on each other. The store is emptied in the third, so each later yes comes
    // from the deployment file alone. The two mode changes alter neither content nor modification
    // time, yet the answer must still follow them.
    const Step steps[] = {
        {"nothing configured", [] {}, false},
        {"in the credential store", [&] { ASSERT_TRUE(credentials.setText(key, "https://upload.example")); }, true},
        {"emptied in the credential store", [&] { ASSERT_TRUE(credentials.setText(key, "")); }, false},
        {"in the deployment file", [&] { writeDeployment(Value(Dictionary{{key, Value("https://d.example")}}), 0600); },
         true},
        {"deployment file readable by others",
         [] { ::chmod(trelmo::deploymentConfigurationPath().c_str(), 0644); }, false},
        {"deployment file private again", [] { ::chmod(trelmo::deploymentConfigurationPath().c_str(), 0600); }, true},
        {"deployment file removed", [] { std::filesystem::remove(trelmo::deploymentConfigurationPath()); }, false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.label);
        step.change();
        // The first ask meets the change, and the repeats can be served from what was remembered.
        // Both must agree, and so must the two functions.
        for (int ask = 0; ask < 3; ++ask) {
            dateBack();
            EXPECT_EQ(trelmo::deploymentHasText(key), step.expected) << "ask " << ask;
            EXPECT_EQ(trelmo::deploymentText(key).has_value(), step.expected);
        }
    }
}

}  // namespace
