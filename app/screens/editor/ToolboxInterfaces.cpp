// The interface descriptions of the toolbox screens and their cells.

#include "app/screens/editor/ToolboxInterfaces.h"

#include "app/run/ScreenFactories.h"
#include "app/screens/editor/APICategoryTableViewCell.h"
#include "app/screens/editor/APISTableViewCell.h"
#include "app/screens/editor/GizmarToolboxViewController.h"
#include "app/screens/editor/TechnologyDetailsViewController.h"
#include "app/screens/editor/TestCaseTableViewCell.h"
#include "platform/ui/Font.h"
#include "platform/ui/InterfaceDescription.h"
#include "platform/ui/Screen.h"

namespace vetrix {

using namespace platform::ui;

namespace {

using Views = std::vector<std::shared_ptr<View>>;

// Where the table starts, in points from the top. The same amount is taken off its height, so its
// lower edge still meets the bottom of the screen.
constexpr double kTop = 91;

// One table over the whole screen, with the owner as its data source and delegate.
template <typename Screen>
Views buildTableScreen(const std::shared_ptr<Responder>& owner, std::weak_ptr<TableView> Screen::*outlet,
                       const char* identifier) {
    const auto bounds = platform::ui::Screen::main().bounds();
    auto root = std::make_shared<View>(bounds);
    root->setBackgroundColor(Color::whiteColor());
    // Below the navigation bar of the toolbox's stack, as wide as the panel.
    auto table = std::make_shared<TableView>(
        Rect(0, kTop, kToolboxPanelShare * bounds.size.width, bounds.size.height - kTop), TableViewStyle::Plain);
    table->setAccessibilityIdentifier(identifier);
    root->addSubview(table);
    // An owner of another type, or none, still gets the view, but with no outlet, data source or
    // delegate set. The outlet is weak: it is the root's hold on its subview that keeps the table
    // alive.
    if (auto screen = std::dynamic_pointer_cast<Screen>(owner)) {
        (*screen).*outlet = table;
        table->setDataSource(std::static_pointer_cast<TableViewDataSource>(screen));
        table->setDelegate(std::static_pointer_cast<TableViewDelegate>(screen));
    }
    return {root};
}

// The cell's standard label and image view are made with it, before anything reads the cell: a
// renderer that asked for them later would add them to the content view while walking it.
void makeStandardViews(TableViewCell& cell) {
    (void)cell.textLabel();
    (void)cell.imageView();
}

std::shared_ptr<Label> label(double x, double y, double w, double h, Font font) {
    auto l = std::make_shared<Label>();
    l->setFrame(Rect(x, y, w, h));
    l->setFont(font);
    return l;
}

}  // namespace

// Ties each description name to a builder, so it has to run before one of these names is looked
// up. The builders read the screen's bounds when they run, not at registration, and the cell
// builders ignore the owner they are given.
void registerToolboxInterfaceDescriptions() {
    // The outlet's member pointer also fixes the screen type that buildTableScreen casts the owner
    // to, so the two cannot disagree.
    InterfaceDescription::registerNamed(GizmarToolboxViewController::kDescriptionName, [](const auto& owner) {
        return buildTableScreen(owner, &GizmarToolboxViewController::technologiesTableView, "toolbox.table");
    });
    InterfaceDescription::registerNamed(TechnologyDetailsViewController::kDescriptionName, [](const auto& owner) {
        return buildTableScreen(owner, &TechnologyDetailsViewController::techDetailsTableView, "toolbox.details.table");
    });
    InterfaceDescription::registerNamed(TestCaseTableViewCell::kDescriptionName, [](const auto&) {
        // The cell is as wide as the screen, but its labels are laid out within the panel's share
        // of that width.
        const double w = Screen::main().bounds().size.width;
        auto cell = std::make_shared<TestCaseTableViewCell>(TableViewCellStyle::Default,
                                                            TestCaseTableViewCell::kReuseIdentifier);
        cell->setFrame(Rect(0, 0, w, 91));
        makeStandardViews(*cell);
        auto icon = std::make_shared<ImageView>();
        icon->setFrame(Rect(15, 15, 40, 40));
        const double shown = kToolboxPanelShare * w;
        // Both labels start at 70 and are 85 narrower than the panel, which leaves 15 points on
        // the right: in a panel of 400 they are 315 wide and end at 385.
        auto name = label(70, 12, shown - 85, 24, Font::systemFont(17, FontWeight::Semibold));
        auto usage = label(70, 38, shown - 85, 44, Font::systemFont(13));
        // Zero lines means no limit, so the text wraps within the 44 points of height; it ends at
        // 82 in a cell 91 high.
        usage->setNumberOfLines(0);
        usage->setTextColor(Color::darkGrayColor());
        // The views go into the content view before the builder returns, because the cell's weak
        // outlets alone would not keep them alive.
        for (const auto& v : std::vector<std::shared_ptr<View>>{icon, name, usage}) cell->contentView()->addSubview(v);
        cell->iconImageView = icon;
        cell->nameLabel = name;
        cell->usageLabel = usage;
        return Views{cell};
    });
    InterfaceDescription::registerNamed(APISTableViewCell::kDescriptionName, [](const auto&) {
        // As wide as the toolbox panel, which shows its rows.
        const double w = kToolboxPanelShare * Screen::main().bounds().size.width;
        auto cell =
            std::make_shared<APISTableViewCell>(TableViewCellStyle::Default, APISTableViewCell::kReuseIdentifier);
        cell->setFrame(Rect(0, 0, w, 150));
        makeStandardViews(*cell);
        auto image = std::make_shared<ImageView>();
        image->setFrame(Rect(15, 15, 50, 50));
        auto lock = std::make_shared<ImageView>();
        // The lock sits 5 points below the image and shares its right edge at 65.
        lock->setFrame(Rect(45, 70, 20, 20));
        lock->setImage(Image::named("lock"));
        // The name and class labels stop at w - 60, 10 points short of the add button, which
        // starts at w - 50.
        auto name = label(80, 12, w - 140, 24, Font::systemFont(17, FontWeight::Semibold));
        auto apiClass = label(80, 38, w - 140, 18, Font::systemFont(13));
        // This label lies below the button, which ends at 49, so it can run on to w - 15. It ends
        // at 140 in a cell 150 high.
        auto usage = label(80, 60, w - 95, 80, Font::systemFont(13));
        usage->setNumberOfLines(0);
        auto add = Button::withType(ButtonType::ContactAdd);
        add->setImage(Image::named("plus_lhd"), ControlState::Normal);
        add->setFrame(Rect(w - 50, 15, 34, 34));
        add->setAccessibilityIdentifier("api.cell.add.button");
        for (const auto& v : std::vector<std::shared_ptr<View>>{image, lock, name, apiClass, usage, add})
            cell->contentView()->addSubview(v);
        cell->APIImageView = image;
        cell->lockImage = lock;
        cell->APINameLabel = name;
        cell->APIClassLabel = apiClass;
        cell->APIDescriptionLabel = usage;
        cell->addAPIToTestButton = add;
        return Views{cell};
    });
    InterfaceDescription::registerNamed(APICategoryTableViewCell::kDescriptionName, [](const auto&) {
        const double shown = kToolboxPanelShare * Screen::main().bounds().size.width;
        auto cell = std::make_shared<APICategoryTableViewCell>(TableViewCellStyle::Default,
                                                               APICategoryTableViewCell::kReuseIdentifier);
        cell->setFrame(Rect(0, 0, shown, 70));
        makeStandardViews(*cell);
        // The name ends at shown - 94, 4 points before the count starts. The count is
        // right-aligned and ends at shown - 40, so numbers of different lengths line up on their
        // last digit and the last 40 points of the panel stay free.
        auto name = label(16, 23, shown - 110, 24, Font::preferred(TextStyle::Title3));
        auto count = label(shown - 90, 23, 50, 24, Font::systemFont(15));
        count->setTextAlignment(TextAlignment::Right);
        count->setTextColor(Color::darkGrayColor());
        cell->contentView()->addSubview(name);
        cell->contentView()->addSubview(count);
        cell->categoryNameLabel = name;
        cell->apiCountLabel = count;
        return Views{cell};
    });
    // Here a screen is registered, not a view: the factory makes a new controller on each call,
    // under the same name as its description. The details screen gets a description above but no
    // factory here.
    ScreenFactories::registerNamed(GizmarToolboxViewController::kDescriptionName,
                                   [] { return std::make_shared<GizmarToolboxViewController>(); });
}

}  // namespace vetrix
