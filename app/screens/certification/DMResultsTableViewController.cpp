/*
 * Lists the outcome records of a run, one self-sizing row for each, with a Done button that closes
 * the screen. The controller keeps the records and passes one to each dequeued cell, which copies
 * the texts into its labels and then picks a colour from the result word. Cells come from a
 * description registered by name at the end, which has to be registered before the table is shown.
 * Nothing here reloads the table when the records are replaced, so they are set before
 * presentation.
 */
#include "app/screens/certification/DMResultsTableViewController.h"

#include "app/screens/editor/BelowNavigationBar.h"
#include "platform/foundation/Text.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/InterfaceDescription.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TableView.h"

namespace vetrix {

using namespace platform::ui;
using platform::foundation::Value;

namespace {

// A value that holds no text gives an empty string, so its label is blanked instead of keeping the
// text of a reused cell.
std::string textOf(const Value& record, const char* key) {
    const auto* text = record[key].text();
    return text ? *text : std::string();
}

// The first character of the piece in upper case, the rest as it is.
std::string capitalizeFirstLetter(const std::string& piece) {
    if (piece.empty()) return piece;
    std::size_t length = 1;
    // The lead byte of a UTF-8 sequence tells its length, so an accented first letter is passed to
    // uppercase whole and not cut after one byte.
    const auto lead = static_cast<unsigned char>(piece[0]);
    if (lead >= 0xF0) length = 4;
    else if (lead >= 0xE0) length = 3;
    else if (lead >= 0xC0) length = 2;
    // A sequence cut short at the end of the piece would make length exceed the size, and the
    // second substr below would throw. A lone lead byte 0xC3 gives 2, reduced here to 1.
    length = std::min(length, piece.size());
    return platform::foundation::text::uppercase(piece.substr(0, length)) + piece.substr(length);
}

}  // namespace

// Cuts at each blank and puts the same blank back, so spacing is kept. "not  run" yields "Not", an
// empty piece and "Run", joined as "Not  Run". After a trailing blank, start equals the size, for
// which substr returns an empty string, and the loop ends.
std::string DMTestCaseResultTableViewCell::forceCapitalization(const std::string& text) {
    std::string out;
    std::size_t start = 0;
    while (true) {
        const auto blank = text.find(' ', start);
        out += capitalizeFirstLetter(text.substr(start, blank == std::string::npos ? std::string::npos : blank - start));
        if (blank == std::string::npos) break;
        out += ' ';
        start = blank + 1;
    }
    return out;
}

void DMTestCaseResultTableViewCell::awakeFromNib() {
    TableViewCell::awakeFromNib();
    if (auto l = testCaseNameLabel.lock()) l->setAccessibilityIdentifier("testCaseResult.cell.name.label");
    if (auto l = testCaseDescriptionLabel.lock()) l->setAccessibilityIdentifier("testCaseResult.cell.description.label");
    if (auto l = testCaseResultLabel.lock()) l->setAccessibilityIdentifier("testCaseResult.cell.result.label");
    if (auto l = testCaseReasonLabel.lock()) l->setAccessibilityIdentifier("testCaseResult.cell.reason.label");
}

void DMTestCaseResultTableViewCell::setResult(const Value& record) {
    if (auto l = testCaseNameLabel.lock()) l->setText(textOf(record, "testCaseId"));
    if (auto l = testCaseReasonLabel.lock()) l->setText(textOf(record, "reason"));
    if (auto l = testCaseResultLabel.lock()) l->setText(forceCapitalization(textOf(record, "result")));
    if (auto l = testCaseDescriptionLabel.lock()) l->setText("");
    // This comes after the result text is set, because the colour is chosen from what the label
    // shows.
    setColorOfResultLabel();
}

// Lower-casing undoes the capitals added for display: "n/a" is shown as "N/a" and compared as
// "n/a" again. A new result word needs its own branch here to get a colour.
void DMTestCaseResultTableViewCell::setColorOfResultLabel() {
    auto label = testCaseResultLabel.lock();
    if (!label) return;
    const auto word = platform::foundation::text::lowercase(label->text());
    if (word == "fail") label->setTextColor(failColor());
    else if (word == "pass") label->setTextColor(passColor());
    else if (word == "n/a") label->setTextColor(notApplicableColor());
}

void DMResultsTableViewController::viewDidLoad() {
    TableViewController::viewDidLoad();
    setupNavigation();
    setupTableView();
    registerCellXib();
}

void DMResultsTableViewController::setupNavigation() {
    navigationItem()->setTitle("Results");
    auto done = BarButtonItem::withSystemItem(BarButtonSystemItem::Done);
    // The screen holds its navigation item, which holds the button and its action. A strong
    // pointer in the action would close that circle and keep the screen alive after it is
    // dismissed.
    std::weak_ptr<DMResultsTableViewController> weak =
        std::static_pointer_cast<DMResultsTableViewController>(shared_from_this());
    done->setAction("_dismissResultsView", [weak](const auto&) {
        if (auto screen = weak.lock()) screen->dismissResultsView();
    });
    navigationItem()->setRightBarButtonItem(done);
}

void DMResultsTableViewController::setupTableView() {
    auto table = tableView();
    table->setEstimatedRowHeight(kEstimatedRowHeight);
    // Automatic height lets a long reason wrap and enlarge its row; the estimate stands in until a
    // row is measured.
    table->setRowHeight(kTableViewAutomaticDimension);
    table->setAllowsSelection(false);
    table->setTableFooterView(std::make_shared<View>());
    table->setTableHeaderView(belowNavigationBar());
}

void DMResultsTableViewController::registerCellXib() {
    tableView()->registerNib(InterfaceDescription::named(DMTestCaseResultTableViewCell::kDescriptionName),
                             kReuseIdentifier);
}

void DMResultsTableViewController::dismissResultsView() { dismissViewControllerAnimated(true); }

std::int64_t DMResultsTableViewController::tableViewNumberOfRowsInSection(TableView&, std::int64_t) {
    return static_cast<std::int64_t>(testCaseResults_.size());
}

std::optional<double> DMResultsTableViewController::tableViewEstimatedHeightForRowAtIndexPath(TableView&,
                                                                                             const IndexPath&) {
    return kEstimatedRowHeight;
}

std::shared_ptr<TableViewCell> DMResultsTableViewController::tableViewCellForRowAtIndexPath(
    TableView& table, const IndexPath& indexPath) {
    auto cell = table.dequeueReusableCellWithIdentifierForIndexPath(kReuseIdentifier, indexPath);
    auto resultCell = std::dynamic_pointer_cast<DMTestCaseResultTableViewCell>(cell);
    if (resultCell && indexPath.row >= 0 && static_cast<std::size_t>(indexPath.row) < testCaseResults_.size())
        resultCell->setResult(testCaseResults_[static_cast<std::size_t>(indexPath.row)]);
    return cell;
}

void registerResultsInterfaceDescriptions() {
    InterfaceDescription::registerNamed(DMTestCaseResultTableViewCell::kDescriptionName, [](const auto&) {
        const double width = Screen::main().bounds().size.width;
        auto cell = std::make_shared<DMTestCaseResultTableViewCell>(TableViewCellStyle::Default,
                                                                    DMResultsTableViewController::kReuseIdentifier);
        cell->setFrame(Rect(0, 0, width, DMResultsTableViewController::kEstimatedRowHeight));
        // Zero lines means no limit, so the text may wrap. The content view owns each label, which
        // the cell's weak fields need once this function returns. The frames are stacked with gaps
        // of 2: the name covers 8 to 30, the result 32 to 52, the reason 54 to 74 and the
        // description 76 to 92, within the row's 100.
        auto label = [&](double y, double height, double size) {
            auto l = std::make_shared<Label>();
            l->setFrame(Rect(15, y, width - 30, height));
            l->setNumberOfLines(0);
            l->setFont(Font::systemFont(size));
            cell->contentView()->addSubview(l);
            return l;
        };
        cell->testCaseNameLabel = label(8, 22, 17);
        cell->testCaseResultLabel = label(32, 20, 15);
        cell->testCaseReasonLabel = label(54, 20, 13);
        cell->testCaseDescriptionLabel = label(76, 16, 12);
        return std::vector<std::shared_ptr<View>>{cell};
    });
}

}  // namespace vetrix
