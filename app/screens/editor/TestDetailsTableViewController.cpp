#include "app/screens/editor/TestDetailsTableViewController.h"

#include "app/screens/editor/ButtonTableViewCell.h"
#include "app/screens/editor/StepperTableViewCell.h"
#include "app/screens/editor/TextFieldTableViewCell.h"
#include "app/screens/editor/UIButtonTableViewCell.h"
#include "app/screens/editor/UISwitchTableViewCell.h"
#include "app/screens/editor/ValueTableViewCell.h"
#include "app/screens/editor/BelowNavigationBar.h"
#include "framework/runtime/DMGlobalData.h"
#include "framework/store/API.h"
#include "framework/store/APIParameter.h"
#include "framework/store/TestAPIParameter.h"
#include "framework/store/DataManager.h"
#include "framework/store/RecordValues.h"
#include "framework/store/Test.h"
#include "framework/store/TestHeader.h"
#include "framework/store/TestUtilities.h"
#include "platform/foundation/Text.h"
#include "platform/oslog/LogHandle.h"
#include "platform/persistence/ManagedObjectContext.h"
#include "platform/persistence/Predicate.h"
#include "platform/ui/InterfaceDescription.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TableView.h"

namespace vetrix {

using namespace platform::ui;
using platform::foundation::Value;
using trelmo::DataManager;

namespace {

constexpr const char* kUnsetValue = "argument-is-nil";
constexpr const char* kDescriptionCellIdentifier = "TestDescriptionCell";

const char* const kGeneralTitles[TestDetailsTableViewController::kGeneralRows] = {
    "Name",         "Description",       "Notes",           "Number of Iterations", "Stop On Fail Count",
    "Stop On Fail", "Automatic Logging", "Dump Logs On Fail", "Log Dump Frequency", "Handle Failure As",
    "Run If"};

// The records of `entity` whose "identifier" is the text, in the secondary context; the last.
template <typename Record>
std::shared_ptr<Record> lastWithIdentifier(const char* entity, const std::string& identifier) {
    auto predicate = platform::persistence::Predicate::parse("identifier = %@", {Value(identifier)});
    if (!predicate) return nullptr;
    auto& store = DataManager::sharedInstance();
    auto found = store.addOrFetchEntity(entity, predicate.value(), std::nullopt, nullptr, false,
                                        store.secondaryManagedObjectContext());
    if (!found || found->empty()) return nullptr;
    return trelmo::record_values::as<Record>(found->back());
}

std::string yesNo(const std::optional<bool>& flag) { return flag.value_or(false) ? "Yes" : "No"; }

std::string number(const std::optional<std::int64_t>& n) { return n ? std::to_string(*n) : std::string(); }

// A value that holds a setup code or password is shown masked, never in the clear.
bool isSecretParameter(const std::string& name, const std::string& display) {
    const auto folded = platform::foundation::text::lowercase(name + " " + display);
    return folded.find("password") != std::string::npos || folded.find("setupcode") != std::string::npos ||
           folded.find("setup code") != std::string::npos;
}

void log(const std::string& line) {
    static const auto handle = platform::oslog::LogHandle::make("com.vetrix.editor", "screens");
    platform::oslog::write(handle, platform::oslog::LogType::Default, line);
}

}  // namespace

TestDetailsTableViewController::TestDetailsTableViewController(std::string nibName)
    : TableViewController(std::move(nibName), TableViewStyle::Grouped) {}

TestDetailsTableViewController::~TestDetailsTableViewController() { stopObserving(); }

std::string TestDetailsTableViewController::trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n\v\f");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n\v\f");
    return text.substr(first, last - first + 1);
}

bool TestDetailsTableViewController::showsIterationResultsForStatus(std::int64_t status) {
    switch (status) {
        case 0: case 1: case 5: case 9: case 11: case 16: return true;
        default: return false;
    }
}

void TestDetailsTableViewController::initialise(const std::string& identifier, Enums testEnums) {
    fetchTestHeaderWithIdentifier(identifier);
    if (testHeader_ && testHeader_->rootIdentifier())
        rootHeader_ = trelmo::TestUtilities::fetchRootHeaderWithIdentifier(*testHeader_->rootIdentifier());
    testEnums_ = std::move(testEnums);
    queryAPIDetails();
}

void TestDetailsTableViewController::fetchTestHeaderWithIdentifier(const std::string& identifier) {
    // Whatever an earlier editor left unsaved in the shared context goes.
    DataManager::sharedInstance().secondaryManagedObjectContext()->reset();
    testHeader_ = lastWithIdentifier<trelmo::TestHeader>(trelmo::TestHeader::kEntityName, identifier);
}

void TestDetailsTableViewController::queryAPIDetails() {
    auto test = testHeader_ ? testHeader_->test() : nullptr;
    if (!test || !test->apiIdentifier()) return;
    api_ = lastWithIdentifier<trelmo::API>(trelmo::API::kEntityName, *test->apiIdentifier());
}

