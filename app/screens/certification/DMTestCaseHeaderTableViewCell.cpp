/*
 * Builds and styles the two kinds of row in the service-test table in code.
 * registerTestTableCellDescriptions ties a builder to each cell identifier; a builder makes the
 * cell, lays out its labels and button and links them to the cell's members. Each awakeFromNib
 * gives the button its starting look, so it relies on the link being set by that time.
 */
#include "app/screens/certification/DMTestCaseHeaderTableViewCell.h"

#include "app/screens/certification/DMTestStepTableViewCell.h"
#include "platform/ui/Font.h"
#include "platform/ui/InterfaceDescription.h"
#include "platform/ui/Screen.h"

namespace vetrix {

using namespace platform::ui;

void styleResultButton(Button& button) {
    button.setBackgroundColor(Color::rgb(0.769, 0.769, 0.769));
    // 11 is half the button's height of 22 in addRowViews, so its short ends are half circles.
    button.mutableLayer().cornerRadius = 11;
    button.setTitleColor(Color::whiteColor(), ControlState::Normal);
    button.setClipsToBounds(true);
    button.setTitle(std::string("..."), ControlState::Normal);
    button.setHidden(true);
    button.titleLabel()->setFont(Font::systemFont(10, FontWeight::Semibold));
}

void DMTestCaseHeaderTableViewCell::awakeFromNib() {
    TMTableViewCell::awakeFromNib();
    // The cell holds the button weakly; with none linked there is nothing to style.
    auto button = resultButton.lock();
    if (!button) return;
    styleResultButton(*button);
    button->setAccessibilityIdentifier(kResultButtonIdentifier);
}

void DMTestStepTableViewCell::awakeFromNib() {
    TMTableViewCell::awakeFromNib();
    if (auto button = resultButton.lock()) styleResultButton(*button);
}

namespace {

constexpr double kRowHeight = 94;

struct RowViews {
    std::shared_ptr<Label> title, description;
    std::shared_ptr<Button> button;
};

// Title and usage on the left, the round result button on the right.
RowViews addRowViews(TableViewCell& cell) {
    // The cell needs its frame before this call. At a width of 320 the labels span 15 to 250 and
    // the button 260 to 308, leaving 12 at the right; vertically the button runs from 36 to 58,
    // centred on 47, half of the 94-point row.
    const double w = cell.frame().size.width;
    RowViews v;
    v.title = std::make_shared<Label>();
    v.title->setFrame(Rect(15, 12, w - 85, 24));
    v.title->setFont(Font::systemFont(17, FontWeight::Semibold));
    v.description = std::make_shared<Label>();
    v.description->setFrame(Rect(15, 40, w - 85, 44));
    v.description->setNumberOfLines(2);
    v.description->setFont(Font::systemFont(13));
    v.description->setTextColor(Color::darkGrayColor());
    v.button = Button::withType(ButtonType::Custom);
    v.button->setFrame(Rect(w - 60, 36, 48, 22));
    auto content = cell.contentView();
    // The content view becomes the owner: the header cell's own links are weak and would be empty
    // once the builder returns.
    content->addSubview(v.title);
    content->addSubview(v.description);
    content->addSubview(v.button);
    return v;
}

template <typename Cell>
std::shared_ptr<Cell> makeRowCell() {
    auto cell = std::make_shared<Cell>(TableViewCellStyle::Default, Cell::cellIdentifier());
    cell->setFrame(Rect(0, 0, Screen::main().bounds().size.width, kRowHeight));
    // The standard label and image view exist before anything reads the cell: a renderer that
    // asked for them later would add them to the content view while walking it.
    (void)cell->textLabel();
    (void)cell->imageView();
    return cell;
}

}  // namespace

void registerTestTableCellDescriptions() {
    InterfaceDescription::registerNamed(DMTestCaseHeaderTableViewCell::cellIdentifier(), [](const auto&) {
        auto cell = makeRowCell<DMTestCaseHeaderTableViewCell>();
        auto v = addRowViews(*cell);
        cell->titleLabel = v.title;
        cell->descriptionLabel = v.description;
        cell->resultButton = v.button;
        return std::vector<std::shared_ptr<View>>{cell};
    });
    InterfaceDescription::registerNamed(DMTestStepTableViewCell::cellIdentifier(), [](const auto&) {
        auto cell = makeRowCell<DMTestStepTableViewCell>();
        auto v = addRowViews(*cell);
        // A strip 4 points wide along the left edge, clear of the labels, which start at 15.
        auto side = std::make_shared<View>(Rect(0, 0, 4, kRowHeight));
        cell->contentView()->addSubview(side);
        cell->titleLabel = v.title;
        cell->descriptionLabel = v.description;
        cell->resultButton = v.button;
        cell->sideColorView = side;
        return std::vector<std::shared_ptr<View>>{cell};
    });
}

}  // namespace vetrix
