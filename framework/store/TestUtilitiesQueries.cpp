// Tree queries and run-state predicates of TestUtilities.

#include <algorithm>
#include <deque>
#include <set>

#include "framework/runtime/GlobalSettings.h"
#include "framework/runtime/Logging.h"
#include "framework/store/API.h"
#include "framework/store/APICategory.h"
#include "framework/store/Technology.h"
#include "framework/store/Test.h"
#include "framework/store/TestHeader.h"
#include "framework/store/TestTreeSupport.h"
#include "framework/store/TestUtilities.h"
#include "platform/foundation/Text.h"
#include "platform/persistence/FetchedResultsController.h"

namespace trelmo {

using platform::foundation::Value;
using record_values::as;
using record_values::asList;
namespace ts = tree_support;

namespace {

// Answers questions about a test tree and the run state of its nodes without changing any record.
// Walks over descendants and ancestors use a controller's flat list, and they depend on it being
// in tree order, with a parent ahead of its children and a header's index equal to its row. The
// other lookups query the store through DataManager, and those that return an optional list keep a
// failed fetch apart from an empty one. The state predicates share one reading of a test's result
// as an unsigned number and treat a null header as false.
std::vector<std::shared_ptr<TestHeader>> rows(const TestUtilities::Controller& controller) {
    if (!controller) return {};
    return asList<TestHeader>(controller->fetchedObjects());
}

// A header's `index` as a row number; a negative or absent index reads as 0.
std::size_t rowOf(const std::shared_ptr<TestHeader>& header) {
    return static_cast<std::size_t>(std::max<std::int64_t>(0, header->index().value_or(0)));
}

// The run status of a header's test as an unsigned number; absent reads 0.
std::uint64_t runState(const std::shared_ptr<TestHeader>& header) {
    auto test = header->test();
    return test ? static_cast<std::uint64_t>(test->result().value_or(0)) : 0;
}

// Bit 1 of the type marks a group: 9 has it, 10 does not. An absent type reads as 0 and is not a
// group.
bool isGroupNode(const std::shared_ptr<TestHeader>& header) {
    return (static_cast<std::uint64_t>(header->type().value_or(0)) & 0xff & 1) != 0;
}

// The walk of the descendants: `visit` is called for each, in list order.
template <typename Visit>
void walkDescendants(const std::shared_ptr<TestHeader>& header, const TestUtilities::Controller& controller,
                     Visit visit) {
    if (!header) return;
    auto list = rows(controller);
    // Identifiers of the header and of each group met below it; a row belongs to the subtree when
    // its parent is in this set.
    std::set<std::string> parents;
    if (auto id = header->identifier()) parents.insert(*id);
    // Starts right after the header's own row. With rows R, A (child of R), s (child of A) and t
    // (child of R), a walk from A visits s and stops at t.
    for (std::size_t i = rowOf(header) + 1; i < list.size(); ++i) {
        auto& node = list[i];
        if (node == header) continue;
        auto parent = node->parentid();
        // The first row from outside ends the walk, which is correct only while a subtree occupies
        // consecutive rows.
        if (!parent || !parents.count(*parent)) break;
        // Added before later rows are looked at, so that children of this group pass the check
        // above. Steps are not added, so a row below a step would end the walk.
        if (isGroupNode(node))
            if (auto id = node->identifier()) parents.insert(*id);
        visit(node);
    }
}

}  // namespace

// Gives groups and steps alike, in list order and without the header itself.
TestUtilities::HeaderList TestUtilities::getDescendantTestHeadersForTestHeader(
    const std::shared_ptr<TestHeader>& header, const Controller& controller) {
    HeaderList out;
    walkDescendants(header, controller, [&](const std::shared_ptr<TestHeader>& node) { out.push_back(node); });
    return out;
}

// Uses the same walk as the list version, so the count equals that list's size.
std::int64_t TestUtilities::numberOfDescendantsForTestHeader(const std::shared_ptr<TestHeader>& header,
                                                             const Controller& controller) {
    std::int64_t count = 0;
    walkDescendants(header, controller, [&](const std::shared_ptr<TestHeader>&) { ++count; });
    return count;
}

// Replays the list from the top and keeps the open groups, nearest first. With rows R, A (child of
// R), s (child of A) and t (child of R), s gives A, R and t gives R. A header that is itself a
// group is included at the front, so A gives A, R.
TestUtilities::HeaderList TestUtilities::getAncestorTestHeadersForTestHeader(const std::shared_ptr<TestHeader>& header,
                                                                             const Controller& controller) {
    auto list = rows(controller);
    if (!header || list.empty()) return {};
    // Row 0 is taken as the root and enters without a group check.
    std::deque<std::shared_ptr<TestHeader>> chain{list.front()};
    // The walk stops at the last row when the header's index lies beyond the list.
    std::size_t last = std::min(rowOf(header), list.size() - 1);
    for (std::size_t p = 1; p <= last; ++p) {
        if (isGroupNode(list[p])) chain.push_front(list[p]);
        // Before moving on, closes the groups that do not contain the next row, by dropping
        // entries until the front is its parent. If that parent is not in the chain, the chain is
        // emptied. The last row has no successor to prepare for.
        if (p + 1 <= last) {
            auto parent = list[p + 1]->parentid();
            while (!chain.empty() && parent != chain.front()->identifier()) chain.pop_front();
        }
    }
    return {chain.begin(), chain.end()};
}

// Null can mean a null child, a root, or a parent that could not be fetched. If several records
// carry the identifier, the last one fetched is used.
std::shared_ptr<TestHeader> TestUtilities::fetchParentForChild(const std::shared_ptr<TestHeader>& child) {
    if (!child) return nullptr;
    auto parent = child->parentid();
    if (!parent) return nullptr;  // a root
    auto list = ts::fetch(DataManager::sharedInstance().managedObjectContext(),
                          ts::request(TestHeader::kEntityName, "identifier = %@", {*parent}, TestHeader::kIndex));
    if (!list || list->empty()) return nullptr;
    return as<TestHeader>(list->back());
}

// The absent parentid singles out the root, since every node of a tree may share its
// rootIdentifier. Reads the secondary context, unlike fetchParentForChild. A search without a
// match is logged in the same way as a failed one.
std::shared_ptr<TestHeader> TestUtilities::fetchRootHeaderWithIdentifier(const std::string& rootIdentifier) {
    auto list = ts::fetch(DataManager::sharedInstance().secondaryManagedObjectContext(),
                          ts::request(TestHeader::kEntityName, "rootIdentifier = %@ AND parentid = nil",
                                      {rootIdentifier}, TestHeader::kIndex));
    if (list && !list->empty())
        if (auto root = as<TestHeader>(list->back())) return root;
    logToFacility("VEXIL", platform::oslog::LogType::Info, "Error while fetching rootIdentifier = " + rootIdentifier);
    return nullptr;
}

std::optional<TestUtilities::HeaderList> TestUtilities::queryAllTestsForRootIdentifier(
    const std::string& rootIdentifier) {
    auto list = ts::fetch(DataManager::sharedInstance().managedObjectContext(),
                          ts::request(TestHeader::kEntityName, "rootIdentifier == %@", {rootIdentifier}, "index"));
    if (!list) return std::nullopt;
    return asList<TestHeader>(*list);
}

// Searches roots only. includeTestsWithResults switches between two separate groups and does not
// widen the search: true finds tests whose result is not 2, false finds those whose result is 2. A
// partial match ignores case and accents, while an exact match does not.
std::optional<TestUtilities::HeaderList> TestUtilities::getTestWithName(const std::string& name, bool exactMatch,
                                                                        bool includeTestsWithResults) {
    // The name is a bound value: CONTAINS and = match its characters literally.
    const char* format =
        exactMatch ? (includeTestsWithResults ? "parentid = nil AND name = %@ AND test.result != %@"
                                              : "parentid = nil AND name = %@ AND test.result = %@")
                   : (includeTestsWithResults ? "parentid = nil AND name contains[cd] %@ AND test.result != %@"
                                              : "parentid = nil AND name contains[cd] %@ AND test.result = %@");
    auto list = ts::fetch(DataManager::sharedInstance().managedObjectContext(),
                          ts::request(TestHeader::kEntityName, format, {name, Value(2)}));
    if (!list) return std::nullopt;
    return asList<TestHeader>(*list);
}

// Compares the full name. A failed query reads as "does not exist".
bool TestUtilities::doesTestExistWithName(const std::string& name, bool includeResults) {
    auto list = getTestWithName(name, true, includeResults);
    return list && !list->empty();
}

// Builds an outline number from the bottom up, counting positions among siblings from 1 in list
// order. With R, its children A and B, and s as the first child of B, s gets "1", then B puts "2"
// in front, giving "2.1". R adds nothing, because the walk ends at a parent that is the root.
std::string TestUtilities::indexForHeader(const std::shared_ptr<TestHeader>& header, const HeaderList& allTestHeaders) {
    // Iterative form of "the parent's number, '.', the own number": walk up the parents and stop
    // where the chain comes back to a node already numbered.
    std::string number;
    std::set<std::string> visited;
    auto node = header;
    while (node) {
        auto parent = node->parentid();
        std::size_t position = 0;
        bool found = false;
        for (auto& member : allTestHeaders) {
            // Two absent parents compare equal, so roots in the list count as siblings of one
            // another.
            if (!member || member->parentid() != parent) continue;
            if (member->identifier() == node->identifier()) {
                found = true;
                break;
            }
            ++position;
        }
        // A header missing from the list gives an empty text; an ancestor missing from it ends the
        // number at the part built so far.
        if (!found) return number.empty() ? std::string() : number;
        number = std::to_string(position + 1) + (number.empty() ? "" : "." + number);
        if (auto id = node->identifier()) visited.insert(*id);
        // The visited check keeps parent links that form a loop from running forever.
        if (!parent || parent == node->rootIdentifier() || visited.count(*parent)) break;
        std::shared_ptr<TestHeader> next;
        for (auto& member : allTestHeaders)
            if (member && member->identifier() == parent) {
                next = member;
                break;
            }
        node = next;
    }
    return number;
}

// True for 0, 1, 2, 9, 13 and 16. The state is unsigned, so a negative stored result becomes a
// very large number and does not pass as below 3.
bool TestUtilities::isTestHeaderCompleteOrNotScheduled(const std::shared_ptr<TestHeader>& header) {
    if (!header) return false;
    auto s = runState(header);
    return s < 3 || s == 9 || s == 13 || s == 16;
}

// Covers 4 and 5, which statisticsForTest counts as "running" and "pause", so a paused test is
// still running here.
bool TestUtilities::isTestHeaderRunning(const std::shared_ptr<TestHeader>& header) {
    if (!header) return false;
    auto s = runState(header);
    return s == 4 || s == 5;
}

// A header without a test reads as state 0, so this is false for it.
bool TestUtilities::isTestHeaderNotScheduled(const std::shared_ptr<TestHeader>& header) {
    if (!header) return false;
    auto s = runState(header);
    return s == 2 || s == 13;
}

// The running states plus 3, which statisticsForTest counts as "scheduled".
bool TestUtilities::isTestHeaderScheduledOrRunning(const std::shared_ptr<TestHeader>& header) {
    if (!header) return false;
    auto s = runState(header);
    return s == 3 || s == 4 || s == 5;
}

// The state check comes first and also rejects a null header, which makes the later dereference
// possible. An internal install ignores the read-only flag, but not the state; an absent flag
// means editable.
bool TestUtilities::testHeaderCanBeEdited(const std::shared_ptr<TestHeader>& header) {
    if (!isTestHeaderNotScheduled(header)) return false;
    if (GlobalSettings::sharedSettings().isInternalInstall()) return true;
    return !header->readOnly().value_or(false);
}

bool TestUtilities::isZykTestIdentifier(std::string_view identifier) {
    return !platform::foundation::text::isUuid(identifier);
}

// False for a value that is not a dictionary, for a missing "fileType" key, and for a type other
// than exactly "file set".
bool TestUtilities::isFileSet(const Value& dictionary) {
    auto d = dictionary.dictionary();
    if (!d) return false;
    auto it = d->find("fileType");
    return it != d->end() && it->second == Value("file set");
}

// Follows the API to its category and takes the icon of the last technology there. Any missing
// link on the way gives nothing.
std::optional<std::string> TestUtilities::imageNameForAPIWithIdentifier(const std::optional<std::string>& identifier) {
    if (!identifier) return std::nullopt;
    auto list = ts::fetch(DataManager::sharedInstance().managedObjectContext(),
                          ts::request(API::kEntityName, "identifier == %@", {*identifier}, API::kName));
    if (!list || list->empty()) return std::nullopt;
    auto api = as<API>(list->back());
    auto category = api ? api->category() : nullptr;
    if (!category) return std::nullopt;
    auto technologies = category->technology();
    if (technologies.empty() || !technologies.back()) return std::nullopt;
    auto icon = technologies.back()->icon();
    if (!icon) return std::nullopt;
    // Without the path extension: the last "." of the last path component, unless it starts it.
    auto slash = icon->rfind('/');
    // Start of the last path component. "icons/a.png" becomes "icons/a", while "x.y/a" and ".png"
    // stay unchanged because their last dot is not beyond this position.
    auto start = slash == std::string::npos ? 0 : slash + 1;
    auto dot = icon->rfind('.');
    if (dot != std::string::npos && dot > start) icon->erase(dot);
    return icon;
}

}  // namespace trelmo
