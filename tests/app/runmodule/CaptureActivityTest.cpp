/*
 * Drives the capture activity through a share sheet and checks the console lines it reports and
 * the archive it leaves on disk. The fixture plants a log, a credentials file and a SQLite store;
 * a test then picks the activity on a sheet and reads what the console screen collected. The sheet
 * hears the end at once while the capture runs on, so tests wait for lines before comparing them.
 * Where a test needs a fixed order, a hook on Libwrenlog holds the capture until the test lets it
 * go.
 */
#include "app/run/DMCaptureWrenlogActivity.h"

#include <archive.h>
#include <archive_entry.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "app/engine/TestScreen.h"
#include "app/engine/VTDDomora.h"
#include "app/run/ApplicationIdentity.h"
#include "framework/runtime/Logging.h"
#include "platform/diagnostics/Libwrenlog.h"
#include "platform/foundation/Folders.h"
#include "platform/oslog/LogCapture.h"
#include "platform/persistence/SqliteConnection.h"
#include "platform/persistence/SqliteStatement.h"
#include "platform/ui/ActivityViewController.h"
#include "tests/support/Outcome.h"
#include "tests/support/UiTestSupport.h"

namespace {

namespace fs = std::filesystem;
using platform::diagnostics::Libwrenlog;
using platform::foundation::Folders;
using platform::foundation::Value;
using platform::persistence::sqlite::Connection;
using vetrix::DMCaptureWrenlogActivity;

// Goes only into the credentials file, so finding it in any archive entry means that file's
// content was captured.
constexpr const char* kSecret = "SETUP-CODE-987-65-432";
const std::string kStartLine = "<<<<<< WRENLOG: Starting wrenlog capture >>>>>>";
const std::string kStoredPrefix = ">>>>>> WRENLOG: Wrenlog successfully stored at ";
// The newline belongs to the stored line: both the ends_with check and the cutting out of the path
// count it. The start and failure lines have none.
const std::string kStoredSuffix = " <<<<<<\n";
const std::string kFailureLine =
    "Failed to capture wrenlog. Please make sure you do not already have a wrenlog capture in progress.";

// The engine's test screen: keeps the console lines it is handed, from any thread.
class ConsoleScreen : public vetrix::TestScreen {
public:
    void updateHeaderViewWithText(const std::optional<std::string>& text, bool isCameraView) override {
        // Camera updates and absent texts are dropped, so the number of kept lines can be used as
        // a signal to wait for.
        if (isCameraView || !text) return;
        std::lock_guard lock(m_);
        lines_.push_back(*text);
    }
    void updateCameraSource(const std::shared_ptr<platform::home::DXCameraSource>&) override {}
    void presentViewController(const std::shared_ptr<platform::ui::ViewController>&, bool,
                               std::function<void()>) override {}
    // Gives back a copy made under the lock, so a test can compare it while another thread adds
    // lines.
    std::vector<std::string> lines() const {
        std::lock_guard lock(m_);
        return lines_;
    }

private:
    mutable std::mutex m_;
    std::vector<std::string> lines_;
};

// Reads a whole archive into memory as path to content. The map is empty if the file can't be
// opened or isn't gzip; if a path occurs twice, the later entry wins.
std::map<std::string, std::string> gzipTarEntries(const fs::path& path) {
    std::map<std::string, std::string> entries;
    archive* a = archive_read_new();
    archive_read_support_filter_gzip(a);
    archive_read_support_format_tar(a);
    if (archive_read_open_filename(a, path.c_str(), 16384) == ARCHIVE_OK) {
        archive_entry* entry = nullptr;
        while (archive_read_next_header(a, &entry) == ARCHIVE_OK) {
            std::string content;
            char buffer[8192];
            // archive_read_data gives 0 at the end of an entry and a negative value on error; both
            // end the loop.
            la_ssize_t n;
            while ((n = archive_read_data(a, buffer, sizeof buffer)) > 0) content.append(buffer, n);
            entries[archive_entry_pathname(entry)] = content;
        }
        // libarchive also lets uncompressed input through when only gzip is enabled, so a plain
        // tar would be read without complaint. Asking for the filter in use turns that case into
        // an empty result.
        if (archive_filter_code(a, 0) != ARCHIVE_FILTER_GZIP) entries.clear();
    }
    archive_read_free(a);
    return entries;
}

class CaptureActivityTest : public uitest::UiTest {
protected:
    void SetUp() override {
        trelmo::initializeTrelmoAppLogging();
        screen = std::make_shared<ConsoleScreen>();
        // Every test gets a new screen, so its line count starts at zero.
        vetrix::VTDDomora::sharedInstance().setTestVC(screen);
        const fs::path library = Folders::library();
        fs::create_directories(library / "Logs");
        // The unnamed stream is destroyed at the end of the statement, which writes and closes the
        // file before any capture can read it.
        std::ofstream(library / "Logs" / "system.log") << "a log line\n";
        fs::create_directories(library / "Credentials");
        std::ofstream(library / "Credentials" / "credentials.plist") << kSecret;
        auto store = Connection::open((Folders::documents() / "Trelmo.sqlite").string());
        // A failed assertion here ends SetUp; gtest then skips the test body but still runs
        // TearDown.
        ASSERT_TRUE(store);
        // WAL mode is recorded in the database file itself, so the capture meets a store in that
        // mode even after this connection has gone.
        ASSERT_TRUE((*store)->exec("PRAGMA journal_mode=WAL; CREATE TABLE t(n); INSERT INTO t VALUES (1)"));
        onMain([&] {
            root = std::make_shared<platform::ui::ViewController>();
            window = show(root);
        });
    }
    void TearDown() override {
        // The hook is set on the class and would outlive the test, so an empty one replaces it.
        Libwrenlog::setCaptureStartedHookForTesting({});
        UiTest::TearDown();
    }

