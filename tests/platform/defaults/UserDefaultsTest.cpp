/*
 * Checks UserDefaults both through its own calls and through the files it leaves on disk. The
 * usual path is to write through a suite handle or the standard object, call the fixture's
 * restart(), and read again through freshly obtained handles, so that the second read depends on
 * what reached the file. Some tests go around the class instead: they truncate a file, plant one
 * with the wrong shape, or parse one directly. The system log is shared by the process, so tests
 * that provoke complaints switch its standard error output off first and on again afterwards.
 */
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/Serialization.h"
#include "platform/oslog/LogCapture.h"
#include "tests/platform/defaults/DefaultsFixture.h"

namespace {

namespace fs = std::filesystem;
using platform::defaults::UserDefaults;
using platform::foundation::Date;
using platform::foundation::Dictionary;
using platform::foundation::Value;

class UserDefaultsTest : public DefaultsFixture {};

TEST_F(UserDefaultsTest, ValuesSurviveARestartAndSuitesStayApart) {
    auto suite = UserDefaults::suite("com.norvale.internal.trelmo");
    ASSERT_TRUE(suite);
    suite->set("k", Value("suite value"));
    // The same key goes into the standard domain with another value, so a mix-up of the two
    // domains would show after the restart.
    UserDefaults::standard().set("k", Value(7));
    UserDefaults::suite("com.Trelmo2.norvale")->set("outOfDiskSpaceInstances", Value(3));

    restart();

    EXPECT_EQ(UserDefaults::suite("com.norvale.internal.trelmo")->object("k"), Value("suite value"));
    EXPECT_EQ(UserDefaults::standard().object("k"), Value(7));
    EXPECT_EQ(UserDefaults::suite("com.Trelmo2.norvale")->integer("outOfDiskSpaceInstances"), 3);
    // This suite holds a value but not this key. Neither the other suite's text nor the standard
    // domain's 7 may show through.
    EXPECT_TRUE(UserDefaults::suite("com.Trelmo2.norvale")->object("k").isNull());
}

// Reads remember their domain per data root: a moved root reads its own files, and the first
// root's values come back with it, on the thread that read them before.
TEST_F(UserDefaultsTest, ADomainFollowsTheDataRoot) {
    auto suite = UserDefaults::suite("one.suite");
    suite->set("k", Value("first root"));
    // This read matters as well as the write: it makes the first root's value the remembered one,
    // which must not answer for the second root below.
    ASSERT_EQ(suite->object("k"), Value("first root"));
    {
        testsupport::TempDataRoot moved;
        EXPECT_TRUE(suite->object("k").isNull());
        EXPECT_TRUE(UserDefaults::standard().object("k").isNull());
        // Same handle and same key as before the move. Had this write landed in the first root,
        // the last read of the test would return "second root".
        suite->set("k", Value("second root"));
        EXPECT_EQ(suite->object("k"), Value("second root"));
    }
    EXPECT_EQ(suite->object("k"), Value("first root"));
}

TEST_F(UserDefaultsTest, TwoHandlesOnOneSuiteSeeTheSameValues) {
    auto a = UserDefaults::suite("one.suite");
    auto b = UserDefaults::suite("one.suite");
    // The handles take turns writing and reading, with no synchronize in between, so a value
    // cached in one handle alone would be noticed.
    a->set("x", Value(true));
    EXPECT_EQ(b->object("x"), Value(true));
    b->remove("x");
    EXPECT_TRUE(a->object("x").isNull());
}

TEST_F(UserDefaultsTest, EverySuiteSeesTheOneRegistrationDomainUnderItsOwnValues) {
    // Registered through the standard object but read through a suite, because registrations are
    // shared by the domains. A value stored in a domain hides the registered one for that domain
    // alone: after the set below, the suite reads 2 for "shared" while the standard object still
    // reads 1.
    UserDefaults::standard().registerDefaults(Dictionary{{"isInternalInstall", Value(false)}, {"shared", Value(1)}});
    auto suite = UserDefaults::suite("com.norvale.internal.trelmo");
    EXPECT_EQ(suite->object("isInternalInstall"), Value(false));
    suite->set("shared", Value(2));
    EXPECT_EQ(suite->object("shared"), Value(2));
    EXPECT_EQ(UserDefaults::standard().object("shared"), Value(1));
    // Registered values are never written out.
    EXPECT_FALSE(suite->persistentDomain("com.norvale.internal.trelmo").contains("isInternalInstall"));
    // Unlike persistentDomain just above, this view includes the registered values.
    EXPECT_EQ(suite->dictionaryRepresentation().at("isInternalInstall"), Value(false));

    restart();  // a new process registers again
    EXPECT_TRUE(UserDefaults::suite("any.suite")->object("isInternalInstall").isNull());
}

TEST_F(UserDefaultsTest, TypedReadsFollowThePlatformRules) {
    struct Case {
        const char* name;
        Value stored;
        bool boolean;
        std::int64_t integer;
        std::optional<std::string> text;
    };
    // Each row holds a stored value and what the boolean, integer and string reads make of it. A
    // number is true when it is not zero, and its integer drops the fraction, so 0.5 reads as
    // true, 0 and "0.5". Text counts as true for yes or true whatever the case, but "yes " with
    // its blank does not match. Otherwise its leading integer decides: "  42abc" gives 42 and so
    // true, "0" gives false. Dates and data give false, 0 and no text.
    const Case cases[] = {
        {"absent", Value(), false, 0, std::nullopt},
        {"bool yes", Value(true), true, 1, "1"},
        {"zero", Value(0), false, 0, "0"},
        {"negative", Value(-3), true, -3, "-3"},
        {"fraction", Value(0.5), true, 0, "0.5"},
        {"text YES", Value("YES"), true, 0, "YES"},
        {"text true any case", Value("True"), true, 0, "True"},
        {"text yes with blank", Value("yes "), false, 0, "yes "},
        {"text no", Value("NO"), false, 0, "NO"},
        {"text digits", Value("  42abc"), true, 42, "  42abc"},
        {"text zero", Value("0"), false, 0, "0"},
        {"text letters", Value("abc"), false, 0, "abc"},
        {"date", Value(Date{5}), false, 0, std::nullopt},
        {"data", Value(platform::foundation::Data{1}), false, 0, std::nullopt},
    };
    auto suite = UserDefaults::suite("typed.reads");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one key, each set replacing the value of the row before. The first row
        // sets a null, which leaves the key absent.
        suite->set("key", c.stored);
        EXPECT_EQ(suite->boolean("key"), c.boolean);
        EXPECT_EQ(suite->integer("key"), c.integer);
        EXPECT_EQ(suite->string("key"), c.text);
    }
}

