/*
 * Drives the stress runs from one grouped table: it edits the settings, picks targets, starts,
 * pauses and resets a run, and shows its counts and lists. Settings go to all three run
 * controllers, and the rows that edit them read the camera one, while the target belongs to the
 * controller of the chosen type. The state field decides which sections and rows exist and what a
 * tap may do. Run events reach the main queue through RunEvents, where the status is fetched and
 * the table redrawn. Row texts double as commands, so drawing and tapping must use the same words.
 */
#include "app/stress/AccessoryStressTableViewController.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <limits>

#include "app/engine/VTDDomora.h"
#include "app/screens/editor/TextEntryTableViewCell.h"
#include "app/stress/StressAccessorySelector.h"
#include "app/stress/StressHomeSelector.h"
#include "app/stress/StressOperationName.h"
#include "app/stress/StressResultController.h"
#include "app/stress/StressScreenSupport.h"
#include "app/stress/StressTestReporter.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Formatters.h"
#include "platform/home/DXAccessory.h"
#include "platform/home/DXHome.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Application.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/StoryboardSegue.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TextField.h"

namespace vetrix {

using namespace platform::ui;
namespace op = StressOperationName;

namespace {

// The format must take exactly one double. Output longer than 63 characters is cut off, since
// snprintf counts the closing zero in the size it is given.
std::string formatted(const char* format, double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

// "%.3fs": seconds as the screen shows them.
std::string seconds3(double value) { return formatted("%.3fs", value); }

// Counts UTF-8 characters by skipping continuation bytes, whose top two bits are 10. An é is the
// bytes C3 A9: C3 & C0 is C0 and counts, A9 & C0 is 80 and does not, so the result is 1.
std::size_t characterCount(const std::string& text) {
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The number the whole text writes in the current locale (decimal style, grouping allowed).
std::optional<double> parsedNumber(const std::string& text) {
    const auto number = platform::foundation::readNumber(text, platform::foundation::NumberStyle::Decimal);
    if (!number) return std::nullopt;
    return number->number();
}

// `value` with its fraction dropped, held within the signed 32-bit range.
std::int32_t saturatedInt32(double value) {
    // NaN is dealt with first: it fails both range tests below, and casting it to an integer is
    // undefined.
    if (std::isnan(value)) return 0;
    value = std::trunc(value);
    // The range is tested before the cast, as a double outside it has no defined integer result.
    // 600000 hours make 2160000000 seconds, which is held at 2147483647.
    if (value >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    if (value <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

// A delay or time-out held within what the platform clock can wait.
double saturatedWait(double seconds) {
    constexpr double longest = AccessoryStressTableViewController::kLongestWaitSeconds;
    return std::clamp(seconds, -longest, longest);
}

// The text of a field with one trailing "s" dropped.
std::string withoutUnit(std::string text) {
    // Undoes the unit that seconds3 adds: a field showing 1.500s yields 1.500, which can then be
    // parsed. Only one letter goes, so 5ss becomes 5s.
    if (!text.empty() && text.back() == 's') text.pop_back();
    return text;
}

struct Explanation {
    const char* label;
    const char* title;
    const char* message;
};
// The label is compared with the whole text of the tapped row, and a row not listed here explains
// nothing; a renamed row needs its label changed here too.
constexpr Explanation kExplanations[] = {
    {"Iterations", "Iterations", "How many times the test should be run."},
    {"Duration (h)", "Duration", "How long should tests run for, in hours."},
    {"Delay (s)", "Delay", "How long to wait between operations, in seconds."},
    {"Timeout (s)", "Timeout", "How long an operation should last, at most, in seconds."},
    {"Thresholds (s)", "Thresholds", "Report tests taking longer than the chosen times."},
    {"Home Name", "Home Name", "Name of the home the tests are run on."},
    {"Accessory", "Accessory", "Name of the accessory being tested."},
    {"Characteristics", "Characteristics", "How many characteristics are being tested."},
    {"Setup Code", "Setup Code", "Setup code to use for pairing the selected accessory."},
};

// The lists behind the "View …" rows: the row text, the list's title, and which list.
enum class ListKind { Failed, Mismatch, Analysis };
// The key names the operation whose failures are listed and is read for the Failed kind only; the
// other kinds take their records from the reporter without it.
struct ViewList {
    const char* text;
    const char* title;
    ListKind kind;
    const char* key;
};
// The first column must equal the texts that configureSummary and configureAnalysis give their
// rows, as openList finds the entry by comparing the whole text.
constexpr ViewList kViewLists[] = {
    {"View Failed Writes", "Failed Writes", ListKind::Failed, op::kWriteValue},
    {"View Failed Reads", "Failed Reads", ListKind::Failed, op::kReadValue},
    {"View Failed Stream Starts", "Failed to Start", ListKind::Failed, op::kStartStream},
    {"View Failed Stream Stops", "Failed to Stop", ListKind::Failed, op::kStopStream},
    {"View Mismatched Values", "Mismatched Values", ListKind::Mismatch, ""},
    {"View Analysis", "Analysis", ListKind::Analysis, ""},
    {"View Failed Pairing", "Failed Pairing", ListKind::Failed, op::kPairAccessory},
    {"View Failed Unpairing", "Failed Unpairing", ListKind::Failed, op::kUnpairAccessory},
};

std::size_t countOf(const std::optional<std::vector<StressIterationRecord>>& list) { return list ? list->size() : 0; }

}  // namespace

// What the run controllers hold as their delegate: it lives as long as the screen and only posts
// to the main queue, so a worker never holds the screen itself (nor lets it go there last).
class AccessoryStressTableViewController::RunEvents final : public StressTestDelegate {
public:
    explicit RunEvents(std::weak_ptr<AccessoryStressTableViewController> screen) : screen_(std::move(screen)) {}
    void testFinished() override {
        // The weak pointer is copied into the block, which therefore keeps neither this object nor
        // the screen alive; if the screen has gone by the time it runs, the event is dropped.
        platform::dispatch::Queue::main()->async([screen = screen_] {
            if (auto s = screen.lock()) s->testFinished();
        });
    }
    void testsCompleted() override {
        platform::dispatch::Queue::main()->async([screen = screen_] {
            if (auto s = screen.lock()) s->testsCompleted();
        });
    }

private:
    std::weak_ptr<AccessoryStressTableViewController> screen_;
};

AccessoryStressTableViewController::AccessoryStressTableViewController() : TableViewController(TableViewStyle::Grouped) {}
// The timer repeats until it is invalidated, and its block holds the screen only weakly, so it has
// to be stopped here or it would go on ticking after the screen is gone.
AccessoryStressTableViewController::~AccessoryStressTableViewController() {
    if (refreshTimer) refreshTimer->invalidate();
}

// Needs the screen to be owned by a shared_ptr already, so it cannot be used in the constructor or
// the destructor. Callbacks take a weak_ptr made from it, to avoid keeping the screen alive.
std::shared_ptr<AccessoryStressTableViewController> AccessoryStressTableViewController::self() {
    return std::static_pointer_cast<AccessoryStressTableViewController>(shared_from_this());
}

// Setters loop over all three so that a setting survives a change of test type. The pointers are
// filled in by viewDidLoad; pauseTests and dismissView allow for null ones.
std::vector<std::shared_ptr<StressRunController>> AccessoryStressTableViewController::controllers() const {
    return {camStress, accStress, pairStress};
}

// Both read/write types share one controller, and so its home as well. An unknown type gives null,
// which the methods drawing rows turn into a missing home or no limits.
std::shared_ptr<StressRunController> AccessoryStressTableViewController::typeController() const {
    switch (testType_) {
        case kStressReadWriteByAccessory:
        case kStressReadWriteByCharacteristic:
            return accStress;
        case kStressCameraStream:
            return camStress;
        case kStressPairing:
            return pairStress;
        default:
            return nullptr;
    }
}

// Gives the key under which the first summary section finds its records in StressTestReporter;
// secondOperationName gives the other half of the same pair, such as start and stop of a stream.
std::string AccessoryStressTableViewController::firstOperationName() const {
    if (testType_ == kStressCameraStream) return op::kStartStream;
    if (testType_ == kStressPairing) return op::kPairAccessory;
    return op::kWriteValue;
}
std::string AccessoryStressTableViewController::secondOperationName() const {
    if (testType_ == kStressCameraStream) return op::kStopStream;
    if (testType_ == kStressPairing) return op::kUnpairAccessory;
    return op::kReadValue;
}

// The camera controller speaks for all three, because this screen sets thresholds on each of them
// together. Missing thresholds, or a view not loaded yet, give an empty list and so no threshold
// rows.
std::vector<double> AccessoryStressTableViewController::shownThresholds() const {
    return camStress ? camStress->timeoutThresholds().value_or(std::vector<double>{}) : std::vector<double>{};
}

// --- Life cycle ----------------------------------------------------------------------------------

void AccessoryStressTableViewController::viewDidLoad() {
    TableViewController::viewDidLoad();
    testType_ = kStressReadWriteByAccessory;
    hasDeletedLogs = true;
    camStress = CameraStreamStressController::shared();
    accStress = AccessoryStressController::shared();
    pairStress = PairingStressController::shared();
    // The screen keeps this object in events_ and passes the same one to each controller, so
    // events arrive whichever type runs.
    events_ = std::make_shared<RunEvents>(self());
    for (const auto& controller : controllers()) controller->setDelegate(events_);
    // Starts from the thresholds already set, since adding or deleting one sends this whole list
    // back; starting empty would drop the earlier ones at the first change.
    thresholds = camStress->timeoutThresholds().value_or(std::vector<double>{});
    state = kIdle;

    // The engine's home manager, which the pickers list homes from; its wait blocks a worker.
    platform::dispatch::Queue::global(platform::dispatch::Priority::Default)->async([] {
        (void)VTDDomora::sharedInstance().setupHomeManager();
    });

    // The bar items belong to the screen's navigation item, so a strong capture in their actions
    // would form a cycle and the screen would never be freed.
    std::weak_ptr<AccessoryStressTableViewController> weak = self();
    auto item = navigationItem();
    item->setTitle("Stress Tester");
    item->setBackBarButtonItem(BarButtonItem::withTitle("Back", BarButtonItemStyle::Plain));
    auto close = BarButtonItem::withTitle("Close", BarButtonItemStyle::Done);
    close->setAction("dismissView", [weak](const auto&) {
        if (auto screen = weak.lock()) screen->dismissView();
    });
    item->setRightBarButtonItem(close);
    auto share = BarButtonItem::withSystemItem(BarButtonSystemItem::Action);
    share->setAccessibilityIdentifier("stress.button.Share");
    share->setAction("shareLogs", [weak](const auto&) {
        if (auto screen = weak.lock()) screen->shareLogs();
    });
    auto trash = BarButtonItem::withSystemItem(BarButtonSystemItem::Trash);
    trash->setAccessibilityIdentifier("stress.button.Delete");
    trash->setAction("deleteLogs", [weak](const auto&) {
        if (auto screen = weak.lock()) screen->deleteLogs();
    });
    item->setLeftBarButtonItems({share, trash});
    updateLeftBarButtons();

    backgroundObserver_ = platform::foundation::ObserverToken(
        platform::foundation::NotificationCenter::defaultCenter(),
        platform::foundation::NotificationCenter::defaultCenter().addObserver(
            kApplicationDidEnterBackgroundNotification, nullptr, [weak](const auto&) {
                // Posted on the main queue by the application.
                if (auto screen = weak.lock()) screen->pauseTests();
            }));
    if (auto table = tableView()) placeBelowNavigationBar(*table);
}

void AccessoryStressTableViewController::viewDidAppear(bool animated) {
    TableViewController::viewDidAppear(animated);
    // Rows are read from the controllers at draw time, so a target set while another screen was in
    // front shows up only after this reload.
    reloadTableView();
}

void AccessoryStressTableViewController::viewWillDisappear(bool animated) {
    TableViewController::viewWillDisappear(animated);
    // A pushed list takes this screen off too, so opening results from a running test pauses it;
    // after that only the Resume Run row carries it on.
    pauseTests();
}

void AccessoryStressTableViewController::reloadTableView() {
    std::weak_ptr<AccessoryStressTableViewController> weak = self();
    // Posted rather than run at once: a caller on the main queue finishes first, and the rows are
    // drawn from the state it leaves. A view that was never loaded is not loaded just for this.
    platform::dispatch::Queue::main()->async([weak] {
        auto screen = weak.lock();
        if (!screen || !screen->isViewLoaded()) return;
        if (auto table = screen->tableView()) table->reloadData();
    });
}

// The section number is ignored. One change can move rows elsewhere: a new threshold adds a row to
// the timing section and to both summaries, so the whole table is read again.
void AccessoryStressTableViewController::reloadSection(std::int64_t) { reloadTableView(); }

void AccessoryStressTableViewController::refreshControlSection() {
    // Only stores the status for configureControls to read; the caller has to ask for the reload
    // after it.
    if (auto controller = typeController()) currentStatus = controller->getStatus();
}

void AccessoryStressTableViewController::prepareForSegue(StoryboardSegue& segue, const std::any& sender) {
    const auto& id = segue.identifier();
    auto destination = segue.destinationViewController();
    if (id == "results") {
        auto list = std::dynamic_pointer_cast<StressResultController>(destination);
        // The pointer form of any_cast gives null on another type instead of throwing, so a sender
        // of the wrong type leaves the list screen untouched. The type must be exactly the one
        // showResults packed.
        if (const auto* results = std::any_cast<StressResultController::Results>(&sender); list && results)
            list->setResults(*results);
    } else if (id == "selectPaired") {
        if (auto picker = std::dynamic_pointer_cast<StressAccessorySelector>(destination)) {
            picker->setState(testType_);
            if (const auto* home = std::any_cast<std::shared_ptr<platform::home::DXHome>>(&sender))
                picker->setHome(*home);
        }
    } else if (id == "selectHome") {
        if (auto picker = std::dynamic_pointer_cast<StressHomeSelector>(destination)) picker->setTestMode(testType_);
    }
    // "selectUnpaired": the pairing target picker takes nothing.
}

// --- Table ---------------------------------------------------------------------------------------

std::int64_t AccessoryStressTableViewController::numberOfSectionsInTableView(TableView&) {
    // Sections are added at the end as a run goes on: four while idle or initializing, the two
    // summaries while running, and the analysis once it is paused or completed.
    switch (state) {
        case kRunning:
            return 6;
        case kPaused:
        case kCompleted:
            return 7;
        default:
            return 4;
    }
}

std::optional<std::string> AccessoryStressTableViewController::tableViewTitleForHeaderInSection(TableView&,
                                                                                             std::int64_t section) {
    const bool camera = testType_ == kStressCameraStream, pairing = testType_ == kStressPairing;
    switch (section) {
        case kSetupSection:
            return "Test Setup";
        case kTargetSection:
            return "Accessory Target";
        case kTimingSection:
            return "Timing Controls";
        case kControlSection:
            return "Run Control";
        case kFirstSummarySection:
            return camera ? "Start Stream" : pairing ? "Pair" : "Writes";
        case kSecondSummarySection:
            return camera ? "Stop Stream" : pairing ? "Unpair" : "Reads";
        case kAnalysisSection:
            return "Analysis";
        default:
            return std::nullopt;
    }
}

std::int64_t AccessoryStressTableViewController::targetRows() const {
    // While idle the rows open up step by step: only the home at first, then the accessory, and
    // for pairing the setup code once an accessory is chosen. In any other state the count is
    // fixed for the type.
    if (state != kIdle) return testType_ == kStressPairing ? 3 : 2;
    const auto controller = typeController();
    if (!controller || !controller->home()) return 1;
    if (testType_ == kStressPairing) return controller->acc() ? 3 : 2;
    return 2;
}

std::int64_t AccessoryStressTableViewController::tableViewNumberOfRowsInSection(TableView&, std::int64_t section) {
    // n is the number of thresholds. With 2 of them the timing section has 5 rows, the first
    // summary 5 (4 for a camera) and the second 4.
    const auto n = static_cast<std::int64_t>(shownThresholds().size());
    switch (section) {
        case kSetupSection:
            return 3;
        case kTargetSection:
            return targetRows();
        case kTimingSection:
            return n + 3;
        case kControlSection:
            // One row to start, three while running or completed (the action, success rate and
            // progress), and four when paused, as both resume and reset are offered.
            return state == kIdle || state == kInitializing ? 1 : state == kPaused ? 4 : 3;
        case kFirstSummarySection:
            // Failures, thresholds and time-outs make n + 2; the extra row holds mismatched values
            // or, for pairing, failed reads, and a camera run has neither.
            return testType_ == kStressCameraStream ? n + 2 : n + 3;
        case kSecondSummarySection:
            return n + 2;
        case kAnalysisSection:
            return 1;
        default:
            return 0;
    }
}

std::shared_ptr<TableViewCell> AccessoryStressTableViewController::tableViewCellForRowAtIndexPath(
    TableView&, const IndexPath& indexPath) {
    switch (indexPath.section) {
        case kSetupSection:
            return configureSetup(indexPath);
        case kTargetSection:
            return configureTarget(indexPath);
        case kTimingSection:
            return configureTiming(indexPath);
        case kControlSection:
            return configureControls(indexPath);
        case kFirstSummarySection:
            return configureSummary(indexPath, firstOperationName());
        case kSecondSummarySection:
            return configureSummary(indexPath, secondOperationName());
        default:
            return configureAnalysis();
    }
}

std::shared_ptr<TableViewCell> AccessoryStressTableViewController::detailCell(const std::string& title,
                                                                           const std::string& detail, bool disclosure) {
    auto cell = tableView()->dequeueReusableCellWithIdentifier(kDetailCell);
    if (!cell) cell = std::make_shared<TableViewCell>(TableViewCellStyle::Value1, kDetailCell);
    // A reused cell still carries the texts and arrow of its earlier row, so all three are set
    // each time, even to nothing.
    cell->textLabel()->setText(title);
    cell->detailTextLabel()->setText(detail);
    cell->setAccessoryType(disclosure ? TableViewCellAccessoryType::DisclosureIndicator
                                      : TableViewCellAccessoryType::None);
    return cell;
}

std::shared_ptr<TableViewCell> AccessoryStressTableViewController::entryCell(const std::string& label,
                                                                          const std::string& text, std::int64_t tag,
                                                                          const std::string& identifier) {
    auto cell = std::dynamic_pointer_cast<TextEntryTableViewCell>(
        tableView()->dequeueReusableCellWithIdentifier(kTextEntryCell));
    // Without a text entry cell the value is still shown, as a plain row that cannot be edited.
    if (!cell) return detailCell(label, text, false);
    if (auto name = cell->nameLabel.lock()) name->setText(label);
    if (auto entry = cell->nameEntry.lock()) {
        entry->setText(text);
        entry->setDelegate(std::static_pointer_cast<TextFieldDelegate>(self()));
        // The tag tells textFieldDidEndEditing which setting the text belongs to, since the entry
        // fields share this screen as their delegate.
        entry->setTag(tag);
        entry->setAccessibilityIdentifier("cell." + identifier + ".textField");
    }
    return cell;
}

std::shared_ptr<TableViewCell> AccessoryStressTableViewController::configureSetup(const IndexPath& indexPath) {
    static constexpr const char* kTypeNames[] = {"Read/Write by Accessory", "Read/Write by Characteristic",
                                                 "Start/Stop Camera Stream", "Pair/Unpair Accessory"};
    const bool duration = camStress->durationMode();
    switch (indexPath.row) {
        case 0:
            return detailCell("Test Type", testType_ >= 0 && testType_ < 4 ? kTypeNames[testType_] : "", false);
        case 1:
            return detailCell("Duration Mode", duration ? "Time Duration" : "Num Iterations", false);
        default:
            break;
    }
    // Only an idle screen offers text fields; in other states the same values are drawn as plain
    // text. The duration is kept in seconds and edited in hours, so 5400 is shown as 1.500.
    if (state == kIdle) {
        if (duration)
            return entryCell("Duration (h)", formatted("%.3f", static_cast<double>(camStress->timeDuration()) / 3600),
                             kTagCount, "Duration");
        return entryCell("Iterations", std::to_string(camStress->numIterations()), kTagCount, "Iterations");
    }
    if (duration)
        return detailCell("Duration",
                          StressRunController::stringForTimeInterval(static_cast<double>(camStress->timeDuration())), false);
    const char* unit = testType_ == kStressCameraStream ? "streams" : testType_ == kStressPairing ? "pairings" : "writes";
    return detailCell("Iterations", std::to_string(camStress->numIterations()) + " " + unit, false);
}

std::shared_ptr<TableViewCell> AccessoryStressTableViewController::configureTarget(const IndexPath& indexPath) {
    const bool idle = state == kIdle;
    const auto controller = typeController();
    const auto home = controller ? controller->home() : nullptr;
    if (testType_ == kStressPairing) {
        switch (indexPath.row) {
            case 0:
                return home ? detailCell("Home Name", home->name(), idle) : detailCell("Select Home", "", idle);
            case 1: {
                const auto name = pairStress->accName();
                return name.empty() ? detailCell("Select Unpaired Accessory", "", idle)
                                    : detailCell("Accessory", name, idle);
            }
            default: {
                // Shows the length of the code but not its digits: one bullet for each character,
                // so 8 digits give 8 bullets and an empty code an empty detail.
                std::string masked;
                for (std::size_t i = characterCount(pairStress->setupCode()); i > 0; --i) masked += kMaskBullet;
                return detailCell("Setup Code", masked, false);
            }
        }
    }
    if (!home) return detailCell("Select Home", "", idle);
    if (indexPath.row == 0) return detailCell("Home Name", home->name(), idle);
    if (testType_ == kStressReadWriteByCharacteristic)
        return detailCell("Characteristics", std::to_string(accStress->characteristics().size()) + " ch", idle);
    if (const auto acc = controller->acc()) return detailCell("Accessory", acc->name(), idle);
    return cellForExistingAccessorySearch();
}

std::shared_ptr<TableViewCell> AccessoryStressTableViewController::cellForExistingAccessorySearch() {
    return detailCell("Select Existing Accessory", "", true);
}

std::shared_ptr<TableViewCell> AccessoryStressTableViewController::configureTiming(const IndexPath& indexPath) {
    const bool idle = state == kIdle;
    switch (indexPath.row) {
        case 0:
            return idle ? entryCell("Delay (s)", seconds3(camStress->delay()), kTagDelay, "Delay")
                        : detailCell("Delay", seconds3(camStress->delay()), false);
        case 1:
            return idle ? entryCell("Timeout (s)", seconds3(camStress->timeout()), kTagTimeout, "Timeout")
                        : detailCell("Timeout", seconds3(camStress->timeout()), false);
        case 2:
            // This field is for adding, so it starts empty; a value entered here gets a row of its
            // own below.
            return idle ? entryCell("Thresholds (s)", "", kTagThreshold, "Thresholds") : detailCell("Thresholds", "", false);
        default: {
            const auto shown = shownThresholds();
            // Threshold rows follow the three fixed ones, so row 4 shows shown[1]. A row past the
            // end of the list is drawn blank.
            const auto i = static_cast<std::size_t>(indexPath.row - 3);
            return detailCell("", i < shown.size() ? seconds3(shown[i]) : "", false);
        }
    }
}

std::shared_ptr<TableViewCell> AccessoryStressTableViewController::configureControls(const IndexPath& indexPath) {
    // A missing entry, or one that is not text, falls back to nan, which is then shown as N/A; the
    // two progress figures fall back to (null).
    const std::string success = currentStatus["success"].text() ? *currentStatus["success"].text() : "nan";
    const std::string completed = currentStatus["completed"].text() ? *currentStatus["completed"].text() : "(null)";
    const std::string total = currentStatus["total"].text() ? *currentStatus["total"].text() : "(null)";
    // Lambdas, so that a cell is taken from the table's reuse pool only for the row that needs it.
    auto successRow = [&] { return detailCell("Success Rate", success == "nan" ? "N/A" : success + "%", false); };
    auto completedRow = [&] { return detailCell("Completed " + completed + " of " + total, "", false); };
    const auto row = indexPath.row;
    // The action texts here are the commands: tableViewDidSelectRowAtIndexPath compares them word
    // for word, so both places must change together.
    switch (state) {
        case kIdle:
            return detailCell("Start Run", "", false);
        case kInitializing:
            return detailCell("Initializing", "", false);
        case kRunning:
            return row == 0 ? detailCell("Pause Run", "", false) : row == 1 ? successRow() : completedRow();
        case kPaused:
            return row == 0   ? detailCell("Resume Run", "", false)
                   : row == 1 ? detailCell("Reset Run", "", false)
                   : row == 2 ? successRow()
                              : completedRow();
        default:
            return row == 0 ? detailCell("Reset Run", "", false) : row == 1 ? successRow() : completedRow();
    }
}

std::shared_ptr<TableViewCell> AccessoryStressTableViewController::configureSummary(const IndexPath& indexPath,
                                                                                 const std::string& key) {
    auto& store = StressTestReporter::shared();
    const auto controller = typeController();
    const auto limits = controller ? controller->timeoutThresholds().value_or(std::vector<double>{}) : std::vector<double>{};
    // The rows run: failures at 0, thresholds at 1 to m, time-outs at m + 1, and in the first
    // section an extra one at m + 2. With thresholds 1 and 2.5, row 2 is the 2.5 one and row 3 the
    // time-outs.
    const auto m = static_cast<std::int64_t>(limits.size());
    const bool first = indexPath.section == kFirstSummarySection;
    const auto row = indexPath.row;
    auto counted = [&](const std::string& label, std::size_t count) {
        // The arrow promises a list, and showResults opens none for an empty one, so it is drawn
        // only when the count is above zero.
        return detailCell(label, std::to_string(count), count > 0);
    };
    if (row == 0) {
        const char* label = nullptr;
        switch (testType_) {
            case kStressCameraStream:
                label = first ? "View Failed Stream Starts" : "View Failed Stream Stops";
                break;
            case kStressPairing:
                label = first ? "View Failed Pairing" : "View Failed Unpairing";
                break;
            default:
                label = first ? "View Failed Writes" : "View Failed Reads";
        }
        return counted(label, countOf(store.failedForKey(key)));
    }
    const auto timing = store.timingForKey(key);
    if (row <= m) {
        const double threshold = limits[static_cast<std::size_t>(row - 1)];
        const auto* list = timing ? timing->forThreshold(threshold) : nullptr;
        return counted(formatted("Threshold-%.3fs", threshold), list ? list->size() : 0);
    }
    if (row == m + 1)
        return counted(formatted("Timed Out-%.3fs", controller ? controller->timeout() : 0), timing ? timing->timedOut.size() : 0);
    if (first && (testType_ == kStressReadWriteByAccessory || testType_ == kStressReadWriteByCharacteristic))
        return counted("View Mismatched Values", countOf(store.mismatch()));
    // Failed reads have no section of their own in a pairing run, whose two sections stand for
    // pairing and unpairing.
    if (first && testType_ == kStressPairing) return counted("View Failed Reads", countOf(store.failedForKey(op::kReadValue)));
    return detailCell("", "", false);
}

std::shared_ptr<TableViewCell> AccessoryStressTableViewController::configureAnalysis() {
    return detailCell("View Analysis", "", true);
}

bool AccessoryStressTableViewController::tableViewCanEditRowAtIndexPath(TableView&, const IndexPath& indexPath) {
    // Rows 0 to 2 are the fields for delay, time-out and new thresholds; only the threshold rows
    // after them can be deleted, and only while idle.
    return state == kIdle && indexPath.section == kTimingSection && indexPath.row > 2;
}

void AccessoryStressTableViewController::tableViewCommitEditingStyle(TableView& table, TableViewCellEditingStyle style,
                                                                    const IndexPath& indexPath) {
    if (style != TableViewCellEditingStyle::Delete || indexPath.section != kTimingSection || indexPath.row < 3) return;
    const auto shown = shownThresholds();
    const auto i = static_cast<std::size_t>(indexPath.row - 3);
    if (i >= shown.size()) return;
    // The row counts in the controllers' list while the erase is made in the screen's own, so the
    // entry is looked up by value. If it is not found, both lists stay as they are.
    const auto at = std::find(thresholds.begin(), thresholds.end(), shown[i]);
    if (at == thresholds.end()) return;
    thresholds.erase(at);
    // The controllers must have the shorter list before the row is deleted, because the table
    // counts its rows again and expects exactly one fewer.
    for (const auto& controller : controllers()) controller->setTimeoutThresholds(thresholds);
    table.deleteRowsAtIndexPaths({indexPath}, TableViewRowAnimation::Fade);
}

void AccessoryStressTableViewController::tableViewDidSelectRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
    // A value still being typed counts before the row acts (a start takes the count just typed).
    if (auto root = view()) root->endEditing(true);
    // An entry row keeps its title in nameLabel, the others in their text label. If the cell
    // cannot be had, the text stays empty and matches no command or explanation below.
    std::string text;
    if (auto cell = table.cellForRowAtIndexPath(indexPath)) {
        if (auto entry = std::dynamic_pointer_cast<TextEntryTableViewCell>(cell)) {
            if (auto label = entry->nameLabel.lock()) text = label->text();
        } else if (auto label = cell->textLabelIfMade()) {
            text = label->text();
        }
    }
    const bool idle = state == kIdle;
    const auto row = indexPath.row;
    if (indexPath.section == kSetupSection) {
        // Outside the idle state setup rows only explain themselves; row 2 does so even when idle,
        // as its value is typed into its field.
        if (!idle || row == 2) return checkExplanationsForName(text);
        if (row == 0) return changeTestType();
        // The new mode is worked out once before the loop. Reading camStress inside it would flip
        // the value again after camStress, the first of the three, had been set.
        const bool duration = !camStress->durationMode();
        for (const auto& controller : controllers()) controller->setDurationMode(duration);
        return reloadSection(kSetupSection);
    }
    if (indexPath.section == kTargetSection) {
        if (!idle) return checkExplanationsForName(text);
        if (row == 0) {
            performSegueWithIdentifier("selectHome", std::any());
        } else if (row == 1) {
            if (testType_ == kStressPairing) {
                performSegueWithIdentifier("selectUnpaired", std::any());
            } else {
                // The home belongs to a controller, so the picker is given the one of the
                // controller that will run the selected type.
                const auto controller = testType_ == kStressCameraStream ? std::static_pointer_cast<StressRunController>(camStress)
                                                                         : std::static_pointer_cast<StressRunController>(accStress);
                performSegueWithIdentifier("selectPaired", std::any(controller->home()));
            }
        } else if (row == 2) {
            changePasscode();
        }
        return;
    }
    // The state is tested as well as the text, since rows are redrawn later than the state
    // changes: a second quick tap on Start Run may still find the old text, but no longer an idle
    // state.
    if (text == "Start Run") {
        if (idle) startUpTests();
    } else if (text == "Pause Run") {
        if (state == kRunning) pauseRun();
    } else if (text == "Resume Run") {
        if (state == kPaused) resumeRun();
    } else if (text == "Reset Run") {
        if (state == kPaused || state == kCompleted) askToResetRun();
    } else if (text.rfind("View ", 0) == 0 || text.find("Timed Out") != std::string::npos ||
               text.find("Threshold-") != std::string::npos) {
        // The dash in the test for threshold rows keeps out the Thresholds (s) field, which goes
        // on to its explanation.
        openList(text, indexPath.section, row);
    } else {
        checkExplanationsForName(text);
    }
}

void AccessoryStressTableViewController::openList(const std::string& text, std::int64_t section, std::int64_t row) {
    auto& store = StressTestReporter::shared();
    if (text.rfind("View ", 0) == 0) {
        for (const auto& list : kViewLists) {
            if (text != list.text) continue;
            std::vector<StressIterationRecord> records;
            switch (list.kind) {
                case ListKind::Failed:
                    // A list the reporter does not have becomes an empty one, for which
                    // showResults opens nothing.
                    records = store.failedForKey(list.key).value_or(std::vector<StressIterationRecord>{});
                    break;
                case ListKind::Mismatch:
                    records = store.mismatch().value_or(std::vector<StressIterationRecord>{});
                    break;
                case ListKind::Analysis:
                    records = store.summarizedResults();
                    break;
            }
            return showResults(list.title, records);
        }
        return;  // a "View" text without a list
    }
    // Threshold and time-out rows read the same in both summary sections, so the section decides
    // which operation's records are meant.
    const std::string key = section == kFirstSummarySection ? firstOperationName() : secondOperationName();
    const auto timing = store.timingForKey(key);
    if (!timing) return;
    if (text.find("Timed Out") != std::string::npos) return showResults(StressThresholdLists::kTimedOut, timing->timedOut);
    const auto shown = shownThresholds();
    // Threshold rows begin at 1, below the failures row, so row 2 stands for shown[1].
    if (row < 1 || static_cast<std::size_t>(row - 1) >= shown.size()) return;
    const double threshold = shown[static_cast<std::size_t>(row - 1)];
    if (const auto* list = timing->forThreshold(threshold)) showResults(formatted("Theshold-%.3fs", threshold), *list);
}

void AccessoryStressTableViewController::showResults(const std::string& title,
                                                     const std::vector<StressIterationRecord>& list) {
    if (list.empty()) return;
    // Packed as Results because prepareForSegue casts to that exact type; a bare vector would be
    // ignored there.
    performSegueWithIdentifier("results", std::any(StressResultController::Results{{title, list}}));
}

// --- Text entry ----------------------------------------------------------------------------------

bool AccessoryStressTableViewController::textFieldShouldReturn(TextField& field) {
    // Giving up the focus ends the editing, and it is textFieldDidEndEditing that stores the
    // value.
    field.resignFirstResponder();
    return true;
}

void AccessoryStressTableViewController::textFieldDidEndEditing(TextField& field) {
    const std::string text = trimmedOfWhitespaceAndNewlines(field.text());
    switch (field.tag()) {
        case kTagCount: {
            const auto number = parsedNumber(text);
            if (!number) return;
            if (camStress->durationMode()) {
                // Typed hours become whole seconds: 0.5 gives 1800, and 1.2345 gives 4444, as the
                // fraction of 4444.2 is dropped.
                const auto seconds = saturatedInt32(*number * 3600);
                for (const auto& controller : controllers()) controller->setTimeDuration(seconds);
            } else {
                const auto count = saturatedInt32(*number);
                for (const auto& controller : controllers()) controller->setNumIterations(count);
            }
            return;
        }
        case kTagDelay:
        case kTagTimeout: {
            const std::string value = withoutUnit(text);
            // Empty text, or the unit alone, keeps the old value, while other text that is no
            // number counts as 0.
            if (value.empty()) return;
            const double seconds = saturatedWait(parsedNumber(value).value_or(0));
            for (const auto& controller : controllers()) {
                if (field.tag() == kTagDelay) controller->setDelay(seconds);
                else controller->setTimeout(seconds);
            }
            return;
        }
        case kTagThreshold: {
            const auto number = parsedNumber(withoutUnit(text));
            if (!number) return;
            // The screen's own list grows first and is then sent whole, since the setter takes the
            // full list and not a single value.
            thresholds.push_back(*number);
            for (const auto& controller : controllers()) controller->setTimeoutThresholds(thresholds);
            return reloadSection(kTimingSection);
        }
        default:
            return;
    }
}

// --- Actions -------------------------------------------------------------------------------------

void AccessoryStressTableViewController::checkExplanationsForName(const std::string& name) {
    for (const auto& e : kExplanations)
        if (name == e.label) return presentExplanation(e.message, e.title);
}

void AccessoryStressTableViewController::presentExplanation(const std::string& message, const std::string& title) {
    auto alert = AlertController::make(title, message, AlertControllerStyle::Alert);
    alert->addAction(AlertAction::make("OK", AlertActionStyle::Default));
    presentViewController(alert, true);
}

void AccessoryStressTableViewController::changeTestType() {
    auto alert = AlertController::make("Select Test", "Choose the type of test to run.", AlertControllerStyle::Alert);
    std::weak_ptr<AccessoryStressTableViewController> weak = self();
    const std::pair<const char*, std::int32_t> choices[] = {{"Read/Write with Accessory", kStressReadWriteByAccessory},
                                                            {"Read/Write with Characteristics", kStressReadWriteByCharacteristic},
                                                            {"Start/Stop Camera Streams", kStressCameraStream},
                                                            {"Pair/Unpair Accessory", kStressPairing}};
    // The capture type = type copies the structured binding, which a lambda cannot capture by its
    // plain name before C++20.
    for (const auto& [title, type] : choices)
        alert->addAction(AlertAction::make(title, AlertActionStyle::Default, [weak, type = type](const auto&) {
            if (auto screen = weak.lock()) screen->selectTestType(type);
        }));
    // Shown in a later turn of the main queue, after the tap has been dealt with. The block holds
    // the alert strongly, or it would be gone once this method returns.
    platform::dispatch::Queue::main()->async([weak, alert] {
        if (auto screen = weak.lock()) screen->presentViewController(alert, true);
    });
}

void AccessoryStressTableViewController::selectTestType(std::int32_t type) {
    // The settings stay, being written to all controllers alike, but the target rows can change
    // entirely, as the home and accessory are those of the type's controller.
    testType_ = type;
    reloadSection(kSetupSection);
    reloadSection(kTargetSection);
}

void AccessoryStressTableViewController::changePasscode() {
    const auto acc = pairStress->acc();
    char message[512];
    std::snprintf(message, sizeof message, "Please enter the 8 digit setup code for %s.",
                  acc ? acc->name().c_str() : "(null)");
    auto alert = AlertController::make("Setup code", std::string(message), AlertControllerStyle::Alert);
    alert->addTextField([](TextField& field) {
        field.setKeyboardType(KeyboardType::NumberPad);
        field.setSecureTextEntry(true);
    });
    std::weak_ptr<AccessoryStressTableViewController> weak = self();
    // The action belongs to the alert, so holding the alert strongly in it would make a cycle. The
    // field is read only when both the alert and the screen are still there.
    std::weak_ptr<AlertController> weakAlert = alert;
    alert->addAction(AlertAction::make("Enter", AlertActionStyle::Default, [weak, weakAlert](const auto&) {
        auto screen = weak.lock();
        auto shown = weakAlert.lock();
        if (!screen || !shown || shown->textFields().empty()) return;
        screen->pairStress->setSetupCode(trimmedOfWhitespaceAndNewlines(shown->textFields().front()->text()));
        screen->reloadSection(kTargetSection);
    }));
    alert->addAction(AlertAction::make("Cancel", AlertActionStyle::Cancel));
    presentViewController(alert, true);
}

bool AccessoryStressTableViewController::hasTarget() const {
    // A run by characteristic asks for no home, since its characteristics are given directly; the
    // other types need both a home and an accessory.
    switch (testType_) {
        case kStressReadWriteByAccessory:
            return accStress->acc() && accStress->home();
        case kStressReadWriteByCharacteristic:
            return !accStress->characteristics().empty();
        case kStressCameraStream:
            return camStress->acc() && camStress->home();
        case kStressPairing:
            return pairStress->acc() && pairStress->home();
        default:
            return false;
    }
}

void AccessoryStressTableViewController::startUpTests() {
    state = kInitializing;
    reloadTableView();
    if (!hasTarget()) {
        state = kIdle;
        reloadTableView();
        return;
    }
    bool started = false;
    switch (testType_) {
        case kStressReadWriteByAccessory:
        case kStressReadWriteByCharacteristic:
            started = accStress->startRunningWithState(testType_ == kStressReadWriteByCharacteristic);
            break;
        case kStressCameraStream:
            started = camStress->startRunning();
            break;
        default:
            started = pairStress->startRunning();
    }
    // A controller can still refuse, as accStress does when no characteristic of the target is
    // both readable and writable. The screen is then idle again and the settings can be edited.
    if (!started) {
        state = kIdle;
    } else {
        // Called directly to fetch the first status, so that the progress row has its numbers
        // before an iteration has ended.
        testFinished();
        state = kRunning;
        // Keeps the device from dimming and locking during a long run; dismissView turns the idle
        // timer on again.
        Application::shared().setIdleTimerDisabled(true);
        if (typeController()->durationMode()) {
            // An earlier timer is stopped first, or two would tick side by side with only the
            // newer one still reachable.
            stopRefreshTimer();
            std::weak_ptr<AccessoryStressTableViewController> weak = self();
            // In duration mode the status is also read every 5 seconds, not just when an iteration
            // ends.
            refreshTimer = RunLoopTimer::scheduledTimer(5.0, true, [weak](RunLoopTimer&) {
                if (auto screen = weak.lock()) {
                    screen->refreshControlSection();
                    screen->reloadTableView();
                }
            });
            // Runs the block at once; the first scheduled tick would come only after 5 seconds.
            refreshTimer->fire();
        }
    }
    updateLeftBarButtons();
    reloadTableView();
}

void AccessoryStressTableViewController::stopRefreshTimer() {
    // May be called at any time: dropping the pointer after invalidating makes a second call do
    // nothing.
    if (!refreshTimer) return;
    refreshTimer->invalidate();
    refreshTimer.reset();
}

void AccessoryStressTableViewController::pauseRun() {
    updateLeftBarButtons();
    state = kPaused;
    stopRefreshTimer();
    // The abort goes to all three controllers, so it does not depend on the selected type.
    accStress->abortRun();
    camStress->abortRun();
    pairStress->abortRun();
    reloadTableView();
}

void AccessoryStressTableViewController::resumeRun() {
    state = kRunning;
    // The selected type is still the one that was paused, as the setup rows change it only while
    // idle.
    if (auto controller = typeController()) controller->resumeRun();
    reloadTableView();
}

void AccessoryStressTableViewController::askToResetRun() {
    auto alert = AlertController::make("Reset Run", "Are you sure you want to forget all results and start over?",
                                       AlertControllerStyle::Alert);
    alert->addAction(AlertAction::make("NO", AlertActionStyle::Cancel));
    std::weak_ptr<AccessoryStressTableViewController> weak = self();
    alert->addAction(AlertAction::make("YES", AlertActionStyle::Destructive, [weak](const auto&) {
        auto screen = weak.lock();
        if (!screen) return;
        // The state goes back to idle only in this handler, so answering NO leaves the run and its
        // results as they were.
        screen->state = kIdle;
        if (auto controller = screen->typeController()) controller->resetRun();
        screen->reloadTableView();
    }));
    presentViewController(alert, true);
}

void AccessoryStressTableViewController::pauseTests() {
    for (const auto& controller : controllers()) {
        // Acts on the first running controller and stops there, so it counts on one run at a time.
        // With none running the state stays as it was, and a completed or idle screen does not
        // turn into a paused one.
        if (controller && controller->running()) {
            state = kPaused;
            controller->abortRun();
            return;
        }
    }
}

void AccessoryStressTableViewController::dismissView() {
    Application::shared().setIdleTimerDisabled(false);
    for (const auto& controller : controllers()) {
        if (!controller) continue;
        // The run is told to stop before it is reset. The controllers are shared and can outlive
        // this screen, so without both calls an old run would carry over to the next time it is
        // opened.
        controller->abortRun();
        controller->resetRun();
    }
    stopRefreshTimer();
    // The stack this screen is the root of was presented: the dismissal closes it.
    if (auto navigation = navigationController()) navigation->dismissViewControllerAnimated(true);
    else dismissViewControllerAnimated(true);
}

// --- Run events ----------------------------------------------------------------------------------

void AccessoryStressTableViewController::testFinished() {
    // The status is fetched before the reload, because configureControls reads the stored copy and
    // not the controller.
    refreshControlSection();
    reloadTableView();
}

void AccessoryStressTableViewController::testsCompleted() {
    std::weak_ptr<AccessoryStressTableViewController> weak = self();
    // The screen may be closed during this second, so the block holds it weakly and does nothing
    // if it is gone.
    platform::dispatch::Queue::main()->after(std::chrono::seconds(1), [weak] {
        if (auto screen = weak.lock()) screen->completeRun();
    });
}

void AccessoryStressTableViewController::completeRun() {
    // Without this the timer of a duration run would keep reloading the table after the run has
    // ended.
    stopRefreshTimer();
    updateLeftBarButtons();
    // The completed state brings in the analysis section and leaves Reset Run as the only run
    // action.
    state = kCompleted;
    reloadTableView();
}

}  // namespace vetrix
