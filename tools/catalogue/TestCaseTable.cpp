/*
 * Reads the test-case table and derives two views of it: the catalogue, and the API records for
 * the seed store. Loading goes from file text to JSON value to checked entries, and each entry's
 * selector is split into typed parameters on the way, so the two views can be built without
 * further checks. They are tied together by the entry's identifier, which is both the "apiName" of
 * a catalogue step and the "name" of an API record. The first bad row ends the loading with an
 * error, and no partial table is returned.
 */
#include "tools/catalogue/TestCaseTable.h"

#include <fstream>
#include <set>
#include <sstream>

#include "platform/foundation/Serialization.h"

namespace catalogue {

namespace fs = std::filesystem;
using platform::foundation::Array;
using platform::foundation::Dictionary;
using platform::foundation::Error;
using platform::foundation::Result;
using platform::foundation::Value;

namespace {

Error tableError(const std::string& what) { return Error::withDescription("catalogue", 1, what); }

// The argument each keyword after the first passes; the first keyword passes a name (the accessory's,
// or the home's for the setup-payload test cases).
const char* typeOfKeyword(const std::string& keyword) {
    if (keyword == "password" || keyword == "toHome" || keyword == "tcName") return "NSString";
    if (keyword == "withTimeout") return "NSNumber";
    if (keyword == "testData") return "NSDictionary";
    // Null marks an unknown keyword, which parametersOf() turns into an error. A new keyword
    // therefore needs a type here before a selector may use it, and a label in displayOfKeyword()
    // unless its own name will do.
    return nullptr;
}

std::string displayOfKeyword(const std::string& keyword, bool first) {
    // The position wins over the name: even a first keyword spelled "password" is labelled
    // "Accessory Name".
    if (first) return "Accessory Name";
    if (keyword == "password") return "Password";
    if (keyword == "toHome") return "Home Name";
    if (keyword == "withTimeout") return "Timeout";
    return keyword;
}

bool isIdentifierCharacter(char c) {
    // Compared by range instead of with isalnum, so the answer does not depend on the locale.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// A missing key, a value that is not text and an empty text all give the same error. `entryName`
// is only used for the message.
Result<std::string> requiredText(const Value& row, const char* key, const std::string& entryName) {
    const std::string* text = row[key].text();
    if (!text || text->empty()) return tableError("test case " + entryName + ": no \"" + key + "\" text");
    return *text;
}

}  // namespace

// Cuts the selector at each colon. "run:withTimeout:" gives "run" (index 0, NSString, "Accessory
// Name") and then "withTimeout" (index 1, NSNumber, "Timeout"). "funcTCBAD7:withColour:" passes
// its first keyword and fails at the second, for which typeOfKeyword() has no type.
Result<std::vector<ParameterSpec>> TestCaseTable::parametersOf(const std::string& selector) {
    std::vector<ParameterSpec> parameters;
    std::size_t start = 0;
    while (start < selector.size()) {
        auto colon = selector.find(':', start);
        // Text left over after the last colon ends up here, as does a selector with no colon at
        // all: in "run:now" the second search starts at 4 and finds none.
        if (colon == std::string::npos) return tableError("selector \"" + selector + "\" does not end with ':'");
        std::string keyword = selector.substr(start, colon - start);
        if (keyword.empty()) return tableError("selector \"" + selector + "\" has an empty keyword");
        for (char c : keyword)
            if (!isIdentifierCharacter(c)) return tableError("selector \"" + selector + "\" has a bad keyword");
        // The first keyword is free, since it carries the operation's own name; it is always typed
        // as text and never looked up.
        const char* type = parameters.empty() ? "NSString" : typeOfKeyword(keyword);
        if (!type) return tableError("selector \"" + selector + "\": unknown keyword \"" + keyword + "\"");
        const bool first = parameters.empty();
        // The size before the push is the new parameter's index, so indexes run from 0 without
        // gaps.
        parameters.push_back({keyword, type, static_cast<std::int64_t>(parameters.size()), displayOfKeyword(keyword, first)});
        start = colon + 1;
    }
    // Only an empty selector skips the loop altogether; any other either adds a parameter or has
    // already returned an error.
    if (parameters.empty()) return tableError("empty selector");
    return parameters;
}

Result<TestCaseTable> TestCaseTable::load(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return tableError("cannot read " + file.string());
    std::stringstream text;
    text << in.rdbuf();
    auto value = platform::foundation::readJson(text.str());
    if (!value) return tableError(file.string() + ": " + value.error().localizedDescription());
    return fromValue(value.value());
}

Result<TestCaseTable> TestCaseTable::fromValue(const Value& table) {
    const Array* rows = table["testCases"].array();
    if (!rows) return tableError("the test-case table has no \"testCases\" list");
    TestCaseTable result;
    std::set<std::string> identifiers;
    std::set<std::string> selectors;
    for (std::size_t i = 0; i < rows->size(); ++i) {
        const Value& row = (*rows)[i];
        // Positions in messages count from 1, so the first row is "#1".
        std::string position = "#" + std::to_string(i + 1);
        if (!row.dictionary()) return tableError("test case " + position + " is not a dictionary");
        TestCaseEntry entry;
        entry.identifier = TRY(requiredText(row, "identifier", position));
        // Until the identifier has been read, an error can only give the position; from here on
        // messages carry both, as in "TCBAD7 (#1)".
        std::string name = entry.identifier + " (" + position + ")";
        entry.selector = TRY(requiredText(row, "selector", name));
        entry.category = TRY(requiredText(row, "category", name));
        entry.usage = TRY(requiredText(row, "usage", name));
        auto parameters = parametersOf(entry.selector);
        if (!parameters) return tableError("test case " + name + ": " + parameters.error().localizedDescription());
        entry.parameters = parameters.releaseValue();
        // The identifier becomes part of the seed-record keys and is the name catalogue steps
        // refer to, so two rows sharing one could not be told apart.
        if (!identifiers.insert(entry.identifier).second)
            return tableError("test case " + name + ": the identifier is used twice");
        if (!selectors.insert(entry.selector).second)
            return tableError("test case " + name + ": the selector " + entry.selector + " is used twice");
        result.entries_.push_back(std::move(entry));
    }
    return result;
}

Value TestCaseTable::catalogue() const {
    Dictionary root;
    for (const auto& entry : entries_) {
        // The subscript adds an entry for a category met for the first time. That entry is no
        // dictionary yet, so the next line gives it an empty "Tests" list; later rows of the
        // category append to the same list.
        Value& category = root[entry.category];
        if (!category.dictionary()) category = Value(Dictionary{{"Tests", Value(Array{})}});
        Dictionary step{{"apiName", Value(entry.identifier)}};
        Dictionary testCase{{"testName", Value(entry.identifier)},
                            {"usage", Value(entry.usage)},
                            {"steps", Value(Array{Value(std::move(step))})}};
        (*category.dictionary())["Tests"].array()->push_back(Value(std::move(testCase)));
    }
    return Value(std::move(root));
}

std::string TestCaseTable::apiIdentifier(const TestCaseEntry& entry) {
    return std::string(kTestCaseApiClass) + "." + entry.identifier;
}

Array TestCaseTable::apiSeedRecords() const {
    // Records refer to one another by key, and all keys here start with this prefix. A test case
    // TCX with two parameters gives "testcase.api.TCX.parameter.0", "testcase.api.TCX.parameter.1"
    // and "testcase.api.TCX".
    const std::string prefix = "testcase.";
    Array records;
    Array apiKeys;
    // The category record comes before the API records it lists, so their keys are worked out
    // ahead. They must be spelled exactly as in the API records below, or the relationship would
    // point at nothing.
    for (const auto& entry : entries_) apiKeys.push_back(Value(prefix + "api." + entry.identifier));
    records.push_back(Value(Dictionary{{"key", Value(prefix + "technology")},
                                       {"entity", Value("Technology")},
                                       {"values", Value(Dictionary{{"name", Value(kTestCaseApiClass)},
                                                                   {"desc", Value("Test cases of the catalogue")}})}}));
    records.push_back(Value(Dictionary{
        {"key", Value(prefix + "category")},
        {"entity", Value("APICategory")},
        {"values", Value(Dictionary{{"name", Value(kTestCaseApiClass)}})},
        {"relationships",
         Value(Dictionary{{"apis", Value(apiKeys)}, {"technology", Value(Array{Value(prefix + "technology")})}})}}));
    for (const auto& entry : entries_) {
        // The parameter records are added before the API record that refers to them, and their
        // keys are gathered on the way for its "parameters" relationship.
        Array parameterKeys;
        for (const auto& parameter : entry.parameters) {
            std::string key = prefix + "api." + entry.identifier + ".parameter." + std::to_string(parameter.index);
            parameterKeys.push_back(Value(key));
            records.push_back(Value(Dictionary{{"key", Value(key)},
                                               {"entity", Value("APIParameter")},
                                               {"values", Value(Dictionary{{"name", Value(parameter.name)},
                                                                           {"display", Value(parameter.display)},
                                                                           {"type", Value(parameter.type)},
                                                                           {"index", Value(parameter.index)}})}}));
        }
        // No expected type: a test case is judged by its Response alone.
        records.push_back(
            Value(Dictionary{{"key", Value(prefix + "api." + entry.identifier)},
                             {"entity", Value("API")},
                             {"values", Value(Dictionary{{"name", Value(entry.identifier)},
                                                         {"apiClass", Value(kTestCaseApiClass)},
                                                         {"identifier", Value(apiIdentifier(entry))},
                                                         {"display", Value(entry.identifier)},
                                                         {"usage", Value(entry.usage)}})},
                             {"relationships", Value(Dictionary{{"parameters", Value(parameterKeys)}})}}));
    }
    return records;
}

}  // namespace catalogue
