/*
 * Turns accessory files, the JSON documents that describe simulated accessories, into
 * AccessoryDescription values, and refuses a file at the first fault found. loadFolder reads a
 * folder and passes each document to parse, which runs one Parser over it; Parser::accessory walks
 * the document and calls a method for each section. The Parser holds what these share: the first
 * error, the file's fault kind, and the instance identifiers reserved and handed out. Order
 * matters, because the fault kind and the identifiers given by the file must be known before
 * services and characteristics are read.
 */
#include "platform/home/device/AccessoryDescription.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <set>

#include "platform/home/DXConstants.h"
#include "platform/home/HomeJson.h"
#include "platform/home/HomeLog.h"
#include "platform/netservice/TXTRecord.h"

namespace platform::home {
using foundation::Value;

namespace {

// Goes by value, not by JSON spelling: 5 and 5.0 are integers, 5.5 is not, and neither is true.
// The finite test is needed because infinity equals its own floor.
bool isInteger(const Value& v) {
    if (v.kind() == Value::Kind::Integer || v.kind() == Value::Kind::Unsigned) return true;
    if (v.kind() == Value::Kind::Double) {
        double d = *v.number();
        return std::isfinite(d) && std::floor(d) == d;
    }
    return false;
}

// For example 123-45-678: ten characters with dashes at positions 3 and 6. The length is tested
// first so that those positions exist.
bool validSetupCode(const std::string& code) {
    // NNN-NN-NNN
    if (code.size() != 10 || code[3] != '-' || code[6] != '-') return false;
    for (std::size_t i = 0; i < code.size(); ++i) {
        if (i == 3 || i == 6) continue;
        // The cast matters because isdigit is undefined for negative values, which a plain char
        // above 127 can have.
        if (!std::isdigit(static_cast<unsigned char>(code[i]))) return false;
    }
    return true;
}

// Accepts the same twelve formats that AccessoryFile::fitsFormat can judge. A format added to one
// must be added to the other, or its values would be refused.
bool validFormat(const std::string& f) {
    static const char* formats[] = {DXCharacteristicMetadataFormatBool,   DXCharacteristicMetadataFormatInt,
                                    DXCharacteristicMetadataFormatFloat,  DXCharacteristicMetadataFormatString,
                                    DXCharacteristicMetadataFormatArray,  DXCharacteristicMetadataFormatDictionary,
                                    DXCharacteristicMetadataFormatUInt8,  DXCharacteristicMetadataFormatUInt16,
                                    DXCharacteristicMetadataFormatUInt32, DXCharacteristicMetadataFormatUInt64,
                                    DXCharacteristicMetadataFormatData,   DXCharacteristicMetadataFormatTLV8};
    return std::any_of(std::begin(formats), std::end(formats), [&](const char* x) { return f == x; });
}

// A limit of the file or table: a number, kept exactly as given.
std::optional<Value> limit(const Value& v) {
    // Nothing for a non-number. `characteristic` notices that a limit was given but came out
    // empty, and refuses the file.
    if (!v.isNumber()) return std::nullopt;
    return v;
}

// The starting value of a readable characteristic whose file gives none. Numbers start at the
// minimum, or at 0 without one: a uint8 with minimum 10 starts at 10.
Value defaultValue(const std::string& format, const DXCharacteristicMetadata& m) {
    if (format == DXCharacteristicMetadataFormatBool) return Value(false);
    if (format == DXCharacteristicMetadataFormatString) return Value("");
    if (format == DXCharacteristicMetadataFormatData || format == DXCharacteristicMetadataFormatTLV8)
        return Value(foundation::Data{});
    if (format == DXCharacteristicMetadataFormatArray) return Value(foundation::Array{});
    if (format == DXCharacteristicMetadataFormatDictionary) return Value(foundation::Dictionary{});
    Value lo = m.minimumValue.value_or(Value(0));
    if (format == DXCharacteristicMetadataFormatFloat) return Value(lo.numberOr(0));
    // A minimum that is not whole, such as 0.5 on an integer format, cannot be the start value, so
    // 0 is used. A minimum written as 10.0 becomes the integer 10.
    if (AccessoryFile::fitsFormat(lo, format)) return AccessoryFile::exactInteger(lo);
    return Value(0);
}

// Faults that let a file depart from the type table: one characteristic type in the platform's
// form that the table lacks, or a category type on the platform's base identifier.  Any other
// file doing either is refused.
constexpr const char* kFaultUndefinedType = "undefined-type";
constexpr const char* kFaultReservedCategory = "reserved-category";

// Reads one accessory. Its identifiers and error are never reset, so a second accessory needs a
// Parser of its own. Methods report a fault through `fail` and return false or nothing, possibly
// with the output partly filled; callers then drop the whole description.
struct Parser {
    explicit Parser(const KnownTypes& t) : types(t) {}
    // Borrowed: the type table must outlive the Parser.
    const KnownTypes& types;
    std::string error;
    // The file's fault kind ("" for a conforming accessory), read before anything it allows.
    std::string faultKind;
    // The next candidate for automatic numbering. It only grows, so a number is not handed out
    // twice.
    std::int64_t nextIid = 1;
    // Instance identifiers the file gives itself (automatic numbering passes over them), and
    // those handed out so far.
    std::set<std::int64_t> reserved, serviceIds, characteristicIds;

    // Keeps the first reason and ignores later ones, so the report names the original fault.
    // Returns false so that a bool method can end with `return fail(...)`.
    bool fail(std::string why) {
        if (error.empty()) error = std::move(why);
        return false;
    }

    std::int64_t automaticIid() {
        while (reserved.count(nextIid)) ++nextIid;
        // If the file itself uses 1 and 3, the automatic numbers are 2, 4, 5 and so on.
        return nextIid++;
    }

