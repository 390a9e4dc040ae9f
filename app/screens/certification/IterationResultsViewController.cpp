/*
 * Shows the stored results of one test step as a filterable table with a panel of summary figures,
 * and registers the builders that create the screen and its rows. The builders wire views into the
 * controller, whose viewDidLoad fills the list, walks up the step's parent headers and decides
 * whether the panel is worth showing. The table callbacks read filteredResults, so a change to
 * that list has to be followed by a reload before row numbers and button tags match it again. Rows
 * are numbered by position in the stored results, not in the filtered list. Dismissing drops the
 * test, after which the result and header accessors return empty values.
 */
#include "app/screens/certification/IterationResultsViewController.h"

#include <algorithm>
#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <set>

#include "app/screens/editor/IterationResultsFactory.h"
#include "framework/store/API.h"
#include "framework/store/DataManager.h"
#include "framework/store/Test.h"
#include "framework/store/TestHeader.h"
#include "framework/store/TestResult.h"
#include "framework/store/TestUtilities.h"
#include "platform/foundation/Archive.h"
#include "platform/foundation/Formatters.h"
#include "platform/foundation/ValueDescription.h"
#include "platform/persistence/Predicate.h"
#include "platform/ui/AlertAction.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Font.h"
#include "platform/ui/InterfaceDescription.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Screen.h"

namespace vetrix {

using namespace platform::ui;
using platform::foundation::Date;
using platform::foundation::Value;
using trelmo::TestHeader;
using trelmo::TestResult;
using ResultPtr = std::shared_ptr<TestResult>;

namespace {

// Run statuses (the segments have names of their own in the class).
constexpr std::int64_t kStatusPassed = 0, kStatusFailed = 1, kStatusError = 6, kStatusVerificationFailed = 7,
                       kStatusTimeout = 8, kStatusWarning = 16;
// Bit flags, tested with & against a header's type, so one header may carry both.
constexpr std::int64_t kTypeGroup = 1, kTypeStep = 2;
// Eighteen hours in seconds, 64800: the widest offset from UTC that timeZoneOffset accepts in
// either direction.
constexpr std::int64_t kLargestOffset = 18 * 3600;
// Vertical layout from the top of the screen: the filter runs from 72 to 104, which leaves a gap
// of 8 below the bar and another above the table at 112.
constexpr double kNavigationBarHeight = 64, kFilterTop = 72, kFilterHeight = 32, kTableTop = 112;

// A null result or one with no stored status counts as 0, the same value as kStatusPassed, so such
// results appear under the Pass filter.
std::int64_t statusOf(const ResultPtr& result) { return result ? result->result().value_or(0) : 0; }

// Keeps the input order, which lets the stable sort in updateFilteredResults fall back on stored
// order for ties.
std::vector<ResultPtr> withStatus(const std::vector<ResultPtr>& results, std::initializer_list<std::int64_t> statuses) {
    std::vector<ResultPtr> out;
    for (const auto& r : results)
        if (std::find(statuses.begin(), statuses.end(), statusOf(r)) != statuses.end()) out.push_back(r);
    return out;
}

// A result's position in the step's stored results, from 0 (0 when it is not among them).
std::size_t positionIn(const std::vector<ResultPtr>& results, const ResultPtr& result) {
    // Compares pointers, not contents: the result has to be the same object that the test holds.
    // Callers that add 1 to the position therefore show a result from elsewhere as iteration 1.
    const auto it = std::find(results.begin(), results.end(), result);
    return it == results.end() ? 0 : static_cast<std::size_t>(it - results.begin());
}

// Output longer than 255 characters is cut to fit the buffer. The arguments go straight to
// snprintf, so their types have to match the pattern, as size_t does with %zu.
std::string format(const char* pattern, auto... arguments) {
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, pattern, arguments...);
    return buffer;
}

// `%@` of an optional number: its decimal text, "(null)" when absent.
std::string numberText(const std::optional<std::int64_t>& number) {
    return number ? std::to_string(*number) : std::string("(null)");
}

}  // namespace

// --- Cell ----------------------------------------------------------------------------------------

void IterationResultsTableViewCell::awakeFromNib() {
    TableViewCell::awakeFromNib();
    setup();
}

// Outlets are checked one by one, since a cell can exist before its views are assigned. The two
// strong members are tested directly, the weak ones have to be locked first.
void IterationResultsTableViewCell::setup() {
    if (auto button = iterationResultButton.lock()) {
        button->mutableLayer().cornerRadius = 5;
        // The button serves as a coloured status badge, so touches on it are switched off.
        button->setUserInteractionEnabled(false);
    }
    if (auto label = iterationNumberLabel.lock()) {
        label->mutableLayer().cornerRadius = 5;
        // Without clipping, the label's background could show outside the rounded corners.
        label->setClipsToBounds(true);
    }
    if (detailsButton) detailsButton->mutableLayer().cornerRadius = 5;
    if (headerLabel) headerLabel->mutableLayer().cornerRadius = 5;
}

