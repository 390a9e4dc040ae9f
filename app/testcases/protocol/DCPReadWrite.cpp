// Read and write verification of one characteristic, and the values they write.
#include <algorithm>
#include <cctype>

#include "app/engine/CharacteristicDescriptions.h"
#include "app/engine/EngineLog.h"
#include "app/engine/EngineNumbers.h"
#include "app/engine/Utilities.h"
#include "app/testcases/protocol/DCPTestCases.h"
#include "app/testcases/protocol/ThermoStatTestCase.h"
#include "platform/home/DXCharacteristic.h"
#include "platform/home/DXConstants.h"
#include "platform/home/DXService.h"
#include "platform/home/DXTypeConstants.h"

namespace vetrix {

using platform::foundation::Value;
using namespace platform::home;

namespace {

// A null characteristic still gets a printable name, so the messages can be built before anything
// is checked.
std::string displayName(const DCPTestCases::CharacteristicRef& c) { return c ? c->localizedDescription() : "(null)"; }

// The service can be missing even when the characteristic is not, hence the second test.
std::string serviceName(const DCPTestCases::CharacteristicRef& c) {
    auto service = c ? c->service() : nullptr;
    return service ? service->name() : "(null)";
}

std::string yesNo(bool b) { return b ? "YES" : "NO"; }
std::string writable(bool b) { return b ? "writable" : "not writable"; }

trelmo::Response passing(std::string text) { return trelmo::Response(Value(std::move(text))); }

// The lambda takes unsigned char because std::tolower is undefined for negative values, which a
// plain char can hold for non-ASCII bytes.
std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char ch) { return std::tolower(ch); });
    return text;
}

// The format attribute as stored, and in lower case.
struct Format {
    std::string stored;
    std::string lower;
    // Matches by substring, so "tlv8" counts as well as "tlv". It reads the lower-case copy, which
    // must be filled before this is called.
    bool rawData() const {
        return lower.find("tlv") != std::string::npos || lower.find("data") != std::string::npos;
    }
};

// A number attribute ("MinValue", "MaxValue", "Step"): text read as the description files write it
// (locale-free); anything else, or a text that does not parse, is absent.
std::optional<Value> numberAttribute(const Value& attribute) {
    const std::string* text = attribute.text();
    if (!text) return std::nullopt;
    return CharacteristicDescriptions::parseNumber(*text);
}

// The platform's truth value of a text: "Y", "y", "T", "t" or a non-zero digit first, after
// white space, an optional sign and leading zeros.
bool textTruth(const std::string& text) {
    // For " -007" the scan passes the space, the sign and both zeros and stops at 7, which is
    // true. "0.5" stops at the point and is false.
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    while (i < text.size() && text[i] == '0') ++i;
    // Empty text, or text made up only of skipped characters such as "000", ends here as false.
    if (i == text.size()) return false;
    const char ch = text[i];
    return ch == 'Y' || ch == 'y' || ch == 'T' || ch == 't' || (ch >= '1' && ch <= '9');
}

// Numbers, booleans and texts have an integer reading; raw data, collections and null do not.
bool hasIntegerReading(const Value& v) { return v.isNumber() || v.boolean().has_value() || v.text() != nullptr; }

// Narrower than hasIntegerReading: texts are left out, so valuesMatch compares a text by content
// even when it spells a number.
bool isNumeric(const Value& v) { return v.isNumber() || v.boolean().has_value(); }

// A number as it is; a boolean as the number 1 or 0.
Value asNumber(const Value& v) {
    if (auto b = v.boolean()) return Value(*b ? 1 : 0);
    return v;
}

}  // namespace

// Numbers (booleans as 1 and 0) by numeric value: integers exactly, a double against an integer
// or a double by value (the platform value's own comparison), never by an integer reading, which
// would cut 21.5 to 21.  Everything else by content.
bool DCPTestCases::valuesMatch(const Value& a, const Value& b) {
    if (isNumeric(a) && isNumeric(b)) return asNumber(a) == asNumber(b);
    return a == b;
}