TEST_F(UserDefaultsTest, LeadingIntegerSaturates) {
    // Twenty nines exceed INT64_MAX, which has nineteen digits, so the result is clamped and does
    // not wrap around.
    EXPECT_EQ(UserDefaults::leadingInteger("99999999999999999999"), INT64_MAX);
    EXPECT_EQ(UserDefaults::leadingInteger("-99999999999999999999"), INT64_MIN);
    // The lowest value must come out exactly. Its magnitude is one more than INT64_MAX, so parsing
    // the digits as a positive number and negating it afterwards would overflow.
    EXPECT_EQ(UserDefaults::leadingInteger("-9223372036854775808"), INT64_MIN);
    // White space and a plus sign before the digits are skipped, and parsing stops at the first
    // character that is no digit.
    EXPECT_EQ(UserDefaults::leadingInteger("\t+17 apples"), 17);
    // The blank after the minus sign ends the number before it has a digit, which gives 0, not -1.
    EXPECT_EQ(UserDefaults::leadingInteger("- 1"), 0);
}

TEST_F(UserDefaultsTest, SettingNullRemovesTheKey) {
    auto& defaults = UserDefaults::standard();
    defaults.set("k", Value("v"));
    // A null stands for absence, so this takes the earlier value away. The restart shows that the
    // file has lost it too.
    defaults.set("k", Value());
    restart();
    EXPECT_TRUE(UserDefaults::standard().object("k").isNull());
}

TEST_F(UserDefaultsTest, AValueNoPropertyListCanHoldIsRefusedAndLaterWritesStillReachTheDisk) {
    auto suite = UserDefaults::suite("refusing.suite");
    suite->set("kept", Value("before"));
    platform::oslog::SystemLog::shared().setStandardErrorEnabled(false);
    // A property list has no form for null. Both values hide it one level down, in an array and in
    // a dictionary, so the refusal has to look inside containers; a null at the top level would
    // merely remove the key.
    for (const Value& bad : {Value::array({Value()}), Value(Dictionary{{"inner", Value()}})}) {
        // A new capture for each value, so that the message about the first cannot pass for one
        // about the second.
        platform::oslog::LogCapture capture;
        suite->set("bad", bad);
        EXPECT_TRUE(capture.contains("Refused a value for bad")) << capture.text();
        EXPECT_TRUE(suite->object("bad").isNull());
    }
    platform::oslog::SystemLog::shared().setStandardErrorEnabled(true);
    // Had a refused value stayed in the domain, writing the domain out could fail from then on.
    // This later write has to reach the file all the same.
    suite->set("later", Value(2));
    restart();
    auto reopened = UserDefaults::suite("refusing.suite");
    EXPECT_EQ(reopened->object("kept"), Value("before"));
    EXPECT_EQ(reopened->object("later"), Value(2)) << "a refused value kept later writes from the disk";
}

