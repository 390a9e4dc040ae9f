// The step editor's rows: the dispatcher by section, the description and iteration-results rows,
// and what the state of the test does to a built row (hidden, dimmed, enabled).  The parameter
// and verification rows are built in TestDetailsTableViewControllerInputs.cpp.

#include <algorithm>
#include <cmath>

#include "app/screens/editor/ButtonTableViewCell.h"
#include "app/screens/editor/StepperTableViewCell.h"
#include "app/screens/editor/TableViewCell.h"
#include "app/screens/editor/TestCaseTableViewCell.h"
#include "app/screens/editor/TestDetailsTableViewController.h"
#include "app/screens/editor/ValueTableViewCell.h"
#include "framework/runtime/DMGlobalData.h"
#include "framework/runtime/GlobalSettings.h"
#include "framework/store/API.h"
#include "framework/store/APIParameter.h"
#include "framework/store/Test.h"
#include "framework/store/TestAPIParameter.h"
#include "framework/store/TestHeader.h"
#include "framework/store/TestUtilities.h"
#include "platform/foundation/Text.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/TableView.h"

namespace vetrix {

namespace ui = platform::ui;

namespace {

// Read afresh on each call. It matters for the general section: configureCell and
// tableViewCellForRowAtIndexPath both ask it who decides whether those rows are enabled.
bool isInternalInstall() { return trelmo::GlobalSettings::sharedSettings().isInternalInstall(); }

// The description row's layout over the table's width: the icon, the name, and the description
// below it in as many lines as it needs.
constexpr double kDescriptionTextLeft = 70, kDescriptionUsageTop = 38, kDescriptionBottomMargin = 12;
// Used for measuring only. The usage label is not given this font here, so the computed height
// fits as long as the cell's own label uses the same size.
constexpr double kDescriptionUsageFontSize = 13;

// Takes off the left edge and a 15 point right margin: a 320 wide table leaves 235. A table
// narrower than 85 gives 0 instead of a negative width.
double descriptionTextWidth(double tableWidth) { return std::max(0.0, tableWidth - kDescriptionTextLeft - 15); }

// Lays the text out in a throwaway label with no line limit. The result is rounded up, so a height
// such as 31.2 becomes 32 and the last line is not cut.
double usageHeight(const std::string& text, double width) {
    ui::Label measure;
    measure.setFont(ui::Font::systemFont(kDescriptionUsageFontSize));
    measure.setNumberOfLines(0);
    measure.setText(text);
    return std::ceil(measure.sizeThatFits(ui::Size{width, 0}).height);
}

}  // namespace

// Adds the top offset, the measured text and the bottom margin: a text 32 high gives 38 + 32 + 12
// = 82. testDescriptionCellForIndexPath sizes its row with this same method, so a change to the
// layout constants reaches both. Without a header an empty description is measured.
double TestDetailsTableViewController::descriptionRowHeight(double tableWidth) const {
    const auto desc = testHeader_ ? testHeader_->desc().value_or("") : "";
    return kDescriptionUsageTop + usageHeight(desc, descriptionTextWidth(tableWidth)) + kDescriptionBottomMargin;
}

// Touches only the direct children of the content view that are controls or labels; deeper views
// and other kinds keep their state. Each call overwrites the one before, so where several apply to
// one row, the last one decides.
void TestDetailsTableViewController::setDirectSubviewsEnabled(ui::TableViewCell& cell, bool enabled) {
    for (const auto& view : cell.contentView()->subviews()) {
        if (auto control = std::dynamic_pointer_cast<ui::Control>(view))
            control->setEnabled(enabled);
        else if (auto label = std::dynamic_pointer_cast<ui::Label>(view))
            label->setEnabled(enabled);
    }
}

// Picks the builder by section, then applies the first enabled state. The result can be null when
// a builder returns null, and the caller has to replace it.
std::shared_ptr<ui::TableViewCell> TestDetailsTableViewController::configureCell(const ui::IndexPath& indexPath) {
    std::shared_ptr<ui::TableViewCell> cell;
    bool setEnabledState = true;
    switch (indexPath.section) {
        case kDescriptionSection: cell = testDescriptionCellForIndexPath(indexPath); break;
        case kVerificationSection:
            cell = verificationCellForIndexPath(indexPath);
            // Selecting this row switches the verification on or off, so disabling its subviews
            // would not be enough: the cell itself has to stop taking touches.
            if (cell) cell->setUserInteractionEnabled(isTestCompleteOrNotScheduled_);
            break;
        case kResultsSection: cell = iterationResultsCellForIndexPath(indexPath); break;
        case kParametersSection: cell = inputParameterCellForIndexPath(indexPath); break;
        case kGeneralSection:
            cell = TableViewCell::tableViewCellForType(
                indexPath.row, indexPath, *tableView(), testHeader_, testEnums_,
                std::static_pointer_cast<ui::Responder>(shared_from_this()));
            // Outside an internal installation the general rows keep the state they were built
            // with. The pass below would otherwise enable settings that the row builder had
            // disabled.
            setEnabledState = isInternalInstall();
            break;
        default: return std::make_shared<ui::TableViewCell>();
    }
    if (cell && setEnabledState) setDirectSubviewsEnabled(*cell, isTestCompleteOrNotScheduled_);
    return cell;
}

std::shared_ptr<ui::TableViewCell> TestDetailsTableViewController::testDescriptionCellForIndexPath(
    const ui::IndexPath&) {
    auto cell = tableView()->dequeueReusableCellWithIdentifier(TestCaseTableViewCell::kReuseIdentifier);
    auto row = std::dynamic_pointer_cast<TestCaseTableViewCell>(cell);
    // A cell of another class, or none, goes back unfilled, since the labels set below exist only
    // on this row type.
    if (!row) return cell;
    const auto name = testHeader_ ? testHeader_->name() : std::nullopt;
    const auto desc = testHeader_ ? testHeader_->desc().value_or("") : "";
    const double tableWidth = tableView()->frame().width();
    const double textWidth = descriptionTextWidth(tableWidth);
    if (auto label = row->nameLabel.lock()) {
        label->setText(name.value_or(""));
        // Only the left edge and the width follow the table; the vertical position and height stay
        // as the cell laid them out.
        label->setFrame(ui::Rect(kDescriptionTextLeft, label->frame().origin.y, textWidth, label->frame().height()));
    }
    if (auto label = row->usageLabel.lock()) {
        label->setText(desc);
        label->setFrame(ui::Rect(kDescriptionTextLeft, kDescriptionUsageTop, textWidth, usageHeight(desc, textWidth)));
    }
    // The height comes from the same text and width as the usage label's frame above, so the label
    // ends exactly the bottom margin short of the row's end.
    row->setFrame(ui::Rect(0, row->frame().origin.y, tableWidth, descriptionRowHeight(tableWidth)));
    row->setAccessoryType(ui::TableViewCellAccessoryType::None);
    auto test = testHeader_ ? testHeader_->test() : nullptr;
    if (const auto icon = test ? test->icon() : std::nullopt)
        if (auto image = row->iconImageView.lock()) {
            image->setImage(ui::Image::named(*icon));
            image->setHidden(false);
        }
    // A step named Ping gets the identifier "Add Test Ping"; without a name the bare prefix is
    // used.
    row->setAccessibilityIdentifier(name ? "Add Test " + *name : std::string("Add Test"));
    return row;
}

std::shared_ptr<ui::TableViewCell> TestDetailsTableViewController::iterationResultsCellForIndexPath(
    const ui::IndexPath& indexPath) {
    auto cell = tableView()->dequeueReusableCellWithIdentifier(ButtonTableViewCell::kReuseIdentifier);
    auto row = std::dynamic_pointer_cast<ButtonTableViewCell>(cell);
    if (!row) return cell;
    if (auto button = row->button.lock()) {
        button->addTarget(std::static_pointer_cast<TestDetailsTableViewController>(shared_from_this()),
                          &TestDetailsTableViewController::viewIterationResults, ui::ControlEvent::TouchUpInside);
        button->setTitle(kViewIterationResultsTitle, ui::ControlState::Normal);
    }
    row->setTag(indexPath.row);
    return row;
}

// Finishes the row from configureCell in a fixed order: hiding, dimming, then two more passes over
// the enabled state. The later passes are meant to override the earlier ones, so they can't be
// reordered freely.
std::shared_ptr<ui::TableViewCell> TestDetailsTableViewController::tableViewCellForRowAtIndexPath(
    ui::TableView&, const ui::IndexPath& indexPath) {
    auto cell = configureCell(indexPath);
    // The rest of the method dereferences the cell without checking, so a null from a builder
    // becomes an empty row here.
    if (!cell) cell = std::make_shared<ui::TableViewCell>();
    const auto section = indexPath.section, row = indexPath.row;

    // Hidden rows.  A reused row is shown again unless its new place hides it.
    bool hidden = false;
    // For app type 2 the general section is reduced to the iterations row, and the results row
    // appears only when its option is on.
    if (trelmo::DMGlobalData::sharedInstance().appType() == 2)
        hidden = (section == kGeneralSection && row != kIterationsRow) ||
                 (section == kResultsSection && !shouldShowIterationResultsOption_);
    // Runs after the app type rule and can only add hidden rows, so these four stay hidden
    // whatever the app type.
    if (section == kGeneralSection && (row == 0 || row == 1 || row == 2 || row == 5)) hidden = true;
    cell->setHidden(hidden);
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    if (section == kGeneralSection && row == kIterationsRow)
        if (auto stepperRow = std::dynamic_pointer_cast<StepperTableViewCell>(cell))
            if (auto label = stepperRow->nameLabel.lock()) {
                label->setTag(kRepeatLabelTag);
                addEditCustomInputGestureRecognizerForLabel(label);
            }

    auto test = testHeader_ ? testHeader_->test() : nullptr;
    const bool dimmed = section == kVerificationSection && test && test->verificationDisabled().value_or(false);
    // The full alpha is written as well as the dimmed one, because a reused cell may still carry
    // 0.3 from its last place.
    cell->contentView()->setAlpha(dimmed ? 0.3 : 1.0);

    // A test that may not be edited: the controls follow the read-only state.
    if (section != kResultsSection && !trelmo::TestUtilities::testHeaderCanBeEdited(rootHeader_))
        setDirectSubviewsEnabled(*cell, !isTestReadOnly());
    // A test not scheduled yet gives back what the setting rows disabled outside an internal
    // installation: the iteration count, and while it is not read-only the stop-on-fail count,
    // how a failure counts and when the step runs.
    if (section == kGeneralSection && trelmo::TestUtilities::isTestHeaderNotScheduled(rootHeader_) &&
        !isInternalInstall()) {
        // For a read-only test only the iterations row passes this condition; otherwise all four
        // rows do.
        if (row == kIterationsRow || ((row == kStopOnFailCountRow || row == 9 || row == 10) && !isTestReadOnly()))
            setDirectSubviewsEnabled(*cell, true);
    }
    return cell;
}

void TestDetailsTableViewController::tableViewDidSelectRowAtIndexPath(ui::TableView& table,
                                                                      const ui::IndexPath& indexPath) {
    table.deselectRowAtIndexPath(indexPath, true);
    if (indexPath.section != kVerificationSection || !trelmo::TestUtilities::testHeaderCanBeEdited(rootHeader_))
        return;
    auto test = testHeader_ ? testHeader_->test() : nullptr;
    if (!test) return;
    // An unset flag counts as not disabled, so the first tap stores true and the next stores
    // false.
    test->setVerificationDisabled(!test->verificationDisabled().value_or(false));
    // The reload builds the section's rows again, which is where the new flag turns into the
    // dimmed or full alpha.
    table.reloadSections({kVerificationSection}, ui::TableViewRowAnimation::Fade);
}

}  // namespace vetrix
