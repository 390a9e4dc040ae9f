// The step editor's data: initialisation on the secondary context, loading, the change reports
// that drive Save, the pre-fill of parameters, the iteration results and the section model.
// The rows are built in TestDetailsTableViewControllerCells.cpp, the controls' write-backs,
// the checks, Save and Cancel in TestDetailsTableViewControllerSave.cpp.

#include "app/screens/editor/TestDetailsTableViewController.h"

#include "app/screens/editor/BelowNavigationBar.h"
#include "app/screens/editor/ButtonTableViewCell.h"
#include "app/screens/editor/IterationResultsFactory.h"
#include "app/screens/editor/StepperTableViewCell.h"
#include "app/screens/editor/TestCaseTableViewCell.h"
#include "app/screens/editor/TextFieldTableViewCell.h"
#include "app/screens/editor/UIButtonTableViewCell.h"
#include "app/screens/editor/UISwitchTableViewCell.h"
#include "app/screens/editor/ValueTableViewCell.h"
#include "framework/runtime/DMGlobalData.h"
#include "framework/store/API.h"
#include "framework/store/APIParameter.h"
#include "framework/store/DataManager.h"
#include "framework/store/Domora.h"
#include "framework/store/RecordValues.h"
#include "framework/store/Test.h"
#include "framework/store/TestAPIParameter.h"
#include "framework/store/TestHeader.h"
#include "framework/store/TestUtilities.h"
#include "platform/foundation/Archive.h"
#include "platform/foundation/Text.h"
#include "platform/oslog/LogHandle.h"
#include "platform/persistence/ManagedObjectContext.h"
#include "platform/persistence/Predicate.h"
#include "platform/ui/InterfaceDescription.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TableView.h"