// Judges both directions. A readable characteristic needs a value and no error; one that is not
// readable passes when the read failed or brought no value.
trelmo::Response DCPTestCases::verifyReadResultForChar(std::string_view name, const Response& readResp,
                                                       bool isReadable, const Value& returnValue) {
    const std::string shown(name);
    const bool returned = !returnValue.isNull();
    // A read that reports no error but returns null counts as failed too, so callers may rely on a
    // value after a pass for a readable characteristic.
    if (isReadable && (readResp.didFail() || !returned)) {
        return VTDDomora::errorResponseWithMessage(shown + " is readable, but the read failed");
    }
    if (!isReadable && returned && !readResp.didFail()) {
        return VTDDomora::errorResponseWithMessage(
            shown + " is not readable, but returned a valid read response without an error.");
    }
    return passing("read verification is successful for " + shown + ".");
}

// returnValueFromRead is assigned only after a pass on a readable characteristic. In all other
// cases it keeps what the caller put there, so it should start out null.
trelmo::Response DCPTestCases::verifyRead(const CharacteristicRef& c, bool inSpec, Value& returnValueFromRead,
                                          bool expectSuccess, std::string_view tcName) {
    const std::string name = displayName(c);
    const bool readable = isCharacteristicsReadable(c, inSpec);
    if (inSpec) {
        const bool announced = c && c->hasProperty(DXCharacteristicPropertyReadable);
        // A mismatch between description and accessory ends the check before any read is sent.
        if (readable != announced) {
            const std::string text = name + " readable attribute from spec = " + yesNo(readable) +
                                     " doesn't match value from controller = " + yesNo(announced) + ".";
            engine_.displayUserLog(text, VTDDomora::kLogHeading);
            return VTDDomora::errorResponseWithMessage(text);
        }
    }
    Response read;
    // One call gives two results: the value as return value and the outcome through read. Both are
    // needed, because the verdict depends on their combination.
    const Value value = engine_.readCharacteristic(c, expectSuccess, tcName, &read);
    Response judged = verifyReadResultForChar(name, read, readable, value);
    if (judged.didFail()) return judged;
    if (readable) returnValueFromRead = value;
    return passing("Verify Read for " + name + " return result = " + enginelog::describe(value));
}