    // Every "instanceId" the document's services and characteristics give (not its bridged
    // accessories', which are numbered on their own).
    void reserveGiven(const Value& doc) {
        // Values that are no proper integer are passed over without an error here; `instanceId`
        // refuses them when it reaches the item.
        auto note = [&](const Value& item) {
            if (auto n = item["instanceId"].integer(); n && item["instanceId"].kind() != Value::Kind::Bool)
                reserved.insert(*n);
        };
        auto chars = [&](const Value& list) {
            if (const auto* a = list.array())
                for (const auto& c : *a) note(c);
        };
        // Extra Information characteristics share the accessory's one number space with the
        // services below, so theirs are reserved too.
        chars(doc["informationExtras"]);
        if (const auto* services = doc["services"].array()) {
            for (const auto& s : *services) {
                note(s);
                chars(s["characteristics"]);
            }
        }
    }

    // The instance identifier of a service or characteristic: the file's own, else the next free
    // one.  Characteristics are addressed by theirs, so a characteristic's must be unique in the
    // accessory; two services may announce the same one (a faulty accessory does).
    std::optional<std::int64_t> instanceId(const Value& item, bool isService) {
        std::int64_t id = 0;
        if (!item.contains("instanceId") || item["instanceId"].isNull()) {
            // Withheld (null): the simulator still addresses it by a number of its own.
            id = automaticIid();
        } else {
            auto n = item["instanceId"].integer();
            // Refuses true, 1.5, 0 and -3 alike. Booleans are ruled out by kind so that true is
            // not taken for 1.
            if (!n || item["instanceId"].kind() == Value::Kind::Bool || !isInteger(item["instanceId"]) || *n < 1) {
                fail("an instanceId that is not a positive integer");
                return std::nullopt;
            }
            id = *n;
            // With service 8 already read, another service 8 passes but a characteristic 8 is
            // refused. With characteristic 8 read first, both a service 8 and a second
            // characteristic 8 are refused.
            if (characteristicIds.count(id) || (!isService && serviceIds.count(id))) {
                fail("duplicate instance identifier " + std::to_string(id));
                return std::nullopt;
            }
        }
        (isService ? serviceIds : characteristicIds).insert(id);
        return id;
    }

    // A value of the file for a characteristic of `format`: it must fit the format.
    std::optional<Value> valueOf(const Value& given, const std::string& format, const std::string& what) {
        // Decoding comes before the check, because a data value stands in the file as a {"hex":
        // ...} object and would otherwise look like a dictionary.
        Value v = HomeJson::decodeSpecial(given);
        if (!AccessoryFile::fitsFormat(v, format)) {
            fail(what + " does not fit its format " + format);
            return std::nullopt;
        }
        // fitsFormat looks at the kind of value, not its size, so integer formats need this second
        // test. For uint8, 255 passes and 256 is refused. Formats without an integer range skip
        // it.
        if (auto range = AccessoryFile::integerRange(format)) {
            if (v < range->first || v > range->second) {
                fail(what + " is outside its format " + format);
                return std::nullopt;
            }
            // Settles on one form for a whole number, so 12.0 in the file is kept as the integer
            // 12.
            v = AccessoryFile::exactInteger(v);
        }
        return v;
    }

    // A delay in seconds: absent gives the fallback; a value that is not a number, negative,
    // not finite or longer than a day refuses the file, so no conversion to the clock's
    // nanoseconds can overflow.
    bool delay(const Value& simulation, const char* key, double fallback, dispatch::Clock::Duration& out) {
        // The fallback goes through the same checks as a value from the file.
        double seconds = fallback;
        if (simulation.contains(key)) {
            auto n = simulation[key].number();
            if (!n || simulation[key].kind() == Value::Kind::Bool)
                return fail(std::string("simulation ") + key + " is not a number");
            seconds = *n;
        }
        // NaN would slip past both comparisons, which are false for it, so the finite test is what
        // catches it.
        if (!std::isfinite(seconds) || seconds < 0 || seconds > AccessoryFile::kMaxDelaySeconds)
            return fail(std::string("simulation ") + key + " must be between 0 and " +
                        std::to_string(static_cast<long>(AccessoryFile::kMaxDelaySeconds)) + " seconds");
        // The cast cuts off anything finer than the clock's tick. A delay of 0.25 becomes 250
        // milliseconds.
        out = std::chrono::duration_cast<dispatch::Clock::Duration>(std::chrono::duration<double>(seconds));
        return true;
    }

    // "simulation" "camera": the start time and the camera's faults.  An unknown field, a start
    // time out of range or a switch that is not true or false refuses the file.
    bool camera(const Value& simulation, CameraBehaviour& out) {
        // Without the section `out` keeps its defaults, and the file is still accepted.
        if (!simulation.contains("camera")) return true;
        const Value& given = simulation["camera"];
        const auto* fields = given.dictionary();
        if (!fields) return fail("simulation camera is not an object");
        // One row for each switch, with the flag it sets. The same table serves the unknown-field
        // test and the assignment at the end, so a new switch needs just a row here.
        const std::pair<const char*, bool*> switches[] = {{"startStaysStarting", &out.startStaysStarting},
                                                          {"snapshotFails", &out.snapshotFails},
                                                          {"noStreamAfterPowerCycle", &out.noStreamAfterPowerCycle},
                                                          {"noStreamControl", &out.noStreamControl}};
        for (const auto& entry : *fields) {
            const auto& key = entry.first;
            // Checked before anything is read, so a misspelled field refuses the file instead of
            // silently having no effect.
            const bool known = key == "startSeconds" || key == "pictureIgnores" || std::any_of(std::begin(switches), std::end(switches),
                                                                    [&](const auto& s) { return key == s.first; });
            if (!known) return fail("simulation camera has an unknown field " + key);
        }
        if (!delay(given, "startSeconds", 0.0, out.startDelay)) return false;
        if (given.contains("pictureIgnores")) {
            const auto* names = given["pictureIgnores"].array();
            if (!names) return fail("simulation camera pictureIgnores is not a list");
            for (const auto& name : *names) {
                const std::string* text = name.text();
                // A null `text` covers entries that are not strings. The comparison is by content,
                // and a name outside the list refuses the file.
                if (!text || std::none_of(std::begin(kPictureControls), std::end(kPictureControls),
                                          [&](const char* known) { return *text == known; }))
                    return fail("simulation camera pictureIgnores names no control of the picture: " +
                                name.description());
                out.pictureIgnores.push_back(*text);
            }
        }
        for (const auto& [key, flag] : switches) {
            // A switch the file does not mention keeps its default.
            if (!given.contains(key)) continue;
            const auto on = given[key].boolean();
            if (!on) return fail(std::string("simulation camera ") + key + " is not true or false");
            *flag = *on;
        }
        return true;
    }

