/*
 * Shows the records of one result list as a grouped table, a section per record and a row per key
 * in the record's own order. viewDidLoad takes the first entry of results_ and derives keys_ from
 * it, so the results have to be in place before the view loads. From then on tests_ and keys_ run
 * in parallel: the same section number indexes both, and record() is the range check for the two.
 */
#include "app/stress/StressResultController.h"

#include "app/stress/StressScreenSupport.h"
#include "platform/foundation/ValueDescription.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/View.h"

namespace vetrix {

using namespace platform::ui;

StressResultController::StressResultController() : TableViewController(TableViewStyle::Grouped) {}

void StressResultController::viewDidLoad() {
    TableViewController::viewDidLoad();
    if (!results_.empty()) {
        setTitle(results_.begin()->first);
        tests_ = results_.begin()->second;
    }
    // Rebuilt from scratch, with one key list for each record, so that a section valid for tests_
    // is valid for keys_ as well.
    keys_.clear();
    for (const auto& r : tests_) keys_.push_back(r.sorted());
    placeBelowNavigationBar(*tableView());
}

std::string StressResultController::detailText(const StressIterationRecord& record, const std::string& key) {
    // A key may be listed in the display order without having an entry; its row still appears,
    // with this text as its value.
    if (!record.contains(key)) return "(null)";
    return platform::foundation::describe(record[key]);
}

// Returns null for a section out of range; with 2 records, only 0 and 1 give one. The pointer
// refers into tests_ and isn't meant to be kept.
const StressIterationRecord* StressResultController::record(std::int64_t section) const {
    if (section < 0 || static_cast<std::size_t>(section) >= tests_.size()) return nullptr;
    return &tests_[static_cast<std::size_t>(section)];
}

std::int64_t StressResultController::numberOfSectionsInTableView(TableView&) {
    return static_cast<std::int64_t>(tests_.size());
}

std::optional<std::string> StressResultController::tableViewTitleForHeaderInSection(TableView&, std::int64_t section) {
    const auto* r = record(section);
    // Exactly one kind of header applies to a valid section: this title when the record has a
    // "state", or the blank view from the next method when it doesn't.
    if (!r || !r->contains("state")) return std::nullopt;
    return platform::foundation::describe((*r)["state"]);
}

std::shared_ptr<View> StressResultController::tableViewViewForHeaderInSection(TableView& table, std::int64_t section) {
    const auto* r = record(section);
    if (!r || r->contains("state")) return nullptr;
    constexpr double kGap = 24;
    return std::make_shared<View>(Rect(0, 0, table.frame().size.width, kGap));
}

std::int64_t StressResultController::tableViewNumberOfRowsInSection(TableView&, std::int64_t section) {
    if (!record(section)) return 0;
    return static_cast<std::int64_t>(keys_[static_cast<std::size_t>(section)].size());
}

std::shared_ptr<TableViewCell> StressResultController::tableViewCellForRowAtIndexPath(TableView& table,
                                                                                    const IndexPath& indexPath) {
    auto cell = table.dequeueReusableCellWithIdentifierForIndexPath(kCellIdentifier, indexPath);
    if (!cell) cell = std::make_shared<TableViewCell>(TableViewCellStyle::Value1, kCellIdentifier);
    const auto* r = record(indexPath.section);
    // Without a record the list is empty, so the row check below returns before r is dereferenced.
    // The conditional yields a temporary copy of the keys, which the reference keeps alive until
    // the method returns.
    const auto& keys = r ? keys_[static_cast<std::size_t>(indexPath.section)] : std::vector<std::string>{};
    if (indexPath.row < 0 || static_cast<std::size_t>(indexPath.row) >= keys.size()) return cell;
    const auto& key = keys[static_cast<std::size_t>(indexPath.row)];
    cell->textLabel()->setText(key);
    cell->detailTextLabel()->setText(detailText(*r, key));
    cell->setSelectionStyle(TableViewCellSelectionStyle::None);
    return cell;
}

}  // namespace vetrix