// Takes one of two routes. A write-only characteristic gets a fixed value, and the write's own
// outcome decides. Any other gets a value derived from valueFromRead and is read again afterwards,
// so the earlier read must have been done by the caller.
trelmo::Response DCPTestCases::verifyWrite(const CharacteristicRef& c, const Value& valueFromRead, bool inSpec,
                                           bool expectSuccess, std::string_view tcName) {
    const std::string name = displayName(c);
    if (inSpec) {
        const bool described = isCharacteristicsWritable(c, true);
        const bool announced = c && c->hasProperty(DXCharacteristicPropertyWritable);
        if (described != announced) {
            return VTDDomora::errorResponseWithMessage(name + ": Attribute from spec is " + writable(described) +
                                                       " while attribute from controller is " + writable(announced));
        }
    }
    // Both flags come from the source chosen by inSpec. With inSpec set, writability is already
    // known to agree with the accessory here, while readability is checked only later, by
    // verifyRead.
    const bool readable = isCharacteristicsReadable(c, inSpec);
    const bool canWrite = isCharacteristicsWritable(c, inSpec);

    if (canWrite && !readable) {
        const Value value = verifyRangeAndGenerateNewValue(c, nullptr, inSpec);
        // Null arises for raw-data formats and for a numeric format with neither minimum nor
        // maximum. Nothing is written then, and the check passes as skipped.
        if (value.isNull()) {
            const std::string text =
                "Write verification for TLV type not supported, so skipped: " + serviceName(c) + "|" + name;
            engine_.displayUserLog(text, VTDDomora::kLogHeading);
            return passing(text);
        }
        // The characteristic cannot be read, so there is no read-back, and a write without failure
        // is the whole proof.
        Response written = engine_.writeValue(value, c, expectSuccess, tcName);
        if (written.didFail()) return written;
        return passing("Writing to " + name + " succeeded");
    }

    // Without an old value there is nothing to derive a new one from, so this passes without
    // writing.
    if (valueFromRead.isNull()) {
        const std::string text = "No value returned from read for " + name;
        engine_.displayHeaderView(text, false);
        return passing(text);
    }
    const Value value = verifyRangeAndGenerateNewValue(c, valueFromRead, nullptr, inSpec);
    if (value.isNull()) {
        return VTDDomora::errorResponseWithMessage(serviceName(c) + "|" + name +
                                                   ": no new value returned for write verification.");
    }
    // Reached for characteristics that are not writable as well: the write is still sent, and
    // expectSuccess tells the engine which outcome the caller expects.
    Response written = engine_.writeValue(value, c, expectSuccess, tcName);
    if (written.didFail()) return written;

    Value readBack;
    // The read-back expects success according to readability, not the caller's expectSuccess,
    // which was meant for the write.
    Response verified = verifyRead(c, inSpec, readBack, readable, tcName);
    if (verified.didFail()) {
        // The failed read-back is logged as a checkpoint here, but the caller receives the
        // original Response with its own error.
        const std::string text =
            "Failed to verify read for characteristic " + name + " with error: " + enginelog::describe(verified.error());
        engine_.logPassCheckpoint(false, text, true, tcName);
        return verified;
    }
    // For a characteristic that is not writable the written value need not have taken effect, so
    // the read-back is not compared with it.
    if (!canWrite) return verified;
    if (readBack.isNull()) {
        return VTDDomora::errorResponseWithMessage(serviceName(c) + "|" + name +
                                                   " read doesn't return result while validating write value.");
    }
    if (valuesMatch(readBack, value)) return passing("Write verification is successful for " + serviceName(c) + "|" + name);
    return VTDDomora::errorResponseWithMessage(serviceName(c) + "|" + name + ": value read (" +
                                               enginelog::describe(readBack) + ") does not match new value (" +
                                               enginelog::describe(value) + ")");
}

