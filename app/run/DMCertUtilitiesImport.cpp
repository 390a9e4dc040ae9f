// The import of the catalogue into the test database (DMCertUtilities).
#include <cstdint>
#include <functional>
#include <map>
#include <set>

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
#include "platform/dispatch/Group.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Archive.h"
#include "platform/foundation/Formatters.h"
#include "platform/foundation/ProcessWide.h"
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
// New tests are given this result and the searches for existing roots match on it, so both sides
// have to use the same number for a repeated import to find the roots it made before.
constexpr std::int64_t kStatusNotScheduled = 2;
constexpr const char* kPlaceholder = "argument-is-nil";
constexpr const char* kTechnology = "Domora";
constexpr const char* kDefaultIcon = "domora";

// The handle is a function-local static, made once on the first call. The language makes that
// initialisation thread-safe, which matters because the import also logs from a background
// context's queue.
void logLine(const std::string& line) {
    static const auto handle = platform::oslog::LogHandle::make("com.vetrix.run", "catalogue");
    platform::oslog::write(handle, platform::oslog::LogType::Default, line);
}

template <typename T>
std::shared_ptr<T> insert(const DataManager::ContextPtr& context, const char* entity) {
    // The cast answers null both when no record was made and when the record is of another class,
    // so callers need to test only this one pointer.
    return std::dynamic_pointer_cast<T>(DataManager::sharedInstance().addNewEntity(entity, context));
}

// The name of the first value of the enumeration `name`, or nothing when it is missing or empty.
std::optional<std::string> firstEnumerationName(const std::string& name) {
    // Looks the enumeration up on every call. It serves the single-step operations; the import
    // pass hands the same value rules a lookup over a map it filled beforehand.
    auto enumeration = trelmo::TestUtilities::fetchAPIParameterEnumHavingName(name);
    if (!enumeration) return std::nullopt;
    auto values = enumeration->enumvalues();
    if (values.empty() || !values.front()) return std::nullopt;
    return values.front()->name();
}

// Covers the one case the lookup by name cannot take: a root without a name. A predicate that does
// not parse or a fetch without a list counts as "none exists", so createDMTestRoot goes on to make
// the root.
bool unnamedNotScheduledRootExists() {
    auto predicate = platform::persistence::Predicate::parse("parentid = nil AND name = nil AND test.result = %@",
                                                             {Value(kStatusNotScheduled)});
    if (!predicate) return false;
    auto list = DataManager::sharedInstance().fetchTestHeadersWithPredicate(predicate.value());
    return list && !list->empty();
}

// A value of another kind is not converted: a number under "testName" gives no name, just as a
// missing entry does.
std::optional<std::string> catalogueTextOf(const Value& value) {
    return value.text() ? std::optional<std::string>(*value.text()) : std::nullopt;
}

using EnumerationLookup = std::function<std::optional<std::string>(const std::string&)>;

// The lookup is a parameter so that one set of rules serves both paths: firstEnumerationName for a
// single step, the names read in advance for the import pass.
std::optional<Data> expectedValueOf(const trelmo::API& api, const EnumerationLookup& firstOf) {
    auto type = api.expectedType();
    if (!type || type->empty()) return std::nullopt;
    if (*type == "UISwitch") return trelmo::test_utilities::archiveValue(Value(false));
    // Only a picker that names its allowed values gets in here. If that enumeration has no first
    // value, the step gets no expected value at all; a picker naming no enumeration falls through
    // to the archived placeholder below.
    if (*type == "UIPickerView" && api.expectedAllowedValues()) {
        auto first = firstOf(*api.expectedAllowedValues());
        if (!first) return std::nullopt;
        return trelmo::test_utilities::archiveValue(Value(*first));
    }
    return trelmo::test_utilities::archiveValue(Value(kPlaceholder));
}

std::optional<std::string> parameterValueOf(const trelmo::APIParameter& parameter, const EnumerationLookup& firstOf) {
    // The enumeration is asked before the type, so even a BOOL parameter with allowed values
    // starts at the first name. Without allowed values the type decides: any text other than
    // "BOOL" gives the placeholder, "BOOL" or no type gives nothing.
    if (auto allowed = parameter.expectedAllowedValues()) return firstOf(*allowed);
    auto type = parameter.type();
    if (type && *type != "BOOL") return std::string(kPlaceholder);
    return std::nullopt;
}

