// Test dictionary import: the readers of a node dictionary, the checks before an import, the
// import of one test in one unit of work, the file entry points and the carrier-bundle queries.

#include <map>
#include <mutex>
#include <set>
#include <utility>

#include "framework/runtime/GlobalSettings.h"
#include "framework/runtime/Logging.h"
#include "framework/runtime/UtilitiesString.h"
#include "framework/store/API.h"
#include "framework/store/APIParameter.h"
#include "framework/store/DataManager.h"
#include "framework/store/Domora.h"
#include "framework/store/RecordValues.h"
#include "framework/store/Test.h"
#include "framework/store/TestAPIParameter.h"
#include "framework/store/TestDictionaryShape.h"
#include "framework/store/TestHeader.h"
#include "framework/store/TestResult.h"
#include "framework/store/TestTreeSupport.h"
#include "framework/store/TestUtilities.h"
#include "framework/store/TestUtilitiesSupport.h"
#include "platform/foundation/Formatters.h"
#include "platform/foundation/Text.h"
#include "platform/persistence/ManagedObjectContext.h"

namespace trelmo {

using platform::foundation::Array;
using platform::foundation::Date;
using platform::foundation::Dictionary;
using platform::foundation::Value;
using record_values::as;
namespace persistence = platform::persistence;
namespace support = test_utilities;
namespace ts = tree_support;

namespace {

// Imports one at a time: an import's records, its header numbering and its deletions of
// same-named tests must not interleave with another's.
std::mutex& importMutex() {
    // The static is built on first use, and the language makes that thread-safe. The mutex is not
    // recursive: code that runs under it must not enter importTests or
    // importTestFromTestDictionary again on the same thread, as that would wait on itself.
    static std::mutex m;
    return m;
}

void logGeneral(LogType type, const std::string& line) { logToFacility("GENERAL", type, line); }

// A missing key and a value that is not text both give nullopt, so callers need no check of the
// kind first but cannot tell the two apart.
std::optional<std::string> textAt(const Value& dictionary, std::string_view key) {
    if (auto t = dictionary[key].text()) return *t;
    return std::nullopt;
}
// Treats an empty text as missing, for fields such as parentid or timeZone where a stored empty
// text would otherwise count as a value.
std::optional<std::string> nonEmptyTextAt(const Value& dictionary, std::string_view key) {
    auto t = textAt(dictionary, key);
    return t && !t->empty() ? t : std::nullopt;
}

// What the import needs of a catalogue API, read once before the records are made.
struct ApiInfo {
    // Plain copies instead of the API record, so that they can be used inside the import's context
    // without touching a record of another one.
    std::optional<std::string> apiClass, identifier, display, expectedType, icon;
    bool nonInternalAllowed = false;
    std::vector<std::optional<std::string>> keyboardTypes;  // of its parameters, in order
};

ApiInfo infoOf(const API& api) {
    ApiInfo info;
    info.apiClass = api.apiClass();
    info.identifier = api.identifier();
    info.display = api.display();
    info.expectedType = api.expectedType();
    // An API that does not state the flag counts as not allowed, and checkSteps then restricts it.
    info.nonInternalAllowed = api.nonInternalAllowed().value_or(false);
    // A null parameter still adds an entry: the length of this list is the parameter count
    // checkSteps compares, and fillParameters matches its positions with the entries of a
    // dictionary.
    for (auto& parameter : api.parameters())
        info.keyboardTypes.push_back(parameter ? parameter->keyboardType() : std::nullopt);
    info.icon = TestUtilities::imageNameForAPIWithIdentifier(info.identifier);
    return info;
}

// Catalogue lookups by name and class, kept for the import.  While records are made in the
// import's own context the catalogue answers from what it has read (frozen): the lookups go
// through the store's current context, which must not be waited on from inside another's work.
class Catalogue {
public:
    // Null means an unknown API. The pointer leads into known_, and a std::map keeps its elements
    // in place while others are added, so it holds for the life of the catalogue.
    const ApiInfo* find(const std::optional<std::string>& name, const std::optional<std::string>& apiClass) {
        // A missing name or class shares its key with an empty one.
        auto key = std::make_pair(name.value_or(""), apiClass.value_or(""));
        if (auto it = known_.find(key); it != known_.end()) return it->second ? &*it->second : nullptr;
        // After freeze() a pair that was not read before is reported as unknown instead of being
        // fetched, so every lookup of the walk must use the same texts as readSteps did.
        if (frozen_) return nullptr;
        auto api = TestUtilities::fetchTestAPIWithName(key.first, key.second);
        // The slot is made whether or not the API was found. A miss is thus remembered as an entry
        // without a value and is not fetched a second time.
        auto& slot = known_[key];
        if (api) slot = infoOf(*api);
        return slot ? &*slot : nullptr;
    }
    // Reads the API of every step of the tree (well formed, so at most kMaxNodes of them).
    void readSteps(const Value& root) {
        // An explicit stack of pointers into the tree, so the depth of the tree costs no call
        // stack and no node is copied. The order of visits does not matter, as only the cache is
        // filled.
        std::vector<const Value*> stack{&root};
        while (!stack.empty()) {
            const Value* node = stack.back();
            stack.pop_back();
            // The result is dropped because the call is made to fill known_. Bit 2 of the type
            // marks a node that names an API; other nodes have nothing to look up.
            if ((*node)["type"].integerOr(0) & 2) find(textAt(*node, "apiName"), textAt(*node, "apiClass"));
            if (auto tests = (*node)["tests"].array())
                for (auto& child : *tests) stack.push_back(&child);
        }
    }
    void freeze() { frozen_ = true; }

private:
    // Keyed by the name and class as the dictionary gives them, which can differ from the class
    // stored in the ApiInfo.
    std::map<std::pair<std::string, std::string>, std::optional<ApiInfo>> known_;
    bool frozen_ = false;
};

// Makes records in one context and remembers them, so that a failed walk can take them out.
struct Maker {
    // Null when makerFor is given no record or one without a context; discard() then has nothing
    // to undo in.
    DataManager::ContextPtr context;
    // In order of creation. Records that were there before the import must stay out, since
    // discard() deletes whatever is listed.
    DataManager::ObjectList made;