    // Opens a share sheet with `items`, as the screens do, and answers it.
    std::shared_ptr<platform::ui::ActivityViewController> openSheet(std::vector<Value> items) {
        std::shared_ptr<platform::ui::ActivityViewController> sheet;
        onMain([&] {
            sheet = std::make_shared<platform::ui::ActivityViewController>(
                std::move(items),
                std::vector<std::shared_ptr<platform::ui::Activity>>{std::make_shared<DMCaptureWrenlogActivity>()});
            root->presentViewController(sheet, false, nullptr);
        });
        return sheet;
    }

    // Chooses the capture on a new sheet; answers what the sheet's completion heard, at once.
    std::optional<std::pair<std::string, bool>> chooseCapture() {
        auto sheet = openSheet({Value("console text")});
        // Returned straight after the main-thread block, so it holds a value only if the handler
        // ran inside userPerformActivity. That is how a test tells an end heard at once from a
        // later one.
        std::optional<std::pair<std::string, bool>> heard;
        onMain([&] {
            sheet->setCompletionWithItemsHandler(
                [&](const std::optional<std::string>& type, bool completed, const auto&, const auto&) {
                    heard = std::make_pair(type.value_or(""), completed);
                });
            EXPECT_TRUE(sheet->userPerformActivity(DMCaptureWrenlogActivity::kTitle));
        });
        return heard;
    }

    // Waits for at least this many lines; tests compare the size or the whole list afterwards to
    // notice extra ones.
    bool waitForLines(std::size_t count) {
        return testsupport::waitUntil([&] { return screen->lines().size() >= count; }, "console lines");
    }