TEST_F(UserDefaultsTest, RemovingASuitesDomainEmptiesItAndDeletesItsFile) {
    auto suite = UserDefaults::suite("com.norvale.internal.trelmo");
    suite->set("a", Value(1));
    suite->set("b", Value(2));
    const fs::path file = UserDefaults::fileForDomain("com.norvale.internal.trelmo");
    // The file has to exist before the removal, or its absence afterwards would prove nothing. It
    // is expected without a call to synchronize.
    ASSERT_TRUE(fs::exists(file));

    // The removal goes through the standard object while the suite's own handle stays open, so
    // that handle must notice a change it did not make.
    UserDefaults::standard().removePersistentDomain("com.norvale.internal.trelmo");

    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(suite->object("a").isNull());
    // The old handle still has to report success here, but it must not write a file again from
    // values it knew before the removal.
    EXPECT_TRUE(suite->synchronize());
    EXPECT_FALSE(fs::exists(file)) << "synchronize brought the removed values back";
    restart();
    EXPECT_TRUE(
        UserDefaults::suite("com.norvale.internal.trelmo")->persistentDomain("com.norvale.internal.trelmo").empty());
}

TEST_F(UserDefaultsTest, SuiteNamesThatCannotNameADomainAreRefused) {
    // The domain name becomes part of a file name, so a path separator, a leading dot, a space,
    // bytes outside ASCII and the empty name are refused, and so is the plain word "application".
    // Capital letters, digits and inner dots are accepted, as the last check shows.
    for (const char* name : {"", "../escape", "a/b", ".hidden", "application", "with space", "caf\xc3\xa9"}) {
        EXPECT_FALSE(UserDefaults::suite(name)) << name;
    }
    EXPECT_TRUE(UserDefaults::suite("com.Trelmo2.norvale"));
}

TEST_F(UserDefaultsTest, FilesArePrivateAndLeaveNoTemporaryFilesBehind) {
    UserDefaults::suite("private.suite")->set("k", Value("v"));
    const fs::path file = UserDefaults::fileForDomain("private.suite");
    // The mask leaves out the set-id and sticky bits, so just the ordinary permissions are
    // compared: 0600 for the file and 0700 for its folder.
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(file.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
    for (const auto& entry : fs::directory_iterator(file.parent_path())) {
        EXPECT_EQ(entry.path().string().find(".tmp-"), std::string::npos) << entry.path();
    }
    // The bytes are parsed without UserDefaults, which shows that the file is a plain property
    // list with the keys at its root.
    auto parsed = platform::foundation::readPropertyList([&] {
        std::ifstream in(file, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }());
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(parsed.value()["k"], Value("v"));
}

TEST_F(UserDefaultsTest, EightThreadsWritingDifferentKeysLoseNothing) {
    constexpr int kThreads = 8;
    constexpr int kKeysEach = 40;
    {
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([t] {
                // Each thread takes its own handle on the one suite. The keys all differ, so 8
                // times 40 gives 320 entries; a thread that wrote the file from a state lacking
                // another's key would lower that count.
                auto suite = UserDefaults::suite("com.norvale.internal.trelmo");
                for (int k = 0; k < kKeysEach; ++k) {
                    // The value tells who wrote it: thread 3 stores 3007 under "t3k7", so a value
                    // that ended up under a wrong key is noticed as well.
                    suite->set("t" + std::to_string(t) + "k" + std::to_string(k), Value(t * 1000 + k));
                }
            });
        }
        for (auto& thread : threads) thread.join();
    }
    restart();  // read back from the file, not from memory
    auto suite = UserDefaults::suite("com.norvale.internal.trelmo");
    EXPECT_EQ(suite->persistentDomain("com.norvale.internal.trelmo").size(), std::size_t{kThreads * kKeysEach});
    for (int t = 0; t < kThreads; ++t) {
        for (int k = 0; k < kKeysEach; ++k) {
            EXPECT_EQ(suite->integer("t" + std::to_string(t) + "k" + std::to_string(k)), t * 1000 + k);
        }
    }
}

TEST_F(UserDefaultsTest, WritesRacingAResetAreKept) {
    constexpr int kWriters = 4;
    constexpr int kKeysEach = 40;
    std::atomic<bool> writing{true};
    // Resets run back to back for as long as the writers work, so that writes and resets can
    // overlap at many points.
    std::thread resetter([&writing] {
        while (writing.load()) UserDefaults::resetStandardUserDefaults();
    });
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([w] {
            for (int k = 0; k < kKeysEach; ++k) {
                // The handle is fetched anew for each write, so it may be obtained before, during
                // or after a reset.
                UserDefaults::suite("raced.suite")->set("w" + std::to_string(w) + "k" + std::to_string(k), Value(k));
            }
        });
    }
    // The writers are joined before the flag is cleared, which keeps the resets going to the last
    // write. Joining the resetter first would wait forever, since its loop ends when the flag
    // does.
    for (auto& writer : writers) writer.join();
    writing.store(false);
    resetter.join();
    restart();
    EXPECT_EQ(UserDefaults::suite("raced.suite")->persistentDomain("raced.suite").size(),
              std::size_t{kWriters * kKeysEach});
}

