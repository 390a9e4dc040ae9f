#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/stress/StressIterationRecord.h"
#include "platform/ui/TableViewController.h"

namespace vetrix {

// One list of stress records, read-only: the failed, slow, timed-out or mismatched iterations of
// a run, or its timing analysis.  Each record is a section (headed by its "state", the operation
// name of an analysis entry; no header without one) whose rows are the record's keys in its
// "sorted" order, each with the text form of its value.  The main stress screen pushes it with
// the segue "results" and hands it {title: list}; the title becomes the navigation title.
class StressResultController : public platform::ui::TableViewController {
public:
    static constexpr const char* kSceneName = "StressResultController";
    static constexpr const char* kCellIdentifier = "Cell";
    // Title -> records; the screen shows the first (and only) entry.
    using Results = std::map<std::string, std::vector<StressIterationRecord>>;

    StressResultController();
    std::string className() const override { return "StressResultController"; }

    const Results& results() const { return results_; }
    void setResults(Results results) { results_ = std::move(results); }
    const std::vector<StressIterationRecord>& tests() const { return tests_; }

    // The text a row shows for `key` of `record`: the value's "%@" form, "(null)" for a key
    // listed in "sorted" without a value.
    static std::string detailText(const StressIterationRecord& record, const std::string& key);

    void viewDidLoad() override;
    std::int64_t numberOfSectionsInTableView(platform::ui::TableView&) override;
    std::optional<std::string> tableViewTitleForHeaderInSection(platform::ui::TableView&, std::int64_t section) override;
    // A record without a header still stands apart from the one above it: an empty header view.
    std::shared_ptr<platform::ui::View> tableViewViewForHeaderInSection(platform::ui::TableView&,
                                                                      std::int64_t section) override;
    std::int64_t tableViewNumberOfRowsInSection(platform::ui::TableView&, std::int64_t section) override;
    std::shared_ptr<platform::ui::TableViewCell> tableViewCellForRowAtIndexPath(
        platform::ui::TableView& table, const platform::ui::IndexPath& indexPath) override;
    bool tableViewCanEditRowAtIndexPath(platform::ui::TableView&, const platform::ui::IndexPath&) override {
        return false;
    }

private:
    const StressIterationRecord* record(std::int64_t section) const;

    Results results_;
    std::vector<StressIterationRecord> tests_;
    // The "sorted" keys of each record, read once at load.
    std::vector<std::vector<std::string>> keys_;
};

}  // namespace vetrix
