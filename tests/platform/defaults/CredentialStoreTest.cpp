/*
 * Exercises the store that keeps secrets in an owner-only file: items going in and out, repair of
 * loosened permissions, recovery from a damaged file, and the move of plain copies out of the user
 * defaults. The store, the defaults and the system log are shared objects, so the tests rely on
 * the fixture's own data root for a fresh start. Where a complaint is expected, standard error is
 * switched off, a LogCapture reads the messages, and standard error is switched on again for later
 * tests.
 */
#include <filesystem>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/defaults/CredentialStore.h"
#include "platform/defaults/PrivateFile.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/oslog/LogCapture.h"
#include "tests/platform/defaults/DefaultsFixture.h"

namespace {

namespace fs = std::filesystem;
using platform::defaults::CredentialStore;
using platform::defaults::PrivateFile;

class CredentialStoreTest : public DefaultsFixture {};

TEST_F(CredentialStoreTest, ItemsRoundTripInAnOwnerOnlyFile) {
    auto& store = CredentialStore::shared();
    // The result wraps an optional, so an item that was never stored can be told apart from a read
    // that failed.
    EXPECT_FALSE(store.text("serverPassword").value());
    ASSERT_TRUE(store.setText("serverPassword", "s3cret-pw"));
    ASSERT_TRUE(store.setText("DMUserDefaultsKeyPassword", "12345678"));
    EXPECT_EQ(store.text("serverPassword").value(), "s3cret-pw");
    EXPECT_EQ(store.text("DMUserDefaultsKeyPassword").value(), "12345678");

    const fs::path path = CredentialStore::storePath();
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    // The folder is 0700 where the file is 0600, because its owner needs the execute bit to reach
    // anything inside it.
    EXPECT_EQ(fs::status(path.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);

    ASSERT_TRUE(store.remove("serverPassword"));
    EXPECT_FALSE(store.text("serverPassword").value());
    EXPECT_EQ(store.text("DMUserDefaultsKeyPassword").value(), "12345678");
    EXPECT_TRUE(store.remove("never stored"));
}

TEST_F(CredentialStoreTest, AStoreMadeReadableByOthersIsMadePrivateAgainAndKeepsItsItems) {
    auto& store = CredentialStore::shared();
    ASSERT_TRUE(store.setText("item", "value"));
    ::chmod(CredentialStore::storePath().c_str(), 0644);
    platform::oslog::SystemLog::shared().setStandardErrorEnabled(false);
    platform::oslog::LogCapture capture;
    // The read itself does the repair: it meets mode 0644, returns the item all the same and
    // leaves the file at 0600.
    EXPECT_EQ(store.text("item").value(), "value");
    platform::oslog::SystemLog::shared().setStandardErrorEnabled(true);
    EXPECT_EQ(fs::status(CredentialStore::storePath()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_TRUE(capture.contains("made private again"));
    // The secret here is the ordinary word "value", so a log message on this path that used that
    // word would fail the check too.
    EXPECT_FALSE(capture.contains("value")) << "an item's value reached the log";
}

TEST_F(CredentialStoreTest, ADamagedStoreIsMovedAsideWithoutLoggingItsContent) {
    auto& store = CredentialStore::shared();
    ASSERT_TRUE(store.setText("item", "topsecretvalue"));
    fs::resize_file(CredentialStore::storePath(), 12);
    platform::oslog::SystemLog::shared().setStandardErrorEnabled(false);
    platform::oslog::LogCapture capture;
    // The first read after the cut finds the damage, and the item then counts as absent; the store
    // has to take new items straight away, as the write below shows.
    EXPECT_FALSE(store.text("item").value());
    platform::oslog::SystemLog::shared().setStandardErrorEnabled(true);
    EXPECT_TRUE(capture.contains("Damaged file"));
    EXPECT_FALSE(capture.contains("topsecret"));
    ASSERT_TRUE(store.setText("item", "fresh"));
    EXPECT_EQ(store.text("item").value(), "fresh");
}

TEST_F(CredentialStoreTest, OwnerOnlyReadsRefuseFilesOthersMayRead) {
    const fs::path path = root_.path() / "deployment.plist";
    ASSERT_TRUE(PrivateFile::writeAtomically(path, "content").ok());
    auto read = PrivateFile::readOwnerOnly(path);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read.value(), "content");

    ::chmod(path.c_str(), 0640);
    // Read permission for the group is enough for readOwnerOnly to refuse, while the plain read
    // takes the same file.
    EXPECT_FALSE(PrivateFile::readOwnerOnly(path).ok());
    EXPECT_TRUE(PrivateFile::read(path).ok());

    const fs::path link = root_.path() / "link.plist";
    fs::create_symlink(path, link);
    // The target was accepted by the same call just above, so only the link can be the reason for
    // the refusal.
    EXPECT_FALSE(PrivateFile::read(link).ok()) << "a symbolic link was followed";

    auto missing = PrivateFile::readOwnerOnly(root_.path() / "missing");
    // A missing file is a success without content, unlike a file that exists but is refused.
    ASSERT_TRUE(missing.ok());
    EXPECT_FALSE(missing.value());
}

}  // namespace

namespace {

using platform::defaults::UserDefaults;
using platform::foundation::Value;

TEST_F(CredentialStoreTest, APlainCopyMovesOnlyOnceTheStoreHoldsIt) {
    // One plain value and what has to be true after adoption; a null logged means that no
    // particular message is looked for.
    struct Case {
        const char* name;
        Value plain;
        bool storeWorks;
        std::optional<std::string> stored;  // the item afterwards
        std::optional<std::string> answered;  // the text handed back for use
        bool plainRemains;
        const char* logged;
    };
    // A moved text is not answered, since the store now holds it; the number 13572468 is stored as
    // the text "13572468". When the store cannot be written, "97531864" is handed back for use and
    // its plain copy stays, so nothing is lost.
    const Case cases[] = {
        {"text", Value("24681357"), true, "24681357", std::nullopt, false, nullptr},
        {"number", Value(13572468), true, "13572468", std::nullopt, false, nullptr},
        {"another kind stays", Value(platform::foundation::Data{1, 2}), true, std::nullopt, std::nullopt, true,
         "unexpected kind"},
        {"store cannot be written", Value("97531864"), false, std::nullopt, "97531864", true,
         "kept for the next start"},
    };
    platform::oslog::SystemLog::shared().setStandardErrorEnabled(false);
    auto& store = CredentialStore::shared();
    UserDefaults& plain = UserDefaults::standard();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        unblockCredentialStore();
        ASSERT_TRUE(store.remove("code"));
        plain.set("codeKey", c.plain);
        if (!c.storeWorks) blockCredentialStore();

        platform::oslog::LogCapture capture;
        EXPECT_EQ(store.adoptPlainCopy(plain, "codeKey", "code"), c.answered);
        // Blocking removed the store's whole folder, so once the file in the way is gone the item
        // reads as absent and not as an error.
        if (!c.storeWorks) unblockCredentialStore();
        EXPECT_EQ(store.text("code").value(), c.stored);
        EXPECT_EQ(!plain.object("codeKey").isNull(), c.plainRemains);
        if (c.logged) {
            EXPECT_TRUE(capture.contains(c.logged)) << capture.text();
        }
        // These fragments cover all three secrets: 2468 is in 24681357 and 13572468, and 9753 is
        // in 97531864. A partly logged secret is caught as well.
        EXPECT_FALSE(capture.contains("9753") || capture.contains("2468")) << "a secret reached the log";
        plain.remove("codeKey");
    }
    platform::oslog::SystemLog::shared().setStandardErrorEnabled(true);
    EXPECT_FALSE(store.adoptPlainCopy(plain, "codeKey", "code")) << "nothing to move";
}

TEST_F(CredentialStoreTest, ReplacingAnItemRemovesAnOlderPlainCopyOnlyWhenTheStoreChanged) {
    auto& store = CredentialStore::shared();
    UserDefaults& plain = UserDefaults::standard();
    platform::oslog::SystemLog::shared().setStandardErrorEnabled(false);

    plain.set("codeKey", Value("old-plain"));
    blockCredentialStore();
    EXPECT_FALSE(store.replaceItem("code", std::string("new"), plain, "codeKey"));
    EXPECT_EQ(plain.object("codeKey"), Value("old-plain")) << "the only copy went without a replacement";
    unblockCredentialStore();

    ASSERT_TRUE(store.replaceItem("code", std::string("new"), plain, "codeKey"));
    EXPECT_EQ(store.text("code").value(), "new");
    EXPECT_TRUE(plain.object("codeKey").isNull());
    // The replacement took the plain copy with it; had the copy stayed, this call could put
    // "old-plain" over "new".
    EXPECT_FALSE(store.adoptPlainCopy(plain, "codeKey", "code"));
    EXPECT_EQ(store.text("code").value(), "new") << "an older plain copy came back over the new value";

    plain.set("codeKey", Value("old-plain"));
    // An empty optional removes the item. The plain copy has to go too, or a later adoption would
    // bring the removed secret back.
    ASSERT_TRUE(store.replaceItem("code", std::nullopt, plain, "codeKey"));
    EXPECT_FALSE(store.text("code").value());
    EXPECT_TRUE(plain.object("codeKey").isNull());
    platform::oslog::SystemLog::shared().setStandardErrorEnabled(true);
}

}  // namespace
