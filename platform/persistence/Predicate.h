#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Result.h"
#include "platform/foundation/Value.h"

namespace platform::persistence {

// A parsed predicate of the format language the store understands:
//   comparisons  keyPath OP value      OP: = == != <> < <= =< > >= => LIKE BEGINSWITH ENDSWITH
//                                          CONTAINS IN, the text operators with [c] or [cd]
//   compounds    AND && OR || NOT ! and parentheses, TRUEPREDICATE, FALSEPREDICATE
//   values       %@ (any value), %K (a key path given as text), %d %i %ld %lu (integers), %f,
//                "quoted" or 'quoted' text, numbers, nil/NULL, YES/NO/TRUE/FALSE
// Key paths are names joined by "." (through to-one relationships); they are checked against the
// model when the predicate is used in a fetch, never spliced into SQL.  Arguments are kept as
// values and bound.  LIKE takes * (any run) and ? (one character); every other character of the
// pattern, quotes and % among them, matches itself.  A missing value equals only nil: it differs
// from every other value (so != matches it) and fails every ordering, text comparison and IN (so
// NOT of those matches it).
class Predicate {
public:
    enum class Kind { True, False, And, Or, Not, Comparison };
    enum class Operator {
        Equal,
        NotEqual,
        Less,
        LessEqual,
        Greater,
        GreaterEqual,
        Like,
        BeginsWith,
        EndsWith,
        Contains,
        In
    };

    struct Node {
        Kind kind = Kind::True;
        std::vector<std::shared_ptr<const Node>> children;  // And, Or, Not
        // Comparison: keyPath OP value
        std::vector<std::string> keyPath;
        Operator op = Operator::Equal;
        bool caseInsensitive = false;
        bool diacriticInsensitive = false;
        foundation::Value value;
    };

    // Parses `format`, taking the arguments for %@, %K, %d and the like in order.  Malformed text,
    // a missing argument or a %K argument that is not a key path text is an error.
    static foundation::Result<Predicate> parse(std::string_view format, std::vector<foundation::Value> arguments = {});
    static Predicate truePredicate();
    static Predicate falsePredicate();
    static Predicate comparison(std::string keyPath, Operator op, foundation::Value value, bool caseInsensitive = false,
                                bool diacriticInsensitive = false);
    static Predicate andPredicate(const std::vector<Predicate>& parts);
    static Predicate orPredicate(const std::vector<Predicate>& parts);
    static Predicate notPredicate(const Predicate& part);

    const Node& root() const { return *root_; }
    // The format text of the predicate, arguments written in (for logs and descriptions).
    std::string format() const;

private:
    explicit Predicate(std::shared_ptr<const Node> root) : root_(std::move(root)) {}
    std::shared_ptr<const Node> root_;
};

// The dot-separated parts of a key path ("test.result" gives "test" and "result"); an empty part
// stays where two dots meet or at either end.
std::vector<std::string> splitKeyPath(std::string_view text);

}  // namespace platform::persistence
