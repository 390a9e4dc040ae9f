// The values that a characteristic write stress writes: toggles between two states, a changed
// last character, and random values on the step grid of the numeric formats.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>

#include <locale.h>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "app/engine/EngineNumbers.h"
#include "app/engine/Utilities.h"
#include "app/stress/Model.h"
#include "app/stress/StressValues.h"
#include "platform/foundation/Text.h"
#include "platform/home/DXCharacteristic.h"

namespace vetrix {

namespace {

using platform::foundation::Array;
using platform::foundation::Data;
using platform::foundation::Dictionary;
using platform::foundation::Value;
using platform::home::DXCharacteristicMetadata;

using stressvalues::sameValue;
using stressvalues::toFloat;

// An absent bound or step reads as 0, so newNumber() sees a float format without bounds as the
// range 0 to 0.
float readFloat(const std::optional<Value>& v) { return v ? toFloat(v->numberOr(0)) : 0.0f; }

// Cut toward zero into the range of T (NaN gives 0).
template <typename T>
T cutTowardZero(double d) {
    // NaN has to go first: it fails both comparisons below, and casting it to an integer type is
    // undefined.
    if (std::isnan(d)) return 0;
    if (d <= static_cast<double>(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
    // The limits are compared as doubles, and for uint64 the maximum rounds up to 2^64. With >=
    // that rounded value is caught here too, so the cast below only gets numbers that T can hold.
    if (d >= static_cast<double>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
    return static_cast<T>(d);
}

// An absent value reads as 0. newNumber() relies on this: a missing step and a step of 0 take the
// same branch there.
std::int64_t readInt64(const std::optional<Value>& v) { return v ? integerValue(*v) : 0; }

// The range of the integer formats.
std::pair<std::int64_t, std::int64_t> rangeOf(std::int64_t format) {
    // Only newNumber() asks, and only for the integer formats other than uint64, so the default
    // case stands for kFormatInt, which is signed 32-bit.
    switch (format) {
        case Model::kFormatUInt8:
            return {0, std::numeric_limits<std::uint8_t>::max()};
        case Model::kFormatUInt16:
            return {0, std::numeric_limits<std::uint16_t>::max()};
        case Model::kFormatUInt32:
            return {0, std::numeric_limits<std::uint32_t>::max()};
        default:
            return {std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()};
    }
}

// The metadata's bound as it holds it; null when absent.
Value bound(const std::optional<Value>& v) { return v ? *v : Value(); }

// `text` with its last composed character sequence replaced by "R", or by "r" when it already
// ends in "R"; "R" for the empty text.
std::string replaceLastCharacter(const std::string& text) {
    if (text.empty()) return "R";
    // The boundaries are searched in UTF-16 units, so lastStart is an index into `units` and not
    // into the bytes of `text`.
    const auto units = icu::UnicodeString::fromUTF8(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> characters(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    std::int32_t lastStart = 0;
    if (U_SUCCESS(status) && characters) {
        // last() moves to the end of the text and previous() steps back to where the final
        // sequence starts. A letter with a combining accent is therefore replaced as a whole and
        // leaves no stray accent. The max() keeps the iterator's "done" value of -1 from being
        // used as an index.
        characters->setText(units);
        characters->last();
        lastStart = std::max<std::int32_t>(characters->previous(), 0);
    } else {
        // Without an iterator the cut goes back one code point, which still keeps a surrogate pair
        // together.
        lastStart = units.moveIndex32(units.length(), -1);
    }
    std::string prefix;
    units.tempSubString(0, lastStart).toUTF8String(prefix);
    // The result always differs from `text`, so each write is a change: "Lamp" becomes "LamR",
    // then "Lamr", then "LamR" again.
    std::string replaced = prefix + "R";
    return replaced == text ? prefix + "r" : replaced;
}

// The number at the start of `text` (after white space), as C reads it in its own locale: 0 when
// there is none.  Hexadecimal forms, infinities and NaN are not read.
double leadingDouble(const std::string& text) {
    // The scan finds the longest plain decimal number and passes just that piece to strtod_l,
    // which would otherwise also accept hexadecimal, "inf" and "nan". "12.5abc" gives 12.5 and
    // "0x10" gives 0.
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    const std::size_t start = i;
    auto digits = [&] {
        const std::size_t from = i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
        return i - from;
    };
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    // Digits on both sides of the point are counted together, so "5." and ".5" are numbers while
    // "." or a lone sign gives 0.
    std::size_t mantissa = digits();
    if (i < text.size() && text[i] == '.') {
        ++i;
        mantissa += digits();
    }
    if (mantissa == 0) return 0;
    // The exponent joins the number only when it has digits of its own; "2e+" ends before the "e"
    // and reads as 2.
    std::size_t end = i;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        if (digits() > 0) end = i;
    }
    // Made once and kept for the life of the process. With its numeric rules the point is the
    // decimal separator even when the process locale uses a comma.
    static const locale_t c = ::newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
    const std::string number = text.substr(start, end - start);
    return ::strtod_l(number.c_str(), nullptr, c);
}

// Empty parts are kept: "a,,b" gives three parts, a trailing separator adds an empty last one, and
// the empty text gives one empty part.
Array split(const std::string& text, char separator) {
    Array parts;
    std::size_t from = 0;
    for (;;) {
        const auto at = text.find(separator, from);
        parts.emplace_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos) return parts;
        from = at + 1;
    }
}

}  // namespace

Model::Value Model::getNewValue(const CharacteristicRef& characteristic) const {
    return getNewValue(characteristic, characteristic ? characteristic->value() : Value());
}

// The current value decides the toggles, so repeated calls alternate only if the caller passes in
// the value written last. A characteristic without metadata is treated like one whose metadata has
// no entries.
Model::Value Model::getNewValue(const CharacteristicRef& characteristic, const Value& fromValue) const {
    if (fromValue.isNull()) return getBlankValue(characteristic);
    const DXCharacteristicMetadata metadata =
        characteristic ? characteristic->metadata().value_or(DXCharacteristicMetadata{}) : DXCharacteristicMetadata{};
    const std::int64_t format = formatCode(metadata.format);
    switch (format) {
        case kFormatString:
            // A value of another kind counts as the empty text.
            return Value(replaceLastCharacter(fromValue.text() ? *fromValue.text() : std::string()));
        case kFormatBool:
            // Only a current false gives true; any other value gives false.
            return Value(sameValue(fromValue, Value(false)));
        case kFormatArray:
            return Value(Array{});
        case kFormatDictionary:
            return Value(Dictionary{});
        case kFormatData:
            // A current value that is neither sample goes to data1_, and from there the two
            // alternate. TLV8 below works the same way.
            return Value(sameValue(fromValue, Value(data1_)) ? data2_ : data1_);
        case kFormatTLV8:
            return Value(sameValue(fromValue, Value(tlv81_)) ? tlv82_ : tlv81_);
        case kFormatUInt64: {
            // This format toggles between its bounds and ignores the step. With bounds 0 and 100,
            // a current 0 gives 100, while 100 or 37 gives 0. If the chosen bound is absent, 0 is
            // written.
            const Value chosen = sameValue(fromValue, bound(metadata.minimumValue)) ? bound(metadata.maximumValue)
                                                                                  : bound(metadata.minimumValue);
            return chosen.isNull() ? Value(0) : chosen;
        }
        case kFormatFloat:
        case kFormatInt:
        case kFormatUInt8:
        case kFormatUInt16:
        case kFormatUInt32:
            return newNumber(format, metadata, fromValue);
        default:
            return Value(Data{0x00});
    }
}

Model::Value Model::newNumber(std::int64_t format, const DXCharacteristicMetadata& metadata,
                              const Value& fromValue) const {
    if (format == kFormatFloat) {
        const float maximum = readFloat(metadata.maximumValue);
        const float minimum = readFloat(metadata.minimumValue);
        if (metadata.stepValue) {
            const float step = readFloat(metadata.stepValue);
            // A step of 0 leaves only the minimum; a negative step or a maximum below the minimum
            // leaves no grid to draw from.
            if (!(step > 0) || maximum < minimum) return Value(static_cast<double>(minimum));
            // The number of whole steps, cut toward zero, is the limit of the draw. For 10 to 38
            // by 0.5 it is 56, so k is below 56 and the result lies between 10 and 37.5.
            const float steps = (maximum - minimum) / step;
            const auto count = cutTowardZero<std::int32_t>(steps);
            const auto k = static_cast<float>(randomIndexBelow(static_cast<std::uint64_t>(std::max(count, 0))));
            const float result = minimum + k * step;
            return Value(static_cast<double>(result));
        }
        // Without a step the draw moves in whole units from the minimum, and the added 1 makes the
        // maximum reachable: 10 to 38 gives a count of 29, so k is 0 to 28. A negative span is cut
        // to 0 by cutTowardZero().
        const float span = maximum - minimum + 1.0f;
        const auto count = cutTowardZero<std::uint32_t>(span);
        const auto k = static_cast<float>(randomIndexBelow(count));
        const float result = minimum + k;
        return Value(static_cast<double>(result));
    }

    // Integer formats.  Bounds and step are read as 64-bit integers, so that a uint32 range up to
    // 4294967295 is drawn from whole.
    const std::int64_t step = readInt64(metadata.stepValue);
    // Without a usable step there is no grid, so the value toggles between the bounds just as the
    // metadata holds them, not clamped to the format. An absent bound comes back as null.
    if (step == 0) {
        return sameValue(fromValue, bound(metadata.minimumValue)) ? bound(metadata.maximumValue)
                                                                  : bound(metadata.minimumValue);
    }
    const auto [low, high] = rangeOf(format);
    // Clamping keeps each drawn value within the format, for example a uint8 maximum of 300 counts
    // as 255. It also keeps the subtraction and the multiplication below well inside 64 bits.
    const std::int64_t minimum = std::clamp(readInt64(metadata.minimumValue), low, high);
    const std::int64_t maximum = std::clamp(readInt64(metadata.maximumValue), low, high);
    if (step < 0 || maximum < minimum) return Value(minimum);
    // Division rounds down and the draw includes the last grid point, so no value passes the
    // maximum: 0 to 100 by 30 gives 3 steps, k from 0 to 3, and the values 0, 30, 60 and 90.
    const std::int64_t steps = (maximum - minimum) / step;
    const auto k = static_cast<std::int64_t>(randomIndexBelow(static_cast<std::uint64_t>(steps) + 1));
    return Value(minimum + k * step);
}

// Gives the starting point for getNewValue(): once this value is the current one, the next call
// moves on from it, for example from true to false, from data1_ to data2_ or from "BlankString" to
// "BlankStrinR".
Model::Value Model::getBlankValue(const CharacteristicRef& characteristic) const {
    const DXCharacteristicMetadata metadata =
        characteristic ? characteristic->metadata().value_or(DXCharacteristicMetadata{}) : DXCharacteristicMetadata{};
    switch (formatCode(metadata.format)) {
        case kFormatString:
            return Value(kBlankString);
        case kFormatBool:
            return Value(true);
        case kFormatArray:
            return Value(Array{});
        case kFormatDictionary:
            return Value(Dictionary{});
        case kFormatData:
            return Value(data1_);
        case kFormatTLV8:
            return Value(tlv81_);
        case kFormatFloat:
        case kFormatInt:
        case kFormatUInt8:
        case kFormatUInt16:
        case kFormatUInt32:
        case kFormatUInt64:
            // The maximum is passed on as the metadata holds it, without clamping to the format's
            // range.
            return metadata.maximumValue ? *metadata.maximumValue : Value(0);
        default:
            return Value(Data{0x00});
    }
}

Model::Value Model::getTranslatedValue(const std::optional<std::string>& text,
                                       const CharacteristicRef& forCharacteristic) const {
    if (!forCharacteristic) return Value();
    std::optional<std::string> s = text;
    if (s && *s == "(null)") s.reset();
    const auto& metadata = forCharacteristic->metadata();
    const std::int64_t format = formatCode(metadata ? metadata->format : std::nullopt);
    // Both readings are made before the format is known; `whole` serves the integer formats up to
    // 32 bits and `decoded` the data and TLV8 formats.
    const std::int32_t whole = s ? int32Value(Value(*s)) : 0;
    const auto decoded = s ? platform::foundation::text::base64Decode(*s) : std::nullopt;
    switch (format) {
        case kFormatString:
            return s ? Value(*s) : Value();
        case kFormatBool:
            return Value(s ? integerValue(Value(*s)) != 0 : false);
        case kFormatArray:
            return s ? Value(split(*s, ',')) : Value();
        case kFormatDictionary:
            return s ? Value(split(*s, '?')) : Value();
        case kFormatData:
            // Text that is missing or is not base64 falls back to the toggle against the
            // characteristic's own value, so these formats always yield something to write.
            if (decoded) return Value(*decoded);
            return Value(sameValue(forCharacteristic->value(), Value(data1_)) ? data2_ : data1_);
        case kFormatTLV8:
            if (decoded) return Value(*decoded);
            return Value(sameValue(forCharacteristic->value(), Value(tlv81_)) ? tlv82_ : tlv81_);
        case kFormatFloat:
            return Value(s ? leadingDouble(*s) : 0.0);
        case kFormatInt:
            return Value(std::int64_t{whole});
        case kFormatUInt8:
            // The cast keeps the low 8 bits and does not clamp: a `whole` of 300 gives 44 and -1
            // gives 255. The 16-bit and 32-bit cases wrap in the same way.
            return Value(std::uint64_t{static_cast<std::uint8_t>(whole)});
        case kFormatUInt16:
            return Value(std::uint64_t{static_cast<std::uint16_t>(whole)});
        case kFormatUInt32:
            return Value(std::uint64_t{static_cast<std::uint32_t>(whole)});
        case kFormatUInt64: {
            // Read as a double because `whole` holds only 32 bits. Numbers above 2^53 may lose
            // their last digits, negative ones become 0, and ones too large become the uint64
            // maximum.
            const double d = s ? leadingDouble(*s) : 0.0;
            return Value(d > 0 ? cutTowardZero<std::uint64_t>(d) : std::uint64_t{0});
        }
        default:
            // For other formats the text plays no part; the value comes from the characteristic
            // alone.
            return getNewValue(forCharacteristic);
    }
}

// Tells the two toggle states of the bool, data and TLV8 formats apart, using the same comparison
// as getNewValue().
bool Model::getFirstValueFor(const Value& value) const {
    return sameValue(value, Value(true)) || sameValue(value, Value(data2_)) || sameValue(value, Value(tlv82_));
}

}  // namespace vetrix
