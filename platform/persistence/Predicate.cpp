/*
 * Turns predicate text and its arguments into a tree of shared, constant nodes, and turns such a
 * tree back into text. Parsing is recursive descent: the OR level calls the AND level, which calls
 * NOT, which calls the primary level for parentheses, constants and comparisons. These steps share
 * a read position, an argument index, a nesting depth and the first error, so a failing step
 * records its reason and the callers unwind to one check at the end. The factory functions build
 * the same nodes without text, and formatting walks a tree from its root.
 */
#include "platform/persistence/Predicate.h"

#include <cctype>
#include <cstdlib>

#include "platform/persistence/PersistenceError.h"

namespace platform::persistence {

using foundation::Result;
using foundation::Value;

namespace {

using Node = Predicate::Node;
using NodePtr = std::shared_ptr<const Node>;

// Nesting bound of parentheses, NOT and lists together: the parser recurses once per level, so
// deeper text is a parse error rather than a stack overflow.  As the foundation readers.
constexpr std::size_t kMaxNesting = 512;

// Quotes the whole format beside the reason, so an offset named in the reason can be counted in
// the quoted text.
foundation::Error parseError(std::string_view format, const std::string& why) {
    return persistenceError(kErrorPredicate,
                            "Unable to parse the format string \"" + std::string(format) + "\": " + why);
}

// The cast matters because the character functions are undefined for negative values, which a
// plain char can hold for bytes above 127.
bool isIdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool isIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Each part must start with a letter or underscore and go on with letters, digits or underscores.
// "a..b" splits into "a", "" and "b" and is refused for its empty middle part; "a.1b" is refused
// for its leading digit.
bool validKeyPath(const std::vector<std::string>& parts) {
    if (parts.empty()) return false;
    for (auto& p : parts) {
        if (p.empty() || !isIdentStart(p[0])) return false;
        for (char c : p)
            if (!isIdentChar(c)) return false;
    }
    return true;
}

// Parses one format once: position, argument index and error are not reset between runs. It keeps
// only a view of the format, so that text must outlive the parser, while the arguments are owned.
class Parser {
public:
    Parser(std::string_view format, std::vector<Value> args) : f_(format), args_(std::move(args)) {}

    // The recorded error is tested first, since the node returned after a failure may be
    // incomplete. Then the whole text and all arguments must be used up: "a == 1 b" fails on the
    // text left over, and "a == %d" with two arguments fails on the second.
    Result<NodePtr> run() {
        auto node = parseOr();
        if (!error_.empty()) return parseError(f_, error_);
        skipSpace();
        if (pos_ != f_.size()) return parseError(f_, "unexpected text at offset " + std::to_string(pos_));
        if (next_ != args_.size()) return parseError(f_, "more arguments than format specifiers");
        return node;
    }

private:
    std::string_view f_;
    std::vector<Value> args_;
    // Never passes the end of the text, which the substr calls rely on, as substr throws for a
    // start beyond the end.
    std::size_t pos_ = 0;
    // Index of the next unused argument. %K and the value specifiers draw from the same list, in
    // the order they stand in the text.
    std::size_t next_ = 0;
    std::size_t depth_ = 0;
    // Empty while the parse is good; this is the parser's only failure flag.
    std::string error_;

    // Holds one level of nesting while it is open; `ok()` is false (and the parse failed) when
    // that level is one too many.
    class Nesting {
    public:
        explicit Nesting(Parser& p) : p_(p) {
            // The count goes up even when the level is refused, because the destructor takes one
            // off in either case. 512 open levels pass and the 513th fails.
            if (++p_.depth_ > kMaxNesting) p_.fail("nested deeper than " + std::to_string(kMaxNesting) + " levels");
        }
        ~Nesting() { --p_.depth_; }
        Nesting(const Nesting&) = delete;
        Nesting& operator=(const Nesting&) = delete;
        // Compares the parser's current depth, so ask right after construction, before deeper
        // levels open.
        bool ok() const { return p_.depth_ <= kMaxNesting; }

    private:
        Parser& p_;
    };

