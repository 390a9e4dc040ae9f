#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/BarButtonItem.h"
#include "platform/ui/TableViewController.h"

namespace trelmo {
class API;
class APIParameterEnum;
class TestHeader;
}  // namespace trelmo

namespace vetrix {

// The step editor: one API step of a stored test in six sections (description, verification,
// results, input parameters, general settings, and an empty one), on its own copy of the step in
// the test store's secondary context.  Save commits that context, Cancel rolls it back; both
// close the editor.  This form shows the parameters and the number of iterations as read-only
// values; the expected value, the description and the other settings likewise.  Main queue only.
class TestDetailsTableViewController : public platform::ui::TableViewController {
public:
    using HeaderPtr = std::shared_ptr<trelmo::TestHeader>;
    using Enums = std::vector<std::shared_ptr<trelmo::APIParameterEnum>>;
    static constexpr const char* kDescriptionName = "TestDetailsTableViewController";
    static constexpr const char* kViewIterationResultsTitle = "View Iteration Results";
    static constexpr double kHeaderHeight = 25;
    static constexpr double kRowHeight = 60;
    enum Section : std::int64_t {
        kDescriptionSection = 0,
        kVerificationSection = 1,
        kResultsSection = 2,
        kParametersSection = 3,
        kGeneralSection = 4,
        kEmptySection = 5,
        kSectionCount = 6
    };
    // The general section's rows, by run-setting type.
    static constexpr std::int64_t kGeneralRows = 11;
    static constexpr std::int64_t kIterationsRow = 3;

    // initWithNibName:bundle:testHeaderIdentifier:testEnums:.  Nothing when the description name
    // is blank or there is no identifier; otherwise the secondary context is reset and the step,
    // its root and its API are fetched there (an unknown identifier leaves the step absent).
    template <typename Editor = TestDetailsTableViewController>
    static std::shared_ptr<Editor> make(const std::string& nibName, const std::optional<std::string>& identifier,
                                        Enums testEnums) {
        const auto name = trimmed(nibName);
        if (name.empty() || !identifier) return nullptr;
        auto editor = std::make_shared<Editor>(name);
        editor->initialise(*identifier, std::move(testEnums));
        return editor;
    }

    explicit TestDetailsTableViewController(std::string nibName);
    ~TestDetailsTableViewController() override;
    std::string className() const override { return "TestDetailsTableViewController"; }

    // --- Data ---------------------------------------------------------------------------------
    const HeaderPtr& testHeader() const { return testHeader_; }
    const HeaderPtr& rootHeader() const { return rootHeader_; }
    const std::shared_ptr<trelmo::API>& api() const { return api_; }
    const Enums& testEnums() const { return testEnums_; }
    bool isTestCompleteOrNotScheduled() const { return isTestCompleteOrNotScheduled_; }
    void setIsTestCompleteOrNotScheduled(bool on) { isTestCompleteOrNotScheduled_ = on; }
    bool isTestReadOnly() const { return isTestReadOnly_; }
    void setIsTestReadOnly(bool on) { isTestReadOnly_ = on; }
    bool shouldShowIterationResultsOption() const { return shouldShowIterationResultsOption_; }
    // The values recorded at load: "testIterationCount" and each parameter's value by name.
    const std::map<std::string, std::string>& dmTestParametersValuesCurrently() const { return valuesAtLoad_; }
    std::int32_t testIterationCountAtStart() const { return testIterationCountAtStart_; }
    std::shared_ptr<platform::ui::BarButtonItem> saveButton, cancelButton;

    void fetchTestHeaderWithIdentifier(const std::string& identifier);
    void queryAPIDetails();
    void initalizeTestParametersCurrentValueDictionary();
    // Save follows the pending changes of the secondary context.
    void handleChanges();

    // --- Life cycle and actions ---------------------------------------------------------------
    void viewDidLoad() override;
    void saveAndDismiss();
    void cancelAndDismiss();
    // The step's iteration results; this form has no such screen, so it only says so in the log.
    virtual void viewIterationResults();

    // --- Table ----------------------------------------------------------------------------------
    std::int64_t numberOfSectionsInTableView(platform::ui::TableView&) override { return kSectionCount; }
    std::int64_t tableViewNumberOfRowsInSection(platform::ui::TableView& table, std::int64_t section) override;
    std::optional<std::string> tableViewTitleForHeaderInSection(platform::ui::TableView& table,
                                                                std::int64_t section) override;
    std::optional<double> tableViewHeightForHeaderInSection(platform::ui::TableView& table,
                                                            std::int64_t section) override;
    std::optional<double> tableViewHeightForFooterInSection(platform::ui::TableView&, std::int64_t) override {
        return 0.0;
    }
    std::optional<double> tableViewHeightForRowAtIndexPath(platform::ui::TableView& table,
                                                           const platform::ui::IndexPath& indexPath) override;
    std::shared_ptr<platform::ui::TableViewCell> tableViewCellForRowAtIndexPath(
        platform::ui::TableView& table, const platform::ui::IndexPath& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(platform::ui::TableView& table,
                                          const platform::ui::IndexPath& indexPath) override;

    // True for the step statuses whose Results section has its row: 0, 1, 5, 9, 11 and 16.
    static bool showsIterationResultsForStatus(std::int64_t status);
    static std::string trimmed(const std::string& text);

protected:
    void initialise(const std::string& identifier, Enums testEnums);

private:
    std::int64_t parameterRowCount() const;
    std::shared_ptr<platform::ui::TableViewCell> valueCell(platform::ui::TableView& table, const std::string& name,
                                                           const std::string& value);
    std::shared_ptr<platform::ui::TableViewCell> parameterCell(platform::ui::TableView& table, std::int64_t row);
    std::shared_ptr<platform::ui::TableViewCell> generalCell(platform::ui::TableView& table, std::int64_t row);
    void stopObserving();

    HeaderPtr testHeader_;
    HeaderPtr rootHeader_;
    std::shared_ptr<trelmo::API> api_;
    Enums testEnums_;
    std::map<std::string, std::string> valuesAtLoad_;
    std::int32_t testIterationCountAtStart_ = 0;
    bool isTestCompleteOrNotScheduled_ = false;
    bool isTestReadOnly_ = false;
    bool shouldShowIterationResultsOption_ = false;
    std::vector<std::uint64_t> observerTokens_;
};

// The description "TestDetailsTableViewController": a grouped table.
void registerStepEditorInterfaceDescriptions();

}  // namespace vetrix