    // "discovery" "txtFixed": TXT keys pinned to a fixed text (null: left out).  Each must make
    // a well-formed TXT string, or the file is refused.
    bool fixedTxtKeys(const Value& pins) {
        // This method checks the pins and stores nothing: `accessory` has already copied the whole
        // "discovery" section, pins included, into the description.
        if (pins.isNull()) return true;
        const auto* keys = pins.dictionary();
        if (!keys) return fail("discovery txtFixed is not an object");
        for (const auto& [key, pinned] : *keys) {
            if (!pinned.isNull() && !pinned.text()) return fail("discovery txtFixed " + key + " is not a text or null");
            // A trial run: a record with this one key is encoded just to see whether it can be,
            // and the bytes are dropped. A null pin is tried as a key without a value.
            auto encoded = netservice::TXTRecordCreateData({{key, pinned.text() ? std::optional(*pinned.text()) : std::nullopt}});
            if (!encoded) return fail("discovery txtFixed: " + encoded.error().localizedDescription());
        }
        return true;
    }

    // "simulation" "network": how the network service record changes at boots and updates.  An
    // unknown field or a value of the wrong kind refuses the file.
    bool network(const Value& simulation, NetworkBehaviour& out) {
        if (!simulation.contains("network")) return true;
        const Value& given = simulation["network"];
        const auto* fields = given.dictionary();
        if (!fields) return fail("simulation network is not an object");
        for (const auto& entry : *fields) {
            const auto& key = entry.first;
            // A switch named here must also have its own arm in the chain of conditions below. The
            // last arm takes whatever is left, at present "serviceInstanceIdsChangeAtBoot", so a
            // name added to this test alone would set that flag.
            if (key == "deviceIdChangesAtBoot" || key == "configNumberChangesAtBoot" ||
                key == "serviceInstanceIdsChangeAtBoot" || key == "deviceIdKeptOnReset" ||
                key == "statusFlagStuck") {
                const auto on = entry.second.boolean();
                if (!on) return fail("simulation network " + key + " is not true or false");
                (key == "deviceIdChangesAtBoot"       ? out.deviceIDChangesAtBoot
                 : key == "configNumberChangesAtBoot" ? out.configNumberChangesAtBoot
                 : key == "deviceIdKeptOnReset"       ? out.deviceIDKeptOnReset
                 : key == "statusFlagStuck"           ? out.statusFlagStuck
                                                      : out.serviceInstanceIDsChangeAtBoot) = *on;
            } else if (key == "offNetworkAfterIdleSeconds") {
                // The delay is read into a local first, so the field is set just when the file
                // gives a valid one.
                dispatch::Clock::Duration after{0};
                if (!delay(given, "offNetworkAfterIdleSeconds", 0.0, after)) return false;
                out.offNetworkAfterIdle = after;
            } else if (key == "configNumberPerUpdate") {
                // The boolean is ruled out by kind first, so true is refused and not counted as a
                // step of 1.
                const auto n = entry.second.kind() == Value::Kind::Bool ? std::nullopt : entry.second.integer();
                if (!n || *n < 0 || *n > kMaxConfigNumberStep)
                    return fail("simulation network configNumberPerUpdate must be a whole number from 0 to " +
                                std::to_string(kMaxConfigNumberStep));
                // The range test above has excluded negative numbers, which this cast would turn
                // into huge ones.
                out.configNumberPerUpdate = static_cast<std::uint64_t>(*n);
            } else {
                return fail("simulation network has an unknown field " + key);
            }
        }
        return true;
    }

    // "simulation" "ble": the Bluetooth LE connection's idle limit and the global state number's
    // faults.  An unknown field or a value of the wrong kind refuses the file.
    bool bleBehaviour(const Value& simulation, BleBehaviour& out) {
        if (!simulation.contains("ble")) return true;
        const auto* fields = simulation["ble"].dictionary();
        if (!fields) return fail("simulation ble is not an object");
        for (const auto& [key, value] : *fields) {
            if (key == "disconnectsAfterSeconds") {
                // `delay` looks the key up itself, so it gets the whole "ble" object and not
                // `value`. The 30.0 is not used on this path, because the key is known to be
                // present.
                if (!delay(simulation["ble"], "disconnectsAfterSeconds", 30.0, out.disconnectsAfter)) return false;
            } else if (key == "stateNumberStatic" || key == "stateNumberKeptOnReset") {
                const auto on = value.boolean();
                if (!on) return fail("simulation ble " + key + " is not true or false");
                (key == "stateNumberStatic" ? out.stateNumberStatic : out.stateNumberKeptOnReset) = *on;
            } else {
                return fail("simulation ble has an unknown field " + key);
            }
        }
        return true;
    }

    // "simulation" "forgetsPairingAtBoot" (true or false).
    // "simulation" "acceptsPairingWhilePaired" (true or false) and "pairingWindowSeconds" (a delay).
    bool pairing(const Value& simulation, PairingBehaviour& out) {
        // Pairs each field name with the flag it sets. An absent field leaves the default, and
        // anything but true or false refuses the file.
        for (const auto& [key, flag] : {std::pair<const char*, bool*>{"forgetsPairingAtBoot", &out.forgetsAtBoot},
                                        {"acceptsPairingWhilePaired", &out.acceptsWhilePaired}}) {
            if (!simulation.contains(key)) continue;
            const auto on = simulation[key].boolean();
            if (!on) return fail(std::string("simulation ") + key + " is not true or false");
            *flag = *on;
        }
        if (simulation.contains("pairingWindowSeconds")) {
            dispatch::Clock::Duration window{0};
            if (!delay(simulation, "pairingWindowSeconds", 0.0, window)) return false;
            out.window = window;
        }
        return true;
    }