    // Keeps the first reason only, so follow-on failures met while unwinding do not hide the
    // cause.
    void fail(const std::string& why) {
        if (error_.empty()) error_ = why;
    }
    void skipSpace() {
        while (pos_ < f_.size() && std::isspace(static_cast<unsigned char>(f_[pos_]))) ++pos_;
    }
    // After a failure nothing more is consumed, so the parse unwinds at once.
    bool eat(std::string_view symbol) {
        if (!error_.empty()) return false;
        skipSpace();
        // A plain prefix match without a word boundary, so where one symbol begins another, the
        // caller must try the longer one first.
        if (f_.substr(pos_, symbol.size()) == symbol) {
            pos_ += symbol.size();
            return true;
        }
        return false;
    }
    // A keyword matches case-insensitively and only as a whole word.
    bool eatWord(std::string_view word) {
        if (!error_.empty()) return false;
        skipSpace();
        if (pos_ + word.size() > f_.size()) return false;
        // Only the text is raised to upper case, so `word` must be given in capitals or it never
        // matches.
        for (std::size_t i = 0; i < word.size(); ++i)
            if (std::toupper(static_cast<unsigned char>(f_[pos_ + i])) != word[i]) return false;
        // Without this test a key path such as "notes" would be read as NOT followed by "es".
        if (pos_ + word.size() < f_.size() && isIdentChar(f_[pos_ + word.size()])) return false;
        pos_ += word.size();
        return true;
    }
    std::optional<Value> nextArgument() {
        if (next_ >= args_.size()) {
            fail("too few arguments");
            return std::nullopt;
        }
        return args_[next_++];
    }

