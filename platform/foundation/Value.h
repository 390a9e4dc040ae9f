#pragma once

#include <compare>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform::foundation {

class Value;

using Data = std::vector<std::uint8_t>;
using Array = std::vector<Value>;
// Keys are kept in byte order of their UTF-8 text, so iteration, output and archives are
// deterministic.
using Dictionary = std::map<std::string, Value, std::less<>>;
using Set = std::set<Value>;

// A point in time: seconds since 1970-01-01 00:00:00 UTC (may be fractional or negative).
struct Date {
    double secondsSince1970 = 0;
    // Now, from the wall-time source: the system's real-time clock until the dispatch layer
    // installs the platform clock's wall time (so that a manual clock in tests moves dates too).
    static Date now();
    static void setWallTimeSource(double (*secondsSince1970)());
    auto operator<=>(const Date&) const = default;
};

// A URL kept as its text; parsing is the caller's business.
struct Url {
    std::string text;
    auto operator<=>(const Url&) const = default;
};

// The property-list value: what the platform's "any object" holds where the system passes
// numbers, texts, collections, data, dates and URLs around.
//
// Typed accessors answer nothing (an empty optional or a null pointer) when the kind does not
// match.  Values are copied deeply; equality compares contents.  Integers, unsigned integers and
// doubles compare by numeric value across kinds (1, 1u and 1.0 are equal); booleans equal only
// booleans.  A NaN (number or date) equals only NaN and sorts below every other number or date.
class Value {
public:
    enum class Kind { Null, Bool, Integer, Unsigned, Double, Text, Data, Date, Url, Array, Dictionary, Set };

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b) : v_(b) {}
    Value(int i) : v_(std::int64_t{i}) {}
    Value(long i) : v_(std::int64_t{i}) {}
    Value(long long i) : v_(std::int64_t{i}) {}
    Value(unsigned u) : v_(std::uint64_t{u}) {}
    Value(unsigned long u) : v_(std::uint64_t{u}) {}
    Value(unsigned long long u) : v_(std::uint64_t{u}) {}
    Value(double d) : v_(d) {}
    Value(const char* s) : v_(std::string(s)) {}
    // Any other pointer would silently become a bool (Value(s.text()) a Bool, not the text):
    // refused at compile time.  Dereference it, or pass nullptr for the null value.
    template <typename T>
    Value(const T*) = delete;
    template <typename R, typename... Args>
    Value(R (*)(Args...)) = delete;
    Value(std::string s) : v_(std::move(s)) {}
    Value(std::string_view s) : v_(std::string(s)) {}
    Value(foundation::Data d) : v_(std::move(d)) {}
    Value(foundation::Date d) : v_(d) {}
    Value(foundation::Url u) : v_(std::move(u)) {}
    Value(foundation::Array a) : v_(std::move(a)) {}
    Value(foundation::Dictionary d) : v_(std::move(d)) {}
    Value(foundation::Set s) : v_(std::move(s)) {}

    // Builders for literals: Value::array({1, "two"}), Value::dictionary({{"k", 1}}).
    static Value array(std::initializer_list<Value> items) { return Value(foundation::Array(items)); }
    static Value dictionary(std::initializer_list<std::pair<const std::string, Value>> items) {
        return Value(foundation::Dictionary(items));
    }
    static Value set(std::initializer_list<Value> items) { return Value(foundation::Set(items)); }

    Kind kind() const { return static_cast<Kind>(v_.index()); }
    bool isNull() const { return kind() == Kind::Null; }
    bool isNumber() const;  // integer, unsigned or double (not bool)
    static const char* kindName(Kind k);

    // Exact-kind accessors.
    std::optional<bool> boolean() const;
    const std::string* text() const { return std::get_if<std::string>(&v_); }
    const foundation::Data* data() const { return std::get_if<foundation::Data>(&v_); }
    std::optional<foundation::Date> date() const;
    const foundation::Url* url() const { return std::get_if<foundation::Url>(&v_); }
    const foundation::Array* array() const { return std::get_if<foundation::Array>(&v_); }
    foundation::Array* array() { return std::get_if<foundation::Array>(&v_); }
    const foundation::Dictionary* dictionary() const { return std::get_if<foundation::Dictionary>(&v_); }
    foundation::Dictionary* dictionary() { return std::get_if<foundation::Dictionary>(&v_); }
    const foundation::Set* set() const { return std::get_if<foundation::Set>(&v_); }
    foundation::Set* set() { return std::get_if<foundation::Set>(&v_); }

    // Numeric accessors accept any of integer, unsigned, double and bool; they answer nothing
    // for other kinds and for a value the target type cannot hold (a negative number as
    // unsigned, a double with a fraction or out of range as an integer).
    std::optional<std::int64_t> integer() const;
    std::optional<std::uint64_t> unsignedInteger() const;
    std::optional<double> number() const;

    // Conveniences with a fallback for the absent or mismatched case.
    std::string textOr(std::string_view fallback) const;
    std::int64_t integerOr(std::int64_t fallback) const { return integer().value_or(fallback); }
    double numberOr(double fallback) const { return number().value_or(fallback); }
    bool boolOr(bool fallback) const;

    // Dictionary lookup: the value under `key`, or null when this is no dictionary or the key is
    // absent.  Array lookup likewise by index.
    const Value& operator[](std::string_view key) const;
    const Value& operator[](std::size_t index) const;
    const Value& at(std::string_view key) const { return (*this)[key]; }
    bool contains(std::string_view key) const;
    // Number of elements of an array, dictionary or set; 0 for anything else.
    std::size_t count() const;

    // The "%@" description text; its format is documented in ValueDescription.h.
    std::string description() const;

    friend bool operator==(const Value& a, const Value& b);
    // Total order: by kind family (numbers together), then by content.  Used by Set.
    friend std::strong_ordering operator<=>(const Value& a, const Value& b);

private:
    std::variant<std::monostate, bool, std::int64_t, std::uint64_t, double, std::string, foundation::Data,
                 foundation::Date, foundation::Url, foundation::Array, foundation::Dictionary, foundation::Set>
        v_;
};

// The shared null value, for references to "nothing".
const Value& nullValue();

}  // namespace platform::foundation
