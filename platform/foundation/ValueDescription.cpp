/*
 * Renders a value as indented, human-readable text. describe starts a recursive writer that
 * appends to a single output string; scalars are written directly, while containers put each
 * element on its own line, four spaces deeper per level. The nested flag travels with the
 * recursion and decides whether text is quoted. Output is deterministic, because dictionaries and
 * sets iterate in sorted order.
 */
#include "platform/foundation/ValueDescription.h"

#include <charconv>
#include <cmath>
#include <ctime>

namespace platform::foundation {

namespace {

// Empty text is not a bare word, so it shows as a pair of quotes instead of vanishing. Bytes
// outside ASCII fail the test too, so accented text is quoted.
bool isBareWord(const std::string& s) {
    if (s.empty()) return false;
    for (unsigned char c : s) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                        c == '$' || c == '.' || c == '/' || c == ':' || c == '-';
        if (!ok) return false;
    }
    return true;
}

// Escapes quotes, backslashes, newlines and tabs and copies other bytes unchanged, so UTF-8
// sequences stay intact. For example, lamp-1 stays bare, while two words get quotes because of the
// space.
std::string quoted(const std::string& s) {
    if (isBareWord(s)) return s;
    std::string out = "\"";
    for (char c : s) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out += c;
        }
    }
    out += '"';
    return out;
}

std::string formatDouble(double d) {
    // Special values are spelled out here so that the sign or payload of a NaN never shows.
    if (std::isnan(d)) return "nan";
    if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
    char buf[64];
    // Without a precision, to_chars writes the shortest text that reads back as the same double:
    // 0.1 gives 0.1, and 1.0 gives 1 with no decimal point.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d);
    return ec == std::errc() ? std::string(buf, end) : std::string("0");
}

std::string formatDate(double secondsSince1970) {
    // About 31 million years either way: well inside what time_t and the calendar routines hold.
    constexpr double kCalendarLimit = 1e15;
    // Must precede the cast to time_t, which is undefined for NaN, infinities and values out of
    // its range.
    if (!std::isfinite(secondsSince1970) || std::fabs(secondsSince1970) > kCalendarLimit)
        return formatDouble(secondsSince1970) + " s since 1970";
    // Floor, not truncation, so times before 1970 fall in the right second: -0.5 becomes -1 and
    // prints 1969-12-31 23:59:59 +0000. The fraction is not shown.
    const auto whole = static_cast<std::time_t>(std::floor(secondsSince1970));
    std::tm tm{};
    if (gmtime_r(&whole, &tm) == nullptr) return formatDouble(secondsSince1970) + " s since 1970";
    char buf[64];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S +0000", &tm);
    return buf;
}

std::string formatData(const Data& data) {
    static const char* hex = "0123456789abcdef";
    std::string out = "{length = " + std::to_string(data.size()) + ", bytes = 0x";
    // At most 64 bytes are printed, while the length field gives the true size: 100 bytes show
    // length = 100, then 128 hex digits and "...".
    const std::size_t shown = data.size() <= 64 ? data.size() : 64;
    for (std::size_t i = 0; i < shown; ++i) {
        out += hex[data[i] >> 4];
        out += hex[data[i] & 0xf];
    }
    if (shown < data.size()) out += "...";
    out += '}';
    return out;
}

void describeInto(const Value& v, int level, bool nested, std::string& out);

// The opening bracket continues the current line, and the closing one is indented to the caller's
// level. Commas go between items, with none after the last; an empty collection still prints its
// brackets on two lines.
void describeItems(const auto& items, int level, const char* open, const char* close, std::string& out) {
    const std::string inner(static_cast<std::size_t>(level + 1) * 4, ' ');
    out += open;
    out += '\n';
    std::size_t i = 0;
    for (const auto& item : items) {
        out += inner;
        describeInto(item, level + 1, true, out);
        if (++i < items.size()) out += ',';
        out += '\n';
    }
    out.append(static_cast<std::size_t>(level) * 4, ' ');
    out += close;
}

// Appends to out and adds no newline after the value, leaving separators to the caller. Recursion
// goes as deep as the value is nested.
void describeInto(const Value& v, int level, bool nested, std::string& out) {
    switch (v.kind()) {
        case Value::Kind::Null:
            out += "<null>";
            return;
        case Value::Kind::Bool:
            // Same text as the integers 1 and 0, so the kind can't be recovered from a
            // description.
            out += *v.boolean() ? "1" : "0";
            return;
        case Value::Kind::Integer:
            out += std::to_string(*v.integer());
            return;
        case Value::Kind::Unsigned:
            out += std::to_string(*v.unsignedInteger());
            return;
        case Value::Kind::Double:
            out += formatDouble(*v.number());
            return;
        case Value::Kind::Text:
            // Text on its own is returned unchanged; inside a container it is quoted when needed,
            // to keep its edges visible.
            out += nested ? quoted(*v.text()) : *v.text();
            return;
        case Value::Kind::Data:
            out += formatData(*v.data());
            return;
        case Value::Kind::Date:
            out += formatDate(v.date()->secondsSince1970);
            return;
        case Value::Kind::Url:
            out += v.url()->text;
            return;
        case Value::Kind::Array:
            describeItems(*v.array(), level, "(", ")", out);
            return;
        case Value::Kind::Set:
            describeItems(*v.set(), level, "{(", ")}", out);
            return;
        case Value::Kind::Dictionary: {
            const std::string inner(static_cast<std::size_t>(level + 1) * 4, ' ');
            out += "{\n";
            for (const auto& [key, item] : *v.dictionary()) {
                out += inner;
                out += quoted(key);
                out += " = ";
                describeInto(item, level + 1, true, out);
                // Unlike the commas in arrays, the semicolon also follows the last entry.
                out += ";\n";
            }
            out.append(static_cast<std::size_t>(level) * 4, ' ');
            out += '}';
            return;
        }
    }
}

}  // namespace

std::string describe(const Value& value) {
    std::string out;
    describeInto(value, 0, false, out);
    return out;
}

}  // namespace platform::foundation
