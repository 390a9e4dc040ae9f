// The attribute check and its new-value rules: read a characteristic, make a new legal value from
// its description, write it and read it back.
#include <limits>

#include "app/engine/CharacteristicDescriptions.h"
#include "app/engine/EngineLog.h"
#include "app/engine/EngineNumbers.h"
#include "app/engine/Utilities.h"
#include "app/engine/VTDDomora.h"
#include "platform/home/DXCharacteristic.h"
#include "platform/home/DXTypeConstants.h"

namespace vetrix {

using platform::foundation::Dictionary;
using platform::foundation::Value;

namespace {

using enginelog::kFailure;
using enginelog::kSuccess;
constexpr const char* kTlvText = "Not verify range for tlv8 for now";

std::optional<std::string> textOf(const Dictionary& d, std::string_view key) {
    // An entry that is present but not text counts as missing.
    auto found = d.find(key);
    if (found == d.end() || !found->second.text()) return std::nullopt;
    return *found->second.text();
}

bool boolOf(const Dictionary& d, std::string_view key) {
    auto found = d.find(key);
    // A missing flag reads as false, so a description without "Readable" is treated as unreadable.
    return found != d.end() && found->second.boolOr(false);
}

// The "%@" form of a parsed bound: the number, or "(null)".
std::string describeNumber(const std::optional<Value>& number) {
    return number ? enginelog::describe(*number) : std::string(enginelog::kNull);
}

// Keeps a step at the edge of the range from wrapping round: the largest value plus 1 stays the
// largest, and a negative step stops at the smallest.
std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return sum;
}

// Whether a value has an integer reading: numbers, booleans and texts do; data, dates,
// collections and null do not.
bool hasIntegerValue(const Value& v) { return v.isNumber() || v.boolean().has_value() || v.text() != nullptr; }

// Equality of two values as objects: numbers and booleans by numeric value (1 equals 1.0 and
// true), everything else by kind and content.
bool objectsEqual(const Value& a, const Value& b) {
    const bool aNumeric = a.isNumber() || a.boolean().has_value();
    const bool bNumeric = b.isNumber() || b.boolean().has_value();
    if (aNumeric && bNumeric) {
        // Booleans become 1 or 0 first, so a written true matches a 1 read back. The text "1" does
        // not match the number 1.
        auto n = [](const Value& v) { return v.boolean() ? Value(*v.boolean() ? 1 : 0) : v; };
        return n(a) == n(b);
    }
    return a == b;
}

// The optionals record whether a bound was given. Without one, minValue and maxValue hold 0, which
// is no limit, so test the optional before using the number. A missing step counts as 1.
struct Bounds {
    std::optional<Value> min, max, step;
    std::int64_t minValue = 0, maxValue = 0, stepValue = 1;
};

Bounds boundsOf(const Dictionary& description) {
    Bounds b;
    b.min = CharacteristicDescriptions::number(description, "MinValue");
    b.max = CharacteristicDescriptions::number(description, "MaxValue");
    b.step = CharacteristicDescriptions::number(description, "Step");
    if (b.min) b.minValue = integerValue(*b.min);
    if (b.max) b.maxValue = integerValue(*b.max);
    if (b.step) b.stepValue = integerValue(*b.step);
    return b;
}

}  // namespace

// --- New values ----------------------------------------------------------------------------------

Value VTDDomora::verifyRangeAndGenerateNewValue(const Description& description, const Value& oldValue,
                                                Response* withResponse) {
    // A missing format reads as empty and falls through to the numeric rules. For an old value
    // that is not null, the result is null only when that value is out of range.
    const std::string format = textOf(description, "Format").value_or("");
    // Negating makes sure the write changes something.
    if (format == "bool") return Value(!boolValue(oldValue));
    if (format == "string") {
        // A value that is no text has no reversed form: it is given back.
        if (const std::string* text = oldValue.text()) return Value(reverseString(*text));
        return oldValue;
    }
    // Matches "tlv" anywhere in the format, so "tlv8" is included.
    if (format.find("tlv") != std::string::npos) {
        enginelog::general(kTlvText);
        return oldValue;
    }
    // Numeric.  An old value without an integer reading (data) is given back, as for TLV.
    if (!hasIntegerValue(oldValue)) return oldValue;
    const Bounds b = boundsOf(description);
    const std::int64_t v = integerValue(oldValue);
    // A bound the description leaves out is not checked.
    if ((b.min && v < b.minValue) || (b.max && v > b.maxValue)) {
        const std::string text = "value = " + enginelog::describe(oldValue) +
                                 " out of range min = " + describeNumber(b.min) + ", max = " + describeNumber(b.max);
        enginelog::general(text);
        // The caller may pass no response; the null result alone then tells of the failure.
        if (withResponse) *withResponse = errorResponseWithMessage(text);
        return Value();
    }
    // Steps up and starts again at the minimum past the top: with 0 to 100 and step 1, 40 gives
    // 41, while 100 gives 101, which is too large, so 0. Without a maximum the step is not used,
    // and the minimum, if given, is the result.
    const std::int64_t next = saturatingAdd(v, b.stepValue);
    if (b.max && b.maxValue >= next) return Value(static_cast<long long>(next));
    if (b.min) return Value(static_cast<long long>(b.minValue));
    enginelog::general("oldValue = " + enginelog::describe(oldValue) + ", minValue = " + describeNumber(b.min) +
                       ", maxValue = " + describeNumber(b.max));
    // Reached without a minimum when the step passes the maximum or no maximum is given. The old
    // value goes back, so the caller still has something to write.
    return oldValue;
}