// What a step takes from its API record, read before anything is written: the import then
// writes without reading, and a fetch never has to carry the pass's unsaved records.
struct CatalogueStepSource {
    struct Parameter {
        std::optional<std::string> name, allowedValues, value;
        std::int64_t index = 0;
    };
    std::optional<std::string> display, usage, name, apiClass, identifier, icon;
    std::optional<Data> expected;
    std::vector<Parameter> parameters;

    // Copies values out of the record, so the result holds no pointer to the API. It calls
    // `firstOf` for the expected value and the parameters, so a lookup backed by a map must be
    // filled before this runs.
    static CatalogueStepSource of(const trelmo::API& api, const EnumerationLookup& firstOf) {
        CatalogueStepSource out;
        out.display = api.display();
        out.usage = api.usage();
        out.name = api.name();
        out.apiClass = api.apiClass();
        out.identifier = api.identifier();
        out.icon = api.icon();
        out.expected = expectedValueOf(api, firstOf);
        for (const auto& source : api.parameters()) {
            if (!source) continue;
            // The initialiser follows the field order of Parameter. The first three fields share
            // one type, so reordering them there would still compile and swap the values silently.
            // A parameter without an index counts as index 0.
            out.parameters.push_back(Parameter{source->name(), source->expectedAllowedValues(),
                                               parameterValueOf(*source, firstOf), source->index().value_or(0)});
        }
        return out;
    }
};

}  // namespace

// Binds the shared rules to the lookup that asks for the enumeration at call time;
// initialParameterValue does the same for parameters.
std::optional<Data> DMCertUtilities::initialExpectedValue(const trelmo::API& api) {
    return expectedValueOf(api, firstEnumerationName);
}

std::optional<std::string> DMCertUtilities::initialParameterValue(const trelmo::APIParameter& parameter) {
    return parameterValueOf(parameter, firstEnumerationName);
}

