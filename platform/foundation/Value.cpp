/*
 * Implements the variant-backed value: checked reads, numeric conversions, lookups that fall back
 * to a shared null, and one total order over all kinds. Equality is defined through that order, so
 * the two can't disagree, and Set relies on it to find duplicates. Comparison first ranks values
 * by family and then compares contents, recursing through containers. The wall clock behind
 * Date::now is a replaceable function pointer held in an atomic.
 */
#include "platform/foundation/Value.h"

#include <atomic>
#include <cmath>
#include <ctime>
#include <limits>

#include "platform/foundation/ValueDescription.h"

namespace platform::foundation {

namespace {

// Numbers (not bools) compare among themselves by value.
enum class Family { Null, Bool, Number, Text, Data, Date, Url, Array, Dictionary, Set };

// Folds the three numeric kinds into one family, so that 1, 1u and 1.0 reach compareNumbers
// instead of being ranked by kind. The switch has no default, which lets a compiler warn when a
// new kind is left out.
Family familyOf(Value::Kind k) {
    switch (k) {
        case Value::Kind::Null:
            return Family::Null;
        case Value::Kind::Bool:
            return Family::Bool;
        case Value::Kind::Integer:
        case Value::Kind::Unsigned:
        case Value::Kind::Double:
            return Family::Number;
        case Value::Kind::Text:
            return Family::Text;
        case Value::Kind::Data:
            return Family::Data;
        case Value::Kind::Date:
            return Family::Date;
        case Value::Kind::Url:
            return Family::Url;
        case Value::Kind::Array:
            return Family::Array;
        case Value::Kind::Dictionary:
            return Family::Dictionary;
        case Value::Kind::Set:
            return Family::Set;
    }
    return Family::Null;
}

// A total order on reals: NaNs are one value, below every other, so that sets and equality stay
// consistent whatever a decoded number or date holds.
std::strong_ordering compareReals(long double x, long double y) {
    // NaN must be handled first: both < and > are false for it, so it would otherwise come out
    // equal to every number and break the ordering a std::set needs. With this, NaN against 5 is
    // less, and 5 against NaN is greater.
    if (std::isnan(x) || std::isnan(y)) {
        if (std::isnan(x) && std::isnan(y)) return std::strong_ordering::equal;
        return std::isnan(x) ? std::strong_ordering::less : std::strong_ordering::greater;
    }
    if (x < y) return std::strong_ordering::less;
    if (x > y) return std::strong_ordering::greater;
    return std::strong_ordering::equal;
}

// Exact comparison of two numbers of any numeric kind.
std::strong_ordering compareNumbers(const Value& a, const Value& b) {
    const auto ka = a.kind(), kb = b.kind();
    if (ka == Value::Kind::Double || kb == Value::Kind::Double) {
        // A double against an integer: compare as long double, which holds every 64-bit integer.
        const long double x = ka == Value::Kind::Double    ? *a.number()
                              : ka == Value::Kind::Integer ? static_cast<long double>(*a.integer())
                                                           : static_cast<long double>(*a.unsignedInteger());
        const long double y = kb == Value::Kind::Double    ? *b.number()
                              : kb == Value::Kind::Integer ? static_cast<long double>(*b.integer())
                                                           : static_cast<long double>(*b.unsignedInteger());
        return compareReals(x, y);
    }
    // Both integral: negative signed values sort below every unsigned one.
    const bool negA = ka == Value::Kind::Integer && *a.integer() < 0;
    const bool negB = kb == Value::Kind::Integer && *b.integer() < 0;
    // Negatives are settled before the unsigned reading below, which has no value for them. For
    // example, Integer -1 against Unsigned 1 gives less here, without any conversion.
    if (negA || negB) {
        if (negA && negB) return *a.integer() <=> *b.integer();
        return negA ? std::strong_ordering::less : std::strong_ordering::greater;
    }
    // Neither side is negative now, so both optionals hold a value. Reading as unsigned also
    // covers values above the signed maximum: Integer 5 sorts below Unsigned 9223372036854775808,
    // which integer() could not return.
    return *a.unsignedInteger() <=> *b.unsignedInteger();
}

}  // namespace

namespace {
// Joins whole seconds and nanoseconds: 5 s and 250000000 ns give 5.25.
double realTimeSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}
std::atomic<double (*)()> wallTimeSource{&realTimeSeconds};
}  // namespace