Value VTDDomora::verifyRangeAndGenerateNewValue(const Description& description, Response* /*withResponse*/) {
    // Serves where there is no value to start from, so the step is taken from the minimum, or from
    // 0 without one. Minimum 10, maximum 30 and step 5 give 15; without the maximum the result is
    // 10.
    const std::string format = textOf(description, "Format").value_or("");
    if (format == "bool") return Value(true);
    if (format == "string") return Value("Trelmo");
    if (format.find("tlv") != std::string::npos) {
        enginelog::general(kTlvText);
        // With no old value to hand back, null is the answer, and verifyAttribute treats it as a
        // failure to generate a value.
        return Value();
    }
    const Bounds b = boundsOf(description);
    const std::int64_t next = saturatingAdd(b.min ? b.minValue : 0, b.stepValue);
    if (b.max && b.maxValue >= next) return Value(static_cast<long long>(next));
    if (b.min) return Value(static_cast<long long>(b.minValue));
    enginelog::general("minValue = " + describeNumber(b.min) + ", maxValue = " + describeNumber(b.max));
    // Unlike the rule with an old value, this ends in null when the bounds yield nothing.
    return Value();
}

// --- Identify ------------------------------------------------------------------------------------

std::optional<trelmo::Response> VTDDomora::verifySpecialCharacteristics(const OptionalText& type,
                                                                        const CharacteristicRef& characteristic,
                                                                        bool expectSuccess, std::string_view tcName) {
    // Nothing returned means "not Identify, go on with the ordinary check". Identify itself is
    // only written, with 1: no read, no range rule.
    if (!type || *type != platform::home::DXCharacteristicTypeIdentify) return std::nullopt;
    return writeValue(Value(1), characteristic, expectSuccess, tcName);
}

std::optional<trelmo::Response> VTDDomora::verifySpecialCharacteristics(const CharacteristicRef& characteristic,
                                                                        bool expectSuccess, std::string_view tcName) {
    // Without a characteristic the answer is the same as for one that is not Identify.
    if (!characteristic) return std::nullopt;
    return verifySpecialCharacteristics(characteristic->characteristicType(), characteristic, expectSuccess, tcName);
}

// --- Attribute check -----------------------------------------------------------------------------

std::optional<trelmo::Response> VTDDomora::verifyAttribute(const Description& description,
                                                           const CharacteristicRef& characteristic, bool expectSuccess,
                                                           std::string_view tcName) {
    // Runs read, new value, write and read-back, each step only if the one before allows it. The
    // result is a failing response from the step that failed, nothing when a failure was expected
    // and the check ends without a failing response, and an empty response on success. The
    // Identify branch hands back what its write gives.
    const std::string name = enginelog::textOrNull(textOf(description, "CharName"));
    const bool readable = boolOf(description, "Readable");
    const bool writable = boolOf(description, "Writable");

    displayUserLog("Verifying characteristic " + name, kLogDetail);
    // The type tested comes from the description, not from the characteristic itself.
    if (auto identify =
            verifySpecialCharacteristics(textOf(description, "CharUUID"), characteristic, expectSuccess, tcName))
        return identify;

    Response read;
    // A characteristic not marked readable is read all the same, with failure as the expected
    // outcome.
    const Value valueRead = readCharacteristic(characteristic, readable ? expectSuccess : false, tcName, &read);
    if (read.didFail()) return read;

    // Each branch below closes this checkpoint before the write begins or the method returns.
    logCreateCheckpoint("Checking range and new value", expectSuccess ? kSuccess : kFailure);
    std::optional<std::string> failure;
    Value newValue;
    Response range;  // what the rule may store is not handed on
    // A value that was read is the base for the new one. A readable characteristic that gave null
    // is a failure, since the range rule has nothing to start from; an unreadable one gets its
    // value from the description alone.
    if (readable && !valueRead.isNull()) {
        newValue = verifyRangeAndGenerateNewValue(description, valueRead, &range);
        if (newValue.isNull()) failure = name + " no new value returned for write!";
    } else if (readable) {
        failure = name + " no value returned from read!";
    } else {
        newValue = verifyRangeAndGenerateNewValue(description, &range);
        if (newValue.isNull()) failure = name + " failed to generate new value!";
    }
    if (failure) {
        // An expected failure is met already by having no value to write: the checkpoint passes
        // and the write is skipped.
        if (!expectSuccess) {
            logPassCheckpoint(true, kFailure, false, tcName);
            return std::nullopt;
        }
        logPassCheckpoint(false, kFailure, true, tcName);
        return errorResponseWithMessage(*failure);
    }

    logPassCheckpoint(true, kSuccess, false, tcName);
    // The write does not depend on `writable`; that flag only decides, with `readable`, whether
    // the value is read back.
    Response written = writeValue(newValue, characteristic, expectSuccess, tcName);
    if (written.didFail()) return written;
    // With failure expected, there is no new value to confirm.
    if (!expectSuccess) return std::nullopt;

    logCreateCheckpoint("Confirming the new value is set", kSuccess);
    if (!(writable && readable)) return Response();  // no read-back; the checkpoint stays open
    Response readBack;
    const Value valueReadBack = readCharacteristic(characteristic, true, tcName, &readBack);
    // newValue is not null at this point, so a read-back that yields nothing shows up as a
    // mismatch.
    if (!objectsEqual(valueReadBack, newValue)) {
        const std::string text = name + " : value read (" + enginelog::describe(valueReadBack) +
                                 ") does not match new value (" + enginelog::describe(newValue) + ")";
        logPassCheckpoint(false, kFailure, true, tcName);
        return errorResponseWithMessage(text);
    }
    logPassCheckpoint(true, kSuccess, false, tcName);
    return Response();
}

}  // namespace vetrix