// --- Screen --------------------------------------------------------------------------------------

std::shared_ptr<IterationResultsViewController> IterationResultsViewController::make(
    const std::string& nibName, const std::shared_ptr<trelmo::Test>& test) {
    // Returns null for a null test or an empty description name, so a caller has to check the
    // result before presenting it.
    if (!test || nibName.empty()) return nullptr;
    return std::make_shared<IterationResultsViewController>(nibName, test);
}

IterationResultsViewController::IterationResultsViewController(std::string nibName, std::shared_ptr<trelmo::Test> test)
    : ViewController(std::move(nibName)), test(std::move(test)) {}

// Empty once dismiss has released the test, so callers need no null check of their own.
std::vector<ResultPtr> IterationResultsViewController::allResults() const {
    return test ? test->results() : std::vector<ResultPtr>{};
}

std::shared_ptr<TestHeader> IterationResultsViewController::stepHeader() const {
    return test ? test->header() : nullptr;
}

// Falls back to kAll when the filter control does not exist, which makes the list unfiltered.
std::int64_t IterationResultsViewController::selectedSegment() const {
    auto control = filterControl.lock();
    return control ? control->selectedSegmentIndex() : kAll;
}

void IterationResultsViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    auto table = iterationsTableView.lock();
    // The row description has to be registered under the reuse identifier before the first reload
    // asks for a cell.
    if (table)
        table->registerNib(InterfaceDescription::named(IterationResultsTableViewCell::kDescriptionName),
                           kReuseIdentifier);
    filteredResults = allResults();
    updateFilteredResults();
    if (table) table->reloadData();
    auto header = stepHeader();
    setTitle(header ? header->name().value_or("") : "");
    if (auto bar = navigationBar.lock())
        if (auto item = bar->topItem()) item->setTitle(title());
    // Has to run before rows are configured: they take their heading from parentNodes and its line
    // count from maxDepth.
    getParentDetails();
    if (auto panel = KPIContainerView.lock()) {
        auto& layer = panel->mutableLayer();
        layer.shadowRadius = 5;
        layer.shadowOpacity = 0.4;
    }
    // Summary figures say nothing useful about a single run, so with zero or one result the panel
    // is hidden and the table takes over its space. The constant is set first because
    // applyTableBottom reads it.
    if (allResults().size() <= 1) {
        if (auto bottom = tableViewBottomConstraint.lock()) bottom->setConstant(0);
        if (auto panel = KPIContainerView.lock()) panel->setHidden(true);
        applyTableBottom();
    } else {
        showIterationStats();
        // The figures put the All list back in stored order: the rows show that order.
        if (table) table->reloadData();
    }
}

// Sets the table's height by hand from the bottom constraint's constant, so the frame agrees with
// it at once. With a root 800 high, the table at y 112 and a constant of 0, the height becomes
// 688. The lower bound of 0 keeps a short root from producing a negative height.
void IterationResultsViewController::applyTableBottom() {
    auto table = iterationsTableView.lock();
    auto root = view();
    if (!table || !root) return;
    const double bottom = tableViewBottomConstraint.lock() ? tableViewBottomConstraint.lock()->constant() : 0;
    auto frame = table->frame();
    frame.size.height = std::max(0.0, root->bounds().size.height - frame.origin.y - bottom);
    table->setFrame(frame);
}

// Collects the step's header and its ancestors, nearest first: parentNodes[0] is the step itself
// and the last entry is the outermost one reached. getIterationDetails depends on this order.
void IterationResultsViewController::getParentDetails() {
    parentNodes.clear();
    auto& store = trelmo::DataManager::sharedInstance();
    std::set<std::string> seen;  // a parent chain that loops ends where it comes back
    // A header with no identifier is recorded as an empty string, so a second one of that kind
    // also ends the walk.
    for (auto node = stepHeader(); node && seen.insert(node->identifier().value_or("")).second;) {
        parentNodes.push_back(node);
        const auto parent = node->parentid();
        if (!parent) break;
        auto predicate = platform::persistence::Predicate::parse("identifier = %@", {Value(*parent)});
        if (!predicate) break;
        auto found = store.addOrFetchEntity("TestHeader", predicate.value(), std::string("index"), nullptr, false,
                                            store.secondaryManagedObjectContext());
        // If several headers match, the last one is followed. A failed fetch, an empty list or an
        // object of another type gives null, which ends the loop with the ancestors found so far.
        node = found && !found->empty() ? std::dynamic_pointer_cast<TestHeader>(found->back()) : nullptr;
    }
    // The step counts too, so this equals the number of lines in a row's heading and is used as
    // the label's line limit.
    maxDepth = parentNodes.size();
}