// Also clears the name, test, description and parent, so it has to run before a caller fills in
// its own values; root() and step() both call it first. A null header comes back as null, which
// leaves the check for a failed insertion to the caller.
std::shared_ptr<TestHeader> DMCertUtilities::setDefaultHeader(const std::shared_ptr<TestHeader>& header,
                                                              bool isMasterRoot) const {
    if (!header) return header;
    header->setTest(nullptr);
    header->setName(std::nullopt);
    header->setIdentifier(platform::foundation::text::uuidString());
    // Read back from the identifier just set, so the node starts as its own root. step() later
    // replaces this with the identifier of the root it hangs under.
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

// Applied to step tests only: root() sets nothing but the result on its test. A null test is
// passed back unchanged.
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

namespace {

// The records of the catalogue, written into one context.  Makes nodes and steps without saving.
class CatalogueRecordWriter {
public:
    // The utilities are held by reference and must outlive the writer, while the context is kept
    // alive by shared ownership.
    CatalogueRecordWriter(const DMCertUtilities& utilities, DataManager::ContextPtr context)
        : utilities_(utilities), context_(std::move(context)) {}

    // Inserts the node and its test, then links them. Notes, name and description are written
    // after setDefaultHeader because that call resets name and description. It answers null when
    // either record could not be made, and saving is left to the caller.
    std::shared_ptr<TestHeader> root(const std::optional<std::string>& name, const std::optional<std::string>& desc,
                                     const std::optional<std::string>& notes, bool isMasterRoot) const {
        auto header = utilities_.setDefaultHeader(insert<TestHeader>(context_, TestHeader::kEntityName), isMasterRoot);
        auto test = insert<Test>(context_, Test::kEntityName);
        if (!header || !test) return nullptr;
        header->setTest(test);
        header->setNotes(notes);
        // This result is what later searches for existing roots match on. Without it the next
        // import would not recognise this root and would make it again.
        test->setResult(kStatusNotScheduled);
        header->setName(name);
        header->setDesc(desc);
        return header;
    }

    // Each call makes its own node, test and parameters, so the import can write one source twice,
    // under the test case's root and under the master root. The API's values come from the copy in
    // `api`; only the identifier is read from `root`.
    bool step(const CatalogueStepSource& api, const TestHeader& root, std::int64_t index) const {
        auto header = utilities_.setDefaultHeader(insert<TestHeader>(context_, TestHeader::kEntityName), false);
        auto test = insert<Test>(context_, Test::kEntityName);
        if (!header || !test) return false;
        header->setName(api.display);
        // Steps are tied to their root by identifier, not by an object reference. Having a parent
        // also keeps them out of the searches for top-level nodes, which ask for "parentid = nil".
        header->setParentid(root.identifier());
        header->setRootIdentifier(root.identifier());
        header->setIndex(index);

        utilities_.setDefaultTest(test);
        test->setDisplay(api.usage);
        test->setHeader(header);
        test->setApiName(api.name);
        test->setApiClass(api.apiClass);
        test->setApiIdentifier(api.identifier);
        test->setIcon(api.icon);
        test->setTechnology(std::string(kTechnology));
        // A missing icon is read as an empty one, so this single test gives the default to an API
        // with no icon and to one with an empty text.
        if (test->icon().value_or("").empty()) test->setIcon(std::string(kDefaultIcon));
        header->setTest(test);
        test->setExpected(api.expected);

        std::vector<std::shared_ptr<trelmo::TestAPIParameter>> parameters;
        for (const auto& source : api.parameters) {
            auto parameter = insert<trelmo::TestAPIParameter>(context_, trelmo::TestAPIParameter::kEntityName);
            if (!parameter) continue;
            parameter->setName(source.name);
            parameter->setAllowedValues(source.allowedValues);
            parameter->setArgumentValue(source.value);
            const std::int64_t at = source.index;
            // The index is checked against the list as built so far, so the order of the source
            // matters. For indexes 0, 2, 1 the first goes to 0, the second finds size 1 and is
            // appended with a log line, and the third is inserted at 1, giving 0, 1, 2. The
            // negative check comes first because the cast would turn a negative index into a huge
            // one.
            if (at < 0 || static_cast<std::uint64_t>(at) > parameters.size()) {
                logLine("addNewAPITestWithName: parameter \"" + source.name.value_or("") + "\" of API \"" +
                        api.name.value_or("") + "\" has index " + std::to_string(at) + " outside 0..." +
                        std::to_string(parameters.size()) + "; appended");
                parameters.push_back(parameter);
            } else {
                // An index equal to the size is allowed and inserts at the end; an index already
                // taken pushes the earlier parameter one place back.
                parameters.insert(parameters.begin() + at, parameter);
            }
        }
        test->setTestAPIParameters(parameters);
        test->setResult(kStatusNotScheduled);
        return true;
    }

private:
    const DMCertUtilities& utilities_;
    DataManager::ContextPtr context_;
};

using ObjectList = DataManager::ObjectList;

// Answers nothing for a predicate that does not parse and for a failed fetch, of which only the
// second is logged. An empty list is a successful answer. It uses the context directly, so it must
// run on that context's queue.
std::optional<ObjectList> fetchIn(const DataManager::ContextPtr& context, const char* entity, const char* format,
                                  std::vector<Value> arguments, const char* sortKey) {
    auto predicate = platform::persistence::Predicate::parse(format, std::move(arguments));
    if (!predicate) return std::nullopt;
    platform::persistence::FetchRequest request(entity);
    request.predicate = predicate.value();
    request.sortDescriptors = {{sortKey, true}};
    auto result = context->executeFetchRequest(request);
    if (!result) {
        logLine(std::string("Catalogue import: cannot read ") + entity + ": " + result.error().localizedDescription());
        return std::nullopt;
    }
    return std::move(result.value());
}

// One pass of the import in one context, on that context's queue: everything it reads from the
// store is read first (the not-scheduled top-level names, the steps' API records and the
// enumerations they name), then it writes the missing records.  Nothing is saved here.
class CatalogueImportPass {
public:
    CatalogueImportPass(const DMCertUtilities& utilities, DataManager::ContextPtr context, const Dictionary& catalogue)
        : writer_(utilities, context), context_(std::move(context)), catalogue_(catalogue) {}

    void run() {
        readExistingRoots();
        readApis();
        // For a category with test case A of two steps and B of one, A's root holds steps at 1 and
        // 2 and B's root one at 1, while the master root holds both steps of A at index 1 and B's
        // step at index 2.
        for (const auto& [category, entry] : catalogue_) {
            // This is null when the "ALL." root already exists. The loop still goes on to the test
            // cases, whose steps are then written under their own roots alone.
            auto master = makeRoot("ALL." + category, category, std::string(), true);
            const Array* tests = entry["Tests"].array();
            // By now the master root has been made, so a category without a "Tests" list still
            // gets one, without steps.
            if (!tests) continue;
            std::int64_t k = 0;
            for (const Value& testCase : *tests) {
                // Counted before anything can skip the test case, so a case passed over still uses
                // up its number and the ones after it keep their place in the catalogue.
                ++k;
                auto caseRoot = makeRoot(catalogueTextOf(testCase["testName"]), category,
                                         catalogueTextOf(testCase["usage"]), false);
                if (!caseRoot) continue;  // made by an earlier pass
                const Array* steps = testCase["steps"].array();
                if (!steps) continue;
                std::int64_t j = 0;
                for (const Value& step : *steps) {
                    // Also counted before the step can be left out: if the second of three steps
                    // has no API, the others are written at 1 and 3.
                    ++j;
                    // A step without its API is left out of both roots, silently.
                    auto api = apiNamed(catalogueTextOf(step["apiName"]));
                    // The pointer leads into `apis_`, which is no longer changed once readApis has
                    // returned. The copy for the master root is written only after the step under
                    // the test case's own root has succeeded.
                    if (!api || !writer_.step(*api, *caseRoot, j)) continue;
                    if (master) writer_.step(*api, *master, k);
                }
            }
        }
    }

private:
    // Nothing when a not-scheduled top-level node of that name exists (or was made by this pass).
    std::shared_ptr<TestHeader> makeRoot(const std::optional<std::string>& name, const std::string& desc,
                                         const std::optional<std::string>& notes, bool isMasterRoot) {
        // One call both tests the name and marks it as taken. If two categories list a test case
        // of the same name, the first one met gets the root and the second is passed over with its
        // steps.
        if (!existingRoots_.insert(name).second) return nullptr;
        auto made = writer_.root(name, desc, notes, isMasterRoot);
        if (made) made->setIndex(0);
        return made;
    }

    // A step without a usable "apiName" and one whose API was not found both answer null, so run()
    // treats them alike.
    const CatalogueStepSource* apiNamed(const std::optional<std::string>& name) const {
        if (!name) return nullptr;
        auto found = apis_.find(*name);
        return found == apis_.end() ? nullptr : &found->second;
    }

    // Collects names from the whole store, whatever made the nodes. A node without a name is
    // entered as an empty optional and so blocks a further nameless root.
    void readExistingRoots() {
        auto roots = fetchIn(context_, TestHeader::kEntityName, "parentid = nil AND test.result = %@",
                             {Value(kStatusNotScheduled)}, TestHeader::kIndex);
        if (!roots) return;
        for (const auto& record : *roots)
            if (auto header = std::dynamic_pointer_cast<TestHeader>(record)) existingRoots_.insert(header->name());
    }

    // As the lookups by name answer: per name the first record of the catalogue's class, else the
    // first of any class; per enumeration name the last one.  Records without identifier name no step.
    void readApis() {
        // Gathers the names of all steps so that one fetch answers for the whole catalogue. A name
        // used by several steps is listed several times, which makes no difference to an IN
        // search.
        Array names;
        for (const auto& [category, entry] : catalogue_)
            if (const Array* tests = entry["Tests"].array())
                for (const Value& testCase : *tests)
                    if (const Array* steps = testCase["steps"].array())
                        for (const Value& step : *steps)
                            if (auto name = catalogueTextOf(step["apiName"])) names.push_back(Value(*name));
        if (names.empty()) return;
        auto records =
            fetchIn(context_, trelmo::API::kEntityName, "name IN %@", {Value(std::move(names))}, trelmo::API::kName);
        if (!records) return;
        std::map<std::string, std::shared_ptr<trelmo::API>> chosen, anyClass;
        Array enumerationNames;
        for (const auto& record : *records) {
            auto api = std::dynamic_pointer_cast<trelmo::API>(record);
            if (!api || !api->name()) continue;
            // emplace keeps the entry already there, so the first record fetched for a name wins
            // in both maps.
            anyClass.emplace(*api->name(), api);
            if (api->apiClass() == std::optional<std::string>(DMCertUtilities::kTestCaseApiClass))
                chosen.emplace(*api->name(), api);
        }
        // Fills only the names still open: a name already chosen from the catalogue's class is
        // left alone by emplace.
        for (auto& [name, api] : anyClass) chosen.emplace(name, api);
        for (const auto& [name, api] : chosen) {
            if (auto allowed = api->expectedAllowedValues()) enumerationNames.push_back(Value(*allowed));
            for (const auto& parameter : api->parameters())
                if (parameter && parameter->expectedAllowedValues())
                    enumerationNames.push_back(Value(*parameter->expectedAllowedValues()));
        }
        // Has to come before the sources are built below, because `firstOf` answers from the map
        // that this call fills.
        readEnumerations(std::move(enumerationNames));
        // A name that was not found and an enumeration without a first value give the same answer,
        // nothing.
        const EnumerationLookup firstOf = [this](const std::string& name) -> std::optional<std::string> {
            auto found = firstValues_.find(name);
            return found == firstValues_.end() ? std::nullopt : found->second;
        };
        // The identifier is checked after the choice is made. If the chosen record has none, its
        // name gets no source, even when another record of that name has an identifier, and steps
        // with that name are left out.
        for (const auto& [name, api] : chosen)
            if (api->identifier()) apis_.emplace(name, CatalogueStepSource::of(*api, firstOf));
    }

    void readEnumerations(Array names) {
        if (names.empty()) return;
        auto records = fetchIn(context_, trelmo::APIParameterEnum::kEntityName, "name IN %@", {Value(std::move(names))},
                               trelmo::APIParameterEnum::kName);
        if (!records) return;
        for (const auto& record : *records) {
            auto enumeration = std::dynamic_pointer_cast<trelmo::APIParameterEnum>(record);
            if (!enumeration || !enumeration->name()) continue;
            auto values = enumeration->enumvalues();
            // Assignment through the index operator replaces an earlier entry, so of several
            // enumerations with one name the last fetched counts. An empty enumeration is entered
            // with nothing as its value.
            firstValues_[*enumeration->name()] =
                values.empty() || !values.front() ? std::nullopt : values.front()->name();
        }
    }

    // Must stay declared before `context_`: members are initialised in this order, and the
    // constructor copies the context into the writer before moving it into `context_`. The other
    // way round the writer would receive a null context.
    CatalogueRecordWriter writer_;
    DataManager::ContextPtr context_;
    // Only a reference: the dictionary belongs to importInto and has to live until run() has
    // returned.
    const Dictionary& catalogue_;
    // The key is optional so that "no name" is an entry of its own, distinct from an empty name.
    std::set<std::optional<std::string>> existingRoots_;
    std::map<std::string, CatalogueStepSource> apis_;
    std::map<std::string, std::optional<std::string>> firstValues_;
};

}  // namespace

// Makes one root in the store's own context and saves at once, unlike the import pass, which
// leaves saving to importInto. Null means either that a matching root exists or that the records
// could not be made.
std::shared_ptr<TestHeader> DMCertUtilities::createDMTestRoot(const std::optional<std::string>& name,
                                                              const std::optional<std::string>& desc,
                                                              const std::optional<std::string>& notes,
                                                              bool isMasterRoot) const {
    if (name ? trelmo::TestUtilities::doesTestExistWithName(*name, false) : unnamedNotScheduledRootExists())
        return nullptr;
    auto& store = DataManager::sharedInstance();
    auto header = CatalogueRecordWriter(*this, store.managedObjectContext()).root(name, desc, notes, isMasterRoot);
    if (!header) return nullptr;
    store.save();
    return header;
}

Result<void> DMCertUtilities::addNewAPITestWithName(const std::optional<std::string>& apiName,
                                                    const std::shared_ptr<TestHeader>& root, std::int64_t index) const {
    auto api = apiName ? trelmo::TestUtilities::fetchTestAPIWithName(*apiName, kTestCaseApiClass) : nullptr;
    // A null root gets the same error as a missing API, and both are caught before anything is
    // inserted.
    if (!api || !api->identifier() || !root)
        return Error("DomoraCert", 1, Dictionary{{"desc", Value("fetchedAPI is nil")}});
    auto& store = DataManager::sharedInstance();
    // The source is an argument, so it is complete, enumeration lookups included, before step()
    // inserts its first record.
    if (!CatalogueRecordWriter(*this, store.managedObjectContext())
             .step(CatalogueStepSource::of(*api, firstEnumerationName), *root, index))
        return Error("DomoraCert", 1, Dictionary{{"desc", Value("cannot make the step")}});
    store.save();
    return {};
}

// The answer tells which categories the catalogue lists, not whether records were written: the
// list also comes back when nothing was missing or when the save failed.
std::optional<std::vector<std::string>> DMCertUtilities::importInto(const DataManager::ContextPtr& context) const {
    auto catalogue = inputPlistDictionary();
    if (!catalogue || !context) return std::nullopt;
    std::vector<std::string> categories;
    for (const auto& [name, entry] : *catalogue) categories.push_back(name);
    // The block captures locals by reference, which works because performAndWait returns only
    // after the block has run.
    context->performAndWait([&] {
        CatalogueImportPass(*this, context, *catalogue).run();
        // A repeated import that finds every root in place ends here without a save.
        if (!context->hasChanges()) return;
        // One transaction for the whole pass: a failed save leaves nothing behind, and the next
        // pass imports it all again.
        if (auto saved = context->save(); !saved) {
            logLine("Catalogue import not saved: " + saved.error().localizedDescription());
            // Drops the unsaved records, which would otherwise stay in the context and go out with
            // its next save.
            context->rollback();
        }
    });
    return categories;
}

void DMCertUtilities::parseDMTestCases() const {
    (void)importInto(DataManager::sharedInstance().managedObjectContext());
}

namespace {

// The imports still running in the background.  Made on the first import, after the store, so
// that its test reset, which waits for them, runs before the store's: no import outlives the
// test (or the process) that started it.
const std::shared_ptr<platform::dispatch::Group>& backgroundImports() {
    static platform::foundation::ProcessWide<std::shared_ptr<platform::dispatch::Group>> imports(
        [] { return platform::dispatch::Group::make(); }, "background catalogue imports",
        [](std::shared_ptr<platform::dispatch::Group>& group) { group->wait(); });
    return *imports;
}

}  // namespace

void DMCertUtilities::parseDMTestCasesInBackground(
    std::function<void(std::optional<std::vector<std::string>>)> merged) const {
    auto context = DataManager::sharedInstance().newBackgroundContext();
    // The callback is posted to the main queue on every path, also when there is no context, so it
    // does not run inside this call. An empty function is accepted and skipped.
    auto deliver = [merged = std::move(merged)](std::optional<std::vector<std::string>> categories) {
        platform::dispatch::Queue::main()->async([merged, categories] {
            if (merged) merged(categories);
        });
    };
    if (!context) return deliver(std::nullopt);
    auto imports = backgroundImports();
    // Entered before the block is queued, so that a wait starting in between already counts this
    // import. The early return above comes before it and so has nothing to balance.
    imports->enter();
    // The block keeps the context alive through its own copy of the pointer but does not own
    // `this`, which must last until it ends. importInto calls performAndWait from within this
    // block, so the context has to allow that nesting on its queue.
    context->perform([this, context, deliver, imports] {
        // The save hands its merge to the main queue before this posts: the main context holds
        // the records when `merged` runs.
        deliver(importInto(context));
        // Leaves after the callback has been posted: a wait on the group covers the import and the
        // posting, not the run of the callback itself.
        imports->leave();
    });
}

}  // namespace vetrix
