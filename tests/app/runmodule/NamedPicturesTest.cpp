// The pictures the program asks for by name are shipped in resources/images: the launcher's rows
// and background, the share sheet's capture entry and the catalogue's test cases, each looking
// only in the checked-in folder, get a picture, and the file behind it is a PNG.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/run/DMCaptureWrenlogActivity.h"
#include "app/run/DMCertUtilities.h"
#include "app/run/ViewController.h"
#include "framework/runtime/GlobalSettings.h"
#include "platform/foundation/Serialization.h"
#include "platform/ui/Application.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TableViewCell.h"
#include "tests/support/UiTestSupport.h"

namespace {

namespace fs = std::filesystem;
using platform::foundation::Value;
using platform::ui::Application;
using platform::ui::Image;
using platform::ui::IndexPath;
using platform::ui::Rect;
using platform::ui::Screen;
using platform::ui::UserInterfaceIdiom;

struct PixelSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The pixel size a PNG's header gives; nothing for a file that is no PNG.
std::optional<PixelSize> pngSize(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string head(24, '\0');
    if (!in.read(head.data(), static_cast<std::streamsize>(head.size()))) return std::nullopt;
    if (head.compare(0, 8, std::string("\x89PNG\r\n\x1a\n", 8)) != 0 || head.compare(12, 4, "IHDR") != 0)
        return std::nullopt;
    auto word = [&](std::size_t at) {
        std::uint32_t v = 0;
        for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(head[at + i]);
        return v;
    };
    return PixelSize{word(16), word(20)};
}

// What one part of the program asked for; an empty name when it got no picture.
struct Asked {
    std::string consumer;
    std::string name;
};

class NamedPicturesTest : public uitest::UiTest {
protected:
    void SetUp() override {
        Image::addResourceFolder(fs::path(VETRIX_SOURCE_RESOURCES) / "images");
        auto& settings = trelmo::GlobalSettings::sharedSettings();
        settings.setDefaultsValue(Value(true), "isInternalInstall");  // the launcher shows every row
    }
    void TearDown() override {
        Application::shared().setUserInterfaceIdiom(UserInterfaceIdiom::Phone);
        Screen::main().setBounds(phoneBounds);
        ::unsetenv("VETRIX_RESOURCES_DIR");
        Image::resetRegistry();
        uitest::UiTest::TearDown();
    }

    // The launcher as it shows on `idiom`: its rows' pictures and its background's.
    std::vector<Asked> launcherPictures(UserInterfaceIdiom idiom, Rect bounds) {
        std::vector<Asked> asked;
        Application::shared().setUserInterfaceIdiom(idiom);
        Screen::main().setBounds(bounds);
        onMain([&] {
            auto launcher = std::make_shared<vetrix::ViewController>();
            auto window = show(launcher);
            auto table = launcher->tableView();
            ASSERT_TRUE(table);
            table->reloadData();
            for (std::int64_t r = 0; r < table->numberOfRowsInSection(0); ++r) {
                auto cell = table->cellForRowAtIndexPath(IndexPath::forRow(r, 0));
                auto image = cell->imageView()->image();
                asked.push_back({"launcher row " + cell->textLabel()->text(), image ? image->name() : ""});
            }
            const auto background = launcher->view()->backgroundColor();
            asked.push_back({"launcher background", background ? background->patternImage : ""});
        });
        return asked;
    }

    testsupport::TempDataRoot dataRoot;
    const Rect phoneBounds = Screen::main().bounds();
};

TEST_F(NamedPicturesTest, EveryPictureTheProgramAsksForIsShippedAsAPng) {
    std::vector<Asked> asked = launcherPictures(UserInterfaceIdiom::Phone, phoneBounds);
    for (auto& a : launcherPictures(UserInterfaceIdiom::Pad, Rect(0, 0, 768, 1024))) asked.push_back(a);

    auto activityImage = vetrix::DMCaptureWrenlogActivity().activityImage();
    asked.push_back({"capture activity", activityImage ? activityImage->name() : ""});

    // A catalogue test case, as the toolbox lists it.
    const fs::path resources = dataRoot.path() / "resources";
    fs::create_directories(resources);
    ::setenv("VETRIX_RESOURCES_DIR", resources.c_str(), 1);
    const Value catalogue = Value::dictionary(
        {{"Protocol", Value::dictionary({{"Tests", Value(platform::foundation::Array{Value::dictionary(
                                                       {{"testName", "TCH001"}, {"usage", "reads"}})})}})}});
    auto plist = platform::foundation::writePropertyList(catalogue, platform::foundation::PropertyListFormat::Xml);
    ASSERT_TRUE(plist);
    std::ofstream(resources / vetrix::DMCertUtilities::kCatalogueFileName, std::ios::binary) << plist.value();
    auto cases = vetrix::DMCertUtilities::sharedInstance().fetchTestCasesForCategory("Protocol");
    ASSERT_EQ(cases.size(), 1u);
    asked.push_back({"catalogue test case", cases[0]->icon().value_or("")});

    for (const auto& a : asked) {
        SCOPED_TRACE(a.consumer + " asks for \"" + a.name + "\"");
        auto file = Image::resourceFile(a.name);
        if (a.name.empty() || !Image::named(a.name) || !file) {
            ADD_FAILURE() << "no picture in resources/images";
            continue;
        }
        auto size = pngSize(*file);
        EXPECT_TRUE(size && size->width > 0 && size->height > 0) << *file << " is no PNG";
    }
}

// The background is a pattern: a picture smaller than the screen (at twice its points) would show
// as tiles.
TEST_F(NamedPicturesTest, TheLauncherBackgroundCoversTheScreenAtTwiceItsPoints) {
    struct Case {
        UserInterfaceIdiom idiom;
        Rect bounds;
    };
    for (const Case& c :
         {Case{UserInterfaceIdiom::Phone, phoneBounds}, Case{UserInterfaceIdiom::Pad, Rect(0, 0, 768, 1024)}}) {
        const auto asked = launcherPictures(c.idiom, c.bounds);
        ASSERT_FALSE(asked.empty());
        const std::string& name = asked.back().name;
        SCOPED_TRACE(name);
        auto file = Image::resourceFile(name);
        ASSERT_TRUE(file);
        auto size = pngSize(*file);
        ASSERT_TRUE(size);
        EXPECT_GE(size->width, 2 * c.bounds.size.width);
        EXPECT_GE(size->height, 2 * c.bounds.size.height);
    }
}

}  // namespace
