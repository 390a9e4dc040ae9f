/*
 * Validates an untrusted test dictionary against tables that map each known key to the kind of
 * value it must hold, and reports the first problem met with its key path. Walk keeps an explicit
 * stack of nodes: run() takes one node, checks its keys, and queueTests() pushes the children
 * found under "tests". Scalars, entry lists and free-form values go to checkScalar(),
 * checkEntries() and checkAny(). One running total of list entries is passed through them all, so
 * the size bound covers the whole input. No key is required; only keys that are present are
 * checked.
 */
#include "framework/store/TestDictionaryShape.h"

#include <limits>
#include <map>
#include <string_view>
#include <utility>
#include <vector>

namespace trelmo::test_dictionary {

using platform::foundation::Dictionary;
using platform::foundation::Value;

namespace {

// Decides which checker a value goes to. Walk::run() handles Tests and the three entry lists,
// checkEntries() handles ParameterIndex, and checkScalar() handles the rest.
enum class Kind {
    Text,
    Number,  // an integer (a boolean counts as 0 or 1)
    Flag,  // a boolean or a number
    ResultNumber,  // a number or a decimal text
    Data,
    Any,  // a free-form value within the size bounds
    Tests,  // list of node dictionaries
    CustomInputs,  // non-empty list of custom-input entries
    Parameters,  // list of parameter entries
    Results,  // list of result entries
    ParameterIndex,  // a number from 0 to the entry's own position
};

using KeyKinds = std::map<std::string_view, Kind, std::less<>>;

// Keys of a node dictionary. The map holds string views, so keys must be literals or otherwise
// outlive it. The same key can have another kind in another table: "expected" is free-form here
// but text in a result entry, and "index" has no upper bound tied to position here, unlike in a
// parameter entry.
const KeyKinds& nodeKeys() {
    static const KeyKinds keys = {
        {"identifier", Kind::Text},
        {"parentid", Kind::Text},
        {"name", Kind::Text},
        {"autoLogging", Kind::Number},
        {"carrierBundleVersion", Kind::Text},
        {"mmsResultsSent", Kind::Number},
        {"readOnly", Kind::Flag},
        {"description", Kind::Text},
        {"disabled", Kind::Flag},
        {"dumpLogFrequency", Kind::Text},
        {"dumpLogOnFail", Kind::Flag},
        {"handleFailureAs", Kind::Text},
        {"index", Kind::Number},
        {"isExpanded", Kind::Flag},
        {"iterations", Kind::Number},
        {"remainingIterations", Kind::Number},
        {"runIf", Kind::Text},
        {"notes", Kind::Text},
        {"timeZone", Kind::Text},
        {"startDate", Kind::Text},
        {"stopDate", Kind::Text},
        {"stopOnFail", Kind::Flag},
        {"stopOnFailCount", Kind::Number},
        {"type", Kind::Number},
        {"failCount", Kind::Number},
        {"result", Kind::ResultNumber},
        {"inReport", Kind::Flag},
        {"apiName", Kind::Text},
        {"apiClass", Kind::Text},
        {"currentTestCounter", Kind::Number},
        {"expected", Kind::Any},
        {"issue", Kind::Text},
        {"itemNumber", Kind::Number},
        {"technology", Kind::Text},
        {"verificationDisabled", Kind::Flag},
        {"tests", Kind::Tests},
        {"Repeat", Kind::CustomInputs},
        {"parameters", Kind::Parameters},
        {"verification-parameters", Kind::CustomInputs},
        {"domoraConfig", Kind::Any},
        {"accessoryName", Kind::Text},
        {"characteristicName", Kind::Text},
        {"characteristicType", Kind::Text},
        {"homeName", Kind::Text},
        {"possibleAPIIdentifiers", Kind::Data},
        {"readWrite", Kind::Text},
        {"serviceName", Kind::Text},
        {"results", Kind::Results},
    };
    return keys;
}

const KeyKinds& parameterKeys() {
    static const KeyKinds keys = {{"name", Kind::Text},
                                  {"allowedValues", Kind::Text},
                                  {"value", Kind::Text},
                                  {"customInputName", Kind::Text},
                                  {"index", Kind::ParameterIndex}};
    return keys;
}

const KeyKinds& customInputKeys() {
    static const KeyKinds keys = {{"customInputName", Kind::Text}, {"allowedValues", Kind::Text}};
    return keys;
}

const KeyKinds& resultKeys() {
    static const KeyKinds keys = {
        {"actual", Kind::Any},          {"expected", Kind::Text},         {"currentIterationStartDate", Kind::Text},
        {"currentIterationStopDate", Kind::Text}, {"errorAPI", Kind::Text}, {"errorDomain", Kind::Text},
        {"errorDescription", Kind::Text}, {"errorCode", Kind::Number},    {"logIdentifier", Kind::Text},
        {"logs", Kind::Text},           {"result", Kind::ResultNumber},
    };
    return keys;
}

// Joins with a dot, except at the root, where the path is empty: "" and "tests" give "tests",
// while "tests[2]" and "name" give "tests[2].name".
std::string member(const std::string& path, std::string_view key) {
    return path.empty() ? std::string(key) : path + "." + std::string(key);
}
std::string element(const std::string& path, std::size_t i) { return path + "[" + std::to_string(i) + "]"; }

// Booleans count as numeric so that a flag may arrive as true or as 1, and a number as false or as
// 0.
bool isNumeric(const Value& v) { return v.isNumber() || v.boolean().has_value(); }

// These strings are built during program start-up, so a check must not run from another file's
// static initializer.
const std::string kTextTooLong = "text longer than " + std::to_string(kMaxTextBytes) + " bytes";
const std::string kListTooLong = "list longer than " + std::to_string(kMaxListEntries) + " entries";
const std::string kTooManyEntries = "more than " + std::to_string(kMaxTotalEntries) + " list entries in all";

// The problem of a free-form value, or nothing.
std::optional<std::string> checkAny(const Value& value, std::size_t& total) {
    // Each stack item is a pointer into the value and its nesting level. The value must therefore
    // stay alive and unchanged until the check returns.
    std::vector<std::pair<const Value*, std::size_t>> stack{{&value, 0}};
    while (!stack.empty()) {
        auto [v, depth] = stack.back();
        stack.pop_back();
        if (auto t = v->text(); t && t->size() > kMaxTextBytes) return kTextTooLong;
        if (auto d = v->data(); d && d->size() > kMaxDataBytes) return "data longer than 1 MiB";
        const auto n = v->count();
        // Leaves before the depth test, so an item with nothing inside is accepted even at the
        // deepest level.
        if (n == 0) continue;
        // The outermost value is at level 0, so sixteen non-empty collections inside one another
        // (levels 0 to 15) pass and a seventeenth is refused.
        if (depth >= kMaxValueDepth) return "value nested deeper than " + std::to_string(kMaxValueDepth) + " levels";
        if (n > kMaxListEntries) return kListTooLong;
        // Counted before the members are pushed, which keeps the stack itself within the total
        // bound. With 95000 entries already counted, a collection of 6000 makes 101000 and is
        // refused.
        if ((total += n) > kMaxTotalEntries) return kTooManyEntries;
        if (auto a = v->array())
            for (auto& x : *a) stack.emplace_back(&x, depth + 1);
        if (auto d = v->dictionary())
            for (auto& [k, x] : *d) {
                // Dictionary keys are text too and are held to the same length bound; they never
                // reach the stack, so they are measured here.
                if (k.size() > kMaxTextBytes) return kTextTooLong;
                stack.emplace_back(&x, depth + 1);
            }
        if (auto s = v->set())
            for (auto& x : *s) stack.emplace_back(&x, depth + 1);
    }
    return std::nullopt;
}

// A list of `what` dictionaries within the bounds; nothing when it is one.
std::optional<std::string> checkList(const Value& value, std::size_t& total) {
    // Looks at the list alone. That every element is a dictionary is left to the callers, which
    // can name the faulty element in the path.
    auto list = value.array();
    if (!list) return "expected a list";
    if (list->size() > kMaxListEntries) return kListTooLong;
    if ((total += list->size()) > kMaxTotalEntries) return kTooManyEntries;
    return std::nullopt;
}

// The problem of a scalar of `kind`, or nothing.
std::optional<std::string> checkScalar(Kind kind, const Value& v, std::size_t& total) {
    switch (kind) {
        case Kind::Text:
            if (!v.text()) return "expected text";
            if (v.text()->size() > kMaxTextBytes) return kTextTooLong;
            return std::nullopt;
        case Kind::Number:
            // Both tests are needed: the first settles the kind, the second refuses a number that
            // has no integer reading.
            if (!isNumeric(v) || !v.integer()) return "expected a whole number";
            return std::nullopt;
        case Kind::Flag:
            if (!isNumeric(v) || !v.number()) return "expected a flag";
            return std::nullopt;
        case Kind::ResultNumber:
            // A text is capped at the signed 64-bit maximum because the record keeps its result as
            // a signed integer. "9223372036854775807" passes; "9223372036854775808" parses as
            // unsigned but is refused.
            if (isNumeric(v) ? v.integer().has_value()
                             : v.text() && decimalValue(*v.text()) &&
                                   *decimalValue(*v.text()) <= std::uint64_t(std::numeric_limits<std::int64_t>::max()))
                return std::nullopt;
            return "expected a whole number or decimal text";
        case Kind::Data:
            if (!v.data()) return "expected data";
            if (v.data()->size() > kMaxDataBytes) return "data longer than 1 MiB";
            return std::nullopt;
        case Kind::Any:
            return checkAny(v, total);
        // List kinds and ParameterIndex are checked by the callers and do not need a case. A new
        // scalar kind does, since whatever lands here is accepted unchecked.
        default:
            return std::nullopt;
    }
}

// Carries the same two fields as ShapeProblem, into which Walk::run() copies it.
struct Problem {
    std::string path, reason;
};

// Checks the entries of a parameter, custom-input or result list.
std::optional<Problem> checkEntries(Kind kind, const Value& value, const std::string& path, std::size_t& total) {
    // Must come first: it proves that the value is a list, which the dereference below relies on.
    if (auto reason = checkList(value, total)) return Problem{path, *reason};
    const auto& list = *value.array();
    // Only custom-input lists must have an entry; empty parameter and result lists pass.
    if (kind == Kind::CustomInputs && list.empty()) return Problem{path, "empty list"};
    const KeyKinds& keys =
        kind == Kind::Parameters ? parameterKeys() : kind == Kind::Results ? resultKeys() : customInputKeys();
    for (std::size_t i = 0; i < list.size(); ++i) {
        const auto at = element(path, i);
        auto entry = list[i].dictionary();
        if (!entry) return Problem{at, "expected a dictionary"};
        for (auto& [key, v] : *entry) {
            auto it = keys.find(key);
            if (it == keys.end()) continue;
            if (it->second == Kind::ParameterIndex) {
                // Entries go in list order, each at its index among those before it.
                auto index = isNumeric(v) ? v.integer() : std::nullopt;
                if (!index) return Problem{member(at, key), "expected a whole number"};
                // The entry at position 2 may have index 0, 1 or 2, but not 3, because only two
                // entries precede it. Negative values are tested first, as the unsigned cast would
                // turn them into huge ones. Repeated indexes are allowed.
                if (*index < 0 || std::uint64_t(*index) > i) return Problem{member(at, key), "index past the list"};
                continue;
            }
            if (auto reason = checkScalar(it->second, v, total)) return Problem{member(at, key), *reason};
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::uint64_t> decimalValue(const std::string& text) {
    // The largest unsigned 64-bit number has 20 digits, so longer text is refused, leading zeros
    // included.
    if (text.empty() || text.size() > 20) return std::nullopt;
    std::uint64_t out = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const std::uint64_t digit = std::uint64_t(c - '0');
        // Tests for overflow before multiplying. With 1844674407370955161 read so far, a final 5
        // gives exactly the maximum and passes, while a final 6 lowers the limit to
        // 1844674407370955160 and is refused.
        if (out > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
        out = out * 10 + digit;
    }
    return out;
}

// Text is tried first and, if unreadable, gives 0 without trying the numeric readings. A negative
// integer wraps, so -1 becomes 18446744073709551615. Text above the signed maximum is still read
// here, although the shape check refuses it.
std::uint64_t resultValue(const Value& result) {
    if (auto t = result.text()) return decimalValue(*t).value_or(0);
    if (auto n = result.integer()) return static_cast<std::uint64_t>(*n);
    return result.unsignedInteger().value_or(0);
}

namespace {

// A node waiting to be checked. The pointer refers into the caller's value and is not owned; both
// places that push one first make sure the value is a dictionary.
struct Pending {
    const Dictionary* node;
    std::size_t depth;
    std::string path;
};

// Serves one check only: the counters start at zero and are never reset.
struct Walk {
    std::vector<Pending> stack;
    std::size_t nodes = 0, total = 0;

    // Checks a "tests" list of a node at `depth` and queues its children.
    std::optional<ShapeProblem> queueTests(const Value& value, std::size_t depth, const std::string& path) {
        if (auto reason = checkList(value, total)) return ShapeProblem{path, *reason};
        const auto& list = *value.array();
        // A node at level 63 may have children, which sit at level 64; a node at level 64 may hold
        // only an empty "tests" list.
        if (!list.empty() && depth + 1 > kMaxDepth)
            return ShapeProblem{path, "nested deeper than " + std::to_string(kMaxDepth) + " levels"};
        // All elements are checked before any is queued, so the push loop below can take each
        // dictionary pointer without testing it.
        for (std::size_t i = 0; i < list.size(); ++i)
            if (!list[i].dictionary()) return ShapeProblem{element(path, i), "expected a dictionary"};
        // The stack hands back the last item pushed, hence the reverse order. The index is
        // unsigned, so it is compared with zero before it is lowered.
        for (std::size_t i = list.size(); i-- > 0;)  // the first child is checked first
            stack.push_back({list[i].dictionary(), depth + 1, element(path, i)});
        return std::nullopt;
    }

    std::optional<ShapeProblem> run() {
        while (!stack.empty()) {
            // Moved out rather than referenced, because queueTests() may grow the vector and
            // invalidate a reference into it.
            Pending p = std::move(stack.back());
            stack.pop_back();
            // Nodes are counted as they are taken, the root first. A root with 10000 children
            // passes the list bound but fails here at its last child, "tests[9999]", the 10001st
            // node.
            if (++nodes > kMaxNodes) return ShapeProblem{p.path, "more than " + std::to_string(kMaxNodes) + " nodes"};
            for (auto& [key, value] : *p.node) {
                auto it = nodeKeys().find(key);
                if (it == nodeKeys().end()) continue;
                const auto path = member(p.path, key);
                switch (it->second) {
                    case Kind::Tests:
                        // Children are only queued, so the remaining keys of this node are checked
                        // before any child is.
                        if (auto problem = queueTests(value, p.depth, path)) return problem;
                        break;
                    case Kind::CustomInputs:
                    case Kind::Parameters:
                    case Kind::Results:
                        if (auto problem = checkEntries(it->second, value, path, total))
                            return ShapeProblem{problem->path, problem->reason};
                        break;
                    default:
                        if (auto reason = checkScalar(it->second, value, total)) return ShapeProblem{path, *reason};
                }
            }
        }
        return std::nullopt;
    }
};

}  // namespace

std::optional<ShapeProblem> checkShape(const Value& root) {
    // Walk::run() dereferences the node pointer without a test, so anything but a dictionary has
    // to be turned away here.
    if (!root.dictionary()) return ShapeProblem{"", "expected a dictionary"};
    Walk walk;
    walk.stack.push_back({root.dictionary(), 0, ""});
    return walk.run();
}

std::optional<ShapeProblem> checkTestsShape(const Value& tests) {
    Walk walk;
    // Counting the parent leaves room for 9999 new nodes, the same limit as when the list arrives
    // inside a root dictionary.
    ++walk.nodes;  // the parent the list goes under
    if (auto problem = walk.queueTests(tests, 0, "tests")) return problem;
    return walk.run();
}

}  // namespace trelmo::test_dictionary
