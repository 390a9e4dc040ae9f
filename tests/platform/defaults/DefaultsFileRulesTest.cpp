// How the defaults and credential files are read: passing read errors, files that are not ours
// to read, oversized files, left-over temporary files and texts a file cannot keep.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/defaults/CredentialStore.h"
#include "platform/defaults/PrivateFile.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/oslog/LogCapture.h"
#include "tests/platform/defaults/DefaultsFixture.h"
#include "tests/platform/defaults/DescriptorsExhausted.h"

namespace {

namespace fs = std::filesystem;
using platform::defaults::CredentialStore;
using platform::defaults::PrivateFile;
using platform::defaults::UserDefaults;
using platform::foundation::Dictionary;
using platform::foundation::Value;

// Keeps expected complaints off standard error for the whole test. The destructor switches it on
// again, so this also happens when a failed ASSERT leaves the test early.
class DefaultsFileRulesTest : public DefaultsFixture {
protected:
    DefaultsFileRulesTest() { platform::oslog::SystemLog::shared().setStandardErrorEnabled(false); }
    ~DefaultsFileRulesTest() override { platform::oslog::SystemLog::shared().setStandardErrorEnabled(true); }

    // The files in `folder` whose names start with `prefix`, in name order.
    static std::vector<fs::path> filesStartingWith(const fs::path& folder, const std::string& prefix) {
        std::vector<fs::path> found;
        std::error_code ec;
        // With an error code the iterator starts at its end when the folder cannot be opened, so
        // the list is then empty and nothing is thrown. An empty list therefore does not prove
        // that the folder exists.
        for (const auto& entry : fs::directory_iterator(folder, ec)) {
            if (entry.path().filename().string().rfind(prefix, 0) == 0) found.push_back(entry.path());
        }
        // Directory order is unspecified, and one test compares the list with a fixed one.
        std::sort(found.begin(), found.end());
        return found;
    }
};

TEST_F(DefaultsFileRulesTest, AReadThatFailsForWantOfDescriptorsLosesNothing) {
    UserDefaults::standard().set("kept", Value("before"));
    ASSERT_TRUE(CredentialStore::shared().setText("setupCode", "24681357"));
    // Drops what is in memory, so that the accesses below have to open the files; values still
    // held from the writes above would hide the failure.
    restart();

    platform::oslog::LogCapture capture;
    {
        DescriptorsExhausted exhausted;
        // The unread domain answers as if the key were absent. That is why the two changes after
        // it have to be refused: saving this empty view would wipe "kept" from the disk.
        EXPECT_TRUE(UserDefaults::standard().object("kept").isNull());
        UserDefaults::standard().set("during", Value(1));
        UserDefaults::standard().remove("kept");
        // The credential store reports the failure in its result, so a caller does not take it for
        // an absent item.
        EXPECT_FALSE(CredentialStore::shared().text("setupCode").ok());
        EXPECT_FALSE(CredentialStore::shared().setText("setupCode", "").ok());
        EXPECT_FALSE(CredentialStore::shared().remove("setupCode").ok());
    }
    EXPECT_TRUE(capture.contains("Refused a change of during")) << capture.text();
    EXPECT_TRUE(capture.contains("Cannot read the credential store")) << capture.text();
    EXPECT_FALSE(capture.contains("24681357")) << "a secret reached the log";
    const fs::path preferences = UserDefaults::fileForDomain(UserDefaults::kApplicationDomain).parent_path();
    // A read that fails says nothing about the content. Moving a sound file aside as damaged would
    // lose its values at the next start.
    EXPECT_TRUE(filesStartingWith(preferences, "application.plist.damaged-").empty());
    EXPECT_TRUE(filesStartingWith(CredentialStore::storePath().parent_path(), "credentials.plist.damaged-").empty());

    // Once descriptors are back the domain reads its file again and takes changes.
    UserDefaults::standard().set("after", Value(2));
    restart();
    // After the restart this comes from the disk, and shows that the refused remove of "kept"
    // changed nothing there.
    EXPECT_EQ(UserDefaults::standard().object("kept"), Value("before"));
    EXPECT_TRUE(UserDefaults::standard().object("during").isNull()) << "a refused change reached the disk";
    EXPECT_EQ(UserDefaults::standard().object("after"), Value(2));
    EXPECT_EQ(CredentialStore::shared().text("setupCode").value(), "24681357");
}

TEST_F(DefaultsFileRulesTest, AFileWhereThePreferencesFolderBelongsKeepsValuesInMemory) {
    // No preferences file can exist under a path that runs through a file, so there is nothing
    // to protect: changes are taken in memory and only the write to disk fails.
    const fs::path preferences = UserDefaults::fileForDomain(UserDefaults::kApplicationDomain).parent_path();
    // The folder has to go before a file can take its name, and its parent has to exist, as
    // ofstream creates no folders.
    fs::remove_all(preferences);
    fs::create_directories(preferences.parent_path());
    std::ofstream(preferences) << "in the way";

    platform::oslog::LogCapture capture;
    UserDefaults::standard().set("kept", Value("in memory"));
    EXPECT_EQ(UserDefaults::standard().object("kept"), Value("in memory"));
    // The caller learns here that the value is only in memory; the set above went through without
    // being refused.
    EXPECT_FALSE(UserDefaults::standard().synchronize());
    EXPECT_FALSE(capture.contains("Refused a change")) << capture.text();
    EXPECT_FALSE(capture.contains("changes to its domain are refused")) << capture.text();
    EXPECT_TRUE(fs::is_regular_file(preferences)) << "the file in the way was touched";
}

TEST_F(DefaultsFileRulesTest, WhatIsNotARegularFileIsMovedAsideWithoutBeingOpenedForLong) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
    };
    const Case cases[] = {
        {"named pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"folder", [](const fs::path& p) { fs::create_directory(p); }},
        {"symbolic link to a sound file",
         [](const fs::path& p) {
             const fs::path target = p.parent_path() / "elsewhere.plist";
             ASSERT_TRUE(PrivateFile::writeAtomically(target, "bplist00").ok());
             fs::create_symlink(target, p);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The index of the case in the array names its suite, odd.0 to odd.2, so each case has a
        // domain and file of its own.
        const std::string suite = std::string("odd.") + std::to_string(&c - cases);
        const fs::path file = UserDefaults::fileForDomain(suite);
        fs::create_directories(file.parent_path());
        c.make(file);

        platform::oslog::LogCapture capture;
        // Opening a named pipe for reading can block until a writer comes, so the load runs on
        // another thread and is given ten seconds.
        auto loading = std::async(std::launch::async, [&] { return UserDefaults::suite(suite)->object("k"); });
        if (loading.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            // Give the blocked open a writer so that the test can end.
            const int fd = ::open(file.c_str(), O_WRONLY | O_NONBLOCK);
            // Opening a pipe for writing with O_NONBLOCK fails when nobody is reading it, so there
            // may be no descriptor to close.
            if (fd >= 0) ::close(fd);
            ADD_FAILURE() << "loading the domain blocked";
        }
        EXPECT_TRUE(loading.get().isNull());
        EXPECT_TRUE(capture.contains("Damaged file")) << capture.text();
        EXPECT_EQ(filesStartingWith(file.parent_path(), file.filename().string() + ".damaged-").size(), 1u);

        UserDefaults::suite(suite)->set("k", Value(1));
        // symlink_status looks at the path itself; following a link would report its target as a
        // regular file and hide that the link was still there.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file))) << "no sound file took its place";
        restart();
        EXPECT_EQ(UserDefaults::suite(suite)->object("k"), Value(1));
    }
}

TEST_F(DefaultsFileRulesTest, AFileBeyondTheSizeBoundIsRefusedAsDamaged) {
    struct Case {
        const char* name;
        fs::path file;
        std::uintmax_t size;
        // Loads the file through the class that owns it and tells whether it then seems to hold
        // nothing.
        std::function<bool()> readsEmpty;
    };
    // The bound is 16777216 bytes, so the second file has 16777217 and tests the edge itself,
    // while the first, with 1073741824, is far beyond it.
    const Case cases[] = {
        {"a domain of 1 GiB", UserDefaults::fileForDomain("huge.suite"), std::uintmax_t{1} << 30,
         [] { return UserDefaults::suite("huge.suite")->persistentDomain("huge.suite").empty(); }},
        {"a credential store one byte beyond the bound", CredentialStore::storePath(), PrivateFile::kMaxFileSize + 1,
         [] { return !CredentialStore::shared().text("item").value(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // open creates the file but not its folder, so the folder has to be there first.
        ASSERT_TRUE(PrivateFile::ensurePrivateFolder(c.file.parent_path()).ok());
        {
            // Mode 0600 keeps the permissions in order, which leaves the size as the only thing to
            // object to.
            const int fd = ::open(c.file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(c.size)), 0);  // sparse: nothing is written
            ::close(fd);
        }
        platform::oslog::LogCapture capture;
        EXPECT_TRUE(c.readsEmpty());
        EXPECT_TRUE(capture.contains("larger than 16777216 bytes")) << capture.text();
        const auto aside = filesStartingWith(c.file.parent_path(), c.file.filename().string() + ".damaged-");
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(fs::file_size(aside[0]), c.size) << "the refused file is kept as it was";
        fs::remove(aside[0]);
    }
}

TEST_F(DefaultsFileRulesTest, TemporaryFilesOfAnInterruptedWriteGoWhenTheirDomainIsNextLoaded) {
    UserDefaults::standard().set("k", Value("v"));
    UserDefaults::suite("other.suite")->set("k", Value("v"));
    // A suite whose file name starts like a temporary file of the standard domain.
    UserDefaults::suite("application.plist.tmp-")->set("k", Value("v"));
    ASSERT_TRUE(CredentialStore::shared().setText("item", "value"));
    // The clean-up belongs to loading, so the domains have to leave memory before the leftovers
    // are planted.
    restart();
    const fs::path preferences = UserDefaults::fileForDomain(UserDefaults::kApplicationDomain).parent_path();
    const fs::path credentials = CredentialStore::storePath().parent_path();
    // What a process killed in the middle of its writes leaves: mkostemp names, partly written.
    for (const fs::path& left :
         {preferences / "application.plist.tmp-a1B2c3", preferences / "application.plist.tmp-Zz9Yy8",
          preferences / "other.suite.plist.tmp-q1W2e3", credentials / "credentials.plist.tmp-x9Y8z7"}) {
        std::ofstream(left) << "bpli";
    }
    // The ending "notours" has seven characters, where mkostemp fills in exactly six, as in
    // a1B2c3.
    std::ofstream(preferences / "application.plist.tmp-notours") << "kept";  // not a name a write makes

    EXPECT_EQ(UserDefaults::standard().object("k"), Value("v"));
    // The suite's own file ends in ".plist" after the prefix. That is six characters, the length
    // of a mkostemp ending, so length alone cannot mark a leftover; the dot sets it apart from the
    // letters and digits of a generated name. Deleting by prefix would destroy that suite's
    // values.
    EXPECT_TRUE(filesStartingWith(preferences, "application.plist.tmp-") ==
                (std::vector<fs::path>{preferences / "application.plist.tmp-.plist",
                                       preferences / "application.plist.tmp-notours"}));
    EXPECT_EQ(UserDefaults::suite("application.plist.tmp-")->object("k"), Value("v"));
    EXPECT_EQ(filesStartingWith(preferences, "other.suite.plist.tmp-").size(), 1u) << "another domain's file went";

    // Loading the other domain is what removes its leftover; loading the standard one left it
    // alone.
    EXPECT_EQ(UserDefaults::suite("other.suite")->object("k"), Value("v"));
    EXPECT_TRUE(filesStartingWith(preferences, "other.suite.plist.tmp-").empty());
    EXPECT_EQ(CredentialStore::shared().text("item").value(), "value");
    EXPECT_TRUE(filesStartingWith(credentials, "credentials.plist.tmp-").empty());
}

// A file read again and again looks for leftovers only when its folder has changed since the
// last look; a leftover made after a look that found none still goes at the next read.  The
// folder is dated back, as a folder nothing has written to for a while is.
TEST_F(DefaultsFileRulesTest, ALeftoverMadeAfterAnEarlierReadGoesAtTheNextRead) {
    ASSERT_TRUE(CredentialStore::shared().setText("item", "value"));
    const fs::path credentials = CredentialStore::storePath().parent_path();
    const timespec anHourAgo[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // Each round has to date the folder back again, because making and removing the leftover
        // in the round before changed its time.
        ASSERT_EQ(::utimensat(AT_FDCWD, credentials.c_str(), anHourAgo, 0), 0);
        EXPECT_EQ(CredentialStore::shared().text("item").value(), "value");  // looks, finds none
        EXPECT_EQ(CredentialStore::shared().text("item").value(), "value");  // the folder as it was
        // The names k0lled, k1lled and k2lled have the six letters and digits of a generated
        // ending; another length would be kept as a foreign file.
        std::ofstream(credentials / ("credentials.plist.tmp-k" + std::to_string(round) + "lled")) << "bpli";
        // The new file moved the folder's time from an hour ago to now, and that change makes this
        // read look again.
        EXPECT_EQ(CredentialStore::shared().text("item").value(), "value");
        EXPECT_TRUE(filesStartingWith(credentials, "credentials.plist.tmp-").empty());
    }
}

TEST_F(DefaultsFileRulesTest, TextsThatAreNotWellFormedUtf8AreRefusedAndNothingElseChanges) {
    struct Case {
        const char* name;
        std::string key;
        Value value;
    };
    // The byte sequences sit at the edges of the encoding: C0 AF and E0 80 AF both spell U+002F,
    // which fits in one byte, ED A0 80 gives U+D800, and F4 90 80 80 gives U+110000. A hex escape
    // takes in every hex digit that follows it, so the character after an escape must not be one,
    // like the bracket in the last key.
    const Case cases[] = {
        {"stray continuation byte", "k", Value("a\x80z")},
        {"byte never used", "k", Value("\xff")},
        {"overlong slash", "k", Value("\xc0\xaf")},
        {"overlong three-byte form", "k", Value("\xe0\x80\xaf")},
        {"surrogate", "k", Value("\xed\xa0\x80")},
        {"beyond U+10FFFF", "k", Value("\xf4\x90\x80\x80")},
        {"cut short at the end", "k", Value("price \xe2\x82")},
        {"inside an array", "k", Value::array({Value("fine"), Value("\xfe")})},
        {"a nested dictionary key", "k", Value(Dictionary{{"outer", Value(Dictionary{{"\xc3", Value(1)}})}})},
        {"the key itself", "bad\xc3(key", Value("fine")},
    };
    auto suite = UserDefaults::suite("texts.suite");
    suite->set("k", Value("kept"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::oslog::LogCapture capture;
        suite->set(c.key, c.value);
        EXPECT_TRUE(capture.contains("not well-formed UTF-8")) << capture.text();
        // Comparing the whole domain shows both that "k" kept its value and that no refused key
        // slipped in.
        EXPECT_EQ(suite->persistentDomain("texts.suite"), (Dictionary{{"k", Value("kept")}}));
    }

    // Well-formed texts of every length come back byte for byte.
    const std::string sound = "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xf4\x8f\xbf\xbf \xef\xbf\xbd";
    // The text is used as key and as value, since both are checked. It has sequences of two, three
    // and four bytes, among them U+10FFFF, the last code point allowed, and U+FFFD, which is valid
    // text although decoders also put it in place of bad input.
    suite->set(sound, Value::array({Value(sound)}));
    restart();
    EXPECT_EQ(UserDefaults::suite("texts.suite")->object(sound), Value::array({Value(sound)}));

    auto& store = CredentialStore::shared();
    ASSERT_TRUE(store.setText("item", "kept"));
    platform::oslog::LogCapture capture;
    EXPECT_FALSE(store.setText("item", "pass\xffword").ok());
    EXPECT_FALSE(store.setText("it\xffm", "password").ok());
    EXPECT_EQ(store.text("item").value(), "kept");
    // Both refused secrets begin with "pass", so a message quoting only their start is caught too;
    // for the same reason no message on this path may contain the word "password".
    EXPECT_FALSE(capture.contains("pass")) << "a refused secret reached the log";
}

}  // namespace