void TestDetailsTableViewController::initalizeTestParametersCurrentValueDictionary() {
    valuesAtLoad_.clear();
    valuesAtLoad_["testIterationCount"] = number(testHeader_ ? testHeader_->iterations() : std::nullopt);
    auto test = testHeader_ ? testHeader_->test() : nullptr;
    if (!test) return;
    for (const auto& parameter : test->testAPIParameters()) {
        if (!parameter || !parameter->name()) continue;
        if (auto value = parameter->value()) valuesAtLoad_[*parameter->name()] = *value;
        else valuesAtLoad_.erase(*parameter->name());
    }
}

void TestDetailsTableViewController::viewDidLoad() {
    TableViewController::viewDidLoad();
    navigationItem()->setTitle("Details");
    std::weak_ptr<TestDetailsTableViewController> weak =
        std::static_pointer_cast<TestDetailsTableViewController>(shared_from_this());
    saveButton = BarButtonItem::withTitle("Save");
    saveButton->setAction("saveAndDismiss", [weak](const auto&) {
        if (auto editor = weak.lock()) editor->saveAndDismiss();
    });
    cancelButton = BarButtonItem::withTitle("Cancel");
    cancelButton->setAction("cancelAndDismiss", [weak](const auto&) {
        if (auto editor = weak.lock()) editor->cancelAndDismiss();
    });
    navigationItem()->setRightBarButtonItem(saveButton, true);
    navigationItem()->setLeftBarButtonItem(cancelButton, true);

    auto table = tableView();
    auto registerNib = [&](const char* description, const char* identifier) {
        table->registerNib(InterfaceDescription::named(description), identifier);
    };
    registerNib(TextFieldTableViewCell::kDescriptionName, TextFieldTableViewCell::kReuseIdentifier);
    registerNib(UISwitchTableViewCell::kDescriptionName, UISwitchTableViewCell::kReuseIdentifier);
    registerNib(StepperTableViewCell::kDescriptionName, StepperTableViewCell::kReuseIdentifier);
    registerNib(UIButtonTableViewCell::kDescriptionName, UIButtonTableViewCell::kReuseIdentifier);
    registerNib(ButtonTableViewCell::kDescriptionName, ButtonTableViewCell::kReuseIdentifier);
    registerNib(ValueTableViewCell::kDescriptionName, ValueTableViewCell::kReuseIdentifier);
    if (InterfaceDescription::named("TestCaseTableViewCell")) registerNib("TestCaseTableViewCell", "TestCaseTableViewCell");
    table->setTableFooterView(std::make_shared<View>(Rect(0, 0, 0, 0)));
    table->setTableHeaderView(belowNavigationBar());

    auto test = testHeader_ ? testHeader_->test() : nullptr;
    shouldShowIterationResultsOption_ = showsIterationResultsForStatus(test ? test->result().value_or(0) : 0);

    auto& store = DataManager::sharedInstance();
    for (const auto& context : {store.secondaryManagedObjectContext(), store.managedObjectContext()}) {
        if (!context) continue;
        observerTokens_.push_back(context->addObjectsDidChangeObserver([weak] {
            // Changes may be made on any thread; the button is touched on the main queue.
            platform::dispatch::Queue::main()->async([weak] {
                if (auto editor = weak.lock()) editor->handleChanges();
            });
        }));
    }
    saveButton->setEnabled(false);
    initalizeTestParametersCurrentValueDictionary();
    testIterationCountAtStart_ = static_cast<std::int32_t>(testHeader_ ? testHeader_->iterations().value_or(0) : 0);
}

void TestDetailsTableViewController::stopObserving() {
    if (observerTokens_.empty()) return;
    auto& store = DataManager::sharedInstance();
    auto contexts = {store.secondaryManagedObjectContext(), store.managedObjectContext()};
    std::size_t i = 0;
    for (const auto& context : contexts) {
        if (i < observerTokens_.size() && context) context->removeObjectsDidChangeObserver(observerTokens_[i]);
        ++i;
    }
    observerTokens_.clear();
}

void TestDetailsTableViewController::handleChanges() {
    if (saveButton) saveButton->setEnabled(DataManager::sharedInstance().secondaryManagedObjectContext()->hasChanges());
}

void TestDetailsTableViewController::saveAndDismiss() {
    auto context = DataManager::sharedInstance().secondaryManagedObjectContext();
    if (context->hasChanges()) {
        if (auto saved = context->save(); !saved) log("The step's changes could not be saved: " +
                                                      saved.error().localizedDescription());
    }
    dismissViewControllerAnimated(true);
}