    // "discovery" "nfc": the accessory's NFC tag.  Unknown fields, or fields of the wrong kind,
    // refuse the file.
    bool nfcTag(const Value& nfc, NfcTagDescription& out) {
        // No tag described, so `out` keeps its defaults.
        if (nfc.isNull()) return true;
        const auto* fields = nfc.dictionary();
        if (!fields) return fail("discovery nfc is not an object");
        for (const auto& [key, value] : *fields) {
            if (key == "setupID") {
                // The setupID is checked here but not copied to `out`; its text remains in the
                // description's "discovery" section.
                if (!value.text()) return fail("discovery nfc setupID is not a text");
            } else if (key == "tag") {
                // A value that is not a text becomes empty and then fails the comparison below, so
                // it needs no test of its own.
                const std::string kind = value.textOr("");
                if (kind != "programmable" && kind != "sticker")
                    return fail("discovery nfc tag is not \"programmable\" or \"sticker\"");
                out.sticker = kind == "sticker";
            } else if (key == "writable") {
                if (!value.boolean()) return fail("discovery nfc writable is not true or false");
                out.writable = *value.boolean();
            } else if (key == "whilePaired") {
                if (!value.text()) return fail("discovery nfc whilePaired is not a text");
                out.whilePaired = *value.text();
            } else if (key == "moreRecords") {
                const auto* records = value.array();
                if (!records) return fail("discovery nfc moreRecords is not a list");
                for (const auto& r : *records) {
                    // Remembers which of the two forms the record has. The size test below then
                    // makes sure nothing else is in it: an object with both "uri" and "text" has
                    // two entries and is refused.
                    const bool uri = r.contains("uri");
                    const Value& text = uri ? r["uri"] : r["text"];
                    if (!r.dictionary() || r.dictionary()->size() != 1 || !text.text())
                        return fail("discovery nfc moreRecords: each is {\"uri\": text} or {\"text\": text}");
                    out.moreRecords.push_back({uri, *text.text()});
                }
            } else {
                return fail("discovery nfc has an unknown field " + key);
            }
        }
        return true;
    }
    // Upper bound for "configNumberPerUpdate" in `network` above; class scope makes it visible
    // there although it is declared later.
    static constexpr std::int64_t kMaxConfigNumberStep = 100;

    // "simulation" "sleepsAfterSeconds", "wakeSeconds" (delays) and "deepSleep" (true or false).
    bool sleep(const Value& simulation, SleepBehaviour& out) {
        // `sleepsAfter` is set just when the file gives a delay, whereas the wake time below is
        // always set and is 0 when left out.
        if (simulation.contains("sleepsAfterSeconds")) {
            dispatch::Clock::Duration after{0};
            if (!delay(simulation, "sleepsAfterSeconds", 0.0, after)) return false;
            out.sleepsAfter = after;
        }
        if (!delay(simulation, "wakeSeconds", 0.0, out.wakeTime)) return false;
        if (simulation.contains("deepSleep")) {
            const auto on = simulation["deepSleep"].boolean();
            if (!on) return fail("simulation deepSleep is not true or false");
            out.deepSleep = *on;
        }
        return true;
    }

