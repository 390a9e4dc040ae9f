// Rendering a screen reads it and nothing more: cells whose content is all their own are walked
// without making the standard labels they never asked for.
#include <gtest/gtest.h>

#include "platform/ui/BasicAnimation.h"
#include "platform/ui/Label.h"
#include "platform/ui/ShapeLayer.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewController.h"
#include "platform/ui/Window.h"
#include "platform/webui/ScreenModel.h"
#include "tests/support/MainQueueFixture.h"

namespace {

using namespace platform::ui;
using platform::webui::ScreenModel;

// Builds real view trees, renders them with ScreenModel and compares the result with what was put
// in. CustomRows supplies a table whose cells hold only labels of their own, and it keeps those
// cells so that a test can count their subviews after rendering. The second test hangs a shape
// layer with a running animation on a plain view and reads the layer back from that view's node.
// Both tests do their view work and rendering inside runSync on the main queue thread.
class CustomRows : public TableViewController {
public:
    int64_t tableViewNumberOfRowsInSection(TableView&, int64_t) override { return 2; }
    std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(TableView& tv, const IndexPath& ip) override {
        // A reused cell keeps the labels and the row number it was first given. New content is
        // added only when there is nothing to reuse, so a cell never collects more than its two
        // labels here.
        auto cell = tv.dequeueReusableCellWithIdentifier("Custom");
        if (!cell) {
            // The Subtitle style is one that offers standard labels. This code never asks for
            // them, so if one turns up it was made by whoever read the cell.
            cell = std::make_shared<TableViewCell>(TableViewCellStyle::Subtitle, "Custom");
            for (const char* text : {"Lamp", "on"}) {
                auto label = std::make_shared<Label>();
                label->setText(std::string(text) + " " + std::to_string(ip.row));
                cell->contentView()->addSubview(label);
            }
        }
        // The shared pointers keep the cells alive for the check after the render. A reused cell
        // would be listed again, which does no harm to a check made per cell.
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
        // The window is shown before it is rendered, so that the table has its cells on screen.
        window->makeKeyAndVisible();
        const auto snapshot = ScreenModel::render(window);
        const std::string text = ScreenModel::screenJson(snapshot, 1);
        // Two rows with two labels each give four texts. Finding them shows that the custom
        // content was walked, so the unchanged subview count below does not come from skipping the
        // cells.
        for (const char* shown : {"Lamp 0", "on 0", "Lamp 1", "on 1"})
            EXPECT_NE(text.find(shown), std::string::npos) << shown << "\n" << text;
        // Without cells the loop below would pass without checking anything. ASSERT leaves only
        // this lambda, which is enough because nothing follows it in the test.
        ASSERT_FALSE(screen->cells.empty());
        for (const auto& cell : screen->cells)
            EXPECT_EQ(cell->contentView()->subviews().size(), 2u) << "rendering added a standard label";
    });
}

// A view's shape layers go with its node: path, colours, width, and strokeEnd and opacity as shown
// (an animation's end value while it runs).
TEST(ScreenRender, ShapeLayersAreSentAsShown) {
    testsupport::MainQueueThread main;
    main.runSync([] {
        auto screen = std::make_shared<ViewController>();
        auto window = std::make_shared<Window>();
        window->setRootViewController(screen);
        window->makeKeyAndVisible();
        auto glyph = std::make_shared<View>(Rect(10, 10, 90, 120));
        screen->view()->addSubview(glyph);
        auto layer = std::make_shared<ShapeLayer>();
        BezierPath path;
        path.moveToPoint({0, 80});
        // The call takes the end point first and the control point second, while the path text
        // puts the control point first. End (0, 40) with control (-8, 60) is thus expected as "Q
        // -8 60 0 40".
        path.addQuadCurveToPoint({0, 40}, {-8, 60});
        layer->setPath(path);
        layer->setStrokeColor(Color::lightGrayColor());
        layer->setFillColor(Color::clearColor());
        layer->setLineWidth(2);
        // The layer's own opacity differs from both ends of the fade, so the value in the node
        // tells which was sent: 0.25 would be the stored one, 0 the start and 1 the end.
        layer->setOpacity(0.25);
        layer->setStrokeEnd(0.5);
        glyph->addSublayer(layer);
        auto fade = BasicAnimation::withKeyPath("opacity");
        fade->setFromValue(0);
        fade->setToValue(1);
        // Sixty seconds is far longer than the test needs, so the fade is still running when the
        // screen is rendered.
        fade->setDuration(60);
        layer->addAnimation(fade, "middleAnimation");

        const auto snapshot = ScreenModel::render(window);
        // Nodes are keyed by "v" and the view's identity. `at` throws when the view was not
        // rendered, so an absent node cannot pass for one without layers.
        const auto node = snapshot.nodes.at("v" + std::to_string(glyph->identity()));
        ASSERT_TRUE(node.contains("layers")) << node.dump();
        ASSERT_EQ(node["layers"].size(), 1u);
        const auto& l = node["layers"][0];
        EXPECT_EQ(l["path"], "M 0 80 Q -8 60 0 40");
        EXPECT_EQ(l["stroke"], Color::lightGrayColor().hex());
        // A clear fill is still sent, as a colour whose alpha is zero, and is not left out.
        EXPECT_EQ(l["fill"], "#00000000");
        EXPECT_EQ(l["lineWidth"], 2);
        EXPECT_EQ(l["strokeEnd"], 0.5);
        EXPECT_EQ(l["opacity"], 1) << "the running fade's end value";
        const auto plain = snapshot.nodes.at("v" + std::to_string(screen->view()->identity()));
        // The key is missing altogether for a view without shape layers, rather than being an
        // empty list.
        EXPECT_FALSE(plain.contains("layers"));
    });
}

}  // namespace
