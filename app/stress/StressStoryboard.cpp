/*
 * Registers the stress storyboard in one call: scenes as factories that make a new controller,
 * segues that join two scenes under an identifier, and prototype cells that belong to a scene. The
 * kSceneName constants hold these together, since the same constant adds a screen, names it as a
 * segue's source or target and assigns its cells. The navigation scene is the entry point and
 * wraps the main stress screen, which it finds by name through the storyboard.
 */
#include "app/stress/StressStoryboard.h"

#include <memory>

#include "app/stress/AccessoryStressTableViewController.h"
#include "app/stress/PairingSelectorController.h"
#include "app/stress/StressAccessoryCell.h"
#include "app/stress/StressAccessorySelector.h"
#include "app/stress/StressCharacteristicSelector.h"
#include "app/stress/StressHomeSelector.h"
#include "app/stress/StressResultController.h"
#include "app/screens/editor/TextEntryTableViewCell.h"
#include "platform/ui/Font.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TextField.h"

namespace vetrix {

using namespace platform::ui;

namespace {

constexpr const char* kStoryboardName = "StressTestController";
constexpr const char* kNavigationScene = "StressTestNavigationController";

// The screen type needs a kSceneName and a constructor without arguments. Inside this template the
// name Screen is the parameter and hides platform::ui::Screen, which makeTextEntryCell uses for
// the display width.
template <typename Screen>
void addScreen(Storyboard& storyboard) {
    storyboard.addScene(Screen::kSceneName, [](Storyboard&) { return std::make_shared<Screen>(); });
}

// A "Cell" with a title and a detail on one line (`style`).
void addPlainCell(Storyboard& storyboard, const char* scene, TableViewCellStyle style = TableViewCellStyle::Value1) {
    // The style is captured by value because the factory can run after this function has returned.
    storyboard.addPrototypeCell(scene, "Cell", [style](const std::string& reuseIdentifier) {
        return std::make_shared<TableViewCell>(style, reuseIdentifier);
    });
}

// The main screen's entry row: a label and, right of it, a field for decimal numbers.
std::shared_ptr<TableViewCell> makeTextEntryCell(const std::string& reuseIdentifier) {
    // The width is read when a cell is made, so the layout follows the screen bounds of that
    // moment.
    const double width = Screen::main().bounds().size.width;
    auto cell = std::make_shared<TextEntryTableViewCell>(TableViewCellStyle::Default, reuseIdentifier);
    cell->setFrame(Rect(0, 0, width, 44));
    auto label = std::make_shared<Label>();
    label->setFrame(Rect(16, 7, 140, 30));
    label->setFont(Font::systemFont(16));  // as the detail rows' titles
    auto field = std::make_shared<TextField>();
    // The field starts 4 points after the label's right edge (16 + 140 = 156) and ends 15 points
    // before the cell's: at a width of 320 it is 145 wide and ends at 305. Moving the label or the
    // field's start means changing the 175 too.
    field->setFrame(Rect(160, 7, width - 175, 30));
    field->setTextAlignment(TextAlignment::Right);
    field->setKeyboardType(KeyboardType::DecimalPad);
    cell->contentView()->addSubview(label);
    cell->contentView()->addSubview(field);
    // These members give code that holds the cell direct access to the two views, without a search
    // through the content view.
    cell->nameLabel = label;
    cell->nameEntry = field;
    return cell;
}

}  // namespace

void registerStressStoryboard() {
    auto storyboard = Storyboard::registerNamed(kStoryboardName);
    // The root is looked up when this factory runs, not when it is added, which is why the main
    // screen's scene can be registered a few lines further down.
    storyboard->addScene(kNavigationScene, [](Storyboard& board) -> std::shared_ptr<ViewController> {
        auto root = board.instantiateViewController(AccessoryStressTableViewController::kSceneName);
        // Without a root scene the result is null rather than a navigation controller around
        // nothing.
        return root ? std::make_shared<NavigationController>(root) : nullptr;
    });
    storyboard->setInitialScene(kNavigationScene);
    addScreen<AccessoryStressTableViewController>(*storyboard);
    addScreen<StressHomeSelector>(*storyboard);
    addScreen<StressAccessorySelector>(*storyboard);
    addScreen<StressCharacteristicSelector>(*storyboard);
    addScreen<PairingSelectorController>(*storyboard);
    addScreen<StressResultController>(*storyboard);

    const std::string root = AccessoryStressTableViewController::kSceneName;
    storyboard->addSegue(root, "selectHome", StressHomeSelector::kSceneName);
    storyboard->addSegue(root, "selectPaired", StressAccessorySelector::kSceneName);
    storyboard->addSegue(root, "selectUnpaired", PairingSelectorController::kSceneName);
    storyboard->addSegue(root, "results", StressResultController::kSceneName);
    // The identifiers repeat those of the main screen; the source scene tells them apart, so both
    // screens reach the same two pickers.
    storyboard->addSegue(StressHomeSelector::kSceneName, "selectPaired", StressAccessorySelector::kSceneName);
    storyboard->addSegue(StressHomeSelector::kSceneName, "selectUnpaired", PairingSelectorController::kSceneName);
    storyboard->addSegue(StressAccessorySelector::kSceneName, "characteristicSelect",
                         StressCharacteristicSelector::kSceneName);

    storyboard->addPrototypeCell(root, AccessoryStressTableViewController::kDetailCell,
                                 [](const std::string& reuseIdentifier) {
                                     return std::make_shared<TableViewCell>(TableViewCellStyle::Value1, reuseIdentifier);
                                 });
    storyboard->addPrototypeCell(root, AccessoryStressTableViewController::kTextEntryCell, makeTextEntryCell);
    addPlainCell(*storyboard, StressHomeSelector::kSceneName);
    addPlainCell(*storyboard, StressAccessorySelector::kSceneName);
    // The second prototype of the accessory picker, beside its plain "Cell"; the two are told
    // apart by reuse identifier.
    storyboard->addPrototypeCell(StressAccessorySelector::kSceneName, StressAccessoryCell::kReuseIdentifier,
                                 [](const std::string& reuseIdentifier) { return StressAccessoryCell::make(reuseIdentifier); });
    addPlainCell(*storyboard, StressCharacteristicSelector::kSceneName);
    // The one plain list that departs from the Value1 default.
    addPlainCell(*storyboard, PairingSelectorController::kSceneName, TableViewCellStyle::Default);
    addPlainCell(*storyboard, StressResultController::kSceneName);
}

}  // namespace vetrix