    // Starts from the type table's entry where there is one, lays the file's own fields over it,
    // then checks the result. The format must be settled before any value is read, since "value"
    // and the simulated values are all judged by it.
    std::optional<CharacteristicDescription> characteristic(const Value& c) {
        CharacteristicDescription d;
        std::string type = c["type"].textOr("");
        if (type.empty()) {
            fail("a characteristic without a type");
            return std::nullopt;
        }
        // A type in the table brings its own description. One that is not there must be described
        // by the file: a vendor type needs at least "format", and a type in the platform form
        // needs the fault kind "undefined-type", "format" and "properties".
        const KnownCharacteristicType* known = types.characteristic(type);
        if (known) {
            d.type = known->type;
            d.properties = known->properties;
            d.metadata = known->metadata;
            d.description = known->description;
            d.requiresDeviceUnlock = known->requiresDeviceUnlock;
        } else if (KnownTypes::isPlatformForm(type) && faultKind != kFaultUndefinedType) {
            fail("unknown characteristic type " + type + " (a type in the platform form that the table lacks needs "
                 "the fault kind \"" + kFaultUndefinedType + "\")");
            return std::nullopt;
        } else if (!c.contains("format")) {
            fail("unknown characteristic type " + type);
            return std::nullopt;
        } else if (KnownTypes::isPlatformForm(type) && !c.contains("properties")) {
            fail("characteristic " + type + " is not in the type table and does not give its own properties");
            return std::nullopt;
        } else {
            d.type = type;  // a vendor type, or an undefined one on the base identifier: described by the file
            d.description = c["description"].textOr(type);
        }
        if (c.contains("properties")) {
            // The file's list replaces the table's instead of adding to it. A "properties" that is
            // no list counts as empty and leaves the characteristic without properties.
            d.properties.clear();
            for (const auto& p : c["properties"].array() ? *c["properties"].array() : foundation::Array{}) {
                std::string name = p.textOr("");
                if (name != DXCharacteristicPropertyReadable && name != DXCharacteristicPropertyWritable &&
                    name != DXCharacteristicPropertySupportsEventNotification &&
                    name != DXCharacteristicPropertyHidden) {
                    fail("unknown characteristic property " + name);
                    return std::nullopt;
                }
                d.properties.push_back(name);
            }
        }
        auto& m = d.metadata;
        // Entries from here on override the table's one by one; whatever the file leaves out stays
        // as the table has it.
        if (const auto* f = c["format"].text()) m.format = *f;
        if (const auto* u = c["units"].text()) m.units = *u;
        // A limit that is no number comes out empty here and is refused further down, where being
        // given and being empty are tested together.
        if (c.contains("minimumValue")) m.minimumValue = limit(c["minimumValue"]);
        if (c.contains("maximumValue")) m.maximumValue = limit(c["maximumValue"]);
        if (c.contains("stepValue")) m.stepValue = limit(c["stepValue"]);
        if (c.contains("maxLength")) m.maxLength = c["maxLength"].integer();
        if (const auto* vv = c["validValues"].array()) m.validValues = *vv;
        if (const auto* md = c["manufacturerDescription"].text()) m.manufacturerDescription = *md;
        if (c.contains("description")) d.description = c["description"].textOr(d.description);
        if (c.contains("requiresDeviceUnlock")) {
            if (c["requiresDeviceUnlock"].kind() != Value::Kind::Bool) {
                fail("requiresDeviceUnlock of characteristic " + type + " is not true or false");
                return std::nullopt;
            }
            d.requiresDeviceUnlock = *c["requiresDeviceUnlock"].boolean();
        }
        // Everything below dereferences the format, so a missing or unknown one has to stop the
        // reading here.
        if (!m.format || !validFormat(*m.format)) {
            fail("characteristic " + type + " has no valid format");
            return std::nullopt;
        }
        bool readable =
            std::find(d.properties.begin(), d.properties.end(), DXCharacteristicPropertyReadable) != d.properties.end();
        // Testing `contains` as well tells a bad limit from one that was simply not given, which
        // is allowed.
        if ((c.contains("minimumValue") && !m.minimumValue) || (c.contains("maximumValue") && !m.maximumValue) ||
            (c.contains("stepValue") && !m.stepValue)) {
            fail("characteristic " + type + " has a limit that is not a number");
            return std::nullopt;
        }
        // A given value must fit the format. Without one a readable characteristic gets a default,
        // and one that cannot be read keeps `d.value` as constructed.
        if (c.contains("value")) {
            auto v = valueOf(c["value"], *m.format, "value of characteristic " + type);
            if (!v) return std::nullopt;
            d.value = std::move(*v);
        } else if (readable) {
            d.value = defaultValue(*m.format, m);
        }
        const Value& sim = c["simulation"];
        // Leaving the section out is fine; the error is for one that is there but is not an
        // object.
        if (c.contains("simulation") && !sim.dictionary()) {
            fail("simulation of characteristic " + type + " is not an object");
            return std::nullopt;
        }
        // Each row ties a field name to the flag it sets. The pointers lead into the local `d`,
        // which outlives the loop.
        for (auto [key, flag] : {std::pair{"notifies", &d.behaviour.notifies},
                                 std::pair{"seenReversed", &d.behaviour.seenReversed},
                                 std::pair{"zeroWhilePowerOff", &d.behaviour.zeroWhilePowerOff},
                                 std::pair{"staysOnAtTarget", &d.behaviour.staysOnAtTarget},
                                 std::pair{"ignoresThresholds", &d.behaviour.ignoresThresholds},
                                 std::pair{"acceptsOutOfRange", &d.behaviour.acceptsOutOfRange}}) {
            if (!sim.contains(key)) continue;
            if (sim[key].kind() != Value::Kind::Bool) {
                fail(std::string("simulation ") + key + " of characteristic " + type + " is not true or false");
                return std::nullopt;
            }
            *flag = *sim[key].boolean();
        }
        if (sim.contains("reportsAfterEnableSeconds")) {
            // Read into a local first, so the field stays unset unless the file gives a valid
            // delay.
            dispatch::Clock::Duration after{0};
            if (!delay(sim, "reportsAfterEnableSeconds", 0.0, after)) return std::nullopt;
            d.behaviour.reportsAfterEnable = after;
        }
        if (sim.contains("notifiesAfterDisable")) {
            if (sim["notifiesAfterDisable"].kind() != Value::Kind::Bool) {
                fail("simulation notifiesAfterDisable of characteristic " + type + " is not true or false");
                return std::nullopt;
            }
            d.behaviour.notifiesAfterDisable = *sim["notifiesAfterDisable"].boolean();
        }
        // These three values pass through the same check as "value", so a uint8 characteristic
        // cannot, for instance, be given 300 for after a power cycle.
        for (auto [key, slot] : {std::pair{"storesOnWrite", &d.behaviour.storesOnWrite},
                                 std::pair{"afterPowerCycle", &d.behaviour.afterPowerCycle},
                                 std::pair{"afterFactoryReset", &d.behaviour.afterFactoryReset}}) {
            if (!sim.contains(key)) continue;
            auto v = valueOf(sim[key], *m.format, std::string("simulation ") + key + " of characteristic " + type);
            if (!v) return std::nullopt;
            *slot = std::move(*v);
        }
        // Taken last, so automatic numbers go to characteristics in file order.
        auto iid = instanceId(c, false);
        if (!iid) return std::nullopt;
        d.instanceId = *iid;
        // Just an explicit null counts as withheld. With the field left out, the characteristic
        // gets an automatic number and this flag stays false.
        d.instanceIdWithheld = c.contains("instanceId") && c["instanceId"].isNull();
        return d;
    }

    std::optional<ServiceDescription> service(const Value& s) {
        ServiceDescription d;
        // Taken before the characteristics are read, so an automatically numbered service comes
        // before its own characteristics: service 8, then 9 and 10.
        auto iid = instanceId(s, true);
        if (!iid) return std::nullopt;
        d.instanceId = *iid;
        d.instanceIdWithheld = s.contains("instanceId") && s["instanceId"].isNull();
        std::string type = s["type"].textOr("");
        // A known type may go without a name and then takes the table's description. A type the
        // table lacks must be outside the platform form and bring a name; unlike for
        // characteristics, no fault kind lifts this rule.
        const KnownServiceType* known = types.service(type);
        if (known) {
            d.type = known->type;
            d.name = s["name"].textOr(known->description);
        } else if (!type.empty() && !KnownTypes::isPlatformForm(type) && s["name"].text()) {
            d.type = type;  // a vendor service, named by the file
            d.name = *s["name"].text();
        } else {
            fail("unknown service type " + (type.empty() ? std::string("(none)") : type));
            return std::nullopt;
        }
        d.primary = s["primary"].boolOr(false);
        const auto* chars = s["characteristics"].array();
        // An empty list is accepted, a missing one is not.
        if (!chars) {
            fail("service " + type + " without a characteristics list");
            return std::nullopt;
        }
        for (const auto& c : *chars) {
            auto cd = characteristic(c);
            // One bad characteristic refuses the service and with it the whole file; the reason
            // has already been recorded.
            if (!cd) return std::nullopt;
            d.characteristics.push_back(std::move(*cd));
        }
        return d;
    }

