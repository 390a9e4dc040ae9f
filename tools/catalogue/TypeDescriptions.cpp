/*
 * Turns the parsed type table into a map from file name to property-list content, without touching
 * the disk. Characteristics are handled first because they fill the map of type to name, which the
 * services then use to check and label the characteristics they list. Row checks shared by both
 * kinds sit in rowOf(), while formats and units are compared with the framework's constants. The
 * first fault found ends the work with an error, so a caller gets a complete map or none.
 */
#include "tools/catalogue/TypeDescriptions.h"

#include <charconv>
#include <cmath>
#include <set>

#include "platform/home/DXConstants.h"

namespace catalogue {

using platform::foundation::Array;
using platform::foundation::Dictionary;
using platform::foundation::Error;
using platform::foundation::Result;
using platform::foundation::Value;

namespace {

Error typeError(const std::string& what) { return Error::withDescription("catalogue", 2, what); }

// Upper-case UUID text: 8-4-4-4-12 hexadecimal digits.  The type becomes a file name, so nothing
// else is accepted.
bool isTypeIdentifier(const std::string& text) {
    // 32 digits and 4 dashes make 36 characters; the dashes stand at indexes 8, 13, 18 and 23.
    // Lower-case digits are refused, so one type cannot appear in two spellings.
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    }
    return true;
}

namespace home = platform::home;

// The framework's format and unit texts: a description holds nothing else.
bool isKnownFormat(const std::string& text) {
    for (const char* known : {home::DXCharacteristicMetadataFormatBool, home::DXCharacteristicMetadataFormatInt,
                              home::DXCharacteristicMetadataFormatFloat, home::DXCharacteristicMetadataFormatString,
                              home::DXCharacteristicMetadataFormatArray, home::DXCharacteristicMetadataFormatDictionary,
                              home::DXCharacteristicMetadataFormatUInt8, home::DXCharacteristicMetadataFormatUInt16,
                              home::DXCharacteristicMetadataFormatUInt32, home::DXCharacteristicMetadataFormatUInt64,
                              home::DXCharacteristicMetadataFormatData, home::DXCharacteristicMetadataFormatTLV8})
        if (text == known) return true;
    return false;
}

bool isKnownUnit(const std::string& text) {
    for (const char* known :
         {home::DXCharacteristicMetadataUnitsCelsius, home::DXCharacteristicMetadataUnitsFahrenheit,
          home::DXCharacteristicMetadataUnitsPercentage, home::DXCharacteristicMetadataUnitsArcDegree,
          home::DXCharacteristicMetadataUnitsLux, home::DXCharacteristicMetadataUnitsSeconds})
        if (text == known) return true;
    return false;
}

// A value that is no list holds nothing, and an item that is not text is compared as empty text.
bool holds(const Value& list, const char* text) {
    if (const Array* items = list.array())
        for (const auto& item : *items)
            if (item.textOr("") == text) return true;
    return false;
}

struct Row {
    std::string type;
    std::string name;
};

// Checks what both kinds of row share. `position` counts from 0 and is shown from 1, so index 2
// reads "characteristic #3".
Result<Row> rowOf(const Value& row, const char* kind, std::size_t position) {
    std::string where = std::string(kind) + " #" + std::to_string(position + 1);
    if (!row.dictionary()) return typeError(where + " is not a dictionary");
    Row r{row["type"].textOr(""), row["description"].textOr("")};
    // The type joins the message before it is checked, so a malformed one is quoted in the error
    // about it.
    if (!r.type.empty()) where = std::string(kind) + " " + r.type + " (#" + std::to_string(position + 1) + ")";
    if (!isTypeIdentifier(r.type)) return typeError(where + ": \"type\" is no upper-case UUID");
    if (r.name.empty()) return typeError(where + ": no \"description\"");
    return r;
}

}  // namespace

std::string decimalText(const Value& number) {
    // Whole numbers are printed from their integer form, because a double holds integers exactly
    // only up to 2^53 and larger ones could lose digits.
    if (auto i = number.kind() == Value::Kind::Integer ? number.integer() : std::nullopt) return std::to_string(*i);
    if (auto u = number.kind() == Value::Kind::Unsigned ? number.unsignedInteger() : std::nullopt)
        return std::to_string(*u);
    double d = number.numberOr(0);
    // Long enough for every finite double in fixed form: the largest has 309 digits, and the
    // smallest positive one takes 326 characters.
    char buffer[400];
    // Without a precision, to_chars gives the shortest digits that read back as the same double,
    // so 2.50 becomes "2.5". It ignores the locale.
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::fixed);
    if (ec != std::errc()) return "0";
    return std::string(buffer, end);
}

