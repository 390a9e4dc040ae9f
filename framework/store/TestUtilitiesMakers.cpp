// Making the nodes of a test tree, a node's custom parameters and its result records.

#include <string>
#include <vector>

#include "framework/store/API.h"
#include "framework/store/APICategory.h"
#include "framework/store/APIParameter.h"
#include "framework/store/APIParameterEnum.h"
#include "framework/store/APIParameterEnumValue.h"
#include "framework/store/DataManager.h"
#include "framework/store/RecordValues.h"
#include "framework/store/Technology.h"
#include "framework/store/Test.h"
#include "framework/store/TestAPIParameter.h"
#include "framework/store/TestHeader.h"
#include "framework/store/TestResult.h"
#include "framework/store/TestTreeSupport.h"
#include "framework/store/TestUtilities.h"
#include "framework/store/TestUtilitiesSupport.h"
#include "platform/foundation/Formatters.h"
#include "platform/foundation/Text.h"
#include "platform/persistence/Predicate.h"

namespace trelmo {

using platform::foundation::Date;
using platform::foundation::Value;
using record_values::as;
namespace support = test_utilities;

namespace {

// Creates the records of a test tree and fills in their starting values. Groups and roots share
// one builder, while a step is copied from a catalogue API together with its expected value, icon
// and parameters. New nodes get their common fields from one helper, so a default changed there
// reaches groups, roots and steps alike. Saving differs by path: groups, roots and newly made
// custom parameters are saved here, whereas a new step and a plain result record are handed back
// unsaved. The time zone text written into a node is later split again when a date is formatted,
// so writer and reader must agree on its layout.
constexpr std::int64_t kTypeGroup = 9;  // group flag 1 and 8
constexpr std::int64_t kTypeStep = 10;  // step flag 2 and 8
// This and the skip status must keep the numbers that TestUtilities::statisticsForTest files under
// "nostatus" and "skip".
constexpr std::int64_t kStatusNoStatus = 13;
constexpr std::int64_t kStatusSkip = 11;

// The fields every new node gets.
void fillNode(TestHeader& header, std::int64_t type) {
    // Identifiers tie the tree together: a child's parentid and the rootIdentifier of a whole tree
    // refer to this text, so it has to be set before anything copies it.
    header.setIdentifier(platform::foundation::text::uuidString());
    header.setIterations(1);
    header.setStopOnFailCount(0);
    header.setStopOnFail(false);
    header.setAutoLogging(false);
    header.setDumpLogOnFail(false);
    header.setDisabled(false);
    header.setDumpLogFrequency(std::string("kLogDumpFrequencyNone"));
    header.setHandleFailureAs(std::string("kHandleFailureAsFailure"));
    header.setRunIf(std::string("kRunIfAlways"));
    header.setType(type);
    header.setVersion(2.0);
    header.setTimeZone(TestUtilities::currentTimeZoneText());
    header.setMmsResultsSent(0);
}

// With a name it builds a root, without one a group. A root points to itself through
// rootIdentifier; a group leaves with neither rootIdentifier nor parentid, so the caller must
// place it in a tree. Returns null when either record cannot be created.
std::shared_ptr<TestHeader> newGroupOrRoot(const std::optional<std::string>& rootName) {
    auto& store = DataManager::sharedInstance();
    auto context = store.managedObjectContext();
    auto header = as<TestHeader>(store.addNewEntity(TestHeader::kEntityName, context));
    auto test = as<Test>(store.addNewEntity(Test::kEntityName, context));
    if (!header || !test) return nullptr;
    fillNode(*header, kTypeGroup);
    if (rootName) {
        // Relies on fillNode having assigned the identifier; run earlier, this would copy an
        // absent one and fetchRootHeaderWithIdentifier could not find the root.
        header->setRootIdentifier(header->identifier());
        header->setName(*rootName);
        header->setIndex(0);
    } else {
        header->setName(std::string("New Group"));
        header->setIndex(1);
    }
    header->setIsExpanded(false);
    test->setResult(support::kStatusNotScheduled);
    test->setInReport(true);
    header->setTest(test);
    // Comes after the header and its test are filled and linked, so one save covers both.
    store.save();
    return header;
}

// Finds the technology in the API's category whose name equals the API's class. The check that the
// name is present matters, since two absent optionals compare equal and an unnamed technology
// would match an API without a class.
std::shared_ptr<Technology> technologyOf(const API& api) {
    auto category = api.category();
    if (!category) return nullptr;
    for (auto& technology : category->technology())
        if (technology && technology->name() && technology->name() == api.apiClass()) return technology;
    return nullptr;
}

// Picks the starting expected value from the API's type, in archived form: false for a switch, the
// first allowed value's name for a picker, and the placeholder for other types. A picker without
// an allowed-values name also gets the placeholder, but one whose enumeration is missing or empty
// gets nothing.
std::optional<platform::foundation::Data> expectedValueFor(const API& api) {
    auto type = api.expectedType();
    if (!type) return std::nullopt;
    if (*type == "UISwitch") return support::archiveValue(Value(false));
    if (*type == "UIPickerView" && api.expectedAllowedValues()) {
        auto enumeration = TestUtilities::fetchAPIParameterEnumHavingName(*api.expectedAllowedValues());
        if (!enumeration) return std::nullopt;
        auto values = enumeration->enumvalues();
        if (values.empty()) return std::nullopt;
        return support::archiveValue(record_values::val(values.front()->name()));
    }
    return support::archiveValue(Value(TestUtilities::kPlaceholderValue));
}

// The first value of a test parameter made from a catalogue parameter.
std::optional<std::string> initialParameterValue(const APIParameter& parameter) {
    // A default that is present and not the text "(null)" wins in the end. With allowed values Red
    // and Blue, "(null)" gives Red and "Blue" gives Blue, while an absent default gives no value.
    const auto defaultValue = parameter.defaultValue();
    const bool nullDefault = defaultValue == std::optional<std::string>("(null)");
    std::optional<std::string> value;
    if (!parameter.expectedAllowedValues()) {
        // Without allowed values, a parameter of type BOOL or of no type starts with no value;
        // other types get the placeholder.
        if (parameter.type() && *parameter.type() != "BOOL") value = TestUtilities::kPlaceholderValue;
    } else if (auto enumeration = TestUtilities::fetchAPIParameterEnumHavingName(*parameter.expectedAllowedValues())) {
        auto values = enumeration->enumvalues();
        if (!values.empty()) {
            if (nullDefault) {
                value = values.front()->name();
            } else {
                for (auto& candidate : values) {
                    if (candidate->name() && candidate->name() == defaultValue) {
                        value = candidate->name();
                        break;
                    }
                }
            }
        }
    }
    // Runs last so that it overrides the placeholder and also keeps a default that the enumeration
    // does not list, such as "Green" beside Red and Blue.
    if (defaultValue && !nullDefault) value = defaultValue;
    return value;
}

}  // namespace

// Gives the zone name, the word "offset" and the number, separated by spaces. getStringFromDate
// needs at least three parts and reads the last, so the number must stay at the end. The offset is
// the one in force now.
std::string TestUtilities::currentTimeZoneText() {
    namespace loc = platform::foundation::locale;
    return loc::localTimeZoneName() + " offset " + std::to_string(loc::localTimeZoneOffset(Date::now()));
}

// Returns the new root's identifier, or an empty text when the records could not be created.
std::string TestUtilities::createNewRootTestHeaderWithName(const std::string& name) {
    auto header = newGroupOrRoot(name);
    return header ? header->rootIdentifier().value_or("") : std::string();
}

std::shared_ptr<TestHeader> TestUtilities::createGroupHeaderNode() { return newGroupOrRoot(std::nullopt); }

// Builds a step from the last catalogue API with this identifier and returns null if there is
// none. It sets no parentid, rootIdentifier or index and does not save, so the caller has to place
// the step in a tree and store it.
std::shared_ptr<TestHeader> TestUtilities::createNewTestHeaderForAPIWithIdentifier(const std::string& identifier) {
    auto api = support::lastAPIWithIdentifier(identifier);
    if (!api) return nullptr;
    auto& store = DataManager::sharedInstance();
    auto context = store.managedObjectContext();
    auto header = as<TestHeader>(store.addNewEntity(TestHeader::kEntityName, context));
    if (!header) return nullptr;
    fillNode(*header, kTypeStep);
    header->setName(api->display());
    header->setDesc(api->usage());
    header->setRemainingIterations(1);

    auto technology = technologyOf(*api);
    auto test = as<Test>(store.addNewEntity(Test::kEntityName, context));
    if (!test) {
        // Without its test the header would be a half-built step, so it is removed from the
        // context again.
        store.deleteObject(header);
        return nullptr;
    }
    test->setInReport(true);
    test->setItemNumber(1);
    test->setDisplay(api->usage());
    test->setHeader(header);
    test->setApiName(api->name());
    test->setApiClass(api->apiClass());
    test->setApiIdentifier(api->identifier());
    test->setVerificationDisabled(false);
    // Must precede the icon choice below, which reads the value back from the test.
    test->setIcon(api->icon());
    test->setTechnology(technology ? technology->name() : std::nullopt);

    // Icon: the technology's icon without its extension when the API brings none, else "tech_"
    // and the API's class in lower case.
    if (technology && test->icon().value_or("").empty()) {
        auto icon = technology->icon();
        // Cuts at the first dot, so "a.b.png" becomes "a"; without a dot, find gives npos and the
        // whole text is kept.
        if (icon) icon = icon->substr(0, icon->find('.'));
        test->setIcon(icon);
    } else {
        test->setIcon("tech_" + platform::foundation::text::lowercase(test->apiClass().value_or("")));
    }

    test->setExpected(expectedValueFor(*api));

    // A working copy that the loop grows; it takes effect when it is handed back to the test after
    // the loop.
    auto parameters = test->testAPIParameters();
    for (auto& source : api->parameters()) {
        auto parameter = as<TestAPIParameter>(store.addNewEntity(TestAPIParameter::kEntityName, context));
        if (!parameter) continue;
        parameter->setName(source->name());
        parameter->setAllowedValues(source->expectedAllowedValues());
        parameter->setValue(initialParameterValue(*source));
        const auto index = source->index().value_or(0);
        // An index may be at most the current size, because inserting beyond the end is undefined.
        // Sources arriving with indexes 2, 0, 1 still end in order: 2 is logged and appended, 0
        // goes in front of it and 1 between them. An absent index reads as 0, and a repeated index
        // puts the later parameter first.
        if (index < 0 || static_cast<std::uint64_t>(index) > parameters.size()) {
            support::logLine("createNewTestHeaderForAPIWithIdentifier: parameter \"" + source->name().value_or("") +
                             "\" of API \"" + api->name().value_or("") + "\" (" + identifier + ") has index " +
                             std::to_string(index) + " outside 0..." + std::to_string(parameters.size()) +
                             "; appended");
            parameters.push_back(parameter);
        } else {
            parameters.insert(parameters.begin() + index, parameter);
        }
    }
    test->setTestAPIParameters(parameters);
    test->setResult(support::kStatusNotScheduled);
    return header;
}

// Finds a node's custom parameter by a name composed from the node's identifier and a word for the
// kind. A missing identifier or another kind puts "(null)" in that place. The create flag is
// passed on to the store.
std::shared_ptr<TestAPIParameter> TestUtilities::fetchParameterFor(const std::shared_ptr<TestHeader>& header,
                                                                   std::int64_t kind, bool create) {
    if (!header) return nullptr;
    const char* word = kind == kParameterKindVerification ? tree_support::kVerification
                       : kind == kParameterKindRepeat     ? tree_support::kRepeat
                                                          : "(null)";
    const std::string name = tree_support::customParameterName(header->identifier().value_or("(null)"), word);
    auto predicate = platform::persistence::Predicate::parse("name == %@", {name});
    if (!predicate) return nullptr;
    auto& store = DataManager::sharedInstance();
    bool existing = false;
    auto list =
        store.addOrFetchEntity(TestAPIParameter::kEntityName, predicate.value(), std::nullopt, &existing, create);
    if (!list || list->empty()) return nullptr;
    auto parameter = as<TestAPIParameter>(list->front());
    // A record that did not exist yet gets the very name the predicate searched for and is saved,
    // so the next call with the same header and kind can find it.
    if (parameter && !existing) {
        parameter->setName(name);
        store.save();
    }
    return parameter;
}

// Creates the result in the header's own context, so it can be linked to that header's test. A
// header without a test still yields a result, which is then attached to nothing. Saving is left
// to the caller.
std::shared_ptr<TestResult> TestUtilities::addResultToTest(const std::shared_ptr<TestHeader>& header) {
    if (!header) return nullptr;
    auto result = as<TestResult>(
        DataManager::sharedInstance().addNewEntity(TestResult::kEntityName, header->managedObjectContext()));
    if (!result) return nullptr;
    result->setResult(kStatusNoStatus);
    if (auto test = header->test()) {
        auto results = test->results();
        results.push_back(result);
        // The list above is a local copy, so the added result reaches the test only through this
        // call.
        test->setResults(results);
    }
    return result;
}

// Takes an object ID and looks the header up itself; an ID that gives no header returns null. The
// status that addResultToTest starts with is replaced by skip before the record is returned.
std::shared_ptr<TestResult> TestUtilities::addSkippedResultToTestWithID(const platform::persistence::ObjectID& id) {
    auto& store = DataManager::sharedInstance();
    auto header = as<TestHeader>(store.objectForID(id));
    if (!header) return nullptr;
    auto actual = support::archiveValue(Value("Step Skipped."));
    auto result = addResultToTest(header);
    store.save();
    if (!result) return nullptr;
    result->setCurrentIterationStartDate(Date::now());
    result->setCurrentIterationStopDate(Date::now());
    result->setActual(actual);
    result->setResult(kStatusSkip);
    return result;
}

// Expects the text made by currentTimeZoneText: "X offset 3600" splits into three parts and the
// last gives 3600. With fewer than three parts, as for an empty text, the current local offset is
// used.
std::string TestUtilities::getStringFromDate(Date date, const std::string& timeZone) {
    std::vector<std::string_view> parts;
    std::string_view rest = timeZone;
    for (;;) {
        auto space = rest.find(' ');
        // The parts are views into the caller's text, which outlives them here. At the last part
        // the position is npos, and substr then takes everything that remains.
        parts.push_back(rest.substr(0, space));
        if (space == std::string_view::npos) break;
        rest.remove_prefix(space + 1);
    }
    std::int64_t offset = parts.size() >= 3 ? support::leadingInt32(parts.back())
                                            : platform::foundation::locale::localTimeZoneOffset(Date::now());
    return platform::foundation::formatDate(date, platform::foundation::DateStyle::Long,
                                            platform::foundation::DateStyle::Long, offset);
}

}  // namespace trelmo
