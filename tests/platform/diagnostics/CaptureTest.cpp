/*
 * Takes real captures with Libwrenlog and examines the archives they produce. The fixture fills a
 * temporary data root with logs, secrets and a live SQLite store; a test asks for a capture,
 * unpacks it with libarchive, compares the entries by name and content, and opens the extracted
 * store with SQLite again. The last test holds one capture open on a second thread through a hook,
 * to see that another one asked for meanwhile is turned down.
 */
#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "platform/diagnostics/Libwrenlog.h"
#include "platform/foundation/Folders.h"
#include "platform/persistence/SqliteConnection.h"
#include "platform/persistence/SqliteStatement.h"
#include "tests/support/MainQueueFixture.h"
#include "tests/support/Outcome.h"

namespace {

namespace fs = std::filesystem;
using platform::diagnostics::Libwrenlog;
using platform::foundation::Dictionary;
using platform::foundation::Folders;
using platform::persistence::sqlite::Connection;

// Written into the files a capture must leave out, then searched for in the content of each
// archive entry.
constexpr const char* kSecret = "SETUP-CODE-111-22-333";
constexpr int kStoreRows = 200;

// The stream is a temporary that closes at the end of its statement, so the text has been handed
// to the file system when this returns.
void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// What an archive holds: its compression and each entry's content by name.
struct Opened {
    int filter = -1;
    std::map<std::string, std::string> entries;
};

// Gives nullopt when the file cannot be opened as an archive. Reading stops at the end or at the
// first header that fails, so a broken archive shows up as missing entries. The map sorts the
// entries by name; their order in the archive is not kept.
std::optional<Opened> openArchive(const fs::path& path) {
    archive* a = archive_read_new();
    // Accepting any compression lets the library detect which one was used, so that a test can
    // compare it with what it asked for.
    archive_read_support_filter_all(a);
    archive_read_support_format_tar(a);
    if (archive_read_open_filename(a, path.c_str(), 16384) != ARCHIVE_OK) {
        archive_read_free(a);
        return std::nullopt;
    }
    Opened opened;
    archive_entry* entry = nullptr;
    while (archive_read_next_header(a, &entry) == ARCHIVE_OK) {
        std::string content;
        char buffer[8192];
        la_ssize_t n;
        while ((n = archive_read_data(a, buffer, sizeof buffer)) > 0) content.append(buffer, n);
        opened.entries[archive_entry_pathname(entry)] = content;
    }
    // Has to be asked before the archive is freed. An uncompressed archive gives
    // ARCHIVE_FILTER_NONE.
    opened.filter = archive_filter_code(a, 0);
    archive_read_free(a);
    return opened;
}

// Returns the first column of the first row. Failures come back as text, so that a comparison in a
// test prints what went wrong.
std::string single(Connection& db, const std::string& sql) {
    auto st = db.prepare(sql);
    if (!st) return "prepare failed";
    auto row = st->step();
    if (!row || !*row) return "no row";
    // Copied into a string because SQLite's column text belongs to the statement, which ends with
    // this function.
    return std::string(st->columnText(0));
}

// A data root with logs, secrets beside them and a test store whose newest rows are still only
// in its write-ahead log, held open by a writer as the application holds it.
class CaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path library = Folders::library();
        writeFile(library / "Logs" / "system.log", "first line\nsecond line\n");
        writeFile(library / "Logs" / "rotated" / "system.log.1", "older line\n");
        writeFile(library / "Credentials" / "credentials.plist", kSecret);
        writeFile(library / "Deployment.plist", kSecret);
        // Both links sit inside the log folder. Following the first would bring the credentials
        // into the archive, following the second the whole data root, so neither may be followed.
        fs::create_symlink(library / "Credentials" / "credentials.plist", library / "Logs" / "credentials-link");
        fs::create_directory_symlink(root_.path(), library / "Logs" / "root-link");

        auto opened = Connection::open((Folders::documents() / "Trelmo.sqlite").string());
        ASSERT_TRUE(opened);
        writer_ = std::move(opened.value());
        // With automatic checkpoints off, SQLite leaves committed rows in the write-ahead log. A
        // capture that merely copied the main file would miss them.
        ASSERT_TRUE(writer_->exec("PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"
                                  "CREATE TABLE t(n INTEGER, secret TEXT)"));
        for (int i = 0; i < kStoreRows; ++i)
            ASSERT_TRUE(writer_->exec("INSERT INTO t(n) VALUES (" + std::to_string(i) + ")"));
        // Confirms the setup: with an empty log the test of the store copy would prove little.
        ASSERT_GT(fs::file_size(Folders::documents() / "Trelmo.sqlite-wal"), 0u);
    }

    // Declared before the connection so that it is destroyed after it: the store is closed before
    // its data root goes.
    testsupport::TempDataRoot root_;
    std::unique_ptr<Connection> writer_;
};

