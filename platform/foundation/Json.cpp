// JSON through nlohmann-json.  Reading goes through its event interface straight into a Value,
// with an explicit stack and a nesting bound, so no DOM is built and deep input cannot exhaust
// the stack.  Writing builds its DOM from the Value and lets it print.  No exception leaves.

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/Serialization.h"

namespace platform::foundation {
namespace {

// The error for reading; writing fails with unsupported() instead.
Error malformed(std::string what) {
    return Error::withDescription(kFoundationErrorDomain, kErrorMalformedInput, "Malformed JSON: " + std::move(what));
}

Error unsupported(std::string what) {
    return Error::withDescription(kFoundationErrorDomain, kErrorUnsupportedValue,
                                  "Value not supported in JSON: " + std::move(what));
}

// Builds a Value from parser events; an event that returns false stops the parse. For {"a":[1,2]},
// start_object opens a dictionary, key stores "a", and start_array opens an array that takes 1 and
// 2. end_array then puts the array into the dictionary under "a", and end_object moves the
// dictionary to root.
class ValueBuilder final : public nlohmann::json_sax<nlohmann::json> {
public:
    bool null() override { return add(Value()); }
    bool boolean(bool b) override { return add(Value(b)); }
    bool number_integer(number_integer_t i) override { return add(Value(static_cast<std::int64_t>(i))); }
    // The parser reports whole numbers without a minus sign here. Those up to 9223372036854775807
    // become signed, so 5 and -5 have the same kind; only larger ones stay unsigned.
    bool number_unsigned(number_unsigned_t u) override {
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return add(Value(static_cast<std::int64_t>(u)));
        return add(Value(static_cast<std::uint64_t>(u)));
    }
    // A whole number too large for 64 bits also arrives here, as a double.
    bool number_float(number_float_t d, const string_t&) override { return add(Value(static_cast<double>(d))); }
    bool string(string_t& s) override { return add(Value(std::move(s))); }
    bool binary(binary_t&) override { return fail("binary value"); }
    bool start_object(std::size_t) override { return open(Value(Dictionary{})); }
    bool key(string_t& k) override {
        keys_.back() = std::move(k);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(Value(Array{})); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
        return fail(e.what());
    }

    Value root;
    std::optional<std::string> failure;

private:
    bool fail(std::string what) {
        // The first reason is kept, as it is the one that stopped the parse.
        if (!failure) failure = std::move(what);
        return false;
    }

    // With no container open the value is the whole document. Otherwise it goes into the innermost
    // one, which is a dictionary if not an array, since open() gets nothing else. For a repeated
    // key the last value wins: {"a":1,"a":2} gives 2.
    bool add(Value v) {
        if (stack_.empty()) {
            root = std::move(v);
        } else if (Array* a = stack_.back().array()) {
            a->push_back(std::move(v));
        } else {
            stack_.back().dictionary()->insert_or_assign(std::move(keys_.back()), std::move(v));
        }
        return true;
    }

    bool open(Value container) {
        // Tested before the push, so at most kMaxJsonDepth containers are open at once.
        if (stack_.size() >= kMaxJsonDepth)
            return fail("nested deeper than " + std::to_string(kMaxJsonDepth) + " levels");
        stack_.push_back(std::move(container));
        keys_.emplace_back();
        return true;
    }

    // The container leaves both stacks before add() runs, so that add() sees its parent and the
    // key waiting there. The parser has already matched the brackets, so the stack is not empty
    // here.
    bool close() {
        Value done = std::move(stack_.back());
        stack_.pop_back();
        keys_.pop_back();
        return add(std::move(done));
    }

    // The open containers, outermost first.
    std::vector<Value> stack_;
    // One entry for each entry of stack_, pushed and popped with it: the key whose value comes
    // next. For an array it stays unused.
    std::vector<std::string> keys_;
};

// depth counts the containers around v, 0 at the top. The limit matches the reader's, so nesting
// that readJson() accepts can be written again. The first item that fails ends the whole
// conversion with its error.
Result<nlohmann::json> toJson(const Value& v, std::size_t depth) {
    switch (v.kind()) {
        case Value::Kind::Null:
            return nlohmann::json(nullptr);
        case Value::Kind::Bool:
            return nlohmann::json(*v.boolean());
        case Value::Kind::Integer:
            return nlohmann::json(*v.integer());
        case Value::Kind::Unsigned:
            return nlohmann::json(*v.unsignedInteger());
        case Value::Kind::Double: {
            const double d = *v.number();
            // The library would print such a number as null, which changes the data without an
            // error.
            if (!std::isfinite(d)) return unsupported("a number that is not finite");
            return nlohmann::json(d);
        }
        case Value::Kind::Text:
            return nlohmann::json(*v.text());
        case Value::Kind::Array: {
            if (depth >= kMaxJsonDepth) return unsupported("nested too deeply");
            // Made as an array from the start, so that an empty one prints as [] and not as null;
            // the object below is made the same way for {}.
            nlohmann::json out = nlohmann::json::array();
            for (const Value& item : *v.array()) {
                auto j = toJson(item, depth + 1);
                if (!j) return j.error();
                out.push_back(std::move(j).value());
            }
            return out;
        }
        case Value::Kind::Dictionary: {
            if (depth >= kMaxJsonDepth) return unsupported("nested too deeply");
            nlohmann::json out = nlohmann::json::object();
            for (const auto& [key, item] : *v.dictionary()) {
                auto j = toJson(item, depth + 1);
                if (!j) return j.error();
                // The library's object sorts its keys, so they are printed in that order.
                out[key] = std::move(j).value();
            }
            return out;
        }
        default:
            return unsupported(Value::kindName(v.kind()));
    }
}

}  // namespace

Result<Value> readJson(std::string_view text) {
    // The whole input is read, to its length: the parser would take a NUL byte as the end of
    // the input and accept "123" followed by a NUL and anything at all.  No JSON text holds a
    // NUL byte (inside strings it must be escaped).
    if (text.find('\0') != std::string_view::npos) return malformed("NUL byte");
    ValueBuilder builder;
    try {
        // The parse covers the whole text, so anything but white space after the first value is an
        // error.
        const bool ok = nlohmann::json::sax_parse(text.begin(), text.end(), &builder);
        if (!ok || builder.failure) return malformed(builder.failure.value_or("not JSON"));
    } catch (const std::exception& e) {
        return malformed(e.what());
    }
    return std::move(builder.root);
}

// Pretty output indents by 2; otherwise all goes on one line. Characters outside ASCII are written
// as UTF-8, not as escapes. The library reports a text it refuses by throwing, which the handlers
// below turn into an error.
Result<std::string> writeJson(const Value& value, JsonWriteOptions options) {
    try {
        auto json = toJson(value, 0);
        if (!json) return json.error();
        // Strict: a text that is not valid UTF-8 is refused rather than altered.
        return json.value().dump(options.pretty ? 2 : -1, ' ', false, nlohmann::json::error_handler_t::strict);
    } catch (const nlohmann::json::exception& e) {
        return unsupported(e.what());
    } catch (const std::exception& e) {
        return unsupported(e.what());
    }
}

}  // namespace platform::foundation