// Rebuilds filteredResults from the stored results for the selected segment. It does not touch the
// table, so the caller has to reload it.
void IterationResultsViewController::updateFilteredResults() {
    const auto all = allResults();
    std::vector<ResultPtr> chosen;
    switch (selectedSegment()) {
        case kPass: chosen = withStatus(all, {kStatusPassed}); break;
        case kWarning: chosen = withStatus(all, {kStatusWarning}); break;
        // Fail gathers four statuses: plain failure, failed verification, error and timeout.
        case kFail: chosen = withStatus(all, {kStatusFailed, kStatusVerificationFailed, kStatusError, kStatusTimeout}); break;
        default: chosen = all; break;
    }
    // Undated results first, then by start date; equal ones keep their stored order.
    std::stable_sort(chosen.begin(), chosen.end(), [](const ResultPtr& a, const ResultPtr& b) {
        const auto da = a->currentIterationStartDate(), db = b->currentIterationStartDate();
        // Two undated results must compare as equal, or the ordering would not be a valid one for
        // the sort. With a undated and b dated this gives true, with the two swapped false, and
        // with neither dated false.
        if (!da || !db) return !da && db;
        return da->secondsSince1970 < db->secondsSince1970;
    });
    filteredResults = std::move(chosen);
}

// Fills the panel for the selected segment. The total is the number of stored results whatever the
// filter, while the count, share and average describe the counted ones.
void IterationResultsViewController::showIterationStats() {
    const auto all = allResults();
    if (auto label = totalIterationsValueLabel.lock()) label->setText(std::to_string(all.size()));
    std::vector<ResultPtr> counted;
    const char* caption = "All";
    switch (selectedSegment()) {
        case kPass:
            caption = "Pass";
            counted = withStatus(all, {kStatusPassed});
            break;
        case kWarning:
            caption = "Warning";
            counted = withStatus(all, {kStatusWarning});
            break;
        case kFail:
            caption = "Fail";
            counted = withStatus(all, {kStatusFailed});
            break;
        default:
            counted = withStatus(all, {kStatusPassed, kStatusFailed, kStatusWarning});
            // Has a side effect on the list: under All it replaces the date order made by
            // updateFilteredResults with stored order. The table therefore has to be reloaded
            // after this method, not before it.
            filteredResults = all;
            break;
    }
    if (iterationsResultLabel) iterationsResultLabel->setText(caption);
    if (iterationsResultPercentLabel) iterationsResultPercentLabel->setText(std::string(caption) + "(%)");
    if (auto label = iterationsPassValueLabel.lock()) label->setText(std::to_string(counted.size()));
    // Whole percent, rounded down: 2 of 3 gives 200 / 3 = 66. The test for an empty list avoids a
    // division by zero.
    const std::uint64_t share = all.empty() ? 0 : counted.size() * 100 / all.size();
    if (auto label = iterationsPassPercentValueLabel.lock()) label->setText(std::to_string(share));
    if (auto label = iterationsAvgTimeValueLabel.lock()) label->setText(averageTimeText(counted));
}

// The order matters: the list is filtered first, the figures may then reorder it, and the reload
// comes last so that rows and button tags follow the final list.
void IterationResultsViewController::filterControlValueChanged() {
    updateFilteredResults();
    showIterationStats();
    if (auto table = iterationsTableView.lock()) table->reloadData();
}