void TestDetailsTableViewController::cancelAndDismiss() {
    DataManager::sharedInstance().secondaryManagedObjectContext()->rollback();
    initalizeTestParametersCurrentValueDictionary();
    dismissViewControllerAnimated(true);
}

void TestDetailsTableViewController::viewIterationResults() {
    log("The iteration results of a step are not part of this build");
}

std::int64_t TestDetailsTableViewController::parameterRowCount() const {
    auto test = testHeader_ ? testHeader_->test() : nullptr;
    if (!test) return 0;
    const auto parameters = test->testAPIParameters();
    if (parameters.empty()) return 0;
    if (api_) {
        const auto apiParameters = api_->parameters();
        if (apiParameters.size() == 1 && apiParameters.front() && !apiParameters.front()->type()) return 0;
    }
    return static_cast<std::int64_t>(parameters.size());
}

std::int64_t TestDetailsTableViewController::tableViewNumberOfRowsInSection(TableView&, std::int64_t section) {
    switch (section) {
        case kDescriptionSection: return 1;
        case kVerificationSection:
            return testHeader_ && testHeader_->test() && testHeader_->test()->expected() ? 1 : 0;
        case kResultsSection: return shouldShowIterationResultsOption_ ? 1 : 0;
        case kParametersSection: return parameterRowCount();
        case kGeneralSection: return kGeneralRows;
        default: return 0;
    }
}

std::optional<std::string> TestDetailsTableViewController::tableViewTitleForHeaderInSection(TableView& table,
                                                                                           std::int64_t section) {
    // A header of no height is not shown: it has no title either.
    if (tableViewHeightForHeaderInSection(table, section).value_or(0) <= 0) return std::nullopt;
    switch (section) {
        case kDescriptionSection: return "Test Description";
        case kVerificationSection: {
            auto test = testHeader_ ? testHeader_->test() : nullptr;
            return test && test->verificationDisabled().value_or(false) ? "Verification Disabled"
                                                                         : "Verification Enabled";
        }
        case kResultsSection: return "Results";
        case kParametersSection: return "Input Parameters";
        case kGeneralSection: return "General";
        default: return std::nullopt;
    }
}

std::optional<double> TestDetailsTableViewController::tableViewHeightForHeaderInSection(TableView& table,
                                                                                       std::int64_t section) {
    switch (section) {
        case kDescriptionSection:
        case kGeneralSection: return kHeaderHeight;
        case kVerificationSection:
        case kResultsSection:
        case kParametersSection: return tableViewNumberOfRowsInSection(table, section) > 0 ? kHeaderHeight : 0.0;
        default: return 0.0;
    }
}

std::optional<double> TestDetailsTableViewController::tableViewHeightForRowAtIndexPath(TableView&,
                                                                                      const IndexPath& indexPath) {
    // The description row takes the table's own height (the toolkit reads an answer as a fixed one).
    if (indexPath.section == kDescriptionSection) return std::nullopt;
    if (indexPath.section == kGeneralSection) {
        switch (indexPath.row) {
            case 0: case 1: case 2: case 5: return 0.0;
            default: break;
        }
    }
    return kRowHeight;
}

std::shared_ptr<TableViewCell> TestDetailsTableViewController::valueCell(TableView& table, const std::string& name,
                                                                        const std::string& value) {
    auto cell = table.dequeueReusableCellWithIdentifier(ValueTableViewCell::kReuseIdentifier);
    auto valueCell = std::dynamic_pointer_cast<ValueTableViewCell>(cell);
    if (!valueCell) return cell ? cell : std::make_shared<TableViewCell>();
    valueCell->setHidden(false);
    if (auto label = valueCell->nameLabel.lock()) label->setText(name);
    if (auto label = valueCell->valueLabel.lock()) label->setText(value);
    return valueCell;
}

std::shared_ptr<TableViewCell> TestDetailsTableViewController::parameterCell(TableView& table, std::int64_t row) {
    auto test = testHeader_ ? testHeader_->test() : nullptr;
    const auto parameters = test ? test->testAPIParameters() : std::vector<std::shared_ptr<trelmo::TestAPIParameter>>{};
    if (row < 0 || static_cast<std::size_t>(row) >= parameters.size() || !parameters[row])
        return valueCell(table, "", "");
    const auto& parameter = parameters[static_cast<std::size_t>(row)];
    const std::string name = parameter->name().value_or("");
    std::string display = name;
    if (api_)
        for (const auto& p : api_->parameters())
            if (p && p->name() == parameter->name() && p->display()) display = *p->display();
    std::string value = parameter->value().value_or("");
    if (value == kUnsetValue) value.clear();
    if (!value.empty() && isSecretParameter(name, display)) value = std::string(value.size() > 8 ? 8 : value.size(), '*');
    return valueCell(table, display, value);
}