    // OR binds loosest: "a == 1 OR b == 2 AND c == 3" becomes an Or of the first comparison and an
    // And of the other two.
    NodePtr parseOr() {
        auto left = parseAnd();
        std::vector<NodePtr> parts{left};
        while (error_.empty() && (eatWord("OR") || eat("||"))) parts.push_back(parseAnd());
        return combine(Predicate::Kind::Or, std::move(parts));
    }
    NodePtr parseAnd() {
        auto left = parseNot();
        std::vector<NodePtr> parts{left};
        while (error_.empty() && (eatWord("AND") || eat("&&"))) parts.push_back(parseNot());
        return combine(Predicate::Kind::And, std::move(parts));
    }
    // A single operand is returned as it is, so a lone comparison gets no And or Or around it. A
    // chain becomes one flat node: "a == 1 AND b == 2 AND c == 3" gives an And with three
    // children.
    static NodePtr combine(Predicate::Kind kind, std::vector<NodePtr> parts) {
        if (parts.size() == 1) return parts[0];
        auto node = std::make_shared<Node>();
        node->kind = kind;
        node->children = std::move(parts);
        return node;
    }
    NodePtr parseNot() {
        skipSpace();
        // "!=" is ruled out before "!" is tried, so that its first character is not taken as a
        // negation.
        if (eatWord("NOT") || (f_.substr(pos_, 2) != "!=" && eat("!"))) {
            auto node = std::make_shared<Node>();
            node->kind = Predicate::Kind::Not;
            Nesting level(*this);
            if (!level.ok()) return node;
            // Calls itself rather than the AND level, so NOT covers only the next operand: "NOT a
            // == 1 AND b == 2" negates the first comparison alone. Repeated NOTs nest.
            node->children.push_back(parseNot());
            return node;
        }
        return parsePrimary();
    }
    NodePtr parsePrimary() {
        auto node = std::make_shared<Node>();
        if (eat("(")) {
            Nesting level(*this);
            if (!level.ok()) return node;
            // Parentheses leave no node of their own; they only start again at the loosest level,
            // and the inner tree is handed up unchanged.
            auto inner = parseOr();
            if (!eat(")")) fail("missing ')'");
            return inner;
        }
        // A freshly made node already stands for the true constant, so no kind is set here.
        if (eatWord("TRUEPREDICATE")) return node;
        if (eatWord("FALSEPREDICATE")) {
            node->kind = Predicate::Kind::False;
            return node;
        }
        node->kind = Predicate::Kind::Comparison;
        node->keyPath = parseKeyPath();
        // Stops here because the steps below read the text directly and do not all look at the
        // recorded error.
        if (!error_.empty()) return node;
        parseOperator(*node);
        if (!error_.empty()) return node;
        node->value = parseValue();
        // The argument of a %@ may be a set, but a list written in the text always arrives as an
        // array, so both are accepted.
        if (node->op == Predicate::Operator::In && !node->value.array() && !node->value.set())
            fail("IN needs a list or a set");
        return node;
    }
    std::vector<std::string> parseKeyPath() {
        skipSpace();
        if (eat("%K")) {
            auto arg = nextArgument();
            if (!arg) return {};
            const std::string* text = arg->text();
            // An argument that is not text gives an empty path, which the check below refuses.
            auto parts = text ? splitKeyPath(*text) : std::vector<std::string>{};
            if (!validKeyPath(parts)) fail("%K argument is not a key path");
            return parts;
        }
        // Takes dots and identifier characters greedily and leaves the rules to the check below,
        // so "a..b" fails as one path instead of stopping halfway.
        std::size_t start = pos_;
        while (pos_ < f_.size() && (isIdentChar(f_[pos_]) || f_[pos_] == '.')) ++pos_;
        auto parts = splitKeyPath(f_.substr(start, pos_ - start));
        if (pos_ == start || !validKeyPath(parts)) fail("expected a key path at offset " + std::to_string(start));
        return parts;
    }
    void parseOperator(Node& node) {
        using Op = Predicate::Operator;
        skipSpace();
        // Order matters: the two-character symbols come before "=", "<" and ">". With "<" tried
        // first, "<= 5" would match it and leave "= 5" as the value.
        static const std::pair<std::string_view, Op> symbols[] = {
            {"==", Op::Equal},     {"!=", Op::NotEqual},     {"<>", Op::NotEqual},     {"<=", Op::LessEqual},
            {"=<", Op::LessEqual}, {">=", Op::GreaterEqual}, {"=>", Op::GreaterEqual}, {"=", Op::Equal},
            {"<", Op::Less},       {">", Op::Greater},
        };
        static const std::pair<std::string_view, Op> words[] = {
            {"LIKE", Op::Like}, {"BEGINSWITH", Op::BeginsWith}, {"ENDSWITH", Op::EndsWith}, {"CONTAINS", Op::Contains},
            {"IN", Op::In},
        };
        bool found = false;
        for (auto& [s, op] : symbols)
            if (eat(s)) {
                node.op = op;
                found = true;
                break;
            }
        if (!found)
            for (auto& [w, op] : words)
                if (eatWord(w)) {
                    node.op = op;
                    found = true;
                    break;
                }
        if (!found) return fail("expected an operator at offset " + std::to_string(pos_));
        // Modifiers must touch the operator: "CONTAINS[cd]" is read here, while in "CONTAINS [cd]"
        // the bracket reaches the value step, which refuses it. Their order inside the brackets is
        // free.
        if (pos_ < f_.size() && f_[pos_] == '[') {
            auto close = f_.find(']', pos_);
            if (close == std::string_view::npos) return fail("missing ']'");
            std::string mods(f_.substr(pos_ + 1, close - pos_ - 1));
            pos_ = close + 1;
            for (char c : mods) {
                if (c == 'c')
                    node.caseInsensitive = true;
                else if (c == 'd')
                    node.diacriticInsensitive = true;
                else
                    return fail("unknown modifier '" + mods + "'");
            }
            // Diacritic-insensitive matching is offered together with case-insensitive only.
            if (node.diacriticInsensitive && !node.caseInsensitive) return fail("modifier [d] alone is not supported");
        }
    }
    // Reads a literal, a list or an argument. A null value is also what the failing paths return,
    // so only the recorded error tells a failure from nil.
    Value parseValue() {
        skipSpace();
        if (pos_ >= f_.size()) {
            fail("expected a value");
            return {};
        }
        char c = f_[pos_];
        if (c == '%') {
            static const std::string_view specs[] = {"%@", "%lld", "%llu", "%ld", "%lu", "%d", "%i", "%u", "%f", "%lf"};
            for (auto s : specs)
                if (eat(s)) {
                    auto arg = nextArgument();
                    if (!arg) return {};
                    // Numeric specifiers check that the argument is a number or a boolean but do
                    // not convert it: a real passed for %d stays a real. %@ takes any value.
                    if (s != "%@" && !arg->isNumber() && !arg->boolean()) fail(std::string(s) + " needs a number");
                    return *arg;
                }
            fail("unknown format specifier");
            return {};
        }
        if (c == '"' || c == '\'') {
            std::string out;
            ++pos_;
            while (pos_ < f_.size() && f_[pos_] != c) {
                // A backslash is dropped and the character after it kept as it is, so \" gives a
                // quote and \n gives the letter n.
                if (f_[pos_] == '\\' && pos_ + 1 < f_.size()) ++pos_;
                out += f_[pos_++];
            }
            if (pos_ >= f_.size()) {
                fail("unterminated text");
                return {};
            }
            ++pos_;  // the closing quote
            return out;
        }
        if (c == '{') {
            ++pos_;
            Nesting level(*this);
            if (!level.ok()) return {};
            foundation::Array items;
            // The empty list is handled before the loop, since the loop demands a value first. For
            // the same reason "{1,}" fails at the closing brace.
            if (eat("}")) return items;
            do {
                items.push_back(parseValue());
            } while (error_.empty() && eat(","));
            if (!eat("}")) fail("missing '}'");
            return items;
        }
        // A sign counts only as the first character, and a number cannot start with a dot.
        if (std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '+') {
            std::size_t start = pos_;
            ++pos_;
            bool real = false;
            while (pos_ < f_.size() && (std::isdigit(static_cast<unsigned char>(f_[pos_])) || f_[pos_] == '.' ||
                                        f_[pos_] == 'e' || f_[pos_] == 'E')) {
                // A dot or an exponent letter makes the value a real, so "5" is stored as an
                // integer but "5.0" and "1e3" as reals.
                if (!std::isdigit(static_cast<unsigned char>(f_[pos_]))) real = true;
                ++pos_;
            }
            std::string text(f_.substr(start, pos_ - start));
            char* end = nullptr;
            if (real) {
                double d = std::strtod(text.c_str(), &end);
                // The scan above is loose; conversion must reach the end of the text to count.
                // "1.2.3" stops at the second dot and a lone "-" converts nothing, so both fail.
                if (*end) fail("bad number");
                return d;
            }
            long long n = std::strtoll(text.c_str(), &end, 10);
            if (*end) fail("bad number");
            return n;
        }
        // Keywords come last; any other bare word is an error, so the right side of a comparison
        // cannot be a key path.
        if (eatWord("NIL") || eatWord("NULL")) return {};
        if (eatWord("YES") || eatWord("TRUE")) return true;
        if (eatWord("NO") || eatWord("FALSE")) return false;
        fail("expected a value at offset " + std::to_string(pos_));
        return {};
    }
};

// Gives one spelling per operator, so "=", "<>" and "=<" in a parsed text come back as "==", "!="
// and "<=".
const char* operatorText(Predicate::Operator op) {
    using Op = Predicate::Operator;
    switch (op) {
        case Op::Equal:
            return "==";
        case Op::NotEqual:
            return "!=";
        case Op::Less:
            return "<";
        case Op::LessEqual:
            return "<=";
        case Op::Greater:
            return ">";
        case Op::GreaterEqual:
            return ">=";
        case Op::Like:
            return "LIKE";
        case Op::BeginsWith:
            return "BEGINSWITH";
        case Op::EndsWith:
            return "ENDSWITH";
        case Op::Contains:
            return "CONTAINS";
        case Op::In:
            return "IN";
    }
    return "?";
}

// Quotes and backslashes are escaped the way the parser undoes them. Booleans print as 1 or 0 and
// sets print like lists, so reading the text back gives numbers and arrays in their place.
std::string valueText(const Value& v) {
    if (v.isNull()) return "nil";
    if (auto t = v.text()) {
        std::string out = "\"";
        for (char c : *t) {
            if (c == '"' || c == '\\') out += '\\';
            out += c;
        }
        return out + "\"";
    }
    if (auto b = v.boolean()) return *b ? "1" : "0";
    if (v.array() || v.set()) {
        std::string out = "{";
        bool first = true;
        auto add = [&](const Value& item) {
            out += (first ? "" : ", ") + valueText(item);
            first = false;
        };
        if (v.array())
            for (auto& item : *v.array()) add(item);
        else
            for (auto& item : *v.set()) add(item);
        return out + "}";
    }
    return v.description();
}

// `nested` is true for every node below the root and puts parentheses around And and Or there. An
// Or holding an And prints as "a == 1 OR (b == 2 AND c == 3)", which keeps the grouping when it is
// parsed again.
std::string nodeText(const Node& n, bool nested) {
    switch (n.kind) {
        case Predicate::Kind::True:
            return "TRUEPREDICATE";
        case Predicate::Kind::False:
            return "FALSEPREDICATE";
        case Predicate::Kind::Not:
            return "NOT " + nodeText(*n.children[0], true);
        case Predicate::Kind::And:
        case Predicate::Kind::Or: {
            std::string out;
            for (std::size_t i = 0; i < n.children.size(); ++i) {
                if (i) out += n.kind == Predicate::Kind::And ? " AND " : " OR ";
                out += nodeText(*n.children[i], true);
            }
            return nested ? "(" + out + ")" : out;
        }
        case Predicate::Kind::Comparison: {
            std::string path;
            for (std::size_t i = 0; i < n.keyPath.size(); ++i) path += (i ? "." : "") + n.keyPath[i];
            std::string mods = n.caseInsensitive ? (n.diacriticInsensitive ? "[cd]" : "[c]") : "";
            return path + " " + operatorText(n.op) + mods + " " + valueText(n.value);
        }
    }
    return {};
}

}  // namespace

// The view of `format` is needed only during this call, as the nodes own their key paths and
// values.
Result<Predicate> Predicate::parse(std::string_view format, std::vector<Value> arguments) {
    Parser parser(format, std::move(arguments));
    auto root = parser.run();
    if (!root) return root.error();
    return Predicate(root.value());
}

Predicate Predicate::truePredicate() { return Predicate(std::make_shared<Node>()); }

Predicate Predicate::falsePredicate() {
    auto n = std::make_shared<Node>();
    n->kind = Kind::False;
    return Predicate(n);
}

// The path is split but not validated, so the caller must pass a well-formed one. Asking for
// diacritic-insensitive matching switches on case-insensitive matching too, keeping the parser's
// rule that [d] never stands alone.
Predicate Predicate::comparison(std::string keyPath, Operator op, Value value, bool caseInsensitive,
                                bool diacriticInsensitive) {
    auto n = std::make_shared<Node>();
    n->kind = Kind::Comparison;
    n->keyPath = splitKeyPath(keyPath);
    n->op = op;
    n->value = std::move(value);
    n->caseInsensitive = caseInsensitive || diacriticInsensitive;
    n->diacriticInsensitive = diacriticInsensitive;
    return Predicate(n);
}

// The parts' roots are shared, not copied, which works because child nodes are constant. Unlike
// the parser's chains, a part that is itself an And stays a nested node, and a single part is
// still wrapped.
Predicate Predicate::andPredicate(const std::vector<Predicate>& parts) {
    auto n = std::make_shared<Node>();
    n->kind = Kind::And;
    for (auto& p : parts) n->children.push_back(p.root_);
    return Predicate(n);
}

Predicate Predicate::orPredicate(const std::vector<Predicate>& parts) {
    auto n = std::make_shared<Node>();
    n->kind = Kind::Or;
    for (auto& p : parts) n->children.push_back(p.root_);
    return Predicate(n);
}

Predicate Predicate::notPredicate(const Predicate& part) {
    auto n = std::make_shared<Node>();
    n->kind = Kind::Not;
    n->children.push_back(part.root_);
    return Predicate(n);
}

std::string Predicate::format() const { return nodeText(*root_, false); }

// Keeps empty parts, so the answer always has at least one element: "a.b" gives "a" and "b", "a."
// gives "a" and "", and an empty text gives one empty part. Refusing those is left to the caller.
std::vector<std::string> splitKeyPath(std::string_view text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        auto dot = text.find('.', start);
        parts.emplace_back(text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return parts;
}

}  // namespace platform::persistence