// Turns a result's stored position into one iteration number per level, reading the position as a
// number with mixed bases in which the step's count changes fastest. With 2 step iterations inside
// 3 case iterations, position 4 gives step 4 % 2 + 1 = 1 and case (4 % 6) / 2 + 1 = 3, so the
// lines read 3/3 for the case and 1/2 for the step. Returns nothing if no headers were collected.
std::optional<std::string> IterationResultsViewController::getIterationDetails(const ResultPtr& result) const {
    if (parentNodes.empty()) return std::nullopt;
    const auto index = static_cast<std::uint64_t>(positionIn(allResults(), result));
    const auto step = parentNodes.front();
    // The number of results covered by one pass through all levels below the current one; 1 at the
    // step itself.
    std::uint64_t product = 1;
    std::string text;
    for (std::size_t i = 0; i < parentNodes.size(); ++i) {
        const auto& node = parentNodes[i];
        const auto iterations = node->iterations();
        // Negative or absent counts are treated as 0 before the conversion to unsigned, where a
        // negative would become a huge number. The printed text still shows the stored value, or
        // "(null)".
        const auto count = static_cast<std::uint64_t>(std::max<std::int64_t>(0, iterations.value_or(0)));
        const auto type = node->type().value_or(0);
        const char* kind = "Suite";
        // The step flag wins over the group flag. A group is a Case when it is the step's direct
        // parent and has a parent of its own; whatever is left is a Suite.
        if (type & kTypeStep) {
            kind = "Step";
        } else if ((type & kTypeGroup) && node->identifier() && node->identifier() == step->parentid() &&
                   node->parentid()) {
            kind = "Case";
        }
        std::uint64_t number;
        if (i == 0) {
            // A step with no count has nothing to wrap around, so its number simply grows with the
            // position: position 4 shows as 5.
            number = (count == 0 ? index : index % count) + 1;
        } else {
            // The remainder drops full passes of this level, and dividing by product drops the
            // levels below. A zero count leaves the position unwrapped here, and makes product 0
            // from then on, so higher levels show number 1 without dividing by zero.
            const std::uint64_t divisor = count * product;
            const std::uint64_t remainder = divisor == 0 ? index : index % divisor;
            number = (product == 0 ? 0 : remainder / product) + 1;
        }
        const std::string line = "Iteration " + std::to_string(number) + "/" + numberText(iterations) + " of " +
                                 kind + ":" + node->name().value_or("(null)");
        // Ancestors go in front of the text built so far, so the outermost level ends up on the
        // first line and the step on the last.
        text = i == 0 ? "  " + line : "  " + line + "\n" + text;
        product *= count;
    }
    return text;
}

// Decodes the archived actual value into what the screen shows. Absent data, a failed decode and
// an archived null give nothing, which the row shows as "None". Text, numbers and booleans become
// display text; collections and raw data stay as they are, unless the API has an enumeration, in
// which case the display conversion handles them too.
std::optional<Value> IterationResultsViewController::displayedActual(const ResultPtr& result) const {
    const auto data = result ? result->actual() : std::nullopt;
    if (!data) return std::nullopt;
    const std::string_view bytes(reinterpret_cast<const char*>(data->data()), data->size());
    // Decoding is limited to property list kinds, so an archive holding other object types is not
    // turned into a value.
    auto value = platform::foundation::unarchive(bytes, platform::foundation::UnarchiveLimits::propertyListKinds());
    if (!value || value->isNull()) return std::nullopt;
    const auto& [api, hasEnum] = stepApi();
    const bool simple = value->text() || value->isNumber() || value->boolean();
    if (hasEnum || simple) return Value(trelmo::TestUtilities::displayForExpectedValue(*value, api));
    return value;
}

// Returns a reference into the controller's own cache, valid as long as the controller is. An
// unsuccessful lookup is cached as well, so it is not repeated for later rows.
const IterationResultsViewController::StepApi& IterationResultsViewController::stepApi() const {
    // The screen does not observe the store: the step's API is looked up once, not per row.
    if (stepApi_) return *stepApi_;
    StepApi found;
    if (const auto identifier = test ? test->apiIdentifier() : std::nullopt) {
        auto predicate = platform::persistence::Predicate::parse("identifier = %@", {Value(*identifier)});
        bool existing = false;
        auto apis = predicate ? trelmo::DataManager::sharedInstance().addOrFetchEntity(
                                    "API", predicate.value(), std::string("name"), &existing, false)
                              : std::nullopt;
        if (apis && !apis->empty()) found.api = std::dynamic_pointer_cast<trelmo::API>(apis->back());
    }
    const auto enumName = found.api ? found.api->expectedAllowedValues() : std::nullopt;
    // True when the API names a set of allowed values and that enumeration can actually be found;
    // a name alone is not enough.
    found.hasEnum = enumName && trelmo::TestUtilities::fetchAPIParameterEnumHavingName(*enumName);
    return *(stepApi_ = std::move(found));
}

// Takes the offset in seconds from the last word of a zone description with at least three words:
// "A B 3600" gives 3600. Fewer words, a last word that is not wholly a number, or a value outside
// 18 hours either way falls back to the device's zone at the given moment, so the fallback follows
// daylight saving for that date.
std::int64_t IterationResultsViewController::timeZoneOffset(const std::optional<std::string>& timeZone, Date at) {
    std::vector<std::string> words;
    if (timeZone) {
        std::size_t start = 0;
        while (start <= timeZone->size()) {
            const auto blank = timeZone->find(' ', start);
            // Words are split at single blanks, so a doubled blank adds an empty word to the count
            // and a trailing one leaves an empty last word, which then fails to parse.
            words.push_back(timeZone->substr(start, blank == std::string::npos ? std::string::npos : blank - start));
            if (blank == std::string::npos) break;
            start = blank + 1;
        }
    }
    if (words.size() > 2) {
        const auto& last = words.back();
        std::int64_t seconds = 0;
        // The end pointer has to reach the end of the word, which rejects text such as "3600s".
        // from_chars does not accept a leading plus sign either, so "+3600" uses the fallback.
        const auto [end, error] = std::from_chars(last.data(), last.data() + last.size(), seconds);
        if (error == std::errc() && end == last.data() + last.size() && !last.empty() && seconds >= -kLargestOffset &&
            seconds <= kLargestOffset)
            return seconds;
    }
    return platform::foundation::locale::localTimeZoneOffset(at);
}