// The acquire load pairs with the release store in setWallTimeSource, so whatever the installing
// thread prepared before the store is visible to the function called here.
Date Date::now() { return Date{wallTimeSource.load(std::memory_order_acquire)()}; }

// Passing null restores the system clock, so the stored pointer is never null and now() can call
// it unchecked. The source may be called from any thread that asks for the time.
void Date::setWallTimeSource(double (*secondsSince1970)()) {
    wallTimeSource.store(secondsSince1970 ? secondsSince1970 : &realTimeSeconds, std::memory_order_release);
}

const char* Value::kindName(Kind k) {
    switch (k) {
        case Kind::Null:
            return "null";
        case Kind::Bool:
            return "bool";
        case Kind::Integer:
            return "integer";
        case Kind::Unsigned:
            return "unsigned";
        case Kind::Double:
            return "double";
        case Kind::Text:
            return "text";
        case Kind::Data:
            return "data";
        case Kind::Date:
            return "date";
        case Kind::Url:
            return "url";
        case Kind::Array:
            return "array";
        case Kind::Dictionary:
            return "dictionary";
        case Kind::Set:
            return "set";
    }
    return "?";
}

// Bool is left out although the numeric accessors accept it, since it forms a family of its own in
// comparisons.
bool Value::isNumber() const { return kind() == Kind::Integer || kind() == Kind::Unsigned || kind() == Kind::Double; }

std::optional<bool> Value::boolean() const {
    if (const bool* b = std::get_if<bool>(&v_)) return *b;
    return std::nullopt;
}

std::optional<Date> Value::date() const {
    if (const Date* d = std::get_if<Date>(&v_)) return *d;
    return std::nullopt;
}

std::optional<std::int64_t> Value::integer() const {
    switch (kind()) {
        case Kind::Bool:
            return std::get<bool>(v_) ? 1 : 0;
        case Kind::Integer:
            return std::get<std::int64_t>(v_);
        case Kind::Unsigned: {
            const auto u = std::get<std::uint64_t>(v_);
            // Above 9223372036854775807 the cast would wrap to a negative number, so such values
            // answer nothing.
            if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
            return static_cast<std::int64_t>(u);
        }
        case Kind::Double: {
            const double d = std::get<double>(v_);
            // Truncation toward zero, as the platform's integer reading of a number does; values
            // outside the range answer nothing.
            if (!std::isfinite(d) || d < -9223372036854775808.0 || d >= 9223372036854775808.0) return std::nullopt;
            return static_cast<std::int64_t>(d);
        }
        default:
            return std::nullopt;
    }
}

std::optional<std::uint64_t> Value::unsignedInteger() const {
    switch (kind()) {
        case Kind::Bool:
            return std::get<bool>(v_) ? 1u : 0u;
        case Kind::Integer: {
            const auto i = std::get<std::int64_t>(v_);
            if (i < 0) return std::nullopt;
            return static_cast<std::uint64_t>(i);
        }
        case Kind::Unsigned:
            return std::get<std::uint64_t>(v_);
        case Kind::Double: {
            const double d = std::get<double>(v_);
            // The upper bound is 2^64 itself and is excluded: the largest uint64_t has no exact
            // double and would round up to it. Casting a double outside the target's range is
            // undefined behaviour, so the test has to come before the cast.
            if (!std::isfinite(d) || d <= -1.0 || d >= 18446744073709551616.0) return std::nullopt;
            return static_cast<std::uint64_t>(d);
        }
        default:
            return std::nullopt;
    }
}

