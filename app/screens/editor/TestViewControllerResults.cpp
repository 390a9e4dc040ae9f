// The tree screen's latest-result pop-up, the loaders that open a run's test, the query of
// stored runs, and the screen's answers to the test-delegate and notification messages.
#include <string_view>

#include "app/screens/editor/TestViewController.h"
#include "framework/runtime/Logging.h"
#include "framework/store/Test.h"
#include "framework/store/TestHeader.h"
#include "framework/store/TestResult.h"
#include "framework/store/TestUtilities.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Archive.h"
#include "platform/foundation/Utf8.h"
#include "platform/ui/AlertAction.h"
#include "platform/ui/AlertController.h"

namespace vetrix {

namespace {

using platform::foundation::Data;
using platform::foundation::Value;

// Rows a tag can address: only the remainder counts.
constexpr std::uint64_t kTagRows = 1000;

// Test statuses the run query leaves out, and the version it never lists.
constexpr std::int64_t kNotScheduled = 2, kRunning = 4, kScheduled = 3;
constexpr std::int64_t kExcludedVersion = 1000;

// A stored value as the person should read it: the archive of an expected value (texts, numbers,
// collections, data, dates and URLs, within the codec's bounds), else the bytes as UTF-8 text;
// nothing when they are neither.
std::optional<Value> readableStoredValue(const std::optional<Data>& data) {
    if (!data) return std::nullopt;
    // The view borrows the bytes of `data` without copying them, so it is valid only while the
    // caller's object lives.
    const std::string_view bytes(reinterpret_cast<const char*>(data->data()), data->size());
    // The archive reading comes first, so bytes that decode as an allowed archive are given as
    // that value even where they would also pass as text.
    if (auto value = platform::foundation::unarchive(bytes, platform::foundation::UnarchiveLimits::propertyListKinds()))
        return value;
    // Reached only when the bytes held no allowed archive. Ill-formed UTF-8 gives nothing, and the
    // caller then leaves out that line of the message.
    if (!platform::foundation::text::isWellFormedUtf8(bytes)) return std::nullopt;
    return Value(std::string(bytes));
}

// A null test is accepted: the value is then formatted without an API identifier.
std::string displayText(const Value& value, const std::shared_ptr<trelmo::Test>& test) {
    return trelmo::TestUtilities::displayForExpectedValueApiIdentifier(value, test ? test->apiIdentifier()
                                                                                  : std::nullopt);
}

}  // namespace

// Maps a view's tag to a row of the current list by its remainder modulo 1000: tags 3 and 2003
// both give row 3. The cast to unsigned keeps the remainder from being negative. A row at or past
// `listed` gives nothing, so a tag left from a longer list can't index out of bounds.
std::optional<std::size_t> TestViewController::rowForTag(std::int64_t tag, std::size_t listed) {
    const auto row = static_cast<std::uint64_t>(tag) % kTagRows;
    if (row >= listed) return std::nullopt;
    return static_cast<std::size_t>(row);
}

// Builds up to three parts: the actual value and error of the newest result, taken as the last in
// the list, and the expected value, which belongs to the test and so appears even before a first
// result. An empty string tells the caller that there is nothing to show.
std::string TestViewController::latestResultMessage(const HeaderPtr& node) {
    auto test = node ? node->test() : nullptr;
    if (!test) return {};
    const auto results = test->results();
    const auto latest = results.empty() ? nullptr : results.back();
    std::string message;
    if (latest)
        if (auto actual = readableStoredValue(latest->actual())) message += "Actual: " + displayText(*actual, test);
    if (auto expected = readableStoredValue(test->expected())) message += "\nExpected: " + displayText(*expected, test);
    if (latest)
        if (auto error = latest->errorDescription()) message += "\nError Description: " + *error;
    return message;
}

void TestViewController::showLatestTestResult(const std::shared_ptr<platform::ui::View>& sender) {
    if (!sender) return;
    // One copy of the list serves both the range check and the lookup, so the row that was checked
    // is the row that is read.
    const auto listed = listedHeaders();
    const auto row = rowForTag(sender->tag(), listed.size());
    if (!row) return;
    const auto& node = listed[*row];
    const std::string message = latestResultMessage(node);
    // This return also covers a null node: it yields an empty message, so the title below never
    // dereferences it.
    if (message.empty()) return;
    auto alert = platform::ui::AlertController::make("Result for " + node->name().value_or(""), message,
                                                     platform::ui::AlertControllerStyle::Alert);
    alert->addAction(platform::ui::AlertAction::make("Dismiss", platform::ui::AlertActionStyle::Default));
    presentViewController(alert, true, nullptr);
}

// Stores the header's root identifier first and then builds the list controller from the stored
// value, so the screen's root and its list name the same run.
void TestViewController::loadRunningTestHeader(const HeaderPtr& header) {
    if (!header) return;
    setRootIdentifier(header->rootIdentifier());
    setupFetchedResultsControllerWithRootIdentifier(rootIdentifier());
}

void TestViewController::loadResultTestHeader(const HeaderPtr& header) {
    // The loader below has the same check, but without this one a null header would still open the
    // menu.
    if (!header) return;
    loadRunningTestHeader(header);
    showTrelmoMenu(nullptr);
}

// Selects parentless headers that have a start date, whose test status is none of 2, 3 and 4, and
// whose version isn't 1000. A date adds an inclusive lower bound, so a run that started exactly
// then is kept. A parse failure goes back to the caller in the Result.
platform::foundation::Result<platform::persistence::Predicate> TestViewController::resultsPredicateForDate(
    const std::optional<platform::foundation::Date>& date) {
    using platform::persistence::Predicate;
    // Arguments fill the placeholders in order, so the date has to stand fourth, between the three
    // statuses and the version. The undated format below has one placeholder and one argument
    // fewer; change format and list together.
    if (date)
        return Predicate::parse(
            "(parentid = nil && test.result != %@ && test.result != %@ && test.result != %@) && startDate != nil && "
            "(startDate >= %@) && version != %d",
            {Value(kNotScheduled), Value(kRunning), Value(kScheduled), Value(*date), Value(kExcludedVersion)});
    return Predicate::parse(
        "(parentid = nil && test.result != %@ && test.result != %@ && test.result != %@) && startDate != nil && "
        "version != %d",
        {Value(kNotScheduled), Value(kRunning), Value(kScheduled), Value(kExcludedVersion)});
}

void TestViewController::userNotificationCenterWillPresentNotification(
    platform::ui::UserNotificationCenter&, const platform::ui::UserNotification&,
    const std::function<void(std::uint64_t)>& completion) {
    // Calling an empty std::function throws, hence the check. The two options are bit flags joined
    // into one value, asking for both the sound and the alert.
    if (completion) completion(platform::ui::NotificationPresentationSound | platform::ui::NotificationPresentationAlert);
}

void TestViewController::multipeerTestStarted(const std::string& rootIdentifier) {
    setupFetchedResultsControllerWithRootIdentifier(rootIdentifier);
}

void TestViewController::openTestAtPath(const std::string&) {
    trelmo::logToFacility("GENERAL", platform::oslog::LogType::Debug, "Supported by subclass only.");
}

void TestViewController::showCustomInputsViewController() { log("Implemented by subclass."); }

}  // namespace vetrix
