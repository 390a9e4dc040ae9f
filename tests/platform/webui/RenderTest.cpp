// Rendering a screen reads it and nothing more: cells whose content is all their own are walked
// without making the standard labels they never asked for.
#include <gtest/gtest.h>

#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewController.h"
#include "platform/ui/Window.h"
#include "platform/webui/ScreenModel.h"
#include "tests/support/MainQueueFixture.h"

namespace {

using namespace platform::ui;
using platform::webui::ScreenModel;

class CustomRows : public TableViewController {
public:
    int64_t tableViewNumberOfRowsInSection(TableView&, int64_t) override { return 2; }
    std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(TableView& tv, const IndexPath& ip) override {
        auto cell = tv.dequeueReusableCellWithIdentifier("Custom");
        if (!cell) {
            cell = std::make_shared<TableViewCell>(TableViewCellStyle::Subtitle, "Custom");
            for (const char* text : {"Lamp", "on"}) {
                auto label = std::make_shared<Label>();
                label->setText(std::string(text) + " " + std::to_string(ip.row));
                cell->contentView()->addSubview(label);
            }
        }
        cells.push_back(cell);
        return cell;
    }
    std::vector<std::shared_ptr<TableViewCell>> cells;
};

TEST(ScreenRender, CellsWithOnlyTheirOwnContentAreReadWithoutChange) {
    testsupport::MainQueueThread main;
    main.runSync([] {
        auto screen = std::make_shared<CustomRows>();
        auto window = std::make_shared<Window>();
        window->setRootViewController(screen);
        window->makeKeyAndVisible();
        const auto snapshot = ScreenModel::render(window);
        const std::string text = ScreenModel::screenJson(snapshot, 1);
        for (const char* shown : {"Lamp 0", "on 0", "Lamp 1", "on 1"})
            EXPECT_NE(text.find(shown), std::string::npos) << shown << "\n" << text;
        ASSERT_FALSE(screen->cells.empty());
        for (const auto& cell : screen->cells)
            EXPECT_EQ(cell->contentView()->subviews().size(), 2u) << "rendering added a standard label";
    });
}

}  // namespace