TEST_F(UserDefaultsTest, ADamagedFileIsReportedMovedAsideAndTakenAsEmpty) {
    auto suite = UserDefaults::suite("damaged.suite");
    suite->set("kept", Value("before"));
    suite->set("other", Value(Dictionary{{"nested", Value(1)}}));
    const fs::path file = UserDefaults::fileForDomain("damaged.suite");
    // The size is kept so that the file moved aside can be recognised later as exactly the half
    // left by the cut.
    const auto fullSize = fs::file_size(file);
    fs::resize_file(file, fullSize / 2);  // truncated, as by a crash of an unsafe writer
    restart();

    platform::oslog::SystemLog::shared().setStandardErrorEnabled(false);
    // The capture has to be in place before the suite is opened and read, because the damage is
    // reported during these steps.
    platform::oslog::LogCapture capture;
    auto reopened = UserDefaults::suite("damaged.suite");
    EXPECT_TRUE(reopened->object("kept").isNull());
    platform::oslog::SystemLog::shared().setStandardErrorEnabled(true);

    EXPECT_TRUE(capture.contains("Damaged file")) << capture.text();
    EXPECT_TRUE(capture.contains("moved aside")) << capture.text();
    std::vector<fs::path> aside;
    for (const auto& entry : fs::directory_iterator(file.parent_path())) {
        // rfind with position 0 tests for a prefix. What follows "damaged-" in the name is left
        // open here.
        if (entry.path().filename().string().rfind("damaged.suite.plist.damaged-", 0) == 0)
            aside.push_back(entry.path());
    }
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(fs::file_size(aside[0]), fullSize / 2) << "the damaged content is kept as it was";

    reopened->set("after", Value(1));  // writing again makes a new, sound file
    restart();
    EXPECT_EQ(UserDefaults::suite("damaged.suite")->integer("after"), 1);
}

TEST_F(UserDefaultsTest, AFileWhoseRootIsNotADictionaryIsDamagedToo) {
    const fs::path file = UserDefaults::fileForDomain("array.suite");
    // Nothing has been stored in this test yet, so the folder may not exist, and an ofstream does
    // not create folders.
    fs::create_directories(file.parent_path());
    {
        std::ofstream out(file, std::ios::binary);
        // The property list is well formed, so parsing succeeds and it is the type of the root
        // that has to be checked.
        out << platform::foundation::writePropertyList(Value::array({1, 2}),
                                                       platform::foundation::PropertyListFormat::Xml)
                   .value();
    }
    platform::oslog::SystemLog::shared().setStandardErrorEnabled(false);
    platform::oslog::LogCapture capture;
    // "0" looks like an index into the array, yet it must be taken as a key and find nothing.
    EXPECT_TRUE(UserDefaults::suite("array.suite")->object("0").isNull());
    platform::oslog::SystemLog::shared().setStandardErrorEnabled(true);
    EXPECT_TRUE(capture.contains("not a dictionary")) << capture.text();
    EXPECT_FALSE(fs::exists(file));
}

}  // namespace