    // Builds a characteristic from the type table alone, with `value` taken unchecked. The file
    // has no say in its type, properties or metadata.
    std::optional<CharacteristicDescription> info(const char* type, Value value) {
        const KnownCharacteristicType* known = types.characteristic(type);
        if (!known) {
            fail("the type table lacks the Information characteristics");
            return std::nullopt;
        }
        CharacteristicDescription d;
        // Cannot meet a number the file gives itself, because `accessory` reserves those before
        // the first call.
        d.instanceId = automaticIid();
        characteristicIds.insert(d.instanceId);
        d.type = known->type;
        d.properties = known->properties;
        d.metadata = known->metadata;
        d.description = known->description;
        d.value = std::move(value);
        return d;
    }

    // Reads a whole accessory document, and calls itself through a new Parser for each bridged
    // one. With `isBridged` the setup code and the transports are not read.
    std::optional<AccessoryDescription> accessory(const Value& doc, const std::string& identifier, bool isBridged) {
        if (!doc.dictionary()) {
            fail("the document is not an object");
            return std::nullopt;
        }
        AccessoryDescription a;
        a.identifier = identifier;
        a.name = doc["name"].textOr("");
        if (a.name.empty()) {
            fail("no name");
            return std::nullopt;
        }
        // Has to come before the category and the characteristics, because both ask the fault kind
        // whether they may depart from the type table.
        faultKind = doc["fault"]["kind"].textOr("");
        std::string category = doc["category"].textOr("Other");
        // A category found in the table is stored as the table's type. One on the base identifier
        // that the table lacks passes only with the fault kind "reserved-category". A file without
        // a category gets "Other".
        if (const KnownCategory* cat = types.category(category)) {
            a.category = cat->type;
        } else if (faultKind == kFaultReservedCategory && category.find(KnownTypes::kBaseTail) != std::string::npos) {
            a.category = category;  // announced as given: a category type on the base identifier
        } else {
            fail("unknown category " + category +
                 (category.find(KnownTypes::kBaseTail) != std::string::npos
                      ? std::string(" (a category on the base identifier needs the fault kind \"") +
                            kFaultReservedCategory + "\")"
                      : std::string()));
            return std::nullopt;
        }
        a.manufacturer = doc["manufacturer"].textOr("");
        a.model = doc["model"].textOr("");
        a.serialNumber = doc["serialNumber"].textOr("");
        a.firmwareVersion = doc["firmwareVersion"].textOr("1.0.0");
        a.hardwareVersion = doc["hardwareVersion"].textOr("");
        if (!isBridged) {
            a.setupCode = doc["setupCode"].textOr("");
            if (doc.contains("labelSetupCode")) {
                // Must be a text, but unlike the setup code itself it is not held to the
                // NNN-NN-NNN form.
                if (!doc["labelSetupCode"].text()) {
                    fail("labelSetupCode is not a text");
                    return std::nullopt;
                }
                a.labelSetupCode = *doc["labelSetupCode"].text();
            }
            if (!validSetupCode(a.setupCode)) {
                fail("no setup code of the form NNN-NN-NNN");
                return std::nullopt;
            }
            const auto* transports = doc["transports"].array();
            // At least one transport is needed, so an empty list is refused like a missing one.
            if (!transports || transports->empty()) {
                fail("no transports");
                return std::nullopt;
            }
            for (const auto& t : *transports) {
                // Transports add up as bits: ["ip", "ble"] sets both, and naming one twice changes
                // nothing.
                std::string name = t.textOr("");
                if (name == "ip")
                    a.transportTypes |= DXAccessoryTransportTypeIP;
                else if (name == "ble")
                    a.transportTypes |= DXAccessoryTransportTypeBluetoothLE;
                else {
                    fail("unknown transport " + name);
                    return std::nullopt;
                }
            }
        }
        // Must run before the first automatic number is taken. Otherwise the Information service
        // could take, say, 1, and a characteristic further down that gives 1 itself would be
        // refused as a duplicate.
        reserveGiven(doc);
        a.fault = doc["fault"]["kind"].textOr("");
        a.twin = doc["fault"]["twin"].textOr("");
        // A file with a "fault" must name both the fault's kind and its twin; a file without one
        // passes with both empty.
        if (doc.contains("fault") && (a.fault.empty() || a.twin.empty())) {
            fail("a fault without its kind and twin");
            return std::nullopt;
        }
        // Kept whole. The two calls below check parts of it, and the NFC tag is also read into its
        // own structure.
        a.discovery = doc["discovery"];
        if (!fixedTxtKeys(a.discovery["txtFixed"]) || !nfcTag(a.discovery["nfc"], a.nfcTag)) return std::nullopt;
        a.reachable = doc["simulation"]["reachable"].boolOr(true);
        // The first section that fails ends the chain, with its reason already recorded. A
        // transition takes 1 second and discovery has no delay unless the file says otherwise.
        if (!delay(doc["simulation"], "transitionSeconds", 1.0, a.transition) ||
            !delay(doc["simulation"], "discoveryDelaySeconds", 0.0, a.discoveryDelay) ||
            !camera(doc["simulation"], a.camera) || !sleep(doc["simulation"], a.sleep) ||
            !network(doc["simulation"], a.network) || !bleBehaviour(doc["simulation"], a.ble) ||
            !pairing(doc["simulation"], a.pairing))
            return std::nullopt;
        if (doc["simulation"].contains("silentAfterFactoryReset")) {
            const auto on = doc["simulation"]["silentAfterFactoryReset"].boolean();
            if (!on) {
                fail("simulation silentAfterFactoryReset is not true or false");
                return std::nullopt;
            }
            a.silentAfterFactoryReset = *on;
        }

        // The Information service comes from the accessory's own fields; a file may leave it out
        // altogether ("informationService": false) for an accessory that lacks it on purpose.
        if (doc.contains("informationService") && !doc["informationService"].boolean()) {
            fail("informationService is not a boolean");
            return std::nullopt;
        }
        // The service is built and checked even when it is to be left out; just the final push is
        // skipped. So leaving it out does not shift the automatic numbers of the services that
        // follow.
        const bool withInformation = doc["informationService"].boolOr(true);
        ServiceDescription infoService;
        // With no numbers given by the file and no hardware version, omissions or extras, this
        // service is 1 and its six characteristics are 2 to 7, so the first service of the file
        // gets 8.
        infoService.instanceId = automaticIid();
        serviceIds.insert(infoService.instanceId);
        const KnownServiceType* infoType = types.service("AccessoryInformation");
        if (!infoType) {
            fail("the type table lacks the Information service");
            return std::nullopt;
        }
        infoService.type = infoType->type;
        infoService.name = a.name;
        struct InfoField {
            const char* type;
            const char* field;  // the top-level field, also a key of "simulation" "afterFactoryReset"
            Value value;
        };
        // The order of these rows is the order of the characteristics and of their automatic
        // numbers. The first column is the name looked up in the type table and matched against
        // "informationOmits".
        std::vector<InfoField> infoChars = {
            {"Identify", "", Value()},
            {"Manufacturer", "manufacturer", Value(a.manufacturer)},
            {"Model", "model", Value(a.model)},
            {"Name", "name", Value(a.name)},
            {"SerialNumber", "serialNumber", Value(a.serialNumber)},
            {"FirmwareVersion", "firmwareVersion", Value(a.firmwareVersion)},
        };
        // Present just when the file gives a version, so that no empty one is announced.
        if (!a.hardwareVersion.empty())
            infoChars.push_back({"HardwareVersion", "hardwareVersion", Value(a.hardwareVersion)});
        const Value& afterReset = doc["simulation"]["afterFactoryReset"];
        if (doc["simulation"].contains("afterFactoryReset") && !afterReset.dictionary()) {
            fail("simulation afterFactoryReset is not an object");
            return std::nullopt;
        }
        if (doc["simulation"].contains("setupIdChangesAtReset")) {
            if (!doc["simulation"]["setupIdChangesAtReset"].boolean()) {
                fail("simulation setupIdChangesAtReset is not true or false");
                return std::nullopt;
            }
            a.setupIDChangesAtReset = *doc["simulation"]["setupIdChangesAtReset"].boolean();
        }
        for (const auto& [type, field, value] : infoChars) {
            auto omitted = doc["informationOmits"].array();
            // An omitted characteristic is skipped before `info` is called and so uses up no
            // number. The capture renames `type` because C++17 lambdas cannot capture a structured
            // binding directly.
            if (omitted && std::any_of(omitted->begin(), omitted->end(),
                                       [name = type](const Value& v) { return v.textOr("") == name; }))
                continue;  // a deliberately incomplete Information service
            auto c = info(type, value);
            if (!c) return std::nullopt;
            // Rows with an empty field name cannot be changed by a factory reset and skip this.
            // For the others, the text given under the same name becomes the value after a reset.
            if (*field && afterReset.contains(field)) {
                if (!afterReset[field].text()) {
                    fail(std::string("simulation afterFactoryReset ") + field + " is not a text");
                    return std::nullopt;
                }
                c->behaviour.afterFactoryReset = afterReset[field];
            }
            infoService.characteristics.push_back(std::move(*c));
        }
        if (doc.contains("informationExtras") && !doc["informationExtras"].array()) {
            // Refused here so that the loop below has just two cases left, a list or nothing.
            fail("informationExtras is not a list");
            return std::nullopt;
        }
        if (const auto* extras = doc["informationExtras"].array()) {
            for (const auto& e : *extras) {
                // Extras are full characteristics from the file, read with the same checks as
                // those of a service, and come after the built-in ones.
                auto c = characteristic(e);
                if (!c) return std::nullopt;
                infoService.characteristics.push_back(std::move(*c));
            }
        }
        if (withInformation) a.services.push_back(std::move(infoService));

        const auto* services = doc["services"].array();
        if (!services) {
            fail("no services list");
            return std::nullopt;
        }
        for (const auto& s : *services) {
            // The services of the file follow the Information service in the result, in file
            // order.
            auto sd = service(s);
            if (!sd) return std::nullopt;
            a.services.push_back(std::move(*sd));
        }
        // The accessories it bridges, then its spares, numbered on from them.
        std::size_t index = 0;
        // `index` runs on across both lists: a hub with two bridged accessories and one spare
        // names them hub/1, hub/2 and hub/3. Moving an entry therefore changes the identifiers of
        // those after it.
        for (auto [key, list] : {std::pair{"bridged", &a.bridged}, std::pair{"spareBridged", &a.spareBridged}}) {
            if (!doc.contains(key)) continue;
            const auto* entries = doc[key].array();
            if (!entries) {
                fail(std::string(key) + " is not a list");
                return std::nullopt;
            }
            // Limits nesting to one level, so the recursion below ends. Even an empty list is
            // refused in a bridged accessory.
            if (isBridged) {
                fail("a bridged accessory cannot bridge others");
                return std::nullopt;
            }
            for (const auto& b : *entries) {
                // A new Parser gives the bridged accessory its own numbering from 1, its own fault
                // kind and its own error, which is then reported with the accessory's position.
                Parser inner(types);
                auto bd = inner.accessory(b, identifier + "/" + std::to_string(++index), true);
                if (!bd) {
                    fail("bridged accessory " + std::to_string(index) + ": " + inner.error);
                    return std::nullopt;
                }
                // A bridged accessory's own "transports" are not read; it takes over those of its
                // bridge.
                bd->transportTypes = a.transportTypes;
                list->push_back(std::move(*bd));
            }
        }
        if (doc["simulation"].contains("exposesAddedEndpoints")) {
            const auto n = doc["simulation"]["exposesAddedEndpoints"].integer();
            // The bounds are tested before the cast, which would turn a negative number into a
            // huge size.
            if (!n || *n < 0 || *n > 100) {
                fail("simulation exposesAddedEndpoints is not a whole number from 0 to 100");
                return std::nullopt;
            }
            a.exposedAddedEndpoints = static_cast<std::size_t>(*n);
        }
        return a;
    }
};

}  // namespace

// Both ends belong to the range. Formats that hold no integers give nothing, which `valueOf` takes
// as "no range to check".
std::optional<std::pair<Value, Value>> AccessoryFile::integerRange(const std::string& f) {
    using P = std::pair<Value, Value>;
    if (f == DXCharacteristicMetadataFormatUInt8) return P(Value(0), Value(255));
    if (f == DXCharacteristicMetadataFormatUInt16) return P(Value(0), Value(65535));
    if (f == DXCharacteristicMetadataFormatUInt32) return P(Value(0), Value(4294967295LL));
    // The top of this range, 2^64 - 1, does not fit a signed integer, so the bound is held as an
    // unsigned value.
    if (f == DXCharacteristicMetadataFormatUInt64) return P(Value(0), Value(std::numeric_limits<std::uint64_t>::max()));
    if (f == DXCharacteristicMetadataFormatInt)
        return P(Value(std::numeric_limits<std::int32_t>::min()), Value(std::numeric_limits<std::int32_t>::max()));
    return std::nullopt;
}

// Gives a whole number one form whatever way it arrived: signed where it fits, unsigned above
// that. So 7, unsigned 7 and 7.0 all become the signed 7. Other values come back unchanged.
Value AccessoryFile::exactInteger(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::Integer:
            return v;
        case Value::Kind::Unsigned: {
            std::uint64_t u = *v.unsignedInteger();
            if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                return Value(static_cast<long long>(u));
            return v;
        }
        case Value::Kind::Double: {
            // Whole and inside [-2^63, 2^64): the accessors convert without loss.
            if (auto i = v.integer()) return Value(static_cast<long long>(*i));
            // Reached when the signed form could not hold the number: 2^63 as a double becomes
            // unsigned here. The floor test keeps a fraction from being cut off.
            if (auto u = v.unsignedInteger(); u && std::floor(*v.number()) == *v.number())
                return Value(static_cast<unsigned long long>(*u));
            // A fraction, or a number beyond both integer ranges, stays a double.
            return v;
        }
        default:
            return v;
    }
}

