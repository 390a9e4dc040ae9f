/*
 * Turns the catalogue property list into test cases and compares firmware version strings. The
 * file is read anew for each lookup and nothing is cached, so a result reflects the file at that
 * moment. Collecting all tests takes the category names from the root dictionary, filters them for
 * the device and the configured selection, then fetches each remaining category. A catalogue that
 * cannot be read gives empty lists, not an error.
 */
#include "app/run/DMCertUtilities.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "app/run/DMCommon.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/Serialization.h"
#include "platform/ui/Application.h"

namespace vetrix {

namespace fs = std::filesystem;
using platform::foundation::Array;
using platform::foundation::Dictionary;
using platform::foundation::Value;

namespace {

// The catalogue is a resource of ours; a file far larger than any catalogue is not one.
constexpr std::uintmax_t kMaxCatalogueBytes = 16u << 20;

// Empty when the value holds no text, which keeps a missing entry distinct from an empty string.
std::optional<std::string> textOf(const Value& value) {
    if (const std::string* text = value.text()) return *text;
    return std::nullopt;
}

// Keeps empty parts: "1.2." gives "1", "2" and "". Empty text gives one empty part, so the result
// has at least one element.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        auto at = text.find(separator, start);
        parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) return parts;
        start = at + 1;
    }
}

// The part's leading decimal digits without leading zeros ("" for 0), so that parts of any length
// compare without overflow: by length, then digit by digit.
std::string leadingNumber(const std::string& part) {
    // Stops at the first character that is not a digit: "012b" gives "12", while "b3" gives "" and
    // so counts as 0.
    std::size_t end = 0;
    while (end < part.size() && part[end] >= '0' && part[end] <= '9') ++end;
    std::size_t start = 0;
    while (start < end && part[start] == '0') ++start;
    return part.substr(start, end - start);
}

// Both arguments must be free of leading zeros, as leadingNumber returns them. Only then does a
// shorter string mean a smaller number: "9" comes before "10" by length, "12" before "15" by
// digits.
int compareNumbers(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

}  // namespace

DMCertUtilities& DMCertUtilities::sharedInstance() {
    static DMCertUtilities instance;
    return instance;
}

fs::path DMCertUtilities::cataloguePath() { return platform::foundation::Folders::resources() / kCatalogueFileName; }

// Gives nothing when the file is missing, too large or unreadable, when it does not parse, or when
// its root is not a dictionary.
std::optional<Dictionary> DMCertUtilities::inputPlistDictionary() const {
    fs::path path = cataloguePath();
    std::error_code ec;
    // The error_code form reports a missing file through ec instead of throwing; ec must be
    // checked before size is used.
    auto size = fs::file_size(path, ec);
    if (ec || size > kMaxCatalogueBytes) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream bytes;
    bytes << in.rdbuf();
    auto value = platform::foundation::readPropertyList(bytes.str());
    if (!value || !value->dictionary()) return std::nullopt;
    return *value->dictionary();
}

// An unknown category, or one without a "Tests" array, gives an empty list. The entries keep the
// order of that array.
std::vector<std::shared_ptr<TMTestCase>> DMCertUtilities::fetchTestCasesForCategory(const std::string& category) const {
    std::vector<std::shared_ptr<TMTestCase>> entries;
    auto root = inputPlistDictionary();
    if (!root) return entries;
    auto found = root->find(category);
    if (found == root->end()) return entries;
    const Array* tests = found->second["Tests"].array();
    if (!tests) return entries;
    for (const Value& test : *tests) {
        auto name = textOf(test["testName"]);
        // Stays empty when the test has no "steps" array, which differs from an array with no
        // steps.
        std::optional<Array> steps;
        if (const Array* list = test["steps"].array()) steps = *list;
        auto entry = TMTestCase::initWithName(name, name, std::string("domora"), textOf(test["usage"]), category,
                                              std::move(steps));
        // A test for which no object was made is left out, so the list holds no null pointers.
        if (entry) entries.push_back(std::move(entry));
    }
    return entries;
}

// The names need one read of the catalogue and each enabled category another: three enabled
// categories mean four reads.
std::vector<std::shared_ptr<TMTestCase>> DMCertUtilities::grabAllDMTestCases() const {
    std::vector<std::shared_ptr<TMTestCase>> all;
    auto root = inputPlistDictionary();
    if (!root) return all;
    std::vector<std::string> names;
    for (const auto& [name, category] : *root) names.push_back(name);
    for (const auto& name : filterEnabledTestCases(names)) {
        auto entries = fetchTestCasesForCategory(name);
        all.insert(all.end(), entries.begin(), entries.end());
    }
    return all;
}

// Keeps the order of the given names. On a tablet "NFC" is dropped first, even when the configured
// selection names it.
std::vector<std::string> DMCertUtilities::filterEnabledTestCases(const std::vector<std::string>& categories) const {
    const bool tablet =
        platform::ui::Application::shared().userInterfaceIdiom() == platform::ui::UserInterfaceIdiom::Pad;
    const auto onlyThese = DMCommon::filteredTestCaseNames();
    std::vector<std::string> enabled;
    for (const auto& name : categories) {
        if (tablet && name == "NFC") continue;
        // With filtering on and no list of names, no category passes; with filtering off the list
        // is ignored.
        if (DMCommon::filtered() && (!onlyThese || std::find(onlyThese->begin(), onlyThese->end(), name) == onlyThese->end()))
            continue;
        enabled.push_back(name);
    }
    return enabled;
}

// True only when the new version is higher, judged part by part as numbers. From "1.9" to "1.10"
// the second parts compare as 9 and 10, giving true; equal versions give false.
bool DMCertUtilities::firmwareVersionIncrement(const std::string& oldVersion, const std::string& newVersion) const {
    auto oldParts = split(oldVersion, '.');
    auto newParts = split(newVersion, '.');
    std::size_t shared = std::min(oldParts.size(), newParts.size());
    for (std::size_t i = 0; i < shared; ++i) {
        int order = compareNumbers(leadingNumber(oldParts[i]), leadingNumber(newParts[i]));
        // The first differing part decides and later ones are not looked at: "2.0" to "1.9" is
        // false at the first part.
        if (order != 0) return order < 0;
    }
    // All shared parts are equal here, so an extra part counts only if its number is not zero:
    // "1.2" to "1.2.1" is true, "1.2" to "1.2.0" is false.
    if (newParts.size() > shared) return !leadingNumber(newParts[shared]).empty();
    return false;
}

}  // namespace vetrix
