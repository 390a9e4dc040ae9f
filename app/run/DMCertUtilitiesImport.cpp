// The import of the catalogue into the test database (DMCertUtilities).
#include <cstdint>

#include "app/run/DMCertUtilities.h"
#include "framework/store/API.h"
#include "framework/store/APIParameter.h"
#include "framework/store/APIParameterEnum.h"
#include "framework/store/APIParameterEnumValue.h"
#include "framework/store/DataManager.h"
#include "framework/store/Test.h"
#include "framework/store/TestAPIParameter.h"
#include "framework/store/TestHeader.h"
#include "framework/store/TestUtilities.h"
#include "framework/store/TestUtilitiesSupport.h"
#include "platform/foundation/Archive.h"
#include "platform/foundation/Formatters.h"
#include "platform/foundation/Text.h"
#include "platform/oslog/LogHandle.h"
#include "platform/persistence/Predicate.h"

namespace vetrix {

using platform::foundation::Array;
using platform::foundation::Data;
using platform::foundation::Dictionary;
using platform::foundation::Error;
using platform::foundation::Result;
using platform::foundation::Value;
using trelmo::DataManager;
using trelmo::Test;
using trelmo::TestHeader;

namespace {

constexpr std::int64_t kTypeMasterRoot = 9;  // group flag 1 with 8
constexpr std::int64_t kTypeStep = 10;  // step flag 2 with 8
constexpr std::int64_t kStatusNotScheduled = 2;
constexpr const char* kPlaceholder = "argument-is-nil";
constexpr const char* kTechnology = "Domora";
constexpr const char* kDefaultIcon = "domora";

void logLine(const std::string& line) {
    static const auto handle = platform::oslog::LogHandle::make("com.vetrix.run", "catalogue");
    platform::oslog::write(handle, platform::oslog::LogType::Default, line);
}

template <typename T>
std::shared_ptr<T> insert(const char* entity) {
    auto& store = DataManager::sharedInstance();
    return std::dynamic_pointer_cast<T>(store.addNewEntity(entity, store.managedObjectContext()));
}

// The name of the first value of the enumeration `name`, or nothing when it is missing or empty.
std::optional<std::string> firstEnumerationName(const std::string& name) {
    auto enumeration = trelmo::TestUtilities::fetchAPIParameterEnumHavingName(name);
    if (!enumeration) return std::nullopt;
    auto values = enumeration->enumvalues();
    if (values.empty() || !values.front()) return std::nullopt;
    return values.front()->name();
}

bool unnamedNotScheduledRootExists() {
    auto predicate = platform::persistence::Predicate::parse("parentid = nil AND name = nil AND test.result = %@",
                                                             {Value(kStatusNotScheduled)});
    if (!predicate) return false;
    auto list = DataManager::sharedInstance().fetchTestHeadersWithPredicate(predicate.value());
    return list && !list->empty();
}

}  // namespace

std::optional<Data> DMCertUtilities::initialExpectedValue(const trelmo::API& api) {
    auto type = api.expectedType();
    if (!type || type->empty()) return std::nullopt;
    if (*type == "UISwitch") return trelmo::test_utilities::archiveValue(Value(false));
    if (*type == "UIPickerView" && api.expectedAllowedValues()) {
        auto first = firstEnumerationName(*api.expectedAllowedValues());
        if (!first) return std::nullopt;
        return trelmo::test_utilities::archiveValue(Value(*first));
    }
    return trelmo::test_utilities::archiveValue(Value(kPlaceholder));
}

std::optional<std::string> DMCertUtilities::initialParameterValue(const trelmo::APIParameter& parameter) {
    if (auto allowed = parameter.expectedAllowedValues()) return firstEnumerationName(*allowed);
    auto type = parameter.type();
    if (type && *type != "BOOL") return std::string(kPlaceholder);
    return std::nullopt;
}

std::shared_ptr<TestHeader> DMCertUtilities::setDefaultHeader(const std::shared_ptr<TestHeader>& header,
                                                              bool isMasterRoot) const {
    if (!header) return header;
    header->setTest(nullptr);
    header->setName(std::nullopt);
    header->setIdentifier(platform::foundation::text::uuidString());
    header->setRootIdentifier(header->identifier());
    header->setParentid(std::nullopt);
    header->setAutoLogging(false);
    header->setReadOnly(false);
    header->setDisabled(false);
    header->setIndex(0);
    header->setIsExpanded(false);
    header->setIterations(1);
    header->setRemainingIterations(1);
    header->setDumpLogOnFail(false);
    header->setDesc(std::nullopt);
    header->setStopOnFail(false);
    header->setStopOnFailCount(0);
    header->setFailCount(0);
    header->setDumpLogFrequency(std::string("kLogDumpFrequencyNone"));
    header->setHandleFailureAs(std::string("kHandleFailureAsFailure"));
    header->setRunIf(std::string("kRunIfAlways"));
    header->setType(isMasterRoot ? kTypeMasterRoot : kTypeStep);
    header->setVersion(1000.0);
    // The locale's identifier (such as "en_US"), not a time-zone name: what nodes made by the
    // import have always carried.
    header->setTimeZone(platform::foundation::locale::currentIdentifier());
    return header;
}

std::shared_ptr<Test> DMCertUtilities::setDefaultTest(const std::shared_ptr<Test>& test) const {
    if (!test) return test;
    test->setResult(kStatusNotScheduled);
    test->setResults({});
    test->setInReport(true);
    test->setItemNumber(1);
    test->setVerificationDisabled(false);
    test->setTechnology(std::string(kTechnology));
    return test;
}

std::shared_ptr<TestHeader> DMCertUtilities::createDMTestRoot(const std::optional<std::string>& name,
                                                              const std::optional<std::string>& desc,
                                                              const std::optional<std::string>& notes,
                                                              bool isMasterRoot) const {
    if (name ? trelmo::TestUtilities::doesTestExistWithName(*name, false) : unnamedNotScheduledRootExists())
        return nullptr;
    auto header = setDefaultHeader(insert<TestHeader>(TestHeader::kEntityName), isMasterRoot);
    auto test = insert<Test>(Test::kEntityName);
    if (!header || !test) return nullptr;
    header->setTest(test);
    header->setNotes(notes);
    test->setResult(kStatusNotScheduled);
    header->setName(name);
    header->setDesc(desc);
    DataManager::sharedInstance().save();
    return header;
}

Result<void> DMCertUtilities::addNewAPITestWithName(const std::optional<std::string>& apiName,
                                                    const std::shared_ptr<TestHeader>& root, std::int64_t index) const {
    auto api = apiName ? trelmo::TestUtilities::fetchTestAPIWithName(*apiName, kTestCaseApiClass) : nullptr;
    if (!api || !api->identifier() || !root)
        return Error("DomoraCert", 1, Dictionary{{"desc", Value("fetchedAPI is nil")}});

    auto header = setDefaultHeader(insert<TestHeader>(TestHeader::kEntityName), false);
    auto test = insert<Test>(Test::kEntityName);
    if (!header || !test) return Error("DomoraCert", 1, Dictionary{{"desc", Value("cannot make the step")}});
    header->setName(api->display());
    header->setParentid(root->identifier());
    header->setRootIdentifier(root->identifier());
    header->setIndex(index);

    setDefaultTest(test);
    test->setDisplay(api->usage());
    test->setHeader(header);
    test->setApiName(api->name());
    test->setApiClass(api->apiClass());
    test->setApiIdentifier(api->identifier());
    test->setIcon(api->icon());
    test->setTechnology(std::string(kTechnology));
    if (test->icon().value_or("").empty()) test->setIcon(std::string(kDefaultIcon));
    header->setTest(test);
    test->setExpected(initialExpectedValue(*api));

    std::vector<std::shared_ptr<trelmo::TestAPIParameter>> parameters;
    for (const auto& source : api->parameters()) {
        if (!source) continue;
        auto parameter = insert<trelmo::TestAPIParameter>(trelmo::TestAPIParameter::kEntityName);
        if (!parameter) continue;
        parameter->setName(source->name());
        parameter->setAllowedValues(source->expectedAllowedValues());
        parameter->setValue(initialParameterValue(*source));
        const std::int64_t at = source->index().value_or(0);
        if (at < 0 || static_cast<std::uint64_t>(at) > parameters.size()) {
            logLine("addNewAPITestWithName: parameter \"" + source->name().value_or("") + "\" of API \"" +
                    api->name().value_or("") + "\" has index " + std::to_string(at) + " outside 0..." +
                    std::to_string(parameters.size()) + "; appended");
            parameters.push_back(parameter);
        } else {
            parameters.insert(parameters.begin() + at, parameter);
        }
    }
    test->setTestAPIParameters(parameters);
    test->setResult(kStatusNotScheduled);
    DataManager::sharedInstance().save();
    return {};
}

void DMCertUtilities::parseDMTestCases() const {
    auto root = inputPlistDictionary();
    if (!root) return;
    for (const auto& [category, entry] : *root) {
        auto master = createDMTestRoot("ALL." + category, category, std::string(), true);
        if (master) master->setIndex(0);
        const Array* tests = entry["Tests"].array();
        if (!tests) continue;
        std::int64_t k = 0;
        for (const Value& testCase : *tests) {
            ++k;
            auto name =
                testCase["testName"].text() ? std::optional<std::string>(*testCase["testName"].text()) : std::nullopt;
            auto usage =
                testCase["usage"].text() ? std::optional<std::string>(*testCase["usage"].text()) : std::nullopt;
            auto caseRoot = createDMTestRoot(name, category, usage, false);
            if (!caseRoot) continue;  // made by an earlier pass
            caseRoot->setIndex(0);
            const Array* steps = testCase["steps"].array();
            if (!steps) continue;
            std::int64_t j = 0;
            for (const Value& step : *steps) {
                ++j;
                auto apiName =
                    step["apiName"].text() ? std::optional<std::string>(*step["apiName"].text()) : std::nullopt;
                // A step without its API is left out of both roots, silently.
                if (!addNewAPITestWithName(apiName, caseRoot, j)) continue;
                if (master) {
                    auto added = addNewAPITestWithName(apiName, master, k);
                    (void)added;  // its API was found just now; a failure is not reported either
                }
            }
        }
    }
}

}  // namespace vetrix