// Judges the kind of value, not its size: 300 fits uint8 here, and the range is left to
// integerRange. Callers that need both must ask both, as `valueOf` does.
bool AccessoryFile::fitsFormat(const Value& v, const std::string& f) {
    if (f == DXCharacteristicMetadataFormatBool) {
        if (v.kind() == Value::Kind::Bool) return true;
        // A bool may also be written as 0 or 1, while 2 is refused. The fallback of -1 makes a
        // number without a signed form fail both comparisons.
        return isInteger(v) && (v.integerOr(-1) == 0 || v.integerOr(-1) == 1);
    }
    if (f == DXCharacteristicMetadataFormatInt || f == DXCharacteristicMetadataFormatUInt8 ||
        f == DXCharacteristicMetadataFormatUInt16 || f == DXCharacteristicMetadataFormatUInt32 ||
        f == DXCharacteristicMetadataFormatUInt64)
        return isInteger(v);
    // Whole numbers are welcome as floats, so a file may write 20 instead of 20.0.
    if (f == DXCharacteristicMetadataFormatFloat) return v.isNumber();
    if (f == DXCharacteristicMetadataFormatString) return v.text() != nullptr;
    if (f == DXCharacteristicMetadataFormatData || f == DXCharacteristicMetadataFormatTLV8) return v.data() != nullptr;
    if (f == DXCharacteristicMetadataFormatArray) return v.array() != nullptr;
    if (f == DXCharacteristicMetadataFormatDictionary) return v.dictionary() != nullptr;
    // A format not listed above fits no value.
    return false;
}