TEST_F(CaptureTest, StoresLogsAndAConsistentStoreCopyAndNothingSecret) {
    struct Case {
        bool compress;
        int filter;
        const char* suffix;
    };
    const Case cases[] = {{true, ARCHIVE_FILTER_GZIP, ".tar.gz"}, {false, ARCHIVE_FILTER_NONE, ".tar"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.compress ? "compressed" : "plain");
        auto stored = Libwrenlog::wrenlogWithMetadata(Dictionary{{"compress", c.compress}});
        ASSERT_TRUE(stored) << stored.error().localizedDescription();
        const fs::path path = *stored;
        EXPECT_EQ(path.parent_path(), Libwrenlog::capturesFolder());
        EXPECT_TRUE(path.string().ends_with(c.suffix)) << path;

        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        ASSERT_EQ(::stat(path.parent_path().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);

        auto opened = openArchive(path);
        ASSERT_TRUE(opened);
        EXPECT_EQ(opened->filter, c.filter);
        std::vector<std::string> names;
        for (const auto& [name, content] : opened->entries) {
            names.push_back(name);
            EXPECT_EQ(content.find(kSecret), std::string::npos) << name;
        }
        // The names come sorted out of the map, so the whole list can be compared at once. It has
        // no place for the links, the secret files or the store's -wal and -shm files.
        EXPECT_EQ(names, (std::vector<std::string>{"Logs/rotated/system.log.1", "Logs/system.log", "Trelmo.sqlite"}));
        EXPECT_EQ(opened->entries["Logs/system.log"], "first line\nsecond line\n");

        // The copy holds every committed row, also those not yet in the main file.
        const fs::path copy = root_.path() / "extracted.sqlite";
        fs::remove(copy);
        std::ofstream(copy, std::ios::binary) << opened->entries["Trelmo.sqlite"];
        // No write-ahead log lies beside the extracted file, so the 200 rows counted below must be
        // in the copy itself.
        auto db = Connection::open(copy.string(), Connection::Mode::ReadOnly);
        ASSERT_TRUE(db);
        EXPECT_EQ(single(**db, "PRAGMA integrity_check"), "ok");
        EXPECT_EQ(single(**db, "SELECT count(*) FROM t"), std::to_string(kStoreRows));
    }
    // Nothing is left behind in the scratch folder.
    std::vector<fs::path> leftovers;
    for (const auto& entry : fs::directory_iterator(Folders::temporary())) leftovers.push_back(entry.path());
    // The message is evaluated when the check fails and not otherwise, so front() is not called on
    // an empty list.
    EXPECT_TRUE(leftovers.empty()) << leftovers.front();
}

TEST_F(CaptureTest, WithoutAStoreOnlyTheLogsAreTaken) {
    // The connection has to be closed before its files are deleted. Closing the last connection
    // may already remove the -wal and -shm files; fs::remove just returns false for a missing one.
    writer_.reset();
    fs::remove(Folders::documents() / "Trelmo.sqlite");
    fs::remove(Folders::documents() / "Trelmo.sqlite-wal");
    fs::remove(Folders::documents() / "Trelmo.sqlite-shm");
    auto stored = Libwrenlog::wrenlogWithMetadata(Dictionary{{"compress", true}});
    ASSERT_TRUE(stored) << stored.error().localizedDescription();
    auto opened = openArchive(*stored);
    ASSERT_TRUE(opened);
    // The two are system.log and the rotated log.
    EXPECT_EQ(opened->entries.size(), 2u);
    EXPECT_FALSE(opened->entries.contains("Trelmo.sqlite"));
}

TEST_F(CaptureTest, ACaptureAskedForWhileOneRunsFails) {
    auto started = testsupport::Outcome<bool>::make();
    auto release = testsupport::Outcome<bool>::make();
    // The capture stops inside this hook: "started" tells the test that it has got there, and
    // "release" keeps it there until the test lets go. Both are captured by value, so they stay
    // valid for the other thread.
    Libwrenlog::setCaptureStartedHookForTesting([started, release] {
        started->set(true);
        release->wait();
    });
    auto first = testsupport::Outcome<bool>::make();
    std::thread running([first] { first->set(Libwrenlog::wrenlogWithMetadata({{"compress", true}}).ok()); });
    ASSERT_TRUE(started->wait());
    // The first capture is already waiting inside its hook. Clearing it now keeps the later
    // captures from stopping there too.
    Libwrenlog::setCaptureStartedHookForTesting({});

    auto second = Libwrenlog::wrenlogWithMetadata({{"compress", true}});
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().domain, platform::diagnostics::kCaptureErrorDomain);
    EXPECT_EQ(second.error().code, platform::diagnostics::kErrorCaptureInProgress);

    // Released before the join, which would otherwise wait for a capture that cannot end.
    release->set(true);
    running.join();
    EXPECT_EQ(first->wait(), true);
    // Once it has ended, the next capture runs.
    EXPECT_TRUE(Libwrenlog::wrenlogWithMetadata({{"compress", false}}));
}

}  // namespace
