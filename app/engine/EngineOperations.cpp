/*
 * Maps selector strings to callable engine operations and runs them for test steps. Registration
 * stores an operation with its argument count and test name; invoke copies it out under the lock,
 * fits the arguments to the selector and calls it on the given engine. The rest supplies the
 * engine's own entries: small lambdas that turn step arguments into homes, accessories, services
 * and plain values, call the engine and, for finders, wrap the object's name or identifier in a
 * response. A selector has to be registered before it is invoked.
 */
#include "app/engine/EngineOperations.h"

#include <algorithm>

#include "app/engine/EngineNumbers.h"
#include "app/engine/VTDDomora.h"
#include "platform/foundation/ProcessWide.h"
#include "platform/home/DXAccessory.h"
#include "platform/home/DXAccessoryBrowser.h"
#include "platform/home/DXActionSet.h"
#include "platform/home/DXCharacteristic.h"
#include "platform/home/DXCharacteristicWriteAction.h"
#include "platform/home/DXHome.h"
#include "platform/home/DXHomeManager.h"
#include "platform/home/DXRoom.h"
#include "platform/home/DXService.h"
#include "platform/home/DXServiceGroup.h"
#include "platform/home/DXTimerTrigger.h"
#include "platform/home/DXTrigger.h"
#include "platform/home/DXUser.h"
#include "platform/home/DXZone.h"