// Integers beyond 2^53 in magnitude may be rounded: 9007199254740993 reads as 9007199254740992.
// That is why compareNumbers compares two integral values without going through this accessor.
std::optional<double> Value::number() const {
    switch (kind()) {
        case Kind::Bool:
            return std::get<bool>(v_) ? 1.0 : 0.0;
        case Kind::Integer:
            return static_cast<double>(std::get<std::int64_t>(v_));
        case Kind::Unsigned:
            return static_cast<double>(std::get<std::uint64_t>(v_));
        case Kind::Double:
            return std::get<double>(v_);
        default:
            return std::nullopt;
    }
}

std::string Value::textOr(std::string_view fallback) const {
    if (const auto* s = text()) return *s;
    return std::string(fallback);
}

// A bool answers itself and a number answers whether it differs from zero, so 0.0 is false and -2
// is true. Other kinds, text such as "true" included, give the fallback.
bool Value::boolOr(bool fallback) const {
    if (auto b = boolean()) return *b;
    if (isNumber()) return numberOr(0) != 0;
    return fallback;
}

// The reference points into this value's own map or to the shared null, so it lasts only while
// this value lives and the entry is not erased or the value reassigned. Since a miss gives null
// instead of failing, lookups can be chained through absent keys.
const Value& Value::operator[](std::string_view key) const {
    if (const auto* d = dictionary()) {
        auto it = d->find(key);
        if (it != d->end()) return it->second;
    }
    return nullValue();
}

const Value& Value::operator[](std::size_t index) const {
    if (const auto* a = array()) {
        if (index < a->size()) return (*a)[index];
    }
    return nullValue();
}

// Tells a key that is present with a null value from an absent one, which operator[] can't do.
bool Value::contains(std::string_view key) const {
    const auto* d = dictionary();
    return d && d->find(key) != d->end();
}

std::size_t Value::count() const {
    if (const auto* a = array()) return a->size();
    if (const auto* d = dictionary()) return d->size();
    if (const auto* s = set()) return s->size();
    return 0;
}

std::string Value::description() const { return describe(*this); }

// Follows the order below, so Integer 1 equals Double 1.0 and a Set keeps just one of them.
bool operator==(const Value& a, const Value& b) { return (a <=> b) == 0; }

std::strong_ordering operator<=>(const Value& a, const Value& b) {
    const Family fa = familyOf(a.kind()), fb = familyOf(b.kind());
    // The declaration order of Family decides here: null sorts before bools, bools before numbers,
    // numbers before text, and so on. Reordering that enum would change the iteration order of
    // mixed sets.
    if (fa != fb) return fa <=> fb;
    switch (fa) {
        case Family::Null:
            return std::strong_ordering::equal;
        case Family::Bool:
            return *a.boolean() <=> *b.boolean();
        case Family::Number:
            return compareNumbers(a, b);
        case Family::Text:
            return *a.text() <=> *b.text();
        case Family::Data:
            return *a.data() <=> *b.data();
        case Family::Date:
            // Date's own defaulted comparison yields a partial order because of its double, so the
            // seconds go through compareReals to get a strong one.
            return compareReals(a.date()->secondsSince1970, b.date()->secondsSince1970);
        case Family::Url:
            return a.url()->text <=> b.url()->text;
        case Family::Array:
            return *a.array() <=> *b.array();
        case Family::Dictionary:
            // Compares entry by entry in key order, the key first and then its value; if one
            // dictionary is a prefix of the other, the shorter sorts first. Array and Set elements
            // are likewise compared lexicographically, each recursing into this operator.
            return *a.dictionary() <=> *b.dictionary();
        case Family::Set:
            return *a.set() <=> *b.set();
    }
    return std::strong_ordering::equal;
}

const Value& nullValue() {
    // Built on first use and shared by all callers, so a failed lookup can return a reference that
    // doesn't dangle.
    static const Value null;
    return null;
}

}  // namespace platform::foundation
