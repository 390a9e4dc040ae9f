// "Save to Files": the file behind a share sheet's item is sent only when its own URL names a
// regular file under the data root, within the size bound.
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/foundation/FileUrl.h"
#include "platform/webui/SharedFiles.h"
#include "tests/support/MainQueueFixture.h"

namespace {

namespace fs = std::filesystem;
using platform::foundation::fileUrl;
using platform::foundation::pathOfFileUrl;
using platform::webui::readSharedFile;

// Checks how file URLs are made and read, and then which of them readSharedFile turns into bytes,
// a name and a status. The URL test needs no files, while the SharedFiles fixture puts one file
// under a temporary data root and another outside it. The tests that follow build URLs with
// fileUrl and read them against that root, so both halves of the conversion are used together.
TEST(FileUrl, PathsGoThereAndBackAndOtherUrlsAreNoFiles) {
    // The second path has a space, a literal percent sign and a letter outside ASCII. Unless the
    // percent sign is escaped, "%d/" would be read back as a broken escape.
    for (const char* path : {"/data/Documents/StressTests.txt", "/a b/c%d/ü.txt", "/x"}) {
        const auto url = fileUrl(path);
        EXPECT_EQ(url.text.rfind("file:///", 0), 0u) << url.text;
        EXPECT_EQ(url.text.find(' '), std::string::npos) << url.text;
        EXPECT_EQ(pathOfFileUrl(url.text), fs::path(path));
    }
    EXPECT_EQ(pathOfFileUrl("file://localhost/tmp/a"), fs::path("/tmp/a"));
    // Refused in turn: another scheme, a relative path, another host, an encoded NUL, a cut-off
    // escape, an escape that is not hex, a query, a fragment and an empty text. A host of
    // "localhost" is accepted, as checked just above.
    for (const char* url : {"http://127.0.0.1/a", "file:relative", "file://host/a", "file:///a%00b", "file:///a%2",
                            "file:///a%zz", "file:///a?b", "file:///a#b", ""})
        EXPECT_FALSE(pathOfFileUrl(url)) << url;
}

class SharedFiles : public ::testing::Test {
protected:
    void SetUp() override {
        inside = root.path() / "Documents";
        fs::create_directories(inside);
        std::ofstream(inside / "StressTests.txt") << "Starting Pairing Stress\n";
        // The process id keeps test runs at the same time from sharing, or removing, each other's
        // file.
        outside = fs::temp_directory_path() / ("vetrix-outside-" + std::to_string(::getpid()));
        std::ofstream(outside) << "secret";
    }
    // This file lies outside the temporary root, so it has to be removed by name.
    void TearDown() override { fs::remove(outside); }
    testsupport::TempDataRoot root;
    fs::path inside, outside;
};

TEST_F(SharedFiles, OnlyARegularFileUnderTheRootWithinTheBoundIsSent) {
    // Both links lie under the root, so only where they lead tells them apart: link.txt ends
    // outside and gets 403, while inner-link.txt ends inside and is sent.
    fs::create_symlink(outside, inside / "link.txt");
    fs::create_symlink(inside / "StressTests.txt", inside / "inner-link.txt");
    std::ofstream(inside / "big.txt") << std::string(2048, 'x');
    struct Case {
        std::string url;
        int status;
    };
    // 403 is for things that exist but may not be sent, including directories and the root itself.
    // 404 is for a missing file or a URL that names no file. The path with ".." leads back inside
    // and is accepted, so it is the resolved place that counts and not the spelling.
    for (const auto& c : {Case{fileUrl(inside / "StressTests.txt").text, 200},
                          Case{fileUrl(inside / "inner-link.txt").text, 200},
                          Case{fileUrl(inside / ".." / "Documents" / "StressTests.txt").text, 200},
                          Case{fileUrl(outside).text, 403},
                          Case{fileUrl(inside / "link.txt").text, 403},
                          Case{fileUrl(inside).text, 403},
                          Case{fileUrl(root.path()).text, 403},
                          Case{fileUrl(inside / "missing.txt").text, 404},
                          Case{"https://example.com/StressTests.txt", 404},
                          Case{fileUrl(inside / "big.txt").text, 413}}) {
        SCOPED_TRACE(c.url);
        // The bound is 1024 bytes, so the 2048 bytes of big.txt are too many and give 413.
        const auto file = readSharedFile(c.url, root.path(), 1024);
        EXPECT_EQ(file.status, c.status) << file.reason;
        if (c.status == 200) {
            EXPECT_EQ(file.bytes, "Starting Pairing Stress\n");
            // This holds for inner-link.txt as well: the name sent is that of the file the link
            // leads to.
            EXPECT_EQ(file.name, "StressTests.txt");
        } else {
            EXPECT_TRUE(file.bytes.empty());
            EXPECT_FALSE(file.reason.empty());
        }
    }
}

TEST_F(SharedFiles, TheDownloadNameKeepsOnlyPlainCharacters) {
    std::ofstream(inside / "we\"ird; name.txt") << "x";
    std::ofstream(inside / ".hidden") << "x";
    // The quote, the semicolon and the space each become one underscore, hence the two in a row
    // before "name". The extension is kept.
    EXPECT_EQ(readSharedFile(fileUrl(inside / "we\"ird; name.txt").text, root.path()).name, "we_ird__name.txt");
    // A name that begins with a dot gets "shared" in front, so the download is not a hidden file.
    EXPECT_EQ(readSharedFile(fileUrl(inside / ".hidden").text, root.path()).name, "shared.hidden");
}

}  // namespace