Result<std::map<std::string, Value>> typeDescriptions(const Value& typeTable) {
    const Array* characteristics = typeTable["characteristics"].array();
    const Array* services = typeTable["services"].array();
    if (!characteristics || !services)
        return typeError("the type table needs \"characteristics\" and \"services\" lists");

    std::map<std::string, Value> files;
    std::map<std::string, std::string> characteristicNames;
    for (std::size_t i = 0; i < characteristics->size(); ++i) {
        const Value& row = (*characteristics)[i];
        Row r = TRY(rowOf(row, "characteristic", i));
        std::string where = "characteristic " + r.type;
        // emplace() leaves an existing entry alone and reports false, which is how a repeated type
        // is noticed.
        if (!characteristicNames.emplace(r.type, r.name).second) return typeError(where + " is listed twice");
        const std::string* format = row["format"].text();
        if (!format || !isKnownFormat(*format)) return typeError(where + ": \"format\" is no format of the framework");
        if (!row["permissions"].array()) return typeError(where + ": no \"permissions\" list");
        Dictionary d{{"CharName", Value(r.name)},
                     {"CharUUID", Value(r.type)},
                     {"Readable", Value(holds(row["permissions"], home::DXCharacteristicPropertyReadable))},
                     {"Writable", Value(holds(row["permissions"], home::DXCharacteristicPropertyWritable))},
                     {"Format", Value(*format)}};
        // Units are optional, but once the key is there it must hold a known unit; a null or a
        // number is an error.
        if (row.contains("units")) {
            const std::string* unit = row["units"].text();
            if (!unit || !isKnownUnit(*unit)) return typeError(where + ": \"units\" is no unit of the framework");
            d["Unit"] = Value(*unit);
        }
        // Pairs of the table's key and the description's key. A limit the row leaves out gets no
        // entry, so its absence can be told from a limit of 0, which is written as "0".
        const std::pair<const char*, const char*> ranges[] = {
            {"minimumValue", "MinValue"}, {"maximumValue", "MaxValue"}, {"stepValue", "Step"}};
        for (auto [from, to] : ranges) {
            if (!row.contains(from)) continue;
            const Value& n = row[from];
            // Infinity and NaN have no decimal text, so they are refused before decimalText() is
            // called.
            if (!n.isNumber() || !std::isfinite(n.numberOr(0)))
                return typeError(where + ": \"" + from + "\" is no number");
            d[to] = Value(decimalText(n));
        }
        files[r.type + ".plist"] = Value(std::move(d));
    }
    std::set<std::string> serviceTypes;
    for (std::size_t i = 0; i < services->size(); ++i) {
        const Value& row = (*services)[i];
        Row r = TRY(rowOf(row, "service", i));
        std::string where = "service " + r.type;
        // Services and characteristics share one set of file names, so a service using a
        // characteristic's type would overwrite that characteristic's description.
        if (!serviceTypes.insert(r.type).second || characteristicNames.count(r.type))
            return typeError(where + " is listed twice");
        Dictionary entry;
        for (auto [from, to] : {std::pair{"required", "RequiredChars"}, std::pair{"optional", "OptionalChars"}}) {
            // Both dictionaries are written in every case, empty when the row lacks the key, so a
            // service description has the same two keys throughout.
            Dictionary listed;
            if (row.contains(from)) {
                const Array* items = row[from].array();
                if (!items) return typeError(where + ": \"" + from + "\" is no list");
                for (const auto& item : *items) {
                    // An item that is not text is looked up as empty text, which is never a key
                    // here since every key passed isTypeIdentifier(); it is thus reported as
                    // unknown.
                    auto known = characteristicNames.find(item.textOr(""));
                    if (known == characteristicNames.end())
                        return typeError(where + ": \"" + from + "\" names an unknown characteristic " +
                                         item.description());
                    // The name comes from the characteristic's own row, so a service cannot label
                    // it differently. Naming it twice in one list leaves a single entry.
                    listed[known->first] = Value(known->second);
                }
            }
            entry[to] = Value(std::move(listed));
        }
        files[r.type + ".plist"] = Value(Dictionary{{r.type, Value(std::move(entry))}});
    }
    return files;
}

}  // namespace catalogue
