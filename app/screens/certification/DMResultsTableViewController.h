#pragma once

#include <memory>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TableViewController.h"

namespace vetrix {

// One test case's outcome: its identifier, the result word in colour and the reason.
class DMTestCaseResultTableViewCell : public platform::ui::TableViewCell {
public:
    using platform::ui::TableViewCell::TableViewCell;
    static constexpr const char* kDescriptionName = "DMTestCaseResultTableViewCell";
    std::string className() const override { return "DMTestCaseResultTableViewCell"; }

    // The toolkit's wake-up, then the labels' accessibility identifiers.
    void awakeFromNib() override;
    // Fills the four labels from one result record ("testCaseId", "result", "reason").
    void setResult(const platform::foundation::Value& record);

    static platform::ui::Color failColor() { return platform::ui::Color::rgb(0.99, 0.05, 0.11); }
    static platform::ui::Color passColor() { return platform::ui::Color::rgb(0.53, 0.74, 0.45); }
    static platform::ui::Color notApplicableColor() { return platform::ui::Color::grayColor(); }
    // Every blank-separated piece with its first character in upper case ("a  b" keeps its
    // empty piece).
    static std::string forceCapitalization(const std::string& text);

    std::weak_ptr<platform::ui::Label> testCaseNameLabel, testCaseResultLabel, testCaseReasonLabel,
        testCaseDescriptionLabel;

private:
    void setColorOfResultLabel();
};

// The per-test-case results of a run, one row per record.  It only reads the list it is given
// before it is presented; Done closes the navigation container it is shown in.  Main queue only.
class DMResultsTableViewController : public platform::ui::TableViewController {
public:
    static constexpr const char* kReuseIdentifier = "ResultCell";
    static constexpr double kEstimatedRowHeight = 100;

    DMResultsTableViewController() = default;
    std::string className() const override { return "DMResultsTableViewController"; }

    const platform::foundation::Array& testCaseResults() const { return testCaseResults_; }
    void setTestCaseResults(platform::foundation::Array results) { testCaseResults_ = std::move(results); }

    void viewDidLoad() override;
    void dismissResultsView();

    std::int64_t numberOfSectionsInTableView(platform::ui::TableView&) override { return 1; }
    std::int64_t tableViewNumberOfRowsInSection(platform::ui::TableView& table, std::int64_t section) override;
    std::optional<double> tableViewEstimatedHeightForRowAtIndexPath(platform::ui::TableView& table,
                                                                    const platform::ui::IndexPath& indexPath) override;
    std::shared_ptr<platform::ui::TableViewCell> tableViewCellForRowAtIndexPath(
        platform::ui::TableView& table, const platform::ui::IndexPath& indexPath) override;

private:
    void setupNavigation();
    void setupTableView();
    void registerCellXib();

    platform::foundation::Array testCaseResults_;
};

// The description "DMTestCaseResultTableViewCell" (four labels stacked).
void registerResultsInterfaceDescriptions();

}  // namespace vetrix