namespace vetrix {

namespace ui = platform::ui;
using platform::foundation::Value;
using trelmo::DataManager;

namespace {

// The records of `entity` matching the predicate in the secondary context; nothing when the
// fetch fails.
std::optional<std::vector<std::shared_ptr<platform::persistence::ManagedObject>>> fetchInSecondaryContext(
    const char* entity, const char* format, const Value& argument) {
    // A format that does not parse gives nothing, just like a failed fetch, while a fetch without
    // matches gives an empty vector. Callers rely on that difference: on nothing they return
    // early, on an empty result they clear or skip.
    auto predicate = platform::persistence::Predicate::parse(format, {argument});
    if (!predicate) return std::nullopt;
    auto& store = DataManager::sharedInstance();
    return store.addOrFetchEntity(entity, predicate.value(), std::nullopt, nullptr, false,
                                  store.secondaryManagedObjectContext());
}

void logEditorLine(const std::string& line) {
    // The handle is made on the first call and reused for later lines.
    static const auto handle = platform::oslog::LogHandle::make("com.vetrix.editor", "screens");
    platform::oslog::write(handle, platform::oslog::LogType::Default, line);
}

}  // namespace

TestDetailsTableViewController::TestDetailsTableViewController(std::string nibName)
    : TableViewController(std::move(nibName), ui::TableViewStyle::Grouped) {}

// The observed contexts belong to the shared store and can outlive the editor, so its
// registrations are taken back here.
TestDetailsTableViewController::~TestDetailsTableViewController() { stopObserving(); }

// Strips whitespace at both ends and keeps it inside: " a b \n" has first = 1 and last = 3, so
// substr(1, 3) gives "a b". Blank text gives an empty string, which make() treats as a missing
// description name. Once first is found, last is found too, so the length needs no check.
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

// Undoes the tag formula (section + 1) × 1000 + row. Tag 4002 gives 4002 / 1000 - 1 = 3, the
// parameters section, and 4002 % 1000 = 2, its third row. The result is unambiguous as long as a
// section has fewer than 1000 rows. An untagged control (0) gives section -1, which matches no
// section.
std::pair<std::int64_t, std::int64_t> TestDetailsTableViewController::sectionAndRowOfTag(std::int64_t tag) {
    return {tag / 1000 - 1, tag % 1000};
}

// An explicitly set value wins. Otherwise the root is asked again on each call and the answer is
// not stored, so it can change while the editor is open.
bool TestDetailsTableViewController::isTestReadOnly() const {
    if (isTestReadOnly_) return *isTestReadOnly_;
    return !trelmo::TestUtilities::testHeaderCanBeEdited(rootHeader_);
}

// The order matters: fetching the header resets the secondary context and sets testHeader_, from
// which the root, the API and the possible APIs are then looked up. Moving a lookup ahead of it
// would find no step to read from.
void TestDetailsTableViewController::initialise(const std::string& identifier, Enums testEnums) {
    fetchTestHeaderWithIdentifier(identifier);
    if (testHeader_ && testHeader_->rootIdentifier())
        rootHeader_ = trelmo::TestUtilities::fetchRootHeaderWithIdentifier(*testHeader_->rootIdentifier());
    testEnums_ = std::move(testEnums);
    queryAPIDetails();
    queryPossibleAPIDetails();
}

void TestDetailsTableViewController::fetchTestHeaderWithIdentifier(const std::string& identifier) {
    // Whatever an earlier editor left unsaved in the shared context goes.
    DataManager::sharedInstance().secondaryManagedObjectContext()->reset();
    auto found = fetchInSecondaryContext(trelmo::TestHeader::kEntityName, "identifier = %@", Value(identifier));
    if (!found) return;
    // Should several headers share the identifier, the last one fetched is used.
    testHeader_ = found->empty() ? nullptr : trelmo::record_values::as<trelmo::TestHeader>(found->back());
}

// Without a test or an API identifier api_ stays as it is, which is null in a new editor. Code
// that uses api_ therefore has to allow for its absence, as parameterRowCount does.
void TestDetailsTableViewController::queryAPIDetails() {
    auto test = testHeader_ ? testHeader_->test() : nullptr;
    if (!test || !test->apiIdentifier()) return;
    auto found = fetchInSecondaryContext(trelmo::API::kEntityName, "identifier = %@", Value(*test->apiIdentifier()));
    if (!found) return;
    api_ = found->empty() ? nullptr : trelmo::record_values::as<trelmo::API>(found->back());
}

void TestDetailsTableViewController::queryPossibleAPIDetails() {
    auto test = testHeader_ ? testHeader_->test() : nullptr;
    auto domora = test ? test->domoraConfig() : nullptr;
    const auto data = domora ? domora->possibleAPIIdentifiers() : std::nullopt;
    if (!data) return;
    // An array of identifier texts, decoded with the allow-list and the codec's bounds.
    const auto decoded = platform::foundation::unarchive(
        std::string_view(reinterpret_cast<const char*>(data->data()), data->size()),
        platform::foundation::UnarchiveLimits::propertyListKinds());
    // Cleared before the decoded data is checked, so an archive that is unreadable or is not an
    // array leaves an empty list instead of the previous one.
    possibleAPIs_.clear();
    if (!decoded || !decoded->array()) return;
    platform::foundation::Array identifiers;
    for (const auto& item : *decoded->array())
        if (item.text()) identifiers.push_back(item);
    // With no text among the items there is nothing to look up, and the list stays empty without a
    // fetch.
    if (identifiers.empty()) return;
    auto found = fetchInSecondaryContext(trelmo::API::kEntityName, "identifier IN %@", Value(identifiers));
    if (!found) return;
    // The list follows the order of the fetch result, not that of the archived identifiers, and an
    // identifier without a stored API simply has no entry.
    for (const auto& object : *found)
        if (auto api = trelmo::record_values::as<trelmo::API>(object)) possibleAPIs_.push_back(api);
}

// Takes the baseline of the step's values, rebuilt from scratch on each call. Values are keyed by
// parameter name, so parameters sharing a name share one entry and the last one decides.
void TestDetailsTableViewController::initalizeTestParametersCurrentValueDictionary() {
    valuesAtLoad_.clear();
    if (testHeader_ && testHeader_->iterations())
        valuesAtLoad_["testIterationCount"] = std::to_string(*testHeader_->iterations());
    auto test = testHeader_ ? testHeader_->test() : nullptr;
    if (!test) return;
    for (const auto& parameter : test->testAPIParameters()) {
        if (!parameter || !parameter->name()) continue;
        if (auto value = parameter->value())
            valuesAtLoad_[*parameter->name()] = *value;
        else
            valuesAtLoad_.erase(*parameter->name());
    }
}

void TestDetailsTableViewController::viewDidLoad() {
    TableViewController::viewDidLoad();
    navigationItem()->setTitle("Details");
    // The editor owns its buttons and the buttons own their actions, so a strong pointer in an
    // action would form a cycle and keep the editor alive. shared_from_this also requires that a
    // shared_ptr already owns the editor, as it does when make() creates it.
    std::weak_ptr<TestDetailsTableViewController> weak =
        std::static_pointer_cast<TestDetailsTableViewController>(shared_from_this());
    saveButton = ui::BarButtonItem::withTitle("Save");
    saveButton->setAction("saveAndDismiss", [weak](const auto&) {
        if (auto editor = weak.lock()) editor->saveAndDismiss();
    });
    cancelButton = ui::BarButtonItem::withTitle("Cancel");
    cancelButton->setAction("cancelAndDismiss", [weak](const auto&) {
        if (auto editor = weak.lock()) editor->cancelAndDismiss();
    });
    navigationItem()->setRightBarButtonItem(saveButton, true);
    navigationItem()->setLeftBarButtonItem(cancelButton, true);

    auto table = tableView();
    // Ties each cell description to its reuse identifier; a cell type has to be registered here
    // before the table can supply it by that identifier.
    auto registerNib = [&](const char* description, const char* identifier) {
        table->registerNib(ui::InterfaceDescription::named(description), identifier);
    };
    registerNib(TextFieldTableViewCell::kDescriptionName, TextFieldTableViewCell::kReuseIdentifier);
    registerNib(UISwitchTableViewCell::kDescriptionName, UISwitchTableViewCell::kReuseIdentifier);
    registerNib(StepperTableViewCell::kDescriptionName, StepperTableViewCell::kReuseIdentifier);
    registerNib(UIButtonTableViewCell::kDescriptionName, UIButtonTableViewCell::kReuseIdentifier);
    registerNib(ButtonTableViewCell::kDescriptionName, ButtonTableViewCell::kReuseIdentifier);
    registerNib(ValueTableViewCell::kDescriptionName, ValueTableViewCell::kReuseIdentifier);
    registerNib(TestCaseTableViewCell::kDescriptionName, TestCaseTableViewCell::kReuseIdentifier);
    table->setTableFooterView(std::make_shared<ui::View>(ui::Rect(0, 0, 0, 0)));
    table->setTableHeaderView(belowNavigationBar());

    auto test = testHeader_ ? testHeader_->test() : nullptr;
    // Worked out at load and kept, so the row count does not follow a later change of status by
    // itself. A step without a test or a result counts as status 0, which does show the Results
    // row.
    shouldShowIterationResultsOption_ = showsIterationResultsForStatus(test ? test->result().value_or(0) : 0);

    auto& store = DataManager::sharedInstance();
    // Both contexts are watched: the secondary one holds the copy that the controls edit, the
    // other is the store's main context. Either may be absent and is then skipped.
    for (const auto& context : {store.secondaryManagedObjectContext(), store.managedObjectContext()}) {
        if (!context) continue;
        auto token = context->addObjectsDidChangeObserver([weak](const platform::persistence::ObjectsDidChange& change) {
            if (platform::dispatch::Queue::isMainQueue()) {
                if (auto editor = weak.lock()) editor->handleChanges(change);
                return;
            }
            // A main context on a private queue (tests): the button is touched on the main queue.
            platform::dispatch::Queue::main()->async([weak, change] {
                // The block runs after the observer call has returned, so it carries its own copy
                // of the report. The editor is locked only here because it may have gone while the
                // block was queued.
                if (auto editor = weak.lock()) editor->handleChanges(change);
            });
        });
        // The context is held weakly, so the editor does not prolong its life; the token is what
        // stopObserving needs to remove exactly this registration.
        observers_.emplace_back(context, token);
    }
    saveButton->setEnabled(false);
    // The baseline has to be taken before any control is used. Controls write into the step's copy
    // at once, so a later snapshot would already contain the edits it is meant to be compared
    // with.
    initalizeTestParametersCurrentValueDictionary();
    // A missing count is recorded as 0 here, whereas the dictionary filled above has no
    // "testIterationCount" entry in that case.
    testIterationCountAtStart_ = static_cast<std::int32_t>(testHeader_ ? testHeader_->iterations().value_or(0) : 0);
}

// A context that no longer exists needs no removal. Clearing the list makes a second call
// harmless.
void TestDetailsTableViewController::stopObserving() {
    for (auto& [weakContext, token] : observers_)
        if (auto context = weakContext.lock()) context->removeObjectsDidChangeObserver(token);
    observers_.clear();
}

void TestDetailsTableViewController::handleChanges(const platform::persistence::ObjectsDidChange& change) {
    // Each report decides afresh: one that lists only inserted or deleted records turns Save off
    // again, even after an earlier update. The button does not exist before viewDidLoad, hence the
    // check.
    if (saveButton) saveButton->setEnabled(!change.updated.empty());
}

bool TestDetailsTableViewController::populateParameterValueIfAvailable(
    const std::shared_ptr<trelmo::TestAPIParameter>& parameter, const std::string& parameterName) {
    if (!parameter) return false;
    namespace text = platform::foundation::text;
    auto test = testHeader_ ? testHeader_->test() : nullptr;
    auto domora = test ? test->domoraConfig() : nullptr;
    const auto value = parameter->value();
    // The placeholder text counts as unset, so it is replaced just like a missing value.
    const bool unset = !value || *value == trelmo::TestUtilities::kPlaceholderValue;
    // A non-null domora implies a non-null test, so test can be used here without a check of its
    // own. Class and parameter names are compared in lowercase, unlike the display texts further
    // down, which must match exactly.
    if (domora && text::lowercase(test->apiClass().value_or("")) == "domora" && unset) {
        const auto name = text::lowercase(parameter->name().value_or(""));
        if (name == "home")
            parameter->setValue(domora->homeName());
        else if (name == "service")
            parameter->setValue(domora->serviceName());
        else if (name == "characteristic")
            parameter->setValue(domora->characteristicName());
        else if (name == "accessory")
            parameter->setValue(domora->accessoryName());
        // Answers false even when a value was just filled in, and ends the method, so an unset
        // parameter of such a step never gets an accessory default. One that already has a value
        // goes on to the code below.
        return false;
    }
    auto& global = trelmo::DMGlobalData::sharedInstance();
    if (!testHeader_ || testHeader_->version() != 1000.0 || !global.globalSettingsEnabled()) return false;
    // This part does not look at unset: on a match the default replaces whatever the parameter
    // holds, and a missing password, accessory or home name is stored as empty text. The password
    // goes in through setArgumentValue, the other three through setValue.
    if (parameterName == "Password")
        parameter->setArgumentValue(global.globalPassword().value_or(""));
    else if (parameterName == "Accessory Name")
        parameter->setValue(global.globalAccessory().value_or(""));
    else if (parameterName == "Home Name")
        parameter->setValue(global.globalHomeName().value_or(""));
    else if (parameterName == "Timeout")
        parameter->setValue(global.globalTimeout().description());
    else
        return false;
    return true;
}

void TestDetailsTableViewController::viewIterationResults() {
    // The screen comes from an installed maker; without one the tap only leaves a log line. A
    // maker that returns null presents nothing either.
    if (!IterationResultsFactory::isInstalled()) {
        logEditorLine("No iteration results screen is installed: the step's results do not open");
        return;
    }
    auto results = IterationResultsFactory::make(kIterationResultsDescriptionName,
                                                 testHeader_ ? testHeader_->test() : nullptr);
    if (results) presentViewController(results, true, nullptr);
}

// --- Section model -------------------------------------------------------------------------------

std::int64_t TestDetailsTableViewController::parameterRowCount() const {
    auto test = testHeader_ ? testHeader_->test() : nullptr;
    if (!test) return 0;
    const auto parameters = test->testAPIParameters();
    if (parameters.empty()) return 0;
    if (api_) {
        const auto apiParameters = api_->parameters();
        // A single API parameter without a type means there is nothing to enter, so the section
        // gets no rows even though the step stores parameters. With two or more API parameters, or
        // without a known API, the stored parameters are counted.
        if (apiParameters.size() == 1 && apiParameters.front() && !apiParameters.front()->type()) return 0;
    }
    return static_cast<std::int64_t>(parameters.size());
}

// The header height is derived from this count and the header title from that height, so changing
// a count here also shows or hides the section's header. The empty section falls to the default
// and has no rows.
std::int64_t TestDetailsTableViewController::tableViewNumberOfRowsInSection(ui::TableView&, std::int64_t section) {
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

std::optional<std::string> TestDetailsTableViewController::tableViewTitleForHeaderInSection(ui::TableView& table,
                                                                                           std::int64_t section) {
    // A header of no height is not shown: it has no title either.
    if (tableViewHeightForHeaderInSection(table, section).value_or(0) <= 0) return std::nullopt;
    switch (section) {
        case kDescriptionSection: return "Test Description";
        case kVerificationSection: {
            auto test = testHeader_ ? testHeader_->test() : nullptr;
            // A missing flag counts as enabled.
            return test && test->verificationDisabled().value_or(false) ? "Verification Disabled"
                                                                         : "Verification Enabled";
        }
        case kResultsSection: return "Results";
        case kParametersSection: return "Input Parameters";
        case kGeneralSection: return "General";
        default: return std::nullopt;
    }
}

std::optional<double> TestDetailsTableViewController::tableViewHeightForHeaderInSection(ui::TableView& table,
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

std::optional<double> TestDetailsTableViewController::tableViewHeightForRowAtIndexPath(
    ui::TableView& table, const ui::IndexPath& indexPath) {
    // The description row is as tall as its text.
    if (indexPath.section == kDescriptionSection) return descriptionRowHeight(table.frame().width());
    if (indexPath.section == kGeneralSection) {
        switch (indexPath.row) {
            // These rows are still counted in kGeneralRows but take no space. Keeping them leaves
            // the row numbers equal to the run-setting types, so iterations stays row 3 and the
            // stop count row 4; 11 - 4 = 7 rows remain visible.
            case 0: case 1: case 2: case 5: return 0.0;
            default: break;
        }
    }
    return kRowHeight;
}

// Must have run before an editor with this description name loads its view. The description yields
// one table the size of the main screen, grouped like the style the constructor hands to its base
// class.
void registerStepEditorInterfaceDescriptions() {
    ui::InterfaceDescription::registerNamed(TestDetailsTableViewController::kDescriptionName, [](const auto&) {
        return std::vector<std::shared_ptr<ui::View>>{std::make_shared<ui::TableView>(
            ui::Rect(ui::Point{0, 0}, ui::Screen::main().bounds().size), ui::TableViewStyle::Grouped)};
    });
}

}  // namespace vetrix