// Hours are not split off: 3725.9 seconds becomes 3725 and then "62m:5s". If the stop lies before
// the start, both parts carry the sign, so -65 seconds gives "-1m:-5s".
std::string IterationResultsViewController::durationText(const std::optional<Date>& start,
                                                         const std::optional<Date>& stop) {
    if (!start || !stop) return "None";
    const double seconds = stop->secondsSince1970 - start->secondsSince1970;
    // Converting an infinite or NaN double to an integer is undefined, so these are turned away
    // before the cast.
    if (!std::isfinite(seconds)) return "None";
    // Minutes and seconds only, as a calendar counts them: whole units towards zero.
    const auto whole = static_cast<std::int64_t>(std::trunc(seconds));
    return std::to_string(whole / 60) + "m:" + std::to_string(whole % 60) + "s";
}

// Averages over results that have both dates; the others are left out of the divisor as well as
// the sum. Runs of 2 and 3 seconds plus an undated one give 2.5, not 1.7. With no dated run the
// result is 0.0. The pattern pads to four characters, so 2.5 comes out with a leading blank.
std::string IterationResultsViewController::averageTimeText(const std::vector<ResultPtr>& results) {
    double total = 0;
    std::size_t dated = 0;
    for (const auto& r : results) {
        const auto start = r->currentIterationStartDate(), stop = r->currentIterationStopDate();
        if (!start || !stop) continue;
        total += stop->secondsSince1970 - start->secondsSince1970;
        ++dated;
    }
    return format("%4.1f", dated == 0 ? 0.0 : total / static_cast<double>(dated));
}

// Text is returned directly, while other kinds go through their general description.
std::string IterationResultsViewController::textOfValue(const Value& value) {
    if (const auto* text = value.text()) return *text;
    return value.description();
}

std::int64_t IterationResultsViewController::tableViewNumberOfRowsInSection(TableView&, std::int64_t) {
    return static_cast<std::int64_t>(filteredResults.size());
}

std::optional<std::string> IterationResultsViewController::tableViewTitleForHeaderInSection(TableView&, std::int64_t) {
    auto header = stepHeader();
    return header ? header->name() : std::nullopt;
}