std::shared_ptr<TableViewCell> TestDetailsTableViewController::generalCell(TableView& table, std::int64_t row) {
    std::string value;
    if (testHeader_) {
        switch (row) {
            case 0: value = testHeader_->name().value_or(""); break;
            case 1: value = testHeader_->desc().value_or(""); break;
            case 2: value = testHeader_->notes().value_or(""); break;
            case 3: value = number(testHeader_->iterations()); break;
            case 4: value = number(testHeader_->stopOnFailCount()); break;
            case 5: value = yesNo(testHeader_->stopOnFail()); break;
            case 6: value = yesNo(testHeader_->autoLogging()); break;
            case 7: value = yesNo(testHeader_->dumpLogOnFail()); break;
            case 8: value = testHeader_->dumpLogFrequency().value_or(""); break;
            case 9: value = testHeader_->handleFailureAs().value_or(""); break;
            case 10: value = testHeader_->runIf().value_or(""); break;
            default: break;
        }
    }
    auto cell = valueCell(table, row >= 0 && row < kGeneralRows ? kGeneralTitles[row] : "", value);
    // Hidden rows: 0, 1, 2 and 5 always (no height); with the application type 2 all but the
    // number of iterations (they keep their height).
    const bool appTypeTwo = trelmo::DMGlobalData::sharedInstance().appType() == 2;
    const bool hidden = row == 0 || row == 1 || row == 2 || row == 5 || (appTypeTwo && row != kIterationsRow);
    cell->setHidden(hidden);
    return cell;
}

std::shared_ptr<TableViewCell> TestDetailsTableViewController::tableViewCellForRowAtIndexPath(
    TableView& table, const IndexPath& indexPath) {
    switch (indexPath.section) {
        case kDescriptionSection: {
            auto cell = table.dequeueReusableCellWithIdentifier(kDescriptionCellIdentifier);
            if (!cell) cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, kDescriptionCellIdentifier);
            auto test = testHeader_ ? testHeader_->test() : nullptr;
            std::string text = testHeader_ ? testHeader_->desc().value_or("") : "";
            if (text.empty() && test) text = test->display().value_or(testHeader_->name().value_or(""));
            cell->textLabel()->setNumberOfLines(0);
            cell->textLabel()->setText(text);
            cell->setSelectionStyle(TableViewCellSelectionStyle::None);
            return cell;
        }
        case kVerificationSection: {
            auto test = testHeader_ ? testHeader_->test() : nullptr;
            const auto expected = trelmo::TestUtilities::expectedValueForStep(testHeader_);
            auto cell = valueCell(table, "Expected Value",
                                  trelmo::TestUtilities::displayForExpectedValue(expected, api_));
            cell->contentView()->setAlpha(test && test->verificationDisabled().value_or(false) ? 0.3 : 1.0);
            cell->setUserInteractionEnabled(isTestCompleteOrNotScheduled_);
            return cell;
        }
        case kResultsSection: {
            auto cell = table.dequeueReusableCellWithIdentifier(ButtonTableViewCell::kReuseIdentifier);
            auto buttonCell = std::dynamic_pointer_cast<ButtonTableViewCell>(cell);
            if (auto button = buttonCell ? buttonCell->button.lock() : nullptr) {
                button->setTitle(kViewIterationResultsTitle, ControlState::Normal);
                std::weak_ptr<TestDetailsTableViewController> weak =
                    std::static_pointer_cast<TestDetailsTableViewController>(shared_from_this());
                button->addAction(
                    "viewIterationResults",
                    [weak](const auto&) {
                        if (auto editor = weak.lock()) editor->viewIterationResults();
                    },
                    ControlEvent::TouchUpInside);
            }
            return cell ? cell : std::make_shared<TableViewCell>();
        }
        case kParametersSection: return parameterCell(table, indexPath.row);
        case kGeneralSection: return generalCell(table, indexPath.row);
        default: return std::make_shared<TableViewCell>();
    }
}

void TestDetailsTableViewController::tableViewDidSelectRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
    table.deselectRowAtIndexPath(indexPath, true);
    if (indexPath.section != kVerificationSection || !trelmo::TestUtilities::testHeaderCanBeEdited(rootHeader_))
        return;
    auto test = testHeader_ ? testHeader_->test() : nullptr;
    if (!test) return;
    test->setVerificationDisabled(!test->verificationDisabled().value_or(false));
    table.reloadSections({kVerificationSection}, TableViewRowAnimation::Fade);
    // The context tells its observers of merges, saves and resets, not of edits: this is one.
    handleChanges();
}

void registerStepEditorInterfaceDescriptions() {
    InterfaceDescription::registerNamed(TestDetailsTableViewController::kDescriptionName, [](const auto&) {
        return std::vector<std::shared_ptr<View>>{
            std::make_shared<TableView>(Rect(Point{0, 0}, Screen::main().bounds().size), TableViewStyle::Grouped)};
    });
}

}  // namespace vetrix
