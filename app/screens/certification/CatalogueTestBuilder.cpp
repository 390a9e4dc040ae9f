// The service-test screen's building of its test from the catalogue: the root at the first
// addition, a group per test case and a step per catalogue step, with the API's parameters and
// expected value preset.

#include <cstdint>

#include "app/run/DMCertUtilities.h"
#include "app/run/TMTestCase.h"
#include "app/screens/certification/DMTestViewController.h"
#include "framework/store/API.h"
#include "framework/store/APIParameter.h"
#include "framework/store/APIParameterEnum.h"
#include "framework/store/APIParameterEnumValue.h"
#include "framework/store/DataManager.h"
#include "framework/store/RecordValues.h"
#include "framework/store/Test.h"
#include "framework/store/TestAPIParameter.h"
#include "framework/store/TestHeader.h"
#include "framework/store/TestUtilities.h"
#include "framework/store/TestUtilitiesSupport.h"
#include "platform/foundation/Text.h"
#include "platform/oslog/LogHandle.h"
#include "platform/persistence/Predicate.h"

namespace vetrix {

using platform::foundation::Data;
using platform::foundation::Value;
using trelmo::DataManager;
using trelmo::Test;
using trelmo::TestHeader;
using trelmo::TestUtilities;

namespace {

// Stored as the result of the root's, a group's and a step's test when they are created here.
constexpr std::int64_t kStatusNotScheduled = 2;
constexpr const char* kTechnology = "Domora";

// The log handle is made at the first call and then reused.
void logLine(const std::string& line) {
    static const auto handle = platform::oslog::LogHandle::make("com.vetrix.certification", "catalogue");
    platform::oslog::write(handle, platform::oslog::LogType::Default, line);
}

// Adds a record of T's entity to the store's managed object context. The dynamic cast gives null
// when there is no record or it has another class, so callers test the result before they use it.
template <typename T>
std::shared_ptr<T> insert() {
    auto& store = DataManager::sharedInstance();
    return std::dynamic_pointer_cast<T>(store.addNewEntity(T::kEntityName, store.managedObjectContext()));
}

// Copies the text out, so the result does not depend on the life of the value; a value that is not
// text gives nullopt.
std::optional<std::string> text(const Value& value) {
    if (auto t = value.text()) return std::string(*t);
    return std::nullopt;
}

// One step parameter per API parameter, each at its parameter's index; an index past the end of
// the set built so far has no place to go, so it is appended, with a log line.
std::vector<std::shared_ptr<trelmo::TestAPIParameter>> parametersFor(const trelmo::API& api) {
    std::vector<std::shared_ptr<trelmo::TestAPIParameter>> out;
    out.reserve(1);
    for (const auto& source : api.parameters()) {
        if (!source) continue;
        auto parameter = insert<trelmo::TestAPIParameter>();
        if (!parameter) continue;
        parameter->setName(source->name());
        parameter->setAllowedValues(source->expectedAllowedValues());
        parameter->setValue(DMCertUtilities::initialParameterValue(*source));
        // A parameter without an index counts as 0 and goes to the front. Indexes arriving as 0,
        // 2, 1 end in order: 0 is placed, 2 exceeds the size of 1 and is appended with a log line,
        // then 1 is inserted before it. With equal indexes the later parameter lands in front of
        // the earlier one.
        const std::int64_t at = source->index().value_or(0);
        // The negative test comes first, since a negative index cast to unsigned would turn into a
        // huge number. An index equal to the size is accepted and inserts at the end.
        if (at < 0 || static_cast<std::uint64_t>(at) > out.size()) {
            logLine("addTMTestCase: parameter \"" + source->name().value_or("") + "\" of API \"" +
                    api.name().value_or("") + "\" has index " + std::to_string(at) + " past the " +
                    std::to_string(out.size()) + " placed so far; appended");
            out.push_back(parameter);
        } else {
            out.insert(out.begin() + at, parameter);
        }
    }
    return out;
}

}  // namespace

TestViewController::HeaderPtr DMTestViewController::setDefaultHeader(const HeaderPtr& header, bool isMasterRoot) {
    return DMCertUtilities::sharedInstance().setDefaultHeader(header, isMasterRoot);
}

std::shared_ptr<Test> DMTestViewController::setDefaultTest(const std::shared_ptr<Test>& test) {
    return DMCertUtilities::sharedInstance().setDefaultTest(test);
}

// Follows header, test and API identifier to the catalogue record and returns its usage text. A
// missing link on the way, a predicate that does not parse or an empty fetch gives nullopt. If
// several records match, the last one is used.
std::optional<std::string> DMTestViewController::usageFromHeader(const HeaderPtr& header) {
    auto test = header ? header->test() : nullptr;
    auto identifier = test ? test->apiIdentifier() : std::nullopt;
    if (!identifier) return std::nullopt;
    auto predicate = platform::persistence::Predicate::parse("identifier = %@", {Value(*identifier)});
    if (!predicate) return std::nullopt;
    auto& store = DataManager::sharedInstance();
    auto found = store.addOrFetchEntity(trelmo::API::kEntityName, predicate.value(), std::string(trelmo::API::kName),
                                        nullptr, false, store.managedObjectContext());
    if (!found || found->empty()) return std::nullopt;
    auto api = trelmo::record_values::as<trelmo::API>(found->back());
    return api ? api->usage() : std::nullopt;
}

// Creates the root header with its test and opens it by identifier. addTMTestCase calls this while
// there is no fetched results controller. If either record cannot be made, it returns without
// opening anything.
void DMTestViewController::setupRootTestHeader() {
    auto& store = DataManager::sharedInstance();
    auto root = insert<TestHeader>();
    auto test = insert<Test>();
    if (!root || !test) return;
    root->setTest(test);
    test->setResult(kStatusNotScheduled);
    root->setName(std::string(kRootName));
    store.save();
    // The node defaults clear the name and the test, which the root keeps.
    setDefaultHeader(root, true);
    root->setTest(test);
    root->setName(std::string(kRootName));
    store.save();
    // Opening comes after the second save, when the restored name and test have been handed to the
    // store.
    openTestWithIdentifier(root->identifier().value_or(""));
}

// Compares the case's name with the headers fetched for the current root. Step headers carry the
// name of their test case too, so a group or one of its steps is enough to refuse a second
// addition. Without a root identifier, or when the fetch gives nothing, the answer is true. The
// save runs first, even for a null test case.
bool DMTestViewController::shouldAddTMTestCase(const std::shared_ptr<TMTestCase>& testCase) {
    auto& store = DataManager::sharedInstance();
    store.save();
    if (!testCase) return false;
    auto records = rootIdentifier() ? store.fetchTestHeadersForRootIdentifier(*rootIdentifier()) : std::nullopt;
    if (!records) return true;
    for (const auto& record : *records)
        if (record && record->name() == testCase->name()) return false;
    return true;
}

// Adds a group header for the test case and below it one header and test per step. The root must
// exist first, because the duplicate check and the new headers use its identifier. The second
// argument is not used.
void DMTestViewController::addTMTestCase(const std::shared_ptr<TMTestCase>& testCase,
                                         const std::shared_ptr<platform::ui::ViewController>&) {
    if (!testCase) return;
    if (!fetchedResultsController()) setupRootTestHeader();
    if (!shouldAddTMTestCase(testCase)) return;

    auto& store = DataManager::sharedInstance();
    // The defaults are applied before the group gets its own fields, because they clear the name
    // and the test.
    auto group = setDefaultHeader(insert<TestHeader>(), true);
    auto groupTest = insert<Test>();
    if (!group || !groupTest) return;
    group->setTest(groupTest);
    group->setNotes(testCase->usage());
    groupTest->setResult(kStatusNotScheduled);
    group->setName(testCase->name());
    group->setDesc(testCase->usage());
    group->setRootIdentifier(rootIdentifier());
    group->setParentid(rootIdentifier());
    group->setIndex(lastIndex());
    // Group and steps are saved one at a time, so if a later record cannot be created, the early
    // return leaves the records before it stored.
    store.save();

    const std::int64_t groupIndex = group->index().value_or(0);
    std::int64_t position = 0;
    // A test case without a steps list is treated as having an empty one, which leaves a group
    // with no steps.
    for (const Value& step : testCase->steps().value_or(platform::foundation::Array{})) {
        auto apiName = text(step["apiName"]);
        // A step with no text under "apiName", or with a name the catalogue lacks, still becomes a
        // step record. It then gets no API fields, expected value or parameters from here, and a
        // line is logged.
        auto api = apiName ? TestUtilities::fetchTestAPIWithName(*apiName, kStepApiClass) : nullptr;
        auto header = setDefaultHeader(insert<TestHeader>(), false);
        auto test = insert<Test>();
        if (!header || !test) return;
        header->setRootIdentifier(rootIdentifier());
        header->setParentid(group->identifier());
        header->setName(testCase->name());
        header->setDesc(testCase->usage());
        // Steps are numbered right after their group: a group at index 4 has steps at 5, 6 and 7.
        header->setIndex(groupIndex + position + 1);
        // The test's defaults go in before the values below, so they cannot overwrite them.
        setDefaultTest(test);
        test->setDisplay(testCase->usage());
        test->setHeader(header);
        if (api) {
            test->setApiName(api->name());
            test->setApiClass(api->apiClass());
            test->setApiIdentifier(api->identifier());
            test->setIcon(api->icon());
        }
        test->setTechnology(std::string(kTechnology));
        header->setTest(test);
        if (api) {
            test->setExpected(DMCertUtilities::initialExpectedValue(*api));
            test->setTestAPIParameters(parametersFor(*api));
        } else {
            logLine("addTMTestCase: no API \"" + apiName.value_or("") + "\" for a step of \"" + testCase->name() + "\"");
        }
        test->setResult(kStatusNotScheduled);
        store.save();
        ++position;
    }
}

}  // namespace vetrix
