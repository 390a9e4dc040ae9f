// What /img/<name> answers: a picture shipped with the program as it is stored, a name with no
// file a placeholder of its size, anything else nothing.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/ui/Image.h"
#include "tests/platform/webui/WebUiTestSupport.h"
#include "tests/support/MainQueueFixture.h"

namespace webuitest {
namespace {

using platform::ui::Image;

using Images = WebUiTest;

TEST_F(Images, AShippedPictureIsSentAsStoredAndANameWithoutFileAsAPlaceholder) {
    testsupport::TempDataRoot root;
    const auto folder = root.path() / "images";
    std::filesystem::create_directories(folder);
    const std::string png("\x89PNG\r\n\x1a\n-lamp-bytes", 19);
    std::ofstream(folder / "lamp_lhd.png", std::ios::binary) << png;
    std::ofstream(folder / "notes.txt") << "not a picture";
    std::ofstream(folder / "Tag - Filled.png", std::ios::binary) << png;
    Image::addResourceFolder(folder);
    Image::registerNamed("drawn");

    struct Case {
        const char* path;
        int status;
        const char* type;
    };
    for (const Case& c : {Case{"/img/lamp_lhd", 200, "image/png"}, Case{"/img/lamp_lhd.png", 200, "image/png"},
                          Case{"/img/drawn", 200, "image/svg+xml"}, Case{"/img/notes.txt", 200, "image/svg+xml"},
                          Case{"/img/missing", 404, ""},
                          // Single spaces between other characters, percent-encoded by the page.
                          Case{"/img/Tag%20-%20Filled", 200, "image/png"}, Case{"/img/Tag%20%20-%20Filled", 404, ""},
                          Case{"/img/%20Tag", 404, ""}, Case{"/img/Tag%2F..%2Fx", 404, ""}}) {
        SCOPED_TRACE(c.path);
        auto res = client().Get(c.path, bearer());
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status);
        if (c.status != 200) continue;
        EXPECT_EQ(res->get_header_value("Content-Type"), c.type);
        if (std::string(c.type) == "image/png") {
            EXPECT_EQ(res->body, png);
        }
    }
}

}  // namespace
}  // namespace webuitest
