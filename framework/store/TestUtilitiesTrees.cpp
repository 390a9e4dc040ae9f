// Clone and delete test trees: the copies, insertions, duplications and deletions of
// TestUtilities.

#include <algorithm>
#include <map>
#include <set>

#include "framework/runtime/Logging.h"
#include "framework/store/Test.h"
#include "framework/store/TestAPIParameter.h"
#include "framework/store/TestHeader.h"
#include "framework/store/TestResult.h"
#include "framework/store/TestTreeSupport.h"
#include "framework/store/TestUtilities.h"
#include "platform/foundation/Text.h"
#include "platform/oslog/LogHandle.h"
#include "platform/persistence/FetchedResultsController.h"
#include "platform/persistence/ManagedObjectContext.h"

namespace trelmo {

using platform::foundation::Dictionary;
using platform::foundation::Value;
using record_values::as;
using record_values::asList;
namespace persistence = platform::persistence;
namespace ts = tree_support;

namespace {

// The process's own log lines.
void console(const std::string& line) {
    static const auto handle = platform::oslog::LogHandle::make(kTrelmoLogSubsystem, "console");
    platform::oslog::write(handle, platform::oslog::LogType::Default, line);
}

// Looks up an optional key, so an identifier can be passed straight from a record. An absent key,
// an unknown key and a value that is no text all give nothing.
std::optional<std::string> textOf(const Dictionary& map, const std::optional<std::string>& key) {
    if (!key) return std::nullopt;
    auto it = map.find(*key);
    if (it == map.end() || !it->second.text()) return std::nullopt;
    return *it->second.text();
}

// The free-standing custom parameters of these node identifiers, by name (the first record of
// each name), read in one fetch.
std::map<std::string, std::shared_ptr<TestAPIParameter>> customParameters(const DataManager::ContextPtr& context,
                                                                          const std::set<std::string>& identifiers) {
    std::map<std::string, std::shared_ptr<TestAPIParameter>> out;
    if (identifiers.empty()) return out;
    // The fetch asks by name ending only and the identifiers are matched below, so the query has
    // two bound values however many nodes are being copied.
    auto list = ts::fetch(context, ts::request(TestAPIParameter::kEntityName, "name ENDSWITH %@ OR name ENDSWITH %@",
                                               {std::string("-") + ts::kRepeat, std::string("-") + ts::kVerification}));
    // A failed read gives an empty map, so a copy goes on without custom parameters rather than
    // being given up.
    if (!list) return out;
    for (auto& o : *list) {
        auto parameter = as<TestAPIParameter>(o);
        auto name = parameter ? parameter->name() : std::nullopt;
        if (!name) continue;
        // Node identifiers may contain dashes themselves, as UUIDs do, so the name is split at the
        // last dash. This holds as long as the kind after it contains none.
        auto dash = name->rfind('-');
        if (dash == std::string::npos || !identifiers.count(name->substr(0, dash))) continue;
        out.emplace(*name, parameter);  // the first of a name stays
    }
    return out;
}

}  // namespace

// Pairs old identifiers with fresh UUIDs. Null headers and headers without an identifier get no
// entry. When two headers share an identifier, the later UUID replaces the earlier one, so both
// copies end up with the same new identifier.
Dictionary TestUtilities::identifierMappingFromTestHeaders(const HeaderList& headers) {
    Dictionary map;
    for (auto& header : headers)
        if (header)
            if (auto id = header->identifier()) map[*id] = Value(platform::foundation::text::uuidString());
    return map;
}

// Sorted by index, which the cloning code relies on: it takes the first header as the root.
// Nothing means the fetch failed; a test without headers gives an empty list.
std::optional<TestUtilities::HeaderList> TestUtilities::getChildTestHeadersForTestWithIdentifier(
    const std::string& rootIdentifier) {
    auto list =
        ts::fetch(DataManager::sharedInstance().managedObjectContext(),
                  ts::request(TestHeader::kEntityName, "rootIdentifier == %@", {rootIdentifier}, TestHeader::kIndex));
    if (!list) return std::nullopt;
    return asList<TestHeader>(*list);
}

// Copies a whole test in one store operation: first the new identifiers are drawn up, then the
// copy description is filled with sources and replacement values, then copyIntoStore writes it.
// The first header must be the root. Returns the new root identifier, by which the copies can be
// fetched, or nothing when the list is empty, a header is null, there is no context or the write
// fails.
std::optional<std::string> TestUtilities::newTestFromTestHeaders(const HeaderList& headers,
                                                                 std::uint32_t rootTestStatus) {
    if (headers.empty() || !headers.front()) return std::nullopt;
    auto& store = DataManager::sharedInstance();
    auto context = store.managedObjectContext();
    if (!context) return std::nullopt;
    auto map = identifierMappingFromTestHeaders(headers);
    // The root's new identifier must be the one its own header gets from the map, since the copies
    // carry it as rootIdentifier. A fresh UUID serves only when the first header has no
    // identifier.
    auto root = textOf(map, headers.front()->identifier()).value_or(platform::foundation::text::uuidString());

    // The sources: the headers (their tests, parameters and targets come along), then the nodes'
    // custom parameters under their copies' names.
    persistence::StoreCopy copy;
    std::set<std::string> identifiers;
    for (auto& header : headers) {
        // A null header ends the call before anything is written; the second loop below
        // dereferences the headers without checking again.
        if (!header) return std::nullopt;
        copy.sources.push_back(header->objectID());
        if (auto id = header->identifier()) identifiers.insert(*id);
    }
    copy.copiedValues[TestHeader::kEntityName] = {{TestHeader::kRemainingIterations, TestHeader::kIterations}};
    // These values hold for the copied headers as a whole: they join the new root and start
    // without failures, dates or a sent state from the source's runs.
    copy.values[TestHeader::kEntityName] = {{TestHeader::kRootIdentifier, Value(root)},
                                            {TestHeader::kFailCount, Value(std::int64_t{0})},
                                            {TestHeader::kStartDate, Value()},
                                            {TestHeader::kStopDate, Value()},
                                            {TestHeader::kMmsResultsSent, Value(std::int64_t{0})}};
    // 2 is the status of a test that no run has scheduled, so results of the source's runs do not
    // show on the copies.
    copy.values[Test::kEntityName] = {{Test::kCurrentTestCounter, Value()}, {Test::kResult, Value(std::int64_t{2})}};
    auto custom = customParameters(context, identifiers);
    for (std::size_t i = 0; i < headers.size(); ++i) {
        auto& header = headers[i];
        auto& values = copy.recordValues[header->objectID()];
        // The index comes from the position in the list, which closes gaps: source indexes 0, 2
        // and 5 become 0, 1 and 2.
        values[TestHeader::kIndex] = Value(static_cast<std::int64_t>(i));
        auto id = header->identifier();
        auto newId = textOf(map, id);
        values[TestHeader::kIdentifier] = newId ? Value(*newId) : Value();
        if (auto parent = header->parentid()) {
            auto mapped = textOf(map, *parent);
            // A parent that is not among the headers has no new identifier, so the copy's parentid
            // is cleared rather than left pointing at a node of the source test.
            values[TestHeader::kParentid] = mapped ? Value(*mapped) : Value();
        }
        // Only the first header's test takes rootTestStatus, through a value for that one record;
        // the entity-wide value set above is meant for the other tests.
        if (i == 0)
            if (auto test = header->object(TestHeader::kTest))
                copy.recordValues[test->objectID()][Test::kResult] = Value(std::int64_t{rootTestStatus});
        // Custom parameters are tied to a node by name alone, so a node without an identifier has
        // none to bring along.
        if (!id || !newId) continue;
        for (const char* kind : {ts::kRepeat, ts::kVerification}) {
            auto it = custom.find(ts::customParameterName(*id, kind));
            if (it == custom.end()) continue;
            // No relationship leads from a header to these records, so they are added as sources
            // of their own and renamed to the copy's identifier.
            copy.sources.push_back(it->second->objectID());
            copy.recordValues[it->second->objectID()][TestAPIParameter::kName] =
                Value(ts::customParameterName(*newId, kind));
        }
    }
    // A copy takes its header's test with the test's parameters and target, never its results.
    copy.follows = [](const persistence::RelationshipDescription& rel) {
        // The inverse is checked as well as the name, so that a relationship called the same
        // elsewhere in the model is not followed by mistake.
        bool headerTest = rel.name == TestHeader::kTest && rel.inverse && rel.inverse->name == Test::kHeader;
        return headerTest || rel.name == Test::kTestAPIParameters || rel.name == Test::kDomoraConfig;
    };
    // Filled inside the block and read after it, which works because performAndWait returns only
    // once the block has run.
    std::optional<platform::foundation::Error> failure;
    context->performAndWait([&] {
        auto written = context->copyIntoStore(copy);
        if (!written) failure = written.error();
    });
    if (failure) {
        console("Error while copying the test " + headers.front()->identifier().value_or("(null)") + ": " +
                failure->localizedDescription());
        return std::nullopt;
    }
    store.save();
    return root;
}

// 2 leaves the root unscheduled, like the other copied tests.
std::optional<std::string> TestUtilities::newTestFromTestHeaders(const HeaderList& headers) {
    return newTestFromTestHeaders(headers, 2);
}

// A failed fetch and an unknown identifier both give nothing: the first is caught here, the second
// reaches the copy as an empty list and is refused there.
std::optional<std::string> TestUtilities::newTestFromRootIdentifier(const std::string& rootIdentifier,
                                                                    std::uint32_t rootTestStatus) {
    auto headers = getChildTestHeadersForTestWithIdentifier(rootIdentifier);
    if (!headers) return std::nullopt;
    return newTestFromTestHeaders(*headers, rootTestStatus);
}

// Copies a test and then hangs the copy under another root. The copy first becomes a test with its
// own root identifier, is fetched again by it, and its headers are then moved over. Returns the
// number of source headers, or 0 when nothing was added. Storing the edits made after the copy is
// left to the caller.
std::int64_t TestUtilities::cloneAndAddTestWithIdentifier(const std::string& identifier,
                                                          const std::string& rootIdentifier) {
    auto source = getChildTestHeadersForTestWithIdentifier(identifier);
    if (!source || source->empty()) return 0;
    auto root = newTestFromTestHeaders(*source);
    if (!root) return 0;  // nothing was copied
    auto copies = getChildTestHeadersForTestWithIdentifier(*root);
    if (!copies || copies->empty()) return 0;
    // The former root becomes an ordinary node below the new root. The other copies keep their
    // parentid, which already refers to copied nodes.
    copies->front()->setParentid(rootIdentifier);
    // Index 0 is left to the new root's own header. A source of three headers gives copies with
    // indexes 1, 2 and 3, and the call returns 3.
    std::int64_t k = 1;
    for (auto& copy : *copies) {
        copy->setRootIdentifier(rootIdentifier);
        copy->setIsExpanded(false);
        copy->setIndex(k++);
    }
    return static_cast<std::int64_t>(source->size());
}

namespace {

// Copies of a node's custom parameters under its copy's identifier, in the current context.
void cloneCustomParameters(DataManager& store, const std::string& from, const std::string& to) {
    for (const char* kind : {ts::kRepeat, ts::kVerification}) {
        auto list = ts::fetch(store.managedObjectContext(), ts::request(TestAPIParameter::kEntityName, "name == %@",
                                                                        {ts::customParameterName(from, kind)}));
        // A node may have either kind, both or none, so a missing parameter is passed over. Of
        // several records with one name only the first is cloned.
        if (!list || list->empty()) continue;
        store.cloneManagedObject(list->front(),
                                 Dictionary{{TestAPIParameter::kName, Value(ts::customParameterName(to, kind))}});
    }
}

}  // namespace

// Appends copies of the chosen rows to the same test, groups together with their descendants. The
// map of old to new identifiers is shared by all the paths, and a node copied a second time
// replaces its entry, so descendants copied after that attach to the newest copy.
void TestUtilities::cloneAndAddHeadersAtIndexPaths(const std::vector<persistence::IndexPath>& indexPaths,
                                                   const Controller& controller) {
    if (!controller) return;
    auto& store = DataManager::sharedInstance();
    Dictionary map;
    auto enter = [&](const std::shared_ptr<TestHeader>& node) {
        auto id = platform::foundation::text::uuidString();
        if (auto old = node->identifier()) map[*old] = Value(id);
        return id;
    };
    for (auto& indexPath : indexPaths) {
        auto node = as<TestHeader>(controller->objectAtIndexPath(indexPath));
        if (!node) continue;
        auto id = enter(node);
        // Read before cloning and anew for each path, so a copy is numbered after the rows the
        // controller holds at that moment.
        auto n = static_cast<std::int64_t>(controller->numberOfObjects());
        // The copy goes directly below the root, whatever group the source row sits in.
        auto copy = as<TestHeader>(store.cloneManagedObject(
            node, Dictionary{{TestHeader::kParentid, record_values::val(node->rootIdentifier())}}));
        if (!copy) continue;
        copy->setIndex(n);
        copy->setIdentifier(id);
        if (auto old = node->identifier()) cloneCustomParameters(store, *old, id);
        if (node->isGroup()) {
            auto descendants = numberOfDescendantsForTestHeader(node, controller);
            // Descendants are looked up as the rows right after the group, which needs the group's
            // index to equal its row in section 0. A missing or negative index counts as 0.
            auto base = static_cast<std::size_t>(std::max<std::int64_t>(0, node->index().value_or(0)));
            for (std::int64_t k = 1; k <= descendants; ++k) {
                auto d = as<TestHeader>(controller->objectAtIndexPath({0, base + static_cast<std::size_t>(k)}));
                if (!d) continue;
                auto clone = as<TestHeader>(store.cloneManagedObject(d));
                if (!clone) continue;
                auto dId = enter(d);
                // The clone still names the source's parent. It is redirected only if that parent
                // is already in the map, so a parent has to come before its children in row order.
                if (auto parent = clone->parentid())
                    if (auto mapped = textOf(map, *parent)) clone->setParentid(*mapped);
                clone->setIdentifier(dId);
                // Keeps the descendants behind their group in the same order: with 6 rows and a
                // group of 2 descendants, the group's copy gets index 6 and theirs get 7 and 8.
                clone->setIndex(n + k);
                if (auto old = d->identifier()) cloneCustomParameters(store, *old, dId);
            }
        }
        store.save();
    }
}

// Deletes a whole test directly in the store, then tells the store's current context which objects
// are gone. The paths that give up early also save, so pending changes are written whatever the
// outcome.
void TestUtilities::deleteTestWithRootHeader(const std::shared_ptr<TestHeader>& header) {
    auto& store = DataManager::sharedInstance();
    auto context = header ? header->managedObjectContext() : nullptr;
    auto rootIdentifier = header ? header->rootIdentifier() : std::nullopt;
    auto coordinator = context ? context->persistentStoreCoordinator() : nullptr;
    if (!rootIdentifier || !coordinator) {
        console("Batch Delete Error: no test to delete");
        store.save();
        return;
    }
    // The headers of the test take their tests, results, parameters and targets along (the
    // model's delete rules); the nodes' custom parameters go in the same transaction.
    std::vector<persistence::FetchRequest> requests{
        ts::request(TestHeader::kEntityName, "rootIdentifier == %@", {*rootIdentifier})};
    // Read before the deletion, because the names of the custom parameters can only be formed from
    // the headers' identifiers.
    auto headers = ts::fetch(context, requests.front());
    if (!headers) {
        console("Batch Delete Error: the test's headers cannot be read");
        store.save();
        return;
    }
    platform::foundation::Array names;
    auto flush = [&] {
        if (names.empty()) return;
        requests.push_back(ts::request(TestAPIParameter::kEntityName, "name IN %@", {Value(std::move(names))}));
        // The list was moved from; clearing it gives it a known empty state before it is filled
        // again.
        names.clear();
    };
    for (auto& o : *headers) {
        auto node = as<TestHeader>(o);
        auto id = node ? node->identifier() : std::nullopt;
        if (!id) continue;
        for (const char* kind : {ts::kVerification, ts::kRepeat}) names.push_back(ts::customParameterName(*id, kind));
        // Names arrive in pairs, so a list holds exactly 400, or 200 nodes, when it is flushed.
        // For 450 nodes this makes lists of 400, 400 and 100 names, and four requests with the one
        // for the headers.
        if (names.size() >= 400) flush();  // bounded lists of bound values
    }
    flush();
    std::optional<std::vector<persistence::ObjectID>> deleted;
    std::optional<platform::foundation::Error> failure;
    context->performAndWait([&] {
        auto result = coordinator->batchDelete(requests);
        if (result)
            deleted = std::move(result.value());
        else
            failure = result.error();
    });
    if (failure) console("Batch Delete Error: " + failure->localizedDescription());
    // A batch delete goes past the contexts, so without this merge the current one would still
    // hold objects that no longer exist in the store.
    if (deleted)
        if (auto current = store.managedObjectContext())
            current->performAndWait([&] { current->mergeDeletedObjectIDs(*deleted); });
    store.save();
}

// Deletes the given rows one by one, then numbers the remaining ones without gaps. A failed save
// is logged and the work goes on with the next row.
void TestUtilities::deleteItemsAtIndexPaths(const std::vector<persistence::IndexPath>& indexPaths,
                                            const Controller& controller) {
    if (!controller) return;
    auto context = controller->managedObjectContext();
    if (!context) return;
    auto saveLogged = [&] {
        if (auto saved = context->save(); !saved)
            console("Error while deleting test rows: " + saved.error().localizedDescription());
    };
    auto rows = indexPaths;
    // Highest row first, so that a deletion does not shift rows still to be handled: for rows 2
    // and 5, removing 2 first would move row 5 to 4. Sorting also brings repeated paths together
    // for unique.
    std::sort(rows.begin(), rows.end(), [](auto& a, auto& b) { return a.row > b.row; });
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    std::set<persistence::ObjectID> deleted;
    for (auto& indexPath : rows) {
        auto node = as<TestHeader>(controller->objectAtIndexPath(indexPath));
        if (!node) continue;
        // Remembered because the controller's list may still contain the deleted nodes when the
        // rest is numbered below.
        deleted.insert(node->objectID());
        context->performAndWait([&] {
            // The node's test, results, parameters and target go with it (delete rules); its
            // custom parameters are deleted here.
            if (auto id = node->identifier()) {
                auto request = ts::request(
                    TestAPIParameter::kEntityName, "name == %@ OR name == %@",
                    {ts::customParameterName(*id, ts::kVerification), ts::customParameterName(*id, ts::kRepeat)});
                if (auto custom = context->executeFetchRequest(request))
                    for (auto& parameter : custom.value()) context->deleteObject(parameter);
            }
            context->deleteObject(node);
            saveLogged();
        });
    }
    auto objects = controller->fetchedObjects();
    if (objects.size() < 2) return;
    std::int64_t k = 1;
    // The first object is the root and keeps its index, so numbering starts at 1. Of five rows
    // with row 2 deleted, the former rows 1, 3 and 4 get 1, 2 and 3.
    for (std::size_t i = 1; i < objects.size(); ++i) {
        auto node = as<TestHeader>(objects[i]);
        if (!node || deleted.count(node->objectID())) continue;
        context->performAndWait([&] {
            // k advances only for nodes that remain, which is what closes the gaps.
            node->setIndex(k++);
            saveLogged();
        });
    }
}

}  // namespace trelmo