// The format picks the rule: raw data is kept, booleans are inverted, texts are reversed, and
// everything else is treated as a number. Where no rule applies the old value is returned, so the
// caller still has something to write and compare.
Value DCPTestCases::verifyRangeAndGenerateNewValue(const CharacteristicRef& c, const Value& oldValue,
                                                   Response* withResponse, bool inSpec) {
    static_cast<void>(withResponse);  // never written
    const std::string name = displayName(c);
    Format format;
    // A format that is missing or not a text stays empty and so falls through to the numeric part.
    if (const Value f = fetchValueForCharacteristics(c, "Format", inSpec); f.text()) format.stored = *f.text();
    format.lower = lowered(format.stored);

    if (format.rawData()) {
        engine_.displayHeaderView("Not generating new write value for " + name + ", in " + format.lower +
                                      " format. Using old value from previous read instead.",
                                  false);
        return oldValue;
    }
    if (format.stored == DXCharacteristicMetadataFormatBool) {
        if (oldValue.data()) return oldValue;  // raw data has no truth value: written again as read
        // Texts go through textTruth: an old value of "0" is false and true is written, while "1"
        // leads to false.
        const bool truth = oldValue.text() ? textTruth(*oldValue.text()) : boolValue(oldValue);
        return Value(!truth);
    }
    if (format.stored == DXCharacteristicMetadataFormatString) {
        if (const std::string* text = oldValue.text()) return Value(reverseString(*text));
        return oldValue;  // not a text: written again as read
    }

    // Numeric.
    std::optional<Value> maximum = numberAttribute(fetchValueForCharacteristics(c, "MaxValue", inSpec));
    std::optional<Value> minimum = numberAttribute(fetchValueForCharacteristics(c, "MinValue", inSpec));
    // Both bounds are required here, because stepping needs the maximum and wrapping needs the
    // minimum. The write-only overload is content with either one.
    if (!maximum || !minimum) {
        engine_.displayHeaderView("No minimum or maximum found for " + name + ", using previous read instead.", false);
        return oldValue;
    }
    if (format.lower == DXCharacteristicMetadataFormatFloat) {
        const double mn = minimum->numberOr(0);
        // The range test below works on integer readings, where a minimum such as 0.1 would become
        // 0. Raising it to 1 makes an old value of 0.5, read as 0, fall below the minimum, and 1
        // is written.
        if (mn > 0 && mn < 1) minimum = Value(1);
    }
    std::int64_t step = 1;
    if (auto s = numberAttribute(fetchValueForCharacteristics(c, "Step", inSpec))) step = integerValue(*s);
    // A fractional step such as 0.1 has the integer reading 0 and would leave the value unchanged,
    // so anything below 1 becomes 1.
    if (step < 1) step = 1;

    // The conditional yields a temporary string whose life the reference extends, so type stays
    // valid to the end of the method, for a null characteristic too.
    const std::string& type = c ? c->characteristicType() : std::string();
    if (type == DXCharacteristicTypeCurrentHeatingCooling || type == DXCharacteristicTypeTargetHeatingCooling) {
        // Only an answer of heating only or cooling only narrows the values; any other counts as both.
        const std::int64_t mode = ThermoStatTestCase(engine_).fetchSupportedHeatingCoolingMode();
        // Mode 1 alternates between 0 and 1 and mode 2 between 0 and 2; any other old value goes
        // back to 0. The announced bounds are not consulted on this path.
        if (mode == 1) return Value(integerValue(oldValue) == 0 ? 1 : 0);
        if (mode == 2) return Value(integerValue(oldValue) == 0 ? 2 : 0);
    }
    // Texts pass this test, so a number delivered as text is still stepped. Raw data and
    // collections are written back as read.
    if (!hasIntegerReading(oldValue)) {
        engine_.displayHeaderView("Value read from characteristics " + name + " is " + enginelog::describe(oldValue),
                                  false);
        return oldValue;
    }
    // From here on the comparison uses whole numbers: an old value of 21.5 counts as 21, and with
    // step 1 the new value is 22.
    const std::int64_t v = integerValue(oldValue);
    const std::int64_t mn = integerValue(*minimum);
    const std::int64_t mx = integerValue(*maximum);
    // With minimum 10, maximum 38 and step 1: 9 gives 10, 38 wraps to 10, 40 gives 38 and 20 gives
    // 21. The bounds are returned as parsed, so a minimum of 10.5 keeps its fraction.
    if (v < mn) return *minimum;
    // At the maximum the value wraps to the minimum; staying there would write the value that is
    // already set.
    if (v == mx) return *minimum;
    if (v > mx) return *maximum;
    std::int64_t next = 0;
    // The overflow test must come first, since next is meaningful only if the sum fits. A step
    // past the end is cut to the maximum: 36 with step 5 and maximum 38 gives 38, not 41.
    if (__builtin_add_overflow(v, step, &next) || next > mx) return *maximum;
    return Value(next);
}

// There is no old value to start from, so the result depends on the format and bounds alone and is
// the same on each run.
Value DCPTestCases::verifyRangeAndGenerateNewValue(const CharacteristicRef& c, Response* withResponse, bool inSpec) {
    static_cast<void>(withResponse);  // never written
    Format format;
    if (const Value f = fetchValueForCharacteristics(c, "Format", inSpec); f.text()) format.stored = *f.text();
    format.lower = lowered(format.stored);
    if (format.rawData()) return Value();
    if (format.lower == DXCharacteristicMetadataFormatBool) return Value(true);
    if (format.lower == DXCharacteristicMetadataFormatString) return Value("Trelmo");
    // A bound is certain to lie in the range, which an arbitrary number would not be. The minimum
    // is preferred, and the maximum serves only if there is no usable minimum.
    if (auto minimum = numberAttribute(fetchValueForCharacteristics(c, "MinValue", inSpec))) return *minimum;
    if (auto maximum = numberAttribute(fetchValueForCharacteristics(c, "MaxValue", inSpec))) return *maximum;
    // Null tells verifyWrite to skip the write, so do not replace it with a made-up number.
    return Value();
}

}  // namespace vetrix
