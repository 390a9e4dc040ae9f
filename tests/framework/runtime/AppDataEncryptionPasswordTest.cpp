#include <sys/stat.h>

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
    platform::oslog::LogCapture capture;

    ASSERT_TRUE(platform::defaults::CredentialStore::shared().setText("AppDataEncryptionPassword", "StoredPassw0rd"));
    EXPECT_EQ(AppDataEncryptionPassword(), "StoredPassw0rd");

    writeDeployment(Value(Dictionary{{"AppDataEncryptionPassword", Value("Deployed1Passw")}}), 0600);
    EXPECT_EQ(AppDataEncryptionPassword(), "Deployed1Passw");

    writeDeployment(Value(Dictionary{{"AppDataEncryptionPassword", Value("Deployed1Passw")}}), 0644);
    EXPECT_EQ(AppDataEncryptionPassword(), "StoredPassw0rd") << "a file others may read is refused";
    EXPECT_TRUE(capture.contains("Deployment file ignored")) << capture.text();

    writeDeployment(Value(Dictionary{{"AppDataEncryptionPassword", Value("")}}), 0600);
    EXPECT_EQ(AppDataEncryptionPassword(), "StoredPassw0rd");

    EXPECT_FALSE(capture.contains("Passw")) << "a password reached the log";
}

}  // namespace
