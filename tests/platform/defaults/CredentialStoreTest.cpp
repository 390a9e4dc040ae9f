#include <filesystem>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/defaults/CredentialStore.h"
#include "platform/defaults/PrivateFile.h"
#include "platform/oslog/LogCapture.h"
#include "tests/platform/defaults/DefaultsFixture.h"

namespace {

namespace fs = std::filesystem;
using platform::defaults::CredentialStore;
using platform::defaults::PrivateFile;

class CredentialStoreTest : public DefaultsFixture {};

TEST_F(CredentialStoreTest, ItemsRoundTripInAnOwnerOnlyFile) {
    auto& store = CredentialStore::shared();
    EXPECT_FALSE(store.text("serverPassword"));
    ASSERT_TRUE(store.setText("serverPassword", "s3cret-pw"));
    ASSERT_TRUE(store.setText("DMUserDefaultsKeyPassword", "12345678"));
    EXPECT_EQ(store.text("serverPassword"), "s3cret-pw");
    EXPECT_EQ(store.text("DMUserDefaultsKeyPassword"), "12345678");

    const fs::path path = CredentialStore::storePath();
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(path.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);

    ASSERT_TRUE(store.remove("serverPassword"));
    EXPECT_FALSE(store.text("serverPassword"));
    EXPECT_EQ(store.text("DMUserDefaultsKeyPassword"), "12345678");
    EXPECT_TRUE(store.remove("never stored"));
}

TEST_F(CredentialStoreTest, AStoreMadeReadableByOthersIsMadePrivateAgainAndKeepsItsItems) {
    auto& store = CredentialStore::shared();
    ASSERT_TRUE(store.setText("item", "value"));
    ::chmod(CredentialStore::storePath().c_str(), 0644);
    platform::oslog::SystemLog::shared().setStandardErrorEnabled(false);
    platform::oslog::LogCapture capture;
    EXPECT_EQ(store.text("item"), "value");
    platform::oslog::SystemLog::shared().setStandardErrorEnabled(true);
    EXPECT_EQ(fs::status(CredentialStore::storePath()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_TRUE(capture.contains("made private again"));
    EXPECT_FALSE(capture.contains("value")) << "an item's value reached the log";
}

TEST_F(CredentialStoreTest, ADamagedStoreIsMovedAsideWithoutLoggingItsContent) {
    auto& store = CredentialStore::shared();
    ASSERT_TRUE(store.setText("item", "topsecretvalue"));
    fs::resize_file(CredentialStore::storePath(), 12);
    platform::oslog::SystemLog::shared().setStandardErrorEnabled(false);
    platform::oslog::LogCapture capture;
    EXPECT_FALSE(store.text("item"));
    platform::oslog::SystemLog::shared().setStandardErrorEnabled(true);
    EXPECT_TRUE(capture.contains("Damaged file"));
    EXPECT_FALSE(capture.contains("topsecret"));
    ASSERT_TRUE(store.setText("item", "fresh"));
    EXPECT_EQ(store.text("item"), "fresh");
}

TEST_F(CredentialStoreTest, OwnerOnlyReadsRefuseFilesOthersMayRead) {
    const fs::path path = root_.path() / "deployment.plist";
    ASSERT_TRUE(PrivateFile::writeAtomically(path, "content").ok());
    auto read = PrivateFile::readOwnerOnly(path);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read.value(), "content");

    ::chmod(path.c_str(), 0640);
    EXPECT_FALSE(PrivateFile::readOwnerOnly(path).ok());
    EXPECT_TRUE(PrivateFile::read(path).ok());

    const fs::path link = root_.path() / "link.plist";
    fs::create_symlink(path, link);
    EXPECT_FALSE(PrivateFile::read(link).ok()) << "a symbolic link was followed";

    auto missing = PrivateFile::readOwnerOnly(root_.path() / "missing");
    ASSERT_TRUE(missing.ok());
    EXPECT_FALSE(missing.value());
}

}  // namespace