    // Declared first and so destroyed last, after the window, the controller and the screen.
    testsupport::TempDataRoot dataRoot;
    std::shared_ptr<ConsoleScreen> screen;
    std::shared_ptr<platform::ui::ViewController> root;
    std::shared_ptr<platform::ui::Window> window;
};

TEST_F(CaptureActivityTest, OfferedForAnyItems) {
    const std::vector<Value> itemSets[] = {{}, {Value("console text")}, {Value("a"), Value(42)}};
    for (const auto& items : itemSets) {
        auto sheet = openSheet(items);
        onMain([&] {
            const auto titles = sheet->availableActivityTitles();
            EXPECT_NE(std::find(titles.begin(), titles.end(), DMCaptureWrenlogActivity::kTitle), titles.end())
                << items.size() << " items";
            // Each sheet is closed before the next turn presents another from the same root
            // controller.
            EXPECT_TRUE(sheet->userCancel());
        });
    }
}

TEST_F(CaptureActivityTest, FinishesAtOnceThenReportsTheStoredCapture) {
    // The capture is held until the sheet has closed.
    auto release = testsupport::Outcome<bool>::make();
    // The lambda holds its own share of the outcome, so the outcome lives as long as the hook
    // does.
    Libwrenlog::setCaptureStartedHookForTesting([release] { release->wait(); });
    auto heard = chooseCapture();
    ASSERT_TRUE(heard) << "the share sheet did not hear the end at once";
    EXPECT_EQ(heard->first, vetrix::kApplicationBundleIdentifier);
    EXPECT_TRUE(heard->second);
    onMain([&] { EXPECT_FALSE(root->presentedViewController()); });
    ASSERT_TRUE(waitForLines(1));
    // With the capture still held, the start line must be the only one; a stored line here would
    // have come too early.
    EXPECT_EQ(screen->lines(), std::vector<std::string>{kStartLine});
    release->set(true);

    ASSERT_TRUE(waitForLines(2));
    const auto lines = screen->lines();
    ASSERT_EQ(lines.size(), 2u);
    ASSERT_TRUE(lines[1].starts_with(kStoredPrefix) && lines[1].ends_with(kStoredSuffix)) << lines[1];
    // The path is what remains between prefix and suffix. They take 47 and 8 characters, so a line
    // of 75 characters holds a path of 20.
    const fs::path stored =
        lines[1].substr(kStoredPrefix.size(), lines[1].size() - kStoredPrefix.size() - kStoredSuffix.size());
    EXPECT_EQ(stored.parent_path(), Libwrenlog::capturesFolder());

    auto entries = gzipTarEntries(stored);
    // The system log as it was when the capture began: the start line is in it.
    EXPECT_TRUE(entries["Logs/system.log"].starts_with("a log line\n"));
    EXPECT_NE(entries["Logs/system.log"].find(kStartLine), std::string::npos);
    for (const auto& [name, content] : entries) EXPECT_EQ(content.find(kSecret), std::string::npos) << name;
    // Checked before the lookup below, because operator[] would quietly add an empty entry for a
    // missing name.
    ASSERT_TRUE(entries.contains("Trelmo.sqlite"));
    const fs::path copy = fs::path(Folders::temporary()) / "copy.sqlite";
    std::ofstream(copy, std::ios::binary) << entries["Trelmo.sqlite"];
    auto db = Connection::open(copy.string(), Connection::Mode::ReadOnly);
    ASSERT_TRUE(db);
    auto check = (*db)->prepare("PRAGMA integrity_check");
    ASSERT_TRUE(check);
    auto row = check->step();
    // The outer test says that the step worked, the inner one that it gave a row.
    ASSERT_TRUE(row && *row);
    EXPECT_EQ(check->columnText(0), "ok");
}

TEST_F(CaptureActivityTest, TwoChoicesInQuickSuccessionRunOneAfterTheOther) {
    ASSERT_TRUE(chooseCapture());
    ASSERT_TRUE(chooseCapture());
    ASSERT_TRUE(waitForLines(4));
    const auto lines = screen->lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], kStartLine);
    EXPECT_TRUE(lines[1].starts_with(kStoredPrefix)) << lines[1];
    EXPECT_EQ(lines[2], kStartLine);
    EXPECT_TRUE(lines[3].starts_with(kStoredPrefix)) << lines[3];
    // The stored lines differ only if the paths do, so the second capture did not reuse the first
    // one's file name.
    EXPECT_NE(lines[1], lines[3]);
}

TEST_F(CaptureActivityTest, ACaptureDuringAnotherGivesTheFailureLine) {
    platform::oslog::LogCapture log;
    auto started = testsupport::Outcome<bool>::make();
    auto release = testsupport::Outcome<bool>::make();
    // Signals from inside the running capture and then blocks it, so the test knows that one is in
    // progress.
    Libwrenlog::setCaptureStartedHookForTesting([started, release] {
        started->set(true);
        release->wait();
    });
    // Calls Libwrenlog directly instead of going through the activity, which is why this capture
    // adds no lines to the screen.
    std::thread other([] { (void)Libwrenlog::wrenlogWithMetadata({{"compress", true}}); });
    ASSERT_TRUE(started->wait());

    ASSERT_TRUE(chooseCapture());
    EXPECT_TRUE(waitForLines(2));
    // Let go only after the wait for both lines, so the failure is reported while the other
    // capture is still held. Without this the join would never return.
    release->set(true);
    other.join();
    EXPECT_EQ(screen->lines(), (std::vector<std::string>{kStartLine, kFailureLine}));
    EXPECT_TRUE(testsupport::waitUntil([&] { return log.contains("already in progress"); }, "the debug log line"))
        << log.text();
}

}  // namespace