// Cells are reused, so whatever an earlier row may have changed has to be reset or set again here.
// A cell of another class, or a row outside the list, is returned unconfigured.
std::shared_ptr<TableViewCell> IterationResultsViewController::tableViewCellForRowAtIndexPath(
    TableView& table, const IndexPath& indexPath) {
    auto cell = table.dequeueReusableCellWithIdentifierForIndexPath(kReuseIdentifier, indexPath);
    auto row = std::dynamic_pointer_cast<IterationResultsTableViewCell>(cell);
    if (!row || indexPath.row < 0 || static_cast<std::size_t>(indexPath.row) >= filteredResults.size()) return cell;
    const auto& result = filteredResults[static_cast<std::size_t>(indexPath.row)];
    const auto index = positionIn(allResults(), result);
    const auto status = static_cast<std::int32_t>(statusOf(result));
    auto resultButton = row->iterationResultButton.lock();
    if (resultButton) resultButton->setBackgroundColor(trelmo::TestUtilities::colorFromRunnableStatus(status));

    auto details = row->detailsButton;
    if (details) {
        // Without this, a reused cell would gather one more target each time and a single tap
        // would open the alert repeatedly.
        details->removeAllTargets(ControlEvent::TouchUpInside);
        details->addTarget(std::static_pointer_cast<IterationResultsViewController>(shared_from_this()),
                           &IterationResultsViewController::showDetailViewForActual, ControlEvent::TouchUpInside);
        // The tag carries the row to showDetailViewForActual, which looks it up in
        // filteredResults. It holds only until that list changes, hence the reload after each
        // filter change.
        details->setTag(indexPath.row);
        details->setEnabled(false);
        details->setHidden(true);
        details->setTintColor(Color::clearColor());
        details->setBackgroundColor(std::nullopt);
    }
    auto actualLabel = row->actualValueLabel.lock();
    if (actualLabel) actualLabel->setText("");
    // Uses the stored position, so a result keeps its number under any filter: the third stored
    // result reads "Iteration: 3" even as the first row of the Fail list.
    if (auto label = row->iterationNumberLabel.lock()) label->setText(format("Iteration: %zu", index + 1));
    row->setAccessibilityIdentifier("iterationResults.row." + std::to_string(index + 1));

    // This member is overwritten for each configured row, so it holds the value of the latest one.
    // The details alert decodes its own value instead of reading it.
    actualValue = displayedActual(result);
    auto offerDetails = [&] {
        if (!details) return;
        details->setBackgroundColor(Color::lightGrayColor());
        details->setTitleColor(Color::blackColor(), ControlState::Normal);
        details->setEnabled(true);
        details->setHidden(false);
        if (auto root = view()) details->setTintColor(root->tintColor());
    };
    // Three outcomes: "None" with no value, the details button for collections and data, and for
    // the rest the text itself if it fits on the row.
    if (!actualValue) {
        if (actualLabel) actualLabel->setText("None");
    } else if (actualValue->array() || actualValue->dictionary() || actualValue->data()) {
        offerDetails();
    } else {
        const std::string text = textOfValue(*actualValue);
        const auto size = Font::systemFont(14).measure(text);
        // A cell that has not been laid out yet may have no width, in which case the table's width
        // stands in for it.
        const double width = row->frame().size.width > 0 ? row->frame().size.width : table.frame().size.width;
        // The text is measured at size 14 but drawn at 12, so what passes has some room to spare.
        // On a row 375 wide, anything measuring more than 275 goes behind the button, as does text
        // with a line break.
        if (text.find('\n') != std::string::npos || size.width > width - 100 || size.height > kRowHeight) {
            offerDetails();
        } else if (actualLabel) {
            actualLabel->setText(text);
            actualLabel->setFont(Font::systemFont(12));
        }
    }

    if (auto label = row->errorLabel.lock()) label->setText(trelmo::TestUtilities::displayForErrorFromTestResult(result));
    if (auto label = row->detailsLabel.lock()) label->setText(result->errorDescription().value_or("None"));
    const auto start = result->currentIterationStartDate();
    if (auto label = row->startTimeLabel.lock()) {
        const auto header = stepHeader();
        // The start date is passed to timeZoneOffset as well, so a fallback to the local zone uses
        // the offset in force when the run began, not today's.
        label->setText(start ? platform::foundation::formatDate(
                                   *start, platform::foundation::DateStyle::Long, platform::foundation::DateStyle::Long,
                                   timeZoneOffset(header ? header->timeZone() : std::nullopt, *start))
                             : std::string("None"));
    }
    if (resultButton)
        resultButton->setTitle(trelmo::TestUtilities::uppercaseStringFromTestStatus(status), ControlState::Normal);
    if (auto label = row->durationLabel.lock())
        label->setText(durationText(start, result->currentIterationStopDate()));
    if (row->headerLabel) {
        row->headerLabel->setText(getIterationDetails(result).value_or(""));
        row->headerLabel->setLineBreakMode(LineBreakMode::WordWrapping);
        // One line per header in the chain, matching the line breaks that getIterationDetails puts
        // between levels.
        row->headerLabel->setNumberOfLines(static_cast<std::int64_t>(maxDepth));
        row->headerLabel->setBackgroundColor(Color::lightGrayColor());
        row->headerLabel->setFont(Font::systemFont(12));
    }
    row->setSelectionStyle(TableViewCellSelectionStyle::None);
    return cell;
}

// Opens the full value for the row named by the sender's tag. The value is decoded again from the
// result, and a tag outside the current list is ignored.
void IterationResultsViewController::showDetailViewForActual(const std::shared_ptr<Control>& sender) {
    if (!sender || sender->tag() < 0 || static_cast<std::size_t>(sender->tag()) >= filteredResults.size()) return;
    const auto value = displayedActual(filteredResults[static_cast<std::size_t>(sender->tag())]);
    std::string message;
    // Raw data has no readable form here, so a fixed sentence replaces it. With no value at all
    // the alert appears with an empty message.
    if (value && value->data()) {
        message = "Cannot display data of this type";
    } else if (value) {
        message = textOfValue(*value);
    }
    auto alert = AlertController::make("Actual Value", message, AlertControllerStyle::Alert);
    alert->addAction(AlertAction::make("Done", AlertActionStyle::Cancel));
    presentViewController(alert, true, nullptr);
}

// The presenter is asked to close the screen where there is one; otherwise the controller
// dismisses itself.
void IterationResultsViewController::dismiss() {
    auto presenter = presentingViewController();
    std::weak_ptr<IterationResultsViewController> weak =
        std::static_pointer_cast<IterationResultsViewController>(shared_from_this());
    // The test is dropped in the completion, so the rows still have their data during the
    // animation. The weak pointer keeps the callback from prolonging the controller's life.
    auto release = [weak] {
        if (auto screen = weak.lock()) screen->test.reset();
    };
    if (presenter) {
        presenter->dismissViewControllerAnimated(true, release);
    } else {
        dismissViewControllerAnimated(true, release);
    }
}

