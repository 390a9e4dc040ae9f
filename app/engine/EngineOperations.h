#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/runtime/Response.h"
#include "platform/foundation/Value.h"

namespace vetrix {

class VTDDomora;

// The engine's operations by selector text ("funcTCH001:password:toHome:withTimeout:"), for the
// test-run manager, which calls test steps by the name their stored API record gives.  Test cases
// are functions over the engine entered here; there is no reflection and no symbol lookup.
//
// An operation takes its arguments as values in selector order (null for an absent argument) and
// answers a Response, or nothing where the operation itself answers nothing.  Each module enters
// its operations through a registration function that the program calls at start (the engine's
// own: registerEngineOperations); tests enter fakes with add() and take them out with remove().
class EngineOperations {
public:
    using Value = platform::foundation::Value;
    using Arguments = std::vector<Value>;
    using Operation = std::function<std::optional<trelmo::Response>(VTDDomora& engine, const Arguments& arguments)>;

    // What the registry knows of one selector.
    struct Entry {
        std::string selector;
        std::size_t argumentCount = 0;  // the selector's number of ":"
        std::string testName;  // the name the operation's console lines and verdicts use
        Operation operation;
    };

    static EngineOperations& shared();

    // Enters (or replaces) the operation of a selector; without a test name it takes
    // testNameForSelector(selector).
    void add(const std::string& selector, Operation operation);
    void add(const std::string& selector, std::string testName, Operation operation);
    // Takes a selector's operation out (tests that entered fakes).
    void remove(std::string_view selector);
    bool contains(std::string_view selector) const;
    std::optional<Operation> find(std::string_view selector) const;
    // The selector's entry: an exact match of the whole text, or nothing.
    std::optional<Entry> lookup(std::string_view selector) const;
    std::vector<std::string> selectors() const;

    // How many arguments a selector takes: its number of ":".
    static std::size_t argumentCount(std::string_view selector);
    // The test name of a test-case selector: its first keyword without the "func" prefix
    // ("funcTCH001:password:toHome:withTimeout:" gives "TCH001"); the first keyword otherwise.
    static std::string testNameForSelector(std::string_view selector);
    // Calls the selector's operation with `arguments`, padded with null or cut to its argument
    // count; nothing when no operation has that selector.
    std::optional<std::optional<trelmo::Response>> invoke(std::string_view selector, VTDDomora& engine,
                                                          Arguments arguments) const;

private:
    EngineOperations() = default;
    mutable std::mutex m_;
    std::map<std::string, Entry, std::less<>> operations_;
};

// An operation's argument that is a text, or nothing (an absent argument or another value).
std::optional<std::string> optionalText(const platform::foundation::Value& argument);

// Enters operations when constructed (a namespace-scope constant in the file that defines them).
struct EngineOperationRegistration {
    EngineOperationRegistration(std::initializer_list<std::pair<std::string, EngineOperations::Operation>> entries);
};

// Enters the engine's own operations into `operations`; the program calls it at start.  Entering
// them again replaces them with the same.
void registerEngineOperations(EngineOperations& operations = EngineOperations::shared());

}  // namespace vetrix
