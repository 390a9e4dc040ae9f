/*
 * Turns numeric run statuses into names, icons and colours, derives a header's status from its
 * test's results, looks up catalogue APIs and screens values for illegal characters. The display
 * functions share one table, so a code's name, icon and colour stay together. API lookups go
 * through the shared DataManager and fall back from strict to looser matches. No state is kept
 * here between calls.
 */
#include "framework/store/TestUtilities.h"

#include "framework/store/API.h"
#include "framework/store/DataManager.h"
#include "framework/store/Test.h"
#include "framework/store/TestAPIParameter.h"
#include "framework/store/TestHeader.h"
#include "framework/store/TestResult.h"
#include "platform/persistence/Predicate.h"

namespace trelmo {

using platform::foundation::Value;
using platform::foundation::Color;

namespace {

// Colour components from 0 to 255.
struct RGB {
    int red, green, blue;
};

// The pointers refer to string literals, so a row can be copied freely and owns nothing.
struct StatusRow {
    const char* name;
    const char* icon;
    RGB color;
};

constexpr RGB kNeutral{201, 192, 187};
constexpr RGB kRed{255, 0, 0};
constexpr RGB kOrange{255, 165, 0};
constexpr const char* kScheduledIcon = "scheduled-th.png";

// The single source for every status display. Names are not unique: 1 and 7 are both "failed" and
// differ only in icon, so a name cannot be mapped back to its code.
StatusRow statusRow(std::int32_t status) {
    // The cast turns -1 into 4294967295, which lands in the default row. Codes without a case,
    // such as 12, land there too and show as "unknown".
    switch (static_cast<std::uint32_t>(status)) {
        case 0:
            return {"pass", "pass-th.png", {34, 139, 34}};
        case 1:
            return {"failed", "fail-th.png", kRed};
        case 2:
            return {"not scheduled", "play_lhd.png", kNeutral};
        case 3:
            return {"scheduled", kScheduledIcon, kNeutral};
        case 4:
            return {"running", kScheduledIcon, {190, 190, 190}};
        case 5:
            return {"paused", kScheduledIcon, {0, 191, 255}};
        case 6:
            return {"error", kScheduledIcon, kRed};
        case 7:
            return {"failed", kScheduledIcon, kRed};
        case 8:
            return {"timeout", kScheduledIcon, kOrange};
        case 9:
            return {"stopped", "stopped-th.png", {0, 0, 255}};
        case 10:
            return {"blocked", kScheduledIcon, kNeutral};
        case 11:
            return {"skip", kScheduledIcon, kNeutral};
        case 13:
            return {"no status", kScheduledIcon, kNeutral};
        case 16:
            return {"warning", "warning-th.png", kOrange};
        default:
            return {"unknown", kScheduledIcon, kNeutral};
    }
}

// A warning (16) counts as a failure here, so callers that treat warnings separately must test for
// 16 first. Stopped (9), blocked (10) and skip (11) are not failures.
bool isFailureCode(std::uint64_t code) { return code == 1 || code == 6 || code == 7 || code == 8 || code == 16; }

}  // namespace

std::string TestUtilities::stringFromRunnableStatus(std::int32_t status) { return statusRow(status).name; }

std::string TestUtilities::uppercaseStringFromTestStatus(std::int32_t status) {
    std::string s = statusRow(status).name;
    // toupper is undefined for negative arguments other than EOF, so each char passes through
    // unsigned char first.
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string TestUtilities::capitalizedStringFromTestStatus(std::int32_t status) {
    std::string s = statusRow(status).name;
    bool start = true;
    for (auto& c : s) {
        if (start) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // The next letter starts a word only after a space: "not scheduled" becomes "Not
        // Scheduled".
        start = c == ' ';
    }
    return s;
}

std::string TestUtilities::iconNameFromRunnableStatus(std::int32_t status) { return statusRow(status).icon; }

Color TestUtilities::colorFromRunnableStatus(std::int32_t status) {
    auto c = statusRow(status).color;
    return Color::rgb255(c.red, c.green, c.blue);
}

Color TestUtilities::nameLabelColorForParameter(const std::shared_ptr<TestAPIParameter>& parameter) {
    // An absent custom input name and an empty one both count as unbound.
    if (parameter && !parameter->customInputName().value_or("").empty()) return Color::rgb255(88, 148, 221);
    return Color::blackColor();
}

bool TestUtilities::didTestFail(const std::shared_ptr<TestResult>& result) {
    if (!result) return false;
    auto code = result->result().value_or(0);
    return code >= 0 && isFailureCode(static_cast<std::uint64_t>(code));
}

// The first failing result ends the walk and decides the status; warnings are only remembered
// until all results are seen. With own status 0, results 16, 0, 6 give 1, while results 16, 0 give
// 16.
std::int32_t TestUtilities::statusFromResultsForTest(const std::shared_ptr<TestHeader>& header) {
    if (!header) return 0;
    auto test = header->test();
    auto own = static_cast<std::uint32_t>(test ? test->result().value_or(0) : 0);
    bool warned = false;
    if (test) {
        for (auto& result : test->results()) {
            auto s = static_cast<std::uint32_t>(result->result().value_or(0));
            // Must come before didTestFail, which also accepts 16; otherwise a mere warning would
            // be reported as a failure.
            if (s == 16) {
                warned = true;
                continue;
            }
            if (didTestFail(result)) {
                // A failure shows as 1 with two exceptions: a test already at 16 whose header
                // handles failures as warnings stays at 16, and a test at 12 stays at 12.
                if (own == 16 && header->handleFailureAs() == std::optional<std::string>("kHandleFailureAsWarning"))
                    return 16;
                if (own == 12) return 12;
                return 1;
            }
        }
    }
    // Without a failure, a warning result overrides the test's own status, so own status 3 with
    // one result of 16 gives 16.
    return warned ? 16 : static_cast<std::int32_t>(own);
}

Value TestUtilities::expectedValueForStep(const std::shared_ptr<TestHeader>& header) {
    auto test = header ? header->test() : nullptr;
    if (!test) return {};
    // Checked before the stored value, so a disabled test shows this text even when it has an
    // expected value. An absent flag counts as enabled.
    if (test->verificationDisabled().value_or(false)) return "Verification disabled";
    auto expected = test->expected();
    return expected ? Value(*expected) : Value();
}

namespace {

// A format that does not parse, a failed fetch and an empty match all give null, so callers move
// on to their next, looser query in each case.
std::shared_ptr<API> firstAPI(const char* format, std::vector<Value> args) {
    auto predicate = platform::persistence::Predicate::parse(format, std::move(args));
    if (!predicate) return nullptr;
    auto apis = DataManager::sharedInstance().fetchAPIsWithPredicate(predicate.value());
    if (!apis || apis->empty()) return nullptr;
    return apis->front();
}

}  // namespace

std::shared_ptr<API> TestUtilities::fetchTestAPIWithName(const std::string& name, const std::string& apiClass,
                                                         const std::string& apiIdentifier) {
    if (auto api = firstAPI("name = %@ AND apiClass = %@ AND identifier = %@", {name, apiClass, apiIdentifier}))
        return api;
    // Drops the identifier, so an API whose identifier differs is still found by name and class.
    return fetchTestAPIWithName(name, apiClass);
}

std::shared_ptr<API> TestUtilities::fetchTestAPIWithName(const std::string& name, const std::string& apiClass) {
    if (auto api = firstAPI("name = %@ AND apiClass = %@", {name, apiClass})) return api;
    // The last resort ignores the class, so the API returned may belong to a different class than
    // the one asked for.
    return firstAPI("name = %@ ", {name});
}

bool TestUtilities::containsIllegalCharacters(std::string_view text) {
    return text.find_first_of(";<>|$&") != std::string_view::npos;
}

// Recurses through nested containers and stops at the first hit. A dictionary mapping "a" to the
// list ["x|y"] gives true, but the bare text "x|y" gives false, so check a lone text with
// containsIllegalCharacters.
bool TestUtilities::checkForIllegalCharacters(const Value& object) {
    auto visit = [](const Value& element) {
        if (auto text = element.text()) return containsIllegalCharacters(*text);
        if (element.array() || element.dictionary()) return checkForIllegalCharacters(element);
        return false;
    };
    if (auto list = object.array()) {
        for (auto& element : *list)
            if (visit(element)) return true;
    } else if (auto dict = object.dictionary()) {
        for (auto& [key, element] : *dict)
            if (visit(element)) return true;
    }
    return false;
}

}  // namespace trelmo