// Reads one top-level document; `identifier` is taken as given and becomes the start of its
// bridged accessories' identifiers. A refusal carries the first fault the Parser recorded.
foundation::Result<AccessoryDescription> AccessoryFile::parse(const Value& document, const std::string& identifier,
                                                              const KnownTypes& types) {
    Parser p(types);
    auto a = p.accessory(document, identifier, false);
    if (!a) return HomeJson::error(p.error);
    return std::move(*a);
}

// One bad file does not stop the others: it is logged and left out. A folder that cannot be read
// gives an empty list and a log line.
std::vector<AccessoryDescription> AccessoryFile::loadFolder(const std::filesystem::path& folder,
                                                            const KnownTypes& types) {
    std::vector<AccessoryDescription> out;
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    // With `ec` passed, a folder that cannot be opened does not throw: the loop runs zero times
    // and the error is handled below it.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        // The verdict table lies in the same folder with the same extension but describes no
        // accessory, so it is passed over by name.
        if (entry.is_regular_file() && entry.path().extension() == ".json" &&
            entry.path().filename() != kVerdictTableFileName)
            files.push_back(entry.path());
    }
    if (ec) {
        HomeLog::error("accessory folder " + folder.string() + " cannot be read: " + ec.message());
        return out;
    }
    // Directory order is unspecified; sorting makes the result and the log come out in the same
    // order on each run.
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        // Wrapped in a lambda so that a failed read leaves just the lambda, and both kinds of
        // failure, reading and parsing, meet in the one log line below.
        auto read = [&]() -> foundation::Result<AccessoryDescription> {
            Value doc = TRY(HomeJson::readFile(file));
            // The file name without its extension becomes the identifier, so lamp.json gives
            // "lamp". Renaming a file therefore gives the accessory a new identifier.
            return parse(doc, file.stem().string(), types);
        };
        auto a = read();
        if (!a) {
            HomeLog::error("accessory file " + file.filename().string() +
                           " refused: " + a.error().localizedDescription());
            continue;
        }
        out.push_back(std::move(a).value());
    }
    return out;
}

}  // namespace platform::home