    template <typename T>
    std::shared_ptr<T> make() {
        // Null when no record of this type came back. It is not remembered then, and the callers
        // test for it before they use it.
        auto record = as<T>(DataManager::sharedInstance().addNewEntity(T::kEntityName, context));
        if (record) made.push_back(record);
        return record;
    }
    void discard() {
        if (!context) return;
        // Deletes the newest first, so dependants go before the headers and tests made ahead of
        // them. Records already marked deleted are passed over, as deleting one record may take
        // others along. The deletions are only marked here; storing them needs a save of the
        // context.
        context->performAndWait([&] {
            for (auto it = made.rbegin(); it != made.rend(); ++it)
                if (!(*it)->isDeleted()) context->deleteObject(*it);
        });
        made.clear();
    }
};

// Puts new records into the context of the record they will be linked to, so that one save or
// rollback covers them all.
Maker makerFor(const std::shared_ptr<persistence::ManagedObject>& record) {
    return Maker{record ? record->managedObjectContext() : nullptr, {}};
}

// Sets a node field from the dictionary value by the attribute's type; a kind that does not fit
// leaves it untouched (the shape check has refused those before an import).
void copyField(persistence::ManagedObject& record, const char* attribute, const Value& v) {
    // A missing value keeps what the record holds, such as its default; it does not clear the
    // attribute.
    if (v.isNull()) return;
    auto description = record.entity().attributeNamed(attribute);
    if (!description) return;
    Value converted;
    switch (description->type) {
        case persistence::AttributeType::Boolean:
            // Any number other than 0 is true, so 1 and 2 are stored alike.
            if (auto n = v.number()) converted = Value(*n != 0);
            break;
        case persistence::AttributeType::Integer16:
        case persistence::AttributeType::Integer32:
        case persistence::AttributeType::Integer64:
            if (auto n = v.integer()) converted = Value(*n);
            break;
        case persistence::AttributeType::String:
            if (v.text()) converted = v;
            break;
        default:
            // Other attribute types get no conversion; acceptsValue below decides whether the
            // value may be stored.
            converted = v;
    }
    // The value is still null here when its kind did not fit the case above, and the attribute
    // then keeps its old value.
    if (!converted.isNull() && persistence::ManagedObject::acceptsValue(*description, converted))
        record.setValue(attribute, std::move(converted));
}

// The offset (seconds east of GMT) of a node's time-zone text "<zone> offset <seconds>": the
// last of three or more parts, else the local zone's offset now.
std::int64_t offsetOf(const std::optional<std::string>& timeZone) {
    // For "America/Denver offset -25200" the parts are "America/Denver", "offset" and "-25200", so
    // the result is -25200, seven hours west. A text such as "GMT" has one part and falls through
    // to the local zone.
    if (timeZone) {
        std::vector<std::string_view> parts;
        std::string_view rest = *timeZone;
        for (;;) {
            auto space = rest.find(' ');
            // At the last part there is no further space and substr takes the whole rest, which is
            // why the part is stored before the loop is left.
            parts.push_back(rest.substr(0, space));
            if (space == std::string_view::npos) break;
            rest.remove_prefix(space + 1);
        }
        if (parts.size() >= 3) return support::leadingInteger(parts.back());
    }
    return platform::foundation::locale::localTimeZoneOffset(Date::now());
}

// Nullopt covers a missing text as well as one that cannot be read as a date. The offset has to
// come from the same node or header as the text, since it sets the zone of the readers.
std::optional<Date> dateAt(const Value& dictionary, std::string_view key, std::int64_t offset) {
    auto text = textAt(dictionary, key);
    return text ? TestUtilities::decodeDateFromString(*text, offset) : std::nullopt;
}

// A step's expected value as stored: a text on a switch API that reads as a number becomes a
// boolean.
platform::foundation::Data archivedExpected(const Value& expected, const ApiInfo& api) {
    // On a switch API "1" is stored as true and "0" as false, while "YES" is no number and stays a
    // text. An API without an expected type compares unequal here and keeps the text.
    if (auto text = expected.text(); text && api.expectedType == std::optional<std::string>("UISwitch") &&
                                     isNumber(*text))
        return support::archiveValue(Value(support::leadingInteger(*text) != 0));
    return support::archiveValue(expected);
}

// A result value as stored: a text the number reader takes becomes that number.
platform::foundation::Data archivedResultValue(const Value& value) {
    // A text "12" is archived as the number 12, and a text that is no number is archived as it is.
    // Both actual and expected values pass through here, so the two sides of a result are stored
    // in the same form.
    if (auto text = value.text())
        if (auto number = platform::foundation::readNumber(*text, platform::foundation::NumberStyle::Default))
            return support::archiveValue(*number);
    return support::archiveValue(value);
}

// Pairs of dictionary key and header attribute for plain copies through copyField. Identifiers,
// the time zone and the dates are not listed, because fillHeader derives or converts them. A new
// plain field needs a row here and nothing else in fillHeader.
constexpr const char* kHeaderFields[][2] = {
    {"name", TestHeader::kName},
    {"autoLogging", TestHeader::kAutoLogging},
    {"carrierBundleVersion", TestHeader::kCarrierBundleVersion},
    {"mmsResultsSent", TestHeader::kMmsResultsSent},
    {"readOnly", TestHeader::kReadOnly},
    {"description", TestHeader::kDesc},
    {"disabled", TestHeader::kDisabled},
    {"dumpLogFrequency", TestHeader::kDumpLogFrequency},
    {"dumpLogOnFail", TestHeader::kDumpLogOnFail},
    {"handleFailureAs", TestHeader::kHandleFailureAs},
    {"index", TestHeader::kIndex},
    {"isExpanded", TestHeader::kIsExpanded},
    {"iterations", TestHeader::kIterations},
    {"remainingIterations", TestHeader::kRemainingIterations},
    {"runIf", TestHeader::kRunIf},
    {"notes", TestHeader::kNotes},
};
// The type belongs to these rows, so they have to be copied before fillHeader tests the header's
// type for bit 2.
constexpr const char* kLaterHeaderFields[][2] = {
    {"stopOnFail", TestHeader::kStopOnFail},
    {"stopOnFailCount", TestHeader::kStopOnFailCount},
    {"type", TestHeader::kType},
    {"failCount", TestHeader::kFailCount},
};

// Fills a header and, if one is linked, its test; the test must therefore be linked before the
// call. False comes back only for a step whose API is not in the catalogue, and the fields set up
// to then stay set, so undoing them is up to the caller.
bool fillHeader(TestHeader& header, const Value& node, Catalogue& catalogue) {
    auto test = header.test();
    header.setIdentifier(textAt(node, "identifier"));
    // The identifier ends up equal to the header's root identifier, made here if there is none,
    // and not to the one in the dictionary. Importing one dictionary twice thus gives separate
    // trees. walkTests later replaces the root identifier of a child but keeps this identifier,
    // which is what makes the child unique within its tree.
    if (!header.rootIdentifier()) header.setRootIdentifier(platform::foundation::text::uuidString());
    header.setIdentifier(header.rootIdentifier());
    header.setParentid(nonEmptyTextAt(node, "parentid"));
    for (auto& [key, attribute] : kHeaderFields) copyField(header, attribute, node[key]);
    header.setTimeZone(nonEmptyTextAt(node, "timeZone"));
    // Read from the header after the time zone is set, as both dates below are decoded with it.
    const auto offset = offsetOf(header.timeZone());
    if (node.contains("startDate")) header.setStartDate(dateAt(node, "startDate", offset));
    if (node.contains("stopDate")) header.setStopDate(dateAt(node, "stopDate", offset));
    for (auto& [key, attribute] : kLaterHeaderFields) copyField(header, attribute, node[key]);
    // A header without a test is complete at this point; the rest of the fields live on the test.
    if (!test) return true;
    copyField(*test, Test::kInReport, node["inReport"]);
    // The dictionary's result goes through resultValue and is not copied directly, so whatever
    // form the reader accepts is stored as an integer.
    if (node.contains("result"))
        test->setResult(static_cast<std::int64_t>(test_dictionary::resultValue(node["result"])));
    // Nodes without bit 2 are done here. The test is made on the type now stored in the header,
    // which is a default or earlier one if the dictionary gave none.
    if (!(header.type().value_or(0) & 2)) return true;

    auto api = catalogue.find(textAt(node, "apiName"), textAt(node, "apiClass"));
    test->setApiName(textAt(node, "apiName"));
    // The class is taken from the catalogue and not from the node, so the test names the API that
    // was really matched.
    test->setApiClass(api ? api->apiClass : std::nullopt);
    if (!api) {
        support::logLine("Error while importing - No API Found.");
        return false;
    }
    test->setApiIdentifier(api->identifier);
    test->setDisplay(api->display);
    test->setIcon(api->icon);
    copyField(*test, Test::kCurrentTestCounter, node["currentTestCounter"]);
    if (node.contains("expected")) test->setExpected(archivedExpected(node["expected"], *api));
    if (node.contains("issue")) test->setIssue(textAt(node, "issue"));
    if (node.contains("itemNumber")) copyField(*test, Test::kItemNumber, node["itemNumber"]);
    test->setTechnology(textAt(node, "technology"));
    // Written in every case, so a missing key gives false, unlike the copyField calls, which leave
    // a field alone when the key is missing.
    test->setVerificationDisabled(node["verificationDisabled"].number().value_or(0) != 0);
    return true;
}

// Without an API the parameters are still made, but switch values are not translated. An entries
// value that is not a list leaves the test's parameters as they are, while an empty list replaces
// them with none.
void fillParameters(const Value& entries, Test& test, const ApiInfo* api, Maker& maker) {
    auto list = entries.array();
    if (!list) return;
    std::vector<std::shared_ptr<TestAPIParameter>> ordered;
    for (std::size_t i = 0; i < list->size(); ++i) {
        const Value& entry = (*list)[i];
        auto parameter = maker.make<TestAPIParameter>();
        if (!parameter) continue;
        parameter->setName(textAt(entry, "name"));
        parameter->setAllowedValues(nonEmptyTextAt(entry, "allowedValues"));
        // A parameter without a value gets the placeholder, so argumentValue is set for each
        // parameter made here.
        auto value = nonEmptyTextAt(entry, "value").value_or(TestUtilities::kPlaceholderValue);
        const bool isSwitch = api && i < api->keyboardTypes.size() &&
                              api->keyboardTypes[i] == std::optional<std::string>("UISwitch");
        // Switch values are stored as words: "1" becomes "YES" and "0" becomes "NO". Other texts,
        // the placeholder among them, pass unchanged.
        if (isSwitch && value == "1") value = "YES";
        if (isSwitch && value == "0") value = "NO";
        parameter->setArgumentValue(value);
        if (auto input = nonEmptyTextAt(entry, "customInputName")) parameter->setCustomInputName(input);
        // An index past the list (outside the format) appends.
        auto index = static_cast<std::size_t>(std::max<std::int64_t>(0, entry["index"].integerOr(INT64_MAX)));
        // The index is a position in the list built so far, cut to its length. With entries of
        // index 1 and then 0, the first goes to position 0 because the list is empty, and the
        // second is put before it, giving the order 0, 1. The cut also keeps the iterator within
        // the list.
        ordered.insert(ordered.begin() + static_cast<std::ptrdiff_t>(std::min(index, ordered.size())), parameter);
    }
    test.setTestAPIParameters(ordered);
}

// Stores the custom input of a node as a parameter record that is found by name, not by a
// relation: the name is built from the header's identifier and the kind. The identifier must be
// final before the call. Only the first entry is used, and nothing is made when it has no
// customInputName.
void fillCustomInput(const Value& entries, const std::optional<std::string>& identifier, const char* kind,
                     Maker& maker) {
    auto list = entries.array();
    if (!list || list->empty() || !identifier) return;
    const Value& first = list->front();
    auto input = nonEmptyTextAt(first, "customInputName");
    if (!input) return;
    const auto name = ts::customParameterName(*identifier, kind);
    bool existing = false;
    auto predicate = persistence::Predicate::parse("name == %@", {Value(name)});
    if (!predicate) return;
    // Fetches the record of that name or makes one, so a repeated import into the same header
    // updates the record and adds no second one. The flag `existing` tells which of the two
    // happened.
    auto records = DataManager::sharedInstance().addOrFetchEntity(TestAPIParameter::kEntityName, predicate.value(),
                                                                  std::nullopt, &existing, true, maker.context);
    auto parameter = records && !records->empty() ? as<TestAPIParameter>(records->front()) : nullptr;
    if (!parameter) return;
    // A record that was there before is not remembered, otherwise discard() would delete it after
    // a failed walk.
    if (!existing) maker.made.push_back(parameter);
    parameter->setName(name);
    parameter->setAllowedValues(textAt(first, "allowedValues"));
    parameter->setCustomInputName(input);
}

void fillConfiguration(const Value& node, Test& test, Maker& maker) {
    // The key only signals that there is a configuration. Its fields are read from the node
    // itself, not from the value under "domoraConfig".
    if (!node.contains("domoraConfig")) return;
    auto config = maker.make<Domora>();
    if (!config) return;
    test.setDomoraConfig(config);
    config->setAccessoryName(textAt(node, "accessoryName"));
    config->setCharacteristicName(textAt(node, "characteristicName"));
    config->setCharacteristicType(textAt(node, "characteristicType"));
    config->setHomeName(textAt(node, "homeName"));
    config->setServiceName(textAt(node, "serviceName"));
    if (auto data = node["possibleAPIIdentifiers"].data()) config->setPossibleAPIIdentifiers(*data);
    // The flag is kept as its text reads: "YES", "true" or a number other than 0.
    if (auto readWrite = nonEmptyTextAt(node, "readWrite")) {
        // Only the first letter counts for words, so "NO" falls to the number check. Without the
        // key, or with an empty text, the flag is left unset.
        auto c = readWrite->front();
        config->setReadWrite(c == 'Y' || c == 'y' || c == 'T' || c == 't' || support::leadingInteger(*readWrite) != 0);
    }
}

// Replaces the test's results with those of the node; without a list the test ends up with none.
// The header must be linked and its time zone set beforehand, since the dates of the iterations
// are decoded with that zone.
void fillResults(const Value& node, Test& test, Maker& maker) {
    std::vector<std::shared_ptr<TestResult>> results;
    auto header = test.header();
    if (auto list = node["results"].array()) {
        const auto offset = offsetOf(header ? header->timeZone() : std::nullopt);
        for (const Value& entry : *list) {
            auto result = maker.make<TestResult>();
            if (!result) continue;
            if (entry.contains("actual")) result->setActual(archivedResultValue(entry["actual"]));
            // Set for every entry, even one without the key, in which case a null value is
            // archived. The actual value above stays unset when it is missing.
            result->setExpected(archivedResultValue(entry["expected"]));
            if (entry.contains("currentIterationStartDate"))
                result->setCurrentIterationStartDate(dateAt(entry, "currentIterationStartDate", offset));
            if (entry.contains("currentIterationStopDate"))
                result->setCurrentIterationStopDate(dateAt(entry, "currentIterationStopDate", offset));
            // For these fields the dictionary uses the attribute names themselves as keys, so one
            // name serves for both sides.
            for (const char* key : {TestResult::kErrorAPI, TestResult::kErrorDomain, TestResult::kErrorDescription,
                                    TestResult::kErrorCode, TestResult::kLogIdentifier, TestResult::kLogs})
                copyField(*result, key, entry[key]);
            if (entry.contains("result"))
                result->setResult(static_cast<std::int64_t>(test_dictionary::resultValue(entry["result"])));
            results.push_back(result);
        }
    }
    test.setResults(results);
}

// The walk below `parent`: headers numbered from `counter` in depth-first pre-order.
std::uint64_t walkTests(const Value& tests, TestHeader& parent, std::int64_t& counter, Catalogue& catalogue,
                   Maker& maker) {
    auto list = tests.array();
    // An empty list is a failure here, at the top as well as in a nested group, and it ends the
    // whole walk. checkSteps lets such a list pass, so this code can come back after the checks
    // have succeeded.
    if (!list || list->empty()) return TestUtilities::kImportNoTests;
    for (const Value& node : *list) {
        auto header = maker.make<TestHeader>();
        auto test = maker.make<Test>();
        // On this and the other early returns the records made so far stay in the context. The
        // caller has to remove them, by rollback or by Maker::discard().
        if (!header || !test) return TestUtilities::kImportAPINotFound;
        // Linked first, because fillHeader reaches the test through the header.
        header->setTest(test);
        if (!fillHeader(*header, node, catalogue)) return TestUtilities::kImportAPINotFound;
        // These three lines replace what fillHeader took from the dictionary, so the tree is
        // joined by its new identifiers. The parent's identifier and root identifier must
        // therefore be final before the walk starts.
        header->setRootIdentifier(parent.rootIdentifier());
        header->setParentid(parent.identifier());
        // The counter is shared by all levels through the reference. If A holds B and is followed
        // by C, a start at 1 gives A 1, B 2 and C 3.
        header->setIndex(counter++);
        fillCustomInput(node["Repeat"], header->identifier(), ts::kRepeat, maker);
        if (node.contains("tests")) {
            // A nonzero code stops the walk, which relies on kImportDone being 0. A group goes no
            // further than this: parameters, configuration and results are read only for nodes
            // without "tests".
            if (auto code = walkTests(node["tests"], *header, counter, catalogue, maker)) return code;
            continue;
        }
        // Looks up with the class of the node and not with test->apiClass(), which holds the
        // catalogue's class. A frozen catalogue knows only the pairs as the dictionary spells
        // them, and a miss would leave switch values untranslated.
        fillParameters(node["parameters"], *test, catalogue.find(test->apiName(), textAt(node, "apiClass")), maker);
        fillCustomInput(node["verification-parameters"], header->identifier(), ts::kVerification, maker);
        fillConfiguration(node, *test, maker);
        fillResults(node, *test, maker);
    }
    return TestUtilities::kImportDone;
}

// Shows the "Import Error" alert of a dictionary outside the format.
std::uint64_t malformed(const test_dictionary::ShapeProblem& problem) {
    TestUtilities::presentAlertWithTitle(
        "Import Error", "Malformed test dictionary at " + (problem.keyPath.empty() ? "the top" : problem.keyPath) +
                            ": " + problem.reason);
    return TestUtilities::kImportMalformed;
}

// Shows an alert for the first problem and returns its code. The lookups also fill the catalogue,
// which the later walk reads. It makes no records, so a refusal here leaves nothing to undo.
std::uint64_t checkSteps(const Value& tests, bool isZyk, Catalogue& catalogue) {
    auto children = tests.array();
    if (!children) return TestUtilities::kImportDone;
    for (const Value& child : *children) {
        if (!(child["type"].integerOr(0) & 2)) continue;
        const auto name = textAt(child, "apiName").value_or("(null)");
        const auto apiClass = textAt(child, "apiClass").value_or("(null)");
        auto api = catalogue.find(textAt(child, "apiName"), textAt(child, "apiClass"));
        if (!api) {
            if (isZyk) logGeneral(LogType::Error, "ZykLog: Invalid API = " + name + " Category = " + apiClass);
            TestUtilities::presentAlertWithTitle("Import Error",
                                                 "Invalid API Found with Name:" + name + ", Class:" + apiClass);
            return TestUtilities::kImportUnknownAPI;
        }
        // An internal install may use any known API, but not for an import with isZyk set: there
        // the API itself must be marked as allowed, whatever the install.
        const bool allowed = (GlobalSettings::sharedSettings().isInternalInstall() && !isZyk) || api->nonInternalAllowed;
        if (!allowed) {
            TestUtilities::presentAlertWithTitle("Import Error", "Invalid API Found");
            if (isZyk) logGeneral(LogType::Error, "ZykLog: Restricted API = " + name);
            return TestUtilities::kImportRestrictedAPI;
        }
        // The count includes null parameters of the API, for which infoOf keeps a place.
        const auto expected = api->keyboardTypes.size();
        const auto actual = child["parameters"].count();
        if (expected != actual) {
            TestUtilities::presentAlertWithTitle(
                "Import Error", "Invalid parameter count for API:" + name + ", Expected:" + std::to_string(expected) +
                                    ", Actual:" + std::to_string(actual) +
                                    ". Please check if there is more recent version of this file. As an alternative, "
                                    "you can try resetting the Trelmo Database.");
            if (isZyk)
                logGeneral(LogType::Error, "ZykLog: Incompatible Parameter Count for API = " + name +
                                               " Fetched = " + std::to_string(expected) +
                                               " Actual = " + std::to_string(actual));
            return TestUtilities::kImportParameterCount;
        }
    }
    // Descends only after all steps of this level have passed, so a problem near the top is
    // reported before one deeper down, even if the deeper one comes first in the file.
    for (const Value& child : *children)
        if (child.contains("tests"))
            if (auto code = checkSteps(child["tests"], isZyk, catalogue)) return code;
    return TestUtilities::kImportDone;
}

std::uint64_t checkDictionary(const Value& dictionary, bool isZyk, Catalogue& catalogue) {
    // The shape goes first because the step check and the walk read fields without reporting a
    // wrong kind; they would silently treat such a field as missing.
    if (auto problem = test_dictionary::checkShape(dictionary)) return malformed(*problem);
    return checkSteps(dictionary["tests"], isZyk, catalogue);
}

bool nameInUse(const std::optional<std::string>& name) {
    if (!name) return false;
    auto list = TestUtilities::getTestWithName(*name, true, false);
    return list && !list->empty();
}

// "<name>_copy<N>": N one more than the largest number that ends a copy name of `name` in use,
// 1 when there is none.
std::string copyName(const std::string& name) {
    // With "Wifi_copy1" and "Wifi_copy3" in use the largest is 3 and "Wifi_copy4" is returned. The
    // gap at 2 is not filled.
    std::uint64_t largest = 0;
    const std::string marker = name + "_copy";
    if (auto list = TestUtilities::getTestWithName(marker, false, false)) {
        for (auto& header : *list) {
            auto text = header ? header->name() : std::nullopt;
            if (!text) continue;
            std::string lower = *text;
            // Lowered only to find the marker in any case, so "Wifi_Copy3" counts too. Lowering
            // byte by byte keeps the length, so the position found is valid in the original text
            // as well.
            for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            auto at = lower.rfind("_copy");
            if (at == std::string::npos) continue;
            // The 5 is the length of "_copy". The largest possible number is left out because
            // adding 1 to it would wrap round to 0.
            if (auto n = test_dictionary::decimalValue(text->substr(at + 5)); n && *n > largest && *n < UINT64_MAX)
                largest = *n;
        }
    }
    return marker + std::to_string(largest + 1);
}

// Marks every record of the tests under these roots deleted in `context`: their headers (which
// take their tests, results, parameters and configurations along) and the nodes' custom
// parameters.
void deleteTests(const DataManager::ContextPtr& context, const TestUtilities::HeaderList& roots) {
    for (auto& root : roots) {
        // The roots may belong to another context, so only their root identifier is used, and the
        // headers to delete are fetched anew in `context`.
        auto rootIdentifier = root ? root->rootIdentifier() : std::nullopt;
        if (!rootIdentifier) continue;
        auto headers = context->executeFetchRequest(
            ts::request(TestHeader::kEntityName, "rootIdentifier == %@", {*rootIdentifier}));
        if (!headers) continue;
        Array names;
        for (auto& o : headers.value()) {
            // Custom parameters hang on a header by name alone and do not go with it, so their
            // names are built while its identifier is at hand. Both kinds are listed whether or
            // not such records exist.
            if (auto id = as<TestHeader>(o) ? as<TestHeader>(o)->identifier() : std::nullopt)
                for (const char* kind : {ts::kVerification, ts::kRepeat})
                    names.push_back(ts::customParameterName(*id, kind));
            context->deleteObject(o);
        }
        // With 250 headers there are 500 names, fetched as one list of 400 and one of 100.
        for (std::size_t from = 0; from < names.size(); from += 400) {  // bounded lists of bound values
            Array part(names.begin() + static_cast<std::ptrdiff_t>(from),
                       names.begin() + static_cast<std::ptrdiff_t>(std::min(names.size(), from + 400)));
            auto custom = context->executeFetchRequest(
                ts::request(TestAPIParameter::kEntityName, "name IN %@", {Value(std::move(part))}));
            if (custom)
                for (auto& o : custom.value()) context->deleteObject(o);
        }
    }
}

}  // namespace

// --- Node readers ---------------------------------------------------------------------------

bool TestUtilities::assignHeaderAttributesToHeader(const std::shared_ptr<TestHeader>& header, const Value& node) {
    // The catalogue is new and not frozen, so the API of a step is fetched at once through the
    // store. False means no header or a step with an unknown API.
    if (!header) return false;
    Catalogue catalogue;
    return fillHeader(*header, node, catalogue);
}

void TestUtilities::importParameters(const Value& parameters, const std::shared_ptr<Test>& test) {
    if (!test) return;
    // Finds the API from what the test already stores, so its header attributes have to be
    // assigned before its parameters.
    auto api = fetchTestAPIWithName(test->apiName().value_or(""), test->apiClass().value_or(""),
                                    test->apiIdentifier().value_or(""));
    std::optional<ApiInfo> info;
    if (api) info = infoOf(*api);
    auto maker = makerFor(test);
    fillParameters(parameters, *test, info ? &*info : nullptr, maker);
}

void TestUtilities::importCustomVerificationParameters(const Value& entries, const std::shared_ptr<Test>& test) {
    if (!test) return;
    // The header's identifier is part of the record's name; a test without a header gets no custom
    // parameter.
    auto header = test->header();
    auto maker = makerFor(test);
    fillCustomInput(entries, header ? header->identifier() : std::nullopt, ts::kVerification, maker);
}

void TestUtilities::importCustomRepeatCountParameters(const Value& entries, const std::shared_ptr<TestHeader>& header) {
    if (!header) return;
    auto maker = makerFor(header);
    fillCustomInput(entries, header->identifier(), ts::kRepeat, maker);
}

void TestUtilities::importCertificationConfiguration(const Value& node, const std::shared_ptr<Test>& test) {
    if (!test) return;
    auto maker = makerFor(test);
    fillConfiguration(node, *test, maker);
}

void TestUtilities::importResultsFromTestDict(const Value& node, const std::shared_ptr<Test>& test) {
    if (!test) return;
    auto maker = makerFor(test);
    fillResults(node, *test, maker);
}

std::optional<Date> TestUtilities::decodeDateFromString(const std::string& text, std::int64_t offset) {
    namespace pf = platform::foundation;
    // Formatters cost far more to make than to use: kept per thread for the locale and offset.
    struct Readers {
        std::string locale;
        std::int64_t offset = 0;
        std::optional<pf::DateFormatter> styles, pattern;
    };
    thread_local Readers readers;
    const auto locale = pf::locale::currentIdentifier();
    // Both readers are built together, so testing one of them is enough. A change of locale or
    // offset rebuilds both; otherwise a text would be read with the month names or the zone of an
    // earlier call.
    if (!readers.styles || readers.locale != locale || readers.offset != offset) {
        const auto zone = pf::fixedOffsetZoneName(offset);
        readers.locale = locale;
        readers.offset = offset;
        readers.styles.emplace(pf::datePatternForStyles(pf::DateStyle::Long, pf::DateStyle::Long), locale, zone);
        readers.pattern.emplace("dd MMMM yyyy 'at' h:m:s a zzzz", locale, zone);
    }
    // The locale's own long style is tried first, then the fixed pattern, which takes texts laid
    // out with "at" between date and time whatever the style looks like. Nullopt means that
    // neither fits.
    if (auto date = readers.styles->dateFromString(text)) return date;
    return readers.pattern->dateFromString(text);
}

// --- Files ----------------------------------------------------------------------------------

std::optional<Value> TestUtilities::getTestDictionaryFromFilePath(const std::string&) { return std::nullopt; }

std::optional<Value> TestUtilities::importTestDictionaryFromFile(const std::string&) { return std::nullopt; }

std::uint64_t TestUtilities::importTestsFromFile(const std::string& path) {
    return importTestsFromFile(path, std::nullopt, std::nullopt);
}

std::uint64_t TestUtilities::importTestsFromFile(const std::string& path,
                                                 const std::optional<std::string>& carrierBundle,
                                                 const std::optional<std::string>& ignoreTests) {
    auto dictionary = importTestDictionaryFromFile(path);
    if (!dictionary || !dictionary->dictionary()) return 0;
    // A plain, case-sensitive search for a part of the text: "Wifi" skips "Wifi roaming" but not
    // "wifi roaming". A test without a name is not skipped.
    auto skipped = [&](const std::optional<std::string>& text) {
        return ignoreTests && text && text->find(*ignoreTests) != std::string::npos;
    };
    auto import = [&](const Value& test) {
        return importTestFromTestDictionary(test, kOverwriteCarrierBundle, false, carrierBundle).header ? 1 : 0;
    };
    std::uint64_t count = 0;
    if (isFileSet(*dictionary)) {
        // "fileType" marks the dictionary as a file set and is not a test. In a set the keys are
        // matched against ignoreTests, for a single test its name.
        for (auto& [key, test] : *dictionary->dictionary())
            if (key != "fileType" && !skipped(key)) count += import(test);
    } else if (!skipped(textAt(*dictionary, "name"))) {
        count += import(*dictionary);
    }
    return count;
}

// --- Import ---------------------------------------------------------------------------------

std::uint64_t TestUtilities::checkIfTestDictionaryIsValid(const Value& dictionary, bool isZyk) {
    // Makes no records and does not take the import lock, but a failed check shows its alert to
    // the user.
    Catalogue catalogue;
    return checkDictionary(dictionary, isZyk, catalogue);
}

bool TestUtilities::checkForDuplicatesInTestDictionary(const Value& dictionary) {
    auto members = dictionary.dictionary();
    if (!members) return false;
    if (!isFileSet(dictionary)) return nameInUse(textAt(dictionary, "name"));
    for (auto& [key, test] : *members) {
        // The marker entry of a file set has no test in it. The names inside the tests are
        // compared, not the keys of the set, and the first one in use ends the search.
        if (key == "fileType") continue;
        logGeneral(LogType::Info, key);
        if (nameInUse(textAt(test, "name"))) return true;
    }
    return false;
}

TestUtilities::ImportOutcome TestUtilities::importTestFromTestDictionary(const Value& dictionary,
                                                                         std::int64_t fileOverwriteOption, bool isZyk,
                                                                         const std::optional<std::string>& carrierBundle) {
    // Held until the function returns, through the checks, the save and the
    // newTestFromRootIdentifier call, so none of these may start another import on this thread.
    std::lock_guard lock(importMutex());
    Catalogue catalogue;
    if (auto code = checkDictionary(dictionary, isZyk, catalogue)) return {nullptr, code};

    auto option = fileOverwriteOption;
    auto name = textAt(dictionary, "name");
    std::optional<HeaderList> inUse;
    if (name) inUse = getTestWithName(*name, true, false);
    const bool used = inUse && !inUse->empty();
    // The default turns into a copy only when the name is taken. An explicit kOverwriteCopy
    // renames in any case, so a free name "Wifi" becomes "Wifi_copy1". The other options keep the
    // name.
    if (used && option == kOverwriteDefault) option = kOverwriteCopy;
    support::logLine("Importing the test: " + name.value_or("(null)"));
    if (option == kOverwriteCopy) name = copyName(name.value_or("(null)"));

    // Everything below is read or made in the import's own context and stored by its one save.
    catalogue.readSteps(dictionary);
    catalogue.freeze();
    auto& store = DataManager::sharedInstance();
    auto context = store.newBackgroundContext();
    if (!context) return {nullptr, kImportAPINotFound};
    Maker maker{context, {}};
    std::shared_ptr<TestHeader> root;
    std::uint64_t code = kImportDone;
    std::optional<std::string> saveError;
    context->performAndWait([&] {
        root = maker.make<TestHeader>();
        auto test = maker.make<Test>();
        if (!root || !test) {
            code = kImportAPINotFound;
            return;
        }
        root->setTest(test);
        fillHeader(*root, dictionary, catalogue);
        root->setParentid(std::nullopt);  // a root has no parent, whatever the dictionary says
        // Set after fillHeader, which has copied the dictionary's name; in the other order a copy
        // would lose its new name. The same holds for the carrier bundle below.
        root->setName(name);
        if (carrierBundle) root->setCarrierBundleVersion(carrierBundle);
        // Only the nodes below the root are numbered here, from 1; the root keeps the index that
        // came with the dictionary.
        std::int64_t counter = 1;
        code = walkTests(dictionary["tests"], *root, counter, catalogue, maker);
        if (code != kImportDone) {
            // Drops all that was made in this context. Nothing has been saved and the deletion
            // below has not been reached, so same-named tests are untouched by a failed import.
            context->rollback();
            return;
        }
        // The same-named tests go in the save that stores the complete new one.
        if (option == kOverwriteReplace && used) deleteTests(context, *inUse);
        if (auto saved = context->save(); !saved) saveError = saved.error().localizedDescription();
    });
    const auto headerName = root ? root->name().value_or("(null)") : std::string("(null)");
    if (code != kImportDone) {
        logGeneral(LogType::Info, "Failed to import the test: " + headerName);
        return {nullptr, code};
    }
    if (saveError) {
        logGeneral(LogType::Error, "Error while saving managed object context: " + *saveError);
    } else {
        // Comes after the save because the call is given only a root identifier, so the tree must
        // be in the store by then. Carrier-bundle imports and tests whose result is already 2 go
        // without it.
        if (option != kOverwriteCarrierBundle && test_dictionary::resultValue(dictionary["result"]) != 2)
            (void)newTestFromRootIdentifier(root->rootIdentifier().value_or(""), 2);
        logGeneral(LogType::Debug, "Successfully Imported the test: " + headerName);
    }
    // The root belongs to the import's own context, so callers get the header of the same ID from
    // the store's current context, and the root itself only if that gives none.
    auto current = store.managedObjectContext();
    auto answer = current ? as<TestHeader>(current->objectWithID(root->objectID())) : nullptr;
    return {answer ? answer : root, kImportDone};
}

std::shared_ptr<TestHeader> TestUtilities::importTestFromTestDictionary(const Value& dictionary,
                                                                        std::int64_t fileOverwriteOption, bool isZyk) {
    // The code is dropped, so callers of this overload see a failure only as a null header, not
    // its reason.
    return importTestFromTestDictionary(dictionary, fileOverwriteOption, isZyk, std::nullopt).header;
}

std::shared_ptr<TestHeader> TestUtilities::importTestFromTestDictionary(const Value& dictionary,
                                                                        std::int64_t fileOverwriteOption) {
    return importTestFromTestDictionary(dictionary, fileOverwriteOption, false, std::nullopt).header;
}

std::shared_ptr<TestHeader> TestUtilities::importTestFromTestDictionaryForCarrierBundle(
    const Value& dictionary, const std::string& carrierBundle) {
    // With this option a same-named test is neither replaced nor a reason to rename the new one,
    // and the given bundle takes the place of the dictionary's.
    return importTestFromTestDictionary(dictionary, kOverwriteCarrierBundle, false, carrierBundle).header;
}

// Adds tests below an existing header, in that header's context. It does not save, so storing the
// new nodes is up to the caller. The catalogue is not frozen, but the step check has already read
// the APIs the walk needs.
std::uint64_t TestUtilities::importTests(const Value& tests, const std::shared_ptr<TestHeader>& parent,
                                         bool isNewTest, bool isZyk) {
    if (!parent) return kImportNoTests;
    std::lock_guard lock(importMutex());
    Catalogue catalogue;
    if (auto problem = test_dictionary::checkTestsShape(tests)) return malformed(*problem);
    if (auto code = checkSteps(tests, isZyk, catalogue)) return code;
    auto maker = makerFor(parent);
    std::int64_t counter = 1;
    if (!isNewTest) {
        // After the last node of the parent's tree.
        auto tree = getChildTestHeadersForTestWithIdentifier(parent->rootIdentifier().value_or(""));
        // Takes the last header of the list as the one with the highest index: if that is 7, the
        // new nodes start at 8. An empty tree leaves the start at 1, as for a new test.
        if (tree && !tree->empty() && tree->back()) counter = tree->back()->index().value_or(0) + 1;
    }
    auto code = walkTests(tests, *parent, counter, catalogue, maker);
    // Uses discard() and not a rollback, because the parent's context may hold other unsaved
    // changes that must survive.
    if (code != kImportDone) maker.discard();
    return code;
}

bool TestUtilities::importTests(const Value& tests, const std::shared_ptr<TestHeader>& parent, bool isNewTest) {
    return importTests(tests, parent, isNewTest, false) == kImportDone;
}

// --- Carrier bundles ------------------------------------------------------------------------

namespace {

// Nullopt means that the fetch failed, an empty list that nothing matched. A null format fetches
// without a predicate, so the conditions for a root have to be in the format; both forms sort by
// index.
std::optional<TestUtilities::HeaderList> rootHeaders(const char* format, std::vector<Value> arguments) {
    auto request = format ? ts::request(TestHeader::kEntityName, format, std::move(arguments), TestHeader::kIndex)
                          : persistence::FetchRequest(TestHeader::kEntityName);
    if (!format) request.sortDescriptors = {{TestHeader::kIndex, true}};
    request.fetchBatchSize = 25;
    auto list = ts::fetch(DataManager::sharedInstance().managedObjectContext(), request);
    if (!list) return std::nullopt;
    return record_values::asList<TestHeader>(*list);
}

}  // namespace

std::optional<TestUtilities::HeaderList> TestUtilities::queryAllRootHeadersForCarrierBundle(
    const std::string& carrierBundle) {
    // Finds roots by their missing parentid, which is why an import clears that field on its root.
    // The bundle compared is the one given to the import, if there was one, and otherwise the
    // dictionary's.
    return rootHeaders("parentid == nil && carrierBundleVersion == %@ && test.result == %@ && version != %d",
                       {carrierBundle, Value(2), Value(1000)});
}

void TestUtilities::deleteOldTestsforCarrierBundle(const std::string& carrierBundle) {
    logGeneral(LogType::Debug, "Deleting tests for :" + carrierBundle);
    // A failed query counts as no tests, so nothing is deleted then.
    auto roots = queryAllRootHeadersForCarrierBundle(carrierBundle).value_or(HeaderList{});
    logGeneral(LogType::Debug, "No of tests for bundle " + carrierBundle + " : " + std::to_string(roots.size()));
    for (auto& root : roots) {
        logGeneral(LogType::Debug, "Deleting test " + (root ? root->name().value_or("(null)") : "(null)"));
        deleteTestWithRootHeader(root);
    }
}

// Filters 2 and 3 ask for roots whose test result is 2 or is not 2. Any other value sets no
// condition at all, so the headers of child nodes come back as well.
std::optional<TestUtilities::HeaderList> TestUtilities::queryAllRootHeadersWithFilter(std::int64_t filter) {
    if (filter == 3) return rootHeaders("parentid == nil && test.result != %@ && version != %d", {Value(2), Value(1000)});
    if (filter == 2) return rootHeaders("parentid == nil && test.result == %@ && version != %d", {Value(2), Value(1000)});
    return rootHeaders(nullptr, {});
}

}  // namespace trelmo
