#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/ui/Button.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationBarDelegate.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TableViewDataSource.h"
#include "platform/ui/TableViewDelegate.h"
#include "platform/ui/ViewController.h"

namespace trelmo {
class API;
class Test;
class TestHeader;
class TestResult;
}  // namespace trelmo

namespace vetrix {

// One iteration's row: status button, nested-iteration heading, actual value (or its details
// button), error, details, start time and duration.
class IterationResultsTableViewCell : public platform::ui::TableViewCell {
public:
    static constexpr const char* kDescriptionName = "IterationResultsTableViewCell";
    using TableViewCell::TableViewCell;
    std::string className() const override { return "IterationResultsTableViewCell"; }

    // The toolkit's wake-up, then setup.
    void awakeFromNib() override;
    // Rounded result button, number label, details button and heading; the result button takes
    // no touches and the number label clips.
    void setup();

    std::weak_ptr<platform::ui::Label> iterationNumberLabel, actualValueLabel, errorLabel, detailsLabel,
        startTimeLabel, durationLabel;
    std::weak_ptr<platform::ui::Button> iterationResultButton;
    std::shared_ptr<platform::ui::Label> headerLabel;
    std::shared_ptr<platform::ui::Button> detailsButton;
};

// The results a stored API step left, one row per iteration, with a filter (All, Pass, Warning,
// Fail) and a panel of key figures over the filtered iterations.  It reads the store and changes
// nothing; results added while it is shown appear at the next opening.  Main queue only.
class IterationResultsViewController : public platform::ui::ViewController,
                                       public platform::ui::NavigationBarDelegate,
                                       public platform::ui::TableViewDelegate,
                                       public platform::ui::TableViewDataSource {
public:
    static constexpr const char* kDescriptionName = "IterationResultsViewController";
    static constexpr const char* kReuseIdentifier = "IterationResultsTableViewCellIdentifier";
    static constexpr double kRowHeight = 300;
    static constexpr double kPanelHeight = 96;
    enum Segment : std::int64_t { kAll = 0, kPass = 1, kWarning = 2, kFail = 3 };

    // Nothing without a test or a description name.
    static std::shared_ptr<IterationResultsViewController> make(const std::string& nibName,
                                                                const std::shared_ptr<trelmo::Test>& test);
    IterationResultsViewController(std::string nibName, std::shared_ptr<trelmo::Test> test);
    std::string className() const override { return "IterationResultsViewController"; }

    void viewDidLoad() override;
    void updateFilteredResults();
    void showIterationStats();
    void filterControlValueChanged();
    void getParentDetails();
    // The nested-iteration text of a result: the root's line first, the step's last.
    std::optional<std::string> getIterationDetails(const std::shared_ptr<trelmo::TestResult>& result) const;
    // The alert with the value of the row whose details button was tapped (its tag is the row).
    void showDetailViewForActual(const std::shared_ptr<platform::ui::Control>& sender);
    void dismiss();

    platform::ui::BarPosition positionForBar(platform::ui::NavigationBar&) override {
        return platform::ui::BarPosition::TopAttached;
    }
    std::int64_t numberOfSectionsInTableView(platform::ui::TableView&) override { return 1; }
    std::int64_t tableViewNumberOfRowsInSection(platform::ui::TableView& table, std::int64_t section) override;
    std::optional<std::string> tableViewTitleForHeaderInSection(platform::ui::TableView& table,
                                                                std::int64_t section) override;
    std::optional<double> tableViewHeightForRowAtIndexPath(platform::ui::TableView&,
                                                           const platform::ui::IndexPath&) override {
        return kRowHeight;
    }
    std::shared_ptr<platform::ui::TableViewCell> tableViewCellForRowAtIndexPath(
        platform::ui::TableView& table, const platform::ui::IndexPath& indexPath) override;

    // --- Pieces with rules of their own --------------------------------------------------------
    // The step's value as the row shows it: decoded (texts, numbers, collections, data, dates
    // and URLs within the codec's bounds), and a text or a number, or a value of an API with an
    // enumeration, in its display form.  Nothing when there is no value or it does not decode.
    std::optional<platform::foundation::Value> displayedActual(const std::shared_ptr<trelmo::TestResult>& result) const;
    // The offset east of GMT, in seconds, that start times show in: the last word of a time-zone
    // text of more than two words, when it is a whole number within 18 hours; else the device's
    // offset at `at`.
    static std::int64_t timeZoneOffset(const std::optional<std::string>& timeZone, platform::foundation::Date at);
    // "%zdm:%zds" of the time between the dates; "None" without both.
    static std::string durationText(const std::optional<platform::foundation::Date>& start,
                                    const std::optional<platform::foundation::Date>& stop);
    // "%4.1f" of the average duration of the dated results among `results` (0 when none is dated).
    static std::string averageTimeText(const std::vector<std::shared_ptr<trelmo::TestResult>>& results);
    // The value's text as a label or the alert shows it: a number's decimal text, a text as it
    // is, anything else its description.
    static std::string textOfValue(const platform::foundation::Value& value);

    std::shared_ptr<trelmo::Test> test;
    std::vector<std::shared_ptr<trelmo::TestResult>> filteredResults;
    std::vector<std::shared_ptr<trelmo::TestHeader>> parentNodes;
    std::uint64_t maxDepth = 0;
    std::optional<platform::foundation::Value> actualValue;

    std::weak_ptr<platform::ui::NavigationBar> navigationBar;
    std::weak_ptr<platform::ui::SegmentedControl> filterControl;
    std::weak_ptr<platform::ui::View> KPIContainerView;
    std::weak_ptr<platform::ui::Label> totalIterationsValueLabel, iterationsPassValueLabel,
        iterationsPassPercentValueLabel, iterationsAvgTimeValueLabel;
    std::shared_ptr<platform::ui::Label> iterationsResultLabel, iterationsResultPercentLabel;
    std::weak_ptr<platform::ui::Constraint> tableViewBottomConstraint;
    std::weak_ptr<platform::ui::TableView> iterationsTableView, tableView;

private:
    // The step's API (the last by name with the test's API identifier) and whether the store holds
    // the enumeration it names for its values.
    struct StepApi {
        std::shared_ptr<trelmo::API> api;
        bool hasEnum = false;
    };
    const StepApi& stepApi() const;
    std::vector<std::shared_ptr<trelmo::TestResult>> allResults() const;
    std::int64_t selectedSegment() const;
    // The table's frame follows the bottom constraint (nothing solves constraints).
    void applyTableBottom();
    std::shared_ptr<trelmo::TestHeader> stepHeader() const;

    mutable std::optional<StepApi> stepApi_;
};

// The screen's and the cell's descriptions, and the screen as the step editor's iteration-results
// maker.  The program and the workbench call it at start.
void registerIterationResultsScreen();

}  // namespace vetrix