namespace vetrix {

// The function-local static is built on the first call, so registrations from different source
// files can run in any order.
EngineOperations& EngineOperations::shared() {
    // Filled by static registrations before main(); never reset (the entries are code, not state).
    static platform::foundation::ProcessWide<EngineOperations> operations([] { return EngineOperations(); });
    return *operations;
}

// Derives the test name from the selector: "funcPairing:timeout:" is stored under the full
// selector with the test name "Pairing".
void EngineOperations::add(const std::string& selector, Operation operation) {
    add(selector, testNameForSelector(selector), std::move(operation));
}

void EngineOperations::add(const std::string& selector, std::string testName, Operation operation) {
    // Built before the lock is taken, so that m_ is held just for the insertion.
    Entry entry{selector, argumentCount(selector), std::move(testName), std::move(operation)};
    std::lock_guard lock(m_);
    // A second registration of the same selector replaces the first, so the one added last is the
    // one that runs.
    operations_.insert_or_assign(selector, std::move(entry));
}

void EngineOperations::remove(std::string_view selector) {
    std::lock_guard lock(m_);
    // An unknown selector is ignored. An operation that is already running goes on, because invoke
    // works on its own copy.
    if (auto it = operations_.find(selector); it != operations_.end()) operations_.erase(it);
}

bool EngineOperations::contains(std::string_view selector) const {
    std::lock_guard lock(m_);
    return operations_.find(selector) != operations_.end();
}

std::optional<EngineOperations::Operation> EngineOperations::find(std::string_view selector) const {
    std::lock_guard lock(m_);
    auto it = operations_.find(selector);
    if (it == operations_.end()) return std::nullopt;
    // A copy, so it stays usable once the lock is released, even if another thread removes or
    // replaces the entry.
    return it->second.operation;
}

std::optional<EngineOperations::Entry> EngineOperations::lookup(std::string_view selector) const {
    std::lock_guard lock(m_);
    auto it = operations_.find(selector);
    if (it == operations_.end()) return std::nullopt;
    return it->second;
}

// Gives a snapshot: selectors added or removed after the lock is released do not show in it.
std::vector<std::string> EngineOperations::selectors() const {
    std::lock_guard lock(m_);
    std::vector<std::string> names;
    for (const auto& [name, entry] : operations_) names.push_back(name);
    return names;
}

// Keeps an argument that is not text (nullopt) apart from an empty text, a difference that textOf
// drops.
std::optional<std::string> optionalText(const Value& argument) {
    if (const std::string* text = argument.text()) return *text;
    return std::nullopt;
}

std::size_t EngineOperations::argumentCount(std::string_view selector) {
    // Each colon stands for one argument: "findAccessoryWithName:inHome:" takes 2 and
    // "multipeerConnectControllers" takes 0. invoke relies on this count when it sizes the
    // argument list.
    return static_cast<std::size_t>(std::count(selector.begin(), selector.end(), ':'));
}

std::string EngineOperations::testNameForSelector(std::string_view selector) {
    // Without a colon, find gives npos and substr keeps the whole selector.
    std::string_view keyword = selector.substr(0, selector.find(':'));
    constexpr std::string_view kPrefix = "func";
    // The size test is strict, so a keyword of just "func" keeps its name and does not end up
    // empty.
    if (keyword.size() > kPrefix.size() && keyword.substr(0, kPrefix.size()) == kPrefix)
        keyword.remove_prefix(kPrefix.size());
    return std::string(keyword);
}

// The two optionals mean different things: an empty outer one says that no operation has this
// selector, an empty inner one that the operation ran and had no response to give.
std::optional<std::optional<trelmo::Response>> EngineOperations::invoke(std::string_view selector, VTDDomora& engine,
                                                                        Arguments arguments) const {
    auto operation = find(selector);  // called outside the lock: an operation may run for minutes
    if (!operation) return std::nullopt;
    // Pads a short list with default values and drops surplus ones, so an operation can index up
    // to its selector's count without checking. With two colons and one argument given, a[1] still
    // exists, as a default Value.
    arguments.resize(argumentCount(selector));
    return (*operation)(engine, arguments);
}

EngineOperationRegistration::EngineOperationRegistration(
    std::initializer_list<std::pair<std::string, EngineOperations::Operation>> entries) {
    // Uses the two-argument add, so test names are derived from the selectors, and a selector
    // listed twice keeps its last operation.
    for (const auto& [selector, operation] : entries) EngineOperations::shared().add(selector, operation);
}

namespace {

using platform::foundation::Value;
using Arguments = EngineOperations::Arguments;
using Answer = std::optional<trelmo::Response>;
using Text = std::optional<std::string>;

// For engine calls that take a plain string: an argument without text becomes "", not an absent
// value.
std::string textOf(const Value& v) { return v.textOr(""); }

// A step names the objects an operation takes by text: a home by its name, any other object by its
// unique identifier or, failing that, its name (the first in the framework's order).  Nothing
// named so gives the absent object.
template <typename T>
bool named(const T& object, const std::string& text) {
    // Identifier and name are tested object by object, so in the search loops an earlier object
    // with a matching name wins over a later one with a matching identifier. A type without name()
    // is matched by identifier alone.
    if (object->uniqueIdentifier() == text) return true;
    if constexpr (requires { object->name(); }) return object->name() == text;
    return false;
}

// Without a home manager the list is empty, so the searches built on it find nothing.
std::vector<VTDDomora::HomeRef> homesOf(const VTDDomora& engine) {
    auto manager = engine.homeManager();
    return manager ? manager->homes() : std::vector<VTDDomora::HomeRef>{};
}

// Homes go through the engine's finder by name and not through named(), so a home's unique
// identifier is looked up here as if it were a name.
VTDDomora::HomeRef homeArgument(const VTDDomora& engine, const Value& v) {
    return engine.findHomeWithName(optionalText(v));
}

// Goes through the homes in order and takes the first match. If two homes have an accessory called
// "Lamp", the one in the earlier home is returned; naming the other takes its unique identifier.
VTDDomora::AccessoryRef accessoryArgument(const VTDDomora& engine, const Value& v) {
    const Text text = optionalText(v);
    if (!text) return nullptr;
    for (const auto& home : homesOf(engine)) {
        for (const auto& a : home->accessories()) {
            if (named(a, *text)) return a;
        }
    }
    return nullptr;
}

// The first match counts across homes and accessories, so a service name that several accessories
// share needs the unique identifier to pick a certain one.
VTDDomora::ServiceRef serviceArgument(const VTDDomora& engine, const Value& v) {
    const Text text = optionalText(v);
    if (!text) return nullptr;
    for (const auto& home : homesOf(engine)) {
        for (const auto& a : home->accessories()) {
            for (const auto& s : a->services()) {
                if (named(s, *text)) return s;
            }
        }
    }
    return nullptr;
}

// Compares unique identifiers alone, so a characteristic type given here finds nothing.
VTDDomora::CharacteristicRef characteristicArgument(const VTDDomora& engine, const Value& v) {
    const Text text = optionalText(v);
    if (!text) return nullptr;
    for (const auto& home : homesOf(engine)) {
        for (const auto& a : home->accessories()) {
            for (const auto& s : a->services()) {
                for (const auto& c : s->characteristics()) {
                    if (c->uniqueIdentifier() == *text) return c;
                }
            }
        }
    }
    return nullptr;
}

// The same first-match search for objects held directly by a home, where list picks the collection
// to look in. T cannot be deduced from the arguments, so callers spell it out.
template <typename T, typename List>
std::shared_ptr<T> inHomes(const VTDDomora& engine, const Value& v, List list) {
    const Text text = optionalText(v);
    if (!text) return nullptr;
    for (const auto& home : homesOf(engine)) {
        for (const auto& o : list(home)) {
            if (named(o, *text)) return o;
        }
    }
    return nullptr;
}

// What a finder answers when called as a step: the object's name (a characteristic's or an
// action's unique identifier, a user's identifier), or no value when nothing was found.
template <typename T>
Answer found(const std::shared_ptr<T>& object) {
    // Nothing found still gives a response, one without a value. That is not the same as the
    // nullopt which the addHome entry returns.
    if (!object) return trelmo::Response();
    // userID is tried before name, so a type that has both answers with its userID. The branch is
    // chosen at compile time, so T needs just one of the three members.
    if constexpr (requires { object->userID(); }) {
        return trelmo::Response(Value(object->userID()));
    } else if constexpr (requires { object->name(); }) {
        return trelmo::Response(Value(std::string(object->name())));
    } else {
        return trelmo::Response(Value(object->uniqueIdentifier()));
    }
}

// The selectors a step can name, as written; the member may drop the leading underscore.
void registerFinders(EngineOperations& operations) {
    using E = VTDDomora;
    // The entries below copy these helpers with [=]. They are kept in the table after this
    // function returns, so capturing the helpers by reference would leave them dangling.
    const auto home = [](const E& e, const Value& v) { return homeArgument(e, v); };
    const auto accessory = [](const E& e, const Value& v) { return accessoryArgument(e, v); };
    const auto service = [](const E& e, const Value& v) { return serviceArgument(e, v); };
    // For example, "findAccessoryWithName:inHome:" with "Lamp" and "Flat" first finds the home
    // called Flat, then asks the engine for Lamp in it, and answers with the name of the accessory
    // found. The inAccessory and InAccessory spellings are separate entries with the same effect.
    const std::pair<const char*, EngineOperations::Operation> entries[] = {
        {"findHomeWithName:", [](E& e, const Arguments& a) { return found(e.findHomeWithName(optionalText(a[0]))); }},
        {"findHomeWithUUID:", [](E& e, const Arguments& a) { return found(e.findHomeWithUUID(optionalText(a[0]))); }},
        {"homeExists:",
         [](E& e, const Arguments& a) -> Answer { return trelmo::Response(Value(e.homeExists(optionalText(a[0])))); }},
        {"findAccessoryWithName:inHome:",
         [=](E& e, const Arguments& a) { return found(e.findAccessoryWithName(optionalText(a[0]), home(e, a[1]))); }},
        {"findAccessoryWithName:homeName:",
         [](E& e, const Arguments& a) {
             return found(e.findAccessoryWithNameHomeName(optionalText(a[0]), optionalText(a[1])));
         }},
        {"_findAccessoryWithName:inHomeWithName:",
         [](E& e, const Arguments& a) {
             return found(e.findAccessoryWithNameHomeName(optionalText(a[0]), optionalText(a[1])));
         }},
        {"findAccessoryWithUUID:inHome:",
         [=](E& e, const Arguments& a) { return found(e.findAccessoryWithUUID(optionalText(a[0]), home(e, a[1]))); }},
        {"_findRoomWithName:inHome:",
         [=](E& e, const Arguments& a) { return found(e.findRoomWithName(optionalText(a[0]), home(e, a[1]))); }},
        {"_findZoneWithName:inHome:",
         [=](E& e, const Arguments& a) { return found(e.findZoneWithName(optionalText(a[0]), home(e, a[1]))); }},
        {"_findActionSetWithName:inHome:",
         [=](E& e, const Arguments& a) { return found(e.findActionSetWithName(optionalText(a[0]), home(e, a[1]))); }},
        {"_findServiceGroupWithName:inHome:",
         [=](E& e, const Arguments& a) {
             return found(e.findServiceGroupWithName(optionalText(a[0]), home(e, a[1])));
         }},
        {"_findTriggerWithName:inHome:",
         [=](E& e, const Arguments& a) { return found(e.findTriggerWithName(optionalText(a[0]), home(e, a[1]))); }},
        {"_findTimerTriggerWithName:inHome:",
         [=](E& e, const Arguments& a) {
             return found(e.findTimerTriggerWithName(optionalText(a[0]), home(e, a[1])));
         }},
        {"_findUserWithName:inHome:",
         [=](E& e, const Arguments& a) { return found(e.findUserWithName(optionalText(a[0]), home(e, a[1]))); }},
        {"findServiceWithName:inAccessory:",
         [=](E& e, const Arguments& a) {
             return found(e.findServiceWithName(optionalText(a[0]), accessory(e, a[1])));
         }},
        {"findServiceWithName:InAccessory:",
         [=](E& e, const Arguments& a) {
             return found(e.findServiceWithName(optionalText(a[0]), accessory(e, a[1])));
         }},
        {"findServiceWithName:inServiceGroup:",
         [](E& e, const Arguments& a) {
             // The selector names no home, so the group is looked for in the manager's homes in
             // turn. An unknown group reaches the finder as null.
             auto group =
                 inHomes<platform::home::DXServiceGroup>(e, a[1], [](const auto& h) { return h->serviceGroups(); });
             return found(e.findServiceWithNameInServiceGroup(optionalText(a[0]), group));
         }},
        {"_findServiceWithType:inAccessory:",
         [=](E& e, const Arguments& a) {
             return found(e.findServiceWithTypeIgnoringCase(optionalText(a[0]), accessory(e, a[1])));
         }},
        {"_findServiceWithUUID:inAccessory:",
         [=](E& e, const Arguments& a) {
             return found(e.findServiceWithUUID(optionalText(a[0]), accessory(e, a[1])));
         }},
        {"findCharacteristicWithType:inService:",
         [=](E& e, const Arguments& a) {
             return found(e.findCharacteristicWithType(optionalText(a[0]), service(e, a[1])));
         }},
        {"findCharacteristicWithUUID:inService:",
         [=](E& e, const Arguments& a) {
             return found(e.findCharacteristicWithUUID(optionalText(a[0]), service(e, a[1])));
         }},
        {"findCharacteristicWithType:serviceType:inAccessory:",
         [=](E& e, const Arguments& a) {
             return found(
                 e.findCharacteristicWithTypeServiceType(optionalText(a[0]), optionalText(a[1]), accessory(e, a[2])));
         }},
        {"_findCharacteristicWriteActionForChacteristic:inActionSet:",
         [](E& e, const Arguments& a) {
             // The action set is found by identifier or name, the characteristic in a[0] by
             // identifier alone. Either lookup may hand null to the finder.
             auto set = inHomes<platform::home::DXActionSet>(e, a[1], [](const auto& h) { return h->actionSets(); });
             return found(e.findCharacteristicWriteActionForChacteristic(characteristicArgument(e, a[0]), set));
         }},
    };
    for (const auto& [selector, operation] : entries) operations.add(selector, operation);
}

void registerHomeAndAccessoryChecks(EngineOperations& operations) {
    using E = VTDDomora;
    // Adding and removing a home both return nullopt, so the step gets no response from them. The
    // timeout is passed on as the Value it came in, without conversion here.
    operations.add("addHome:withTimeout:", [](E& e, const Arguments& a) -> Answer {
        e.addHome(optionalText(a[0]), a[1]);
        return std::nullopt;
    });
    operations.add("removeHome:withTimeout:", [](E& e, const Arguments& a) -> Answer {
        e.removeHome(optionalText(a[0]), a[1]);
        return std::nullopt;
    });
    operations.add("hasRemoteAccess:inHome:", [](E& e, const Arguments& a) -> Answer {
        return trelmo::Response(Value(e.hasRemoteAccess(optionalText(a[0]), optionalText(a[1]))));
    });
    // A step cannot hand over a browser: the step's own browses and is stopped afterwards.
    operations.add("startBrowsingForNewAccessories:withName:andBrowseTime:", [](E& e, const Arguments& a) -> Answer {
        // a[0] is not read. The browser is stopped once the search has returned and before the
        // answer is built; the local pointer keeps the accessory alive in between.
        auto browser = e.createAccessoryBrowser();
        auto accessory = e.startBrowsingForNewAccessories(browser, optionalText(a[1]), a[2]);
        e.stopAndReleaseAccessoryBrowser(browser);
        return found(accessory);
    });
    // The last argument goes through boolValue, so 1 and true give true, while 0 and a text such
    // as "yes", which has no leading digits, give false.
    operations.add("verifyReadInfoSvcInAccessory:tcName:expectSuccess:", [](E& e, const Arguments& a) -> Answer {
        return e.verifyReadInfoSvcInAccessory(accessoryArgument(e, a[0]), textOf(a[1]), boolValue(a[2]));
    });
    // Passes both identifiers on as text and leaves the lookup to the engine, unlike the entry
    // above, which finds the accessory itself by identifier or name.
    operations.add(
        "verifyReadInfoSvcWithAccessoryUUID:homeUUID:tcName:expectSuccess:", [](E& e, const Arguments& a) -> Answer {
            return e.verifyReadInfoSvcWithAccessoryUUID(optionalText(a[0]), optionalText(a[1]), textOf(a[2]),
                                                        boolValue(a[3]));
        });
    operations.add("_verifyReadAllAndWriteAll:tcName:", [](E& e, const Arguments& a) -> Answer {
        return e.verifyReadAllAndWriteAll(accessoryArgument(e, a[0]), textOf(a[1]));
    });
    // unsignedIntegerValue turns a negative type into 0 and cuts off a fraction before the engine
    // sees it.
    operations.add("verifyAccessoryTransport:type:tcName:", [](E& e, const Arguments& a) -> Answer {
        return e.verifyAccessoryTransport(accessoryArgument(e, a[0]), unsignedIntegerValue(a[1]), textOf(a[2]));
    });
}

}  // namespace

// The engine's own operations a step can name.
void registerEngineOperations(EngineOperations& operations) {
    // Entries go into the table passed in, which need not be the shared one. They replace
    // operations already registered there under the same selectors, so a custom version has to be
    // added after this call.
    operations.add("errorResponseWithMessage:",
                   [](VTDDomora&, const EngineOperations::Arguments& a) -> std::optional<trelmo::Response> {
                       return VTDDomora::errorResponseWithMessage(textOf(a[0]));
                   });
    operations.add("failWithNotApplicableErrorAndDescription:",
                   [](VTDDomora&, const EngineOperations::Arguments& a) -> std::optional<trelmo::Response> {
                       return VTDDomora::failWithNotApplicableErrorAndDescription(textOf(a[0]));
                   });
    operations.add("multipeerConnectControllers",
                   [](VTDDomora& e, const EngineOperations::Arguments&) -> std::optional<trelmo::Response> {
                       return e.multipeerConnectControllers();
                   });
    registerFinders(operations);
    registerHomeAndAccessoryChecks(operations);
}

}  // namespace vetrix