// --- Descriptions --------------------------------------------------------------------------------

namespace {

using Views = std::vector<std::shared_ptr<View>>;

// The label is added to its parent here, so the order of calls is also the stacking order of the
// views.
std::shared_ptr<Label> makeLabel(const std::shared_ptr<View>& parent, Rect frame, double size,
                                 FontWeight weight = FontWeight::Regular) {
    auto label = std::make_shared<Label>();
    label->setFrame(frame);
    label->setFont(Font::systemFont(size, weight));
    parent->addSubview(label);
    return label;
}

// Builds the view tree and then, if the owner is this controller, assigns its outlets and
// callbacks. With another owner the views are returned unconnected.
Views buildScreen(const std::shared_ptr<Responder>& owner) {
    const auto bounds = Screen::main().bounds();
    const double width = bounds.size.width, height = bounds.size.height;
    auto root = std::make_shared<View>(bounds);
    root->setBackgroundColor(Color::whiteColor());

    auto bar = std::make_shared<NavigationBar>();
    bar->setFrame(Rect(0, 0, width, kNavigationBarHeight));
    auto item = std::make_shared<NavigationItem>();
    bar->setItems({item});
    root->addSubview(bar);

    auto filter = std::make_shared<SegmentedControl>(std::vector<std::string>{"All", "Pass", "Warning", "Fail"});
    filter->setFrame(Rect(16, kFilterTop, width - 32, kFilterHeight));
    filter->setSelectedSegmentIndex(IterationResultsViewController::kAll);
    filter->setAccessibilityIdentifier("iterationResults.filter");
    root->addSubview(filter);

    const double panelHeight = IterationResultsViewController::kPanelHeight;
    auto table = std::make_shared<TableView>(Rect(0, kTableTop, width, height - kTableTop - panelHeight),
                                             TableViewStyle::Plain);
    table->setAccessibilityIdentifier("iterationResults.table");
    root->addSubview(table);
    // Pinned on every side: the page then gives the table its height between the filter and the
    // panel, and lets it scroll there.
    auto bottom = root->bottomAnchor().constraintEqualToAnchor(table->bottomAnchor(), panelHeight);
    root->addConstraints({
        table->topAnchor().constraintEqualToAnchor(root->topAnchor(), kTableTop),
        table->leftAnchor().constraintEqualToAnchor(root->leftAnchor()),
        table->rightAnchor().constraintEqualToAnchor(root->rightAnchor()),
        bottom,
    });

    auto panel = std::make_shared<View>(Rect(0, height - panelHeight, width, panelHeight));
    panel->setBackgroundColor(Color::whiteColor());
    panel->setAccessibilityIdentifier("iterationResults.panel");
    root->addSubview(panel);
    // Four equal columns, each with a caption above its value. On a screen 400 wide, they start at
    // 0, 100, 200 and 300.
    const double column = width / 4;
    std::shared_ptr<Label> values[4], captions[4];
    const char* titles[4] = {"Total", "All", "All(%)", "Avg Time (s)"};
    const char* ids[4] = {"total", "count", "share", "average"};
    for (int i = 0; i < 4; ++i) {
        captions[i] = makeLabel(panel, Rect(column * i, 14, column, 20), 13);
        captions[i]->setText(titles[i]);
        captions[i]->setTextAlignment(TextAlignment::Center);
        captions[i]->setTextColor(Color::darkGrayColor());
        captions[i]->setAccessibilityIdentifier(std::string("iterationResults.caption.") + ids[i]);
        values[i] = makeLabel(panel, Rect(column * i, 40, column, 32), 24, FontWeight::Semibold);
        values[i]->setTextAlignment(TextAlignment::Center);
        values[i]->setAccessibilityIdentifier(std::string("iterationResults.value.") + ids[i]);
    }

    auto done = BarButtonItem::withSystemItem(BarButtonSystemItem::Done);
    item->setRightBarButtonItem(done);
    if (auto screen = std::dynamic_pointer_cast<IterationResultsViewController>(owner)) {
        screen->navigationBar = bar;
        bar->setDelegate(std::static_pointer_cast<NavigationBarDelegate>(screen));
        screen->filterControl = filter;
        filter->addTarget(screen, &IterationResultsViewController::filterControlValueChanged, ControlEvent::ValueChanged);
        screen->KPIContainerView = panel;
        screen->totalIterationsValueLabel = values[0];
        screen->iterationsPassValueLabel = values[1];
        screen->iterationsPassPercentValueLabel = values[2];
        screen->iterationsAvgTimeValueLabel = values[3];
        // Just the second and third captions are kept by the controller, because
        // showIterationStats rewrites them for the chosen filter; "Total" and "Avg Time (s)" stay
        // fixed.
        screen->iterationsResultLabel = captions[1];
        screen->iterationsResultPercentLabel = captions[2];
        screen->tableViewBottomConstraint = bottom;
        screen->iterationsTableView = table;
        screen->tableView = table;
        table->setDataSource(std::static_pointer_cast<TableViewDataSource>(screen));
        table->setDelegate(std::static_pointer_cast<TableViewDelegate>(screen));
        // The button's action is stored within the screen's own views, so a strong pointer to the
        // controller could form a cycle that keeps both alive.
        std::weak_ptr<IterationResultsViewController> weak = screen;
        done->setAction("dismiss:", [weak](const auto&) {
            if (auto s = weak.lock()) s->dismiss();
        });
    }
    return {root};
}

// Lays out one row and assigns the cell's outlets; the owner is not used. The heading and the
// badge share the top, and the five captioned lines follow.
Views buildCell(const std::shared_ptr<Responder>&) {
    const double width = Screen::main().bounds().size.width;
    auto cell = std::make_shared<IterationResultsTableViewCell>(TableViewCellStyle::Default,
                                                                IterationResultsViewController::kReuseIdentifier);
    cell->setFrame(Rect(0, 0, width, IterationResultsViewController::kRowHeight));
    auto content = cell->contentView();
    auto header = makeLabel(content, Rect(10, 8, width - 130, 62), 12);
    header->setAccessibilityIdentifier("iterationResults.cell.heading");
    auto resultButton = Button::withType(ButtonType::Custom);
    resultButton->setFrame(Rect(width - 110, 8, 100, 30));
    resultButton->setTitleColor(Color::whiteColor(), ControlState::Normal);
    resultButton->setAccessibilityIdentifier("iterationResults.cell.result");
    content->addSubview(resultButton);
    auto number = makeLabel(content, Rect(width - 110, 42, 100, 24), 13, FontWeight::Semibold);
    number->setTextAlignment(TextAlignment::Center);
    number->setAccessibilityIdentifier("iterationResults.cell.iteration");

    struct Line {
        const char* caption;
        const char* id;
    };
    // The order matters: the outlets below pick their labels by index, so moving an entry here
    // means changing the matching values[i] too.
    const Line lines[] = {{"Actual Value:", "actual"}, {"Error:", "error"}, {"Details:", "details"},
                          {"Start Time:", "start"}, {"Duration:", "duration"}};
    std::shared_ptr<Label> values[5];
    double y = 80;
    // Lines start at 80, 122, 164, 206 and 248. The last one ends at 284, which the row height has
    // to cover.
    for (int i = 0; i < 5; ++i, y += 42) {
        auto caption = makeLabel(content, Rect(10, y, 100, 36), 13, FontWeight::Semibold);
        caption->setText(lines[i].caption);
        values[i] = makeLabel(content, Rect(112, y, width - 122, 36), 13);
        values[i]->setNumberOfLines(2);
        values[i]->setAccessibilityIdentifier(std::string("iterationResults.cell.") + lines[i].id);
    }
    auto details = Button::withType(ButtonType::System);
    // Lies over the start of the actual value's label. The two can share the space because a row
    // shows either text or the button.
    details->setFrame(Rect(112, 82, 90, 32));
    details->setTitle("Details", ControlState::Normal);
    details->setAccessibilityIdentifier("iterationResults.cell.detailsButton");
    content->addSubview(details);

    cell->headerLabel = header;
    cell->iterationResultButton = resultButton;
    cell->iterationNumberLabel = number;
    cell->actualValueLabel = values[0];
    cell->errorLabel = values[1];
    cell->detailsLabel = values[2];
    cell->startTimeLabel = values[3];
    cell->durationLabel = values[4];
    cell->detailsButton = details;
    return {cell};
}

}  // namespace

// Has to run before the screen is requested: it registers both descriptions by name and installs
// the function through which the factory creates the controller. That function passes on make's
// null for a null test or an empty name.
void registerIterationResultsScreen() {
    InterfaceDescription::registerNamed(IterationResultsViewController::kDescriptionName, buildScreen);
    InterfaceDescription::registerNamed(IterationResultsTableViewCell::kDescriptionName, buildCell);
    IterationResultsFactory::install([](const std::string& nibName, const std::shared_ptr<trelmo::Test>& test)
                                         -> std::shared_ptr<ViewController> {
        return IterationResultsViewController::make(nibName, test);
    });
}

}  // namespace vetrix
