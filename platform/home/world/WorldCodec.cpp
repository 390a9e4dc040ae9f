/*
 * Turns accessory descriptions, errors and small enums into foundation Values or short words for
 * the world's messages, and back. The functions come in pairs, a writer and a reader that must
 * agree on keys and words, so a change to one needs the same change in the other. Descriptions
 * pass through the two Level functions, which use the metadata, text list and duration helpers.
 * Nothing here keeps state between calls, and input that a reader cannot use becomes a default, a
 * skipped entry or nullopt.
 */
#include "platform/home/world/WorldCodec.h"

#include <array>
#include <chrono>
#include <utility>

namespace platform::home::worldcodec {
using foundation::Array;
using foundation::Dictionary;
using foundation::Value;

namespace {

Value worldTexts(const std::vector<std::string>& texts) {
    Array out;
    for (const auto& t : texts) out.emplace_back(t);
    return Value(std::move(out));
}

// Entries that are not text are skipped and the rest keep their order: ["a", 5, "b"] gives two
// strings. Anything other than an array gives an empty list.
std::vector<std::string> worldTextsOf(const Value& v) {
    std::vector<std::string> out;
    if (const auto* a = v.array())
        for (const auto& t : *a)
            if (const auto* s = t.text()) out.push_back(*s);
    return out;
}

// The cast cuts toward zero, so any part below a whole millisecond is lost on the way: 1500
// microseconds would travel as 1.
std::int64_t worldMillis(dispatch::Clock::Duration d) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

// Accepts 0 to 86400000 ms, which is 24 hours, both ends included. A value outside that range
// becomes zero and is not clamped to the nearer end: 86400001 and -5 both give 0, as does a value
// that is no integer.
dispatch::Clock::Duration worldDuration(const Value& v) {
    auto ms = v.integer().value_or(0);
    if (ms < 0 || ms > 86400000) ms = 0;
    return std::chrono::milliseconds(ms);
}

// Unset fields get no key at all, and an empty validValues counts as unset, so toMetadata leaves
// the same fields unset when it reads the result.
Value fromMetadata(const DXCharacteristicMetadata& m) {
    Dictionary d;
    if (m.format) d["format"] = Value(*m.format);
    if (m.units) d["units"] = Value(*m.units);
    if (m.minimumValue) d["minimumValue"] = *m.minimumValue;
    if (m.maximumValue) d["maximumValue"] = *m.maximumValue;
    if (m.stepValue) d["stepValue"] = *m.stepValue;
    if (m.maxLength) d["maxLength"] = Value(*m.maxLength);
    if (!m.validValues.empty()) d["validValues"] = Value(Array(m.validValues));
    if (m.manufacturerDescription) d["manufacturerDescription"] = Value(*m.manufacturerDescription);
    return Value(std::move(d));
}

DXCharacteristicMetadata toMetadata(const Value& v) {
    DXCharacteristicMetadata m;
    if (const auto* s = v["format"].text()) m.format = *s;
    if (const auto* s = v["units"].text()) m.units = *s;
    // Bounds and step keep the Value as it arrived; number() serves only to check that it is
    // numeric, and its result is not what gets stored.
    auto number = [&v](const char* key) -> std::optional<Value> {
        const Value& n = v[key];
        if (n.isNull() || !n.number()) return std::nullopt;
        return n;
    };
    m.minimumValue = number("minimumValue");
    m.maximumValue = number("maximumValue");
    m.stepValue = number("stepValue");
    if (auto n = v["maxLength"].integer()) m.maxLength = *n;
    if (const auto* a = v["validValues"].array()) m.validValues = *a;
    if (const auto* s = v["manufacturerDescription"].text()) m.manufacturerDescription = *s;
    return m;
}

// withBridged is what ends the recursion: the outer call passes true, the call for each bridged
// accessory false. If A bridges B and B lists C, the result holds A and B, while B's own "bridged"
// is an empty array and C is dropped.
Value fromDescriptionLevel(const AccessoryDescription& a, bool withBridged) {
    Array services;
    for (const auto& s : a.services) {
        Array characteristics;
        for (const auto& c : s.characteristics) {
            characteristics.push_back(Value::dictionary({{"iid", c.instanceId},
                                                         {"type", c.type},
                                                         {"properties", worldTexts(c.properties)},
                                                         {"metadata", fromMetadata(c.metadata)},
                                                         {"value", c.value},
                                                         {"description", c.description}}));
        }
        services.push_back(Value::dictionary({{"iid", s.instanceId},
                                              {"type", s.type},
                                              {"name", s.name},
                                              {"primary", s.primary},
                                              {"characteristics", Value(std::move(characteristics))}}));
    }
    Array bridged;
    if (withBridged)
        for (const auto& b : a.bridged) bridged.push_back(fromDescriptionLevel(b, false));
    return Value::dictionary({{"identifier", a.identifier},
                              {"name", a.name},
                              {"category", a.category},
                              {"manufacturer", a.manufacturer},
                              {"model", a.model},
                              {"serialNumber", a.serialNumber},
                              {"firmwareVersion", a.firmwareVersion},
                              {"hardwareVersion", a.hardwareVersion},
                              {"transportTypes", Value(static_cast<std::int64_t>(a.transportTypes))},
                              {"services", Value(std::move(services))},
                              {"bridged", Value(std::move(bridged))},
                              {"transitionMs", worldMillis(a.transition)},
                              {"discoveryDelayMs", worldMillis(a.discoveryDelay)},
                              {"reachable", a.reachable},
                              {"cameraStartDelayMs", worldMillis(a.camera.startDelay)},
                              {"cameraStartStaysStarting", a.camera.startStaysStarting},
                              {"cameraSnapshotFails", a.camera.snapshotFails},
                              {"cameraNoStreamControl", a.camera.noStreamControl},
                              {"cameraPictureIgnores", worldTexts(a.camera.pictureIgnores)},
                              {"fault", a.fault},
                              {"twin", a.twin}});
}

// Mirrors fromDescriptionLevel and stops after the same single level, however deep the input
// nests. A service or characteristic with missing fields is still added, for instance with
// instanceId 0 when "iid" is absent.
AccessoryDescription toDescriptionLevel(const Value& v, bool withBridged) {
    AccessoryDescription a;
    a.identifier = v["identifier"].textOr("");
    a.name = v["name"].textOr("");
    a.category = v["category"].textOr("");
    a.manufacturer = v["manufacturer"].textOr("");
    a.model = v["model"].textOr("");
    a.serialNumber = v["serialNumber"].textOr("");
    a.firmwareVersion = v["firmwareVersion"].textOr("");
    a.hardwareVersion = v["hardwareVersion"].textOr("");
    // The field is unsigned but travels as a signed 64-bit integer. A negative number is raised to
    // 0 before the cast, because -1 would otherwise turn into a value with all 64 bits set.
    a.transportTypes = static_cast<std::uint64_t>(std::max<std::int64_t>(0, v["transportTypes"].integer().value_or(0)));
    if (const auto* services = v["services"].array()) {
        for (const auto& s : *services) {
            ServiceDescription sd;
            sd.instanceId = s["iid"].integer().value_or(0);
            sd.type = s["type"].textOr("");
            sd.name = s["name"].textOr("");
            sd.primary = s["primary"].boolOr(false);
            if (const auto* cs = s["characteristics"].array()) {
                for (const auto& c : *cs) {
                    CharacteristicDescription cd;
                    cd.instanceId = c["iid"].integer().value_or(0);
                    cd.type = c["type"].textOr("");
                    cd.properties = worldTextsOf(c["properties"]);
                    cd.metadata = toMetadata(c["metadata"]);
                    cd.value = c["value"];
                    cd.description = c["description"].textOr("");
                    sd.characteristics.push_back(std::move(cd));
                }
            }
            a.services.push_back(std::move(sd));
        }
    }
    if (withBridged)
        if (const auto* bridged = v["bridged"].array())
            for (const auto& b : *bridged) a.bridged.push_back(toDescriptionLevel(b, false));
    a.transition = worldDuration(v["transitionMs"]);
    a.discoveryDelay = worldDuration(v["discoveryDelayMs"]);
    // Defaults to true, unlike the other flags read here: a message without this key describes a
    // reachable accessory.
    a.reachable = v["reachable"].boolOr(true);
    a.camera.startDelay = worldDuration(v["cameraStartDelayMs"]);
    a.camera.startStaysStarting = v["cameraStartStaysStarting"].boolOr(false);
    a.camera.snapshotFails = v["cameraSnapshotFails"].boolOr(false);
    a.camera.noStreamControl = v["cameraNoStreamControl"].boolOr(false);
    a.camera.pictureIgnores = worldTextsOf(v["cameraPictureIgnores"]);
    a.fault = v["fault"].textOr("");
    a.twin = v["twin"].textOr("");
    return a;
}

// One table serves both directions, so operationName and operationNamed cannot disagree. The size
// must equal the number of rows: a larger one would add rows with a null name, which
// operationNamed would compare with a std::string.
constexpr std::array<std::pair<SimOperation, const char*>, 11> kWorldOperations{{
    {SimOperation::Pair, "pair"},
    {SimOperation::Remove, "remove"},
    {SimOperation::Read, "read"},
    {SimOperation::Write, "write"},
    {SimOperation::Notify, "notify"},
    {SimOperation::Identify, "identify"},
    {SimOperation::Rename, "rename"},
    {SimOperation::StartStream, "startStream"},
    {SimOperation::StopStream, "stopStream"},
    {SimOperation::Snapshot, "snapshot"},
    {SimOperation::Advertisement, "advertisement"},
}};

}  // namespace

Value fromDescription(const AccessoryDescription& description) { return fromDescriptionLevel(description, true); }
AccessoryDescription toDescription(const Value& value) { return toDescriptionLevel(value, true); }

Value fromError(const std::optional<foundation::Error>& error) {
    if (!error) return Value();
    return Value::dictionary(
        {{"domain", error->domain}, {"code", error->code}, {"description", error->localizedDescription()}});
}

// Any dictionary counts as an error, even one with no usable keys: it then gets the domain
// "platform.home.world" and code 0. Only a non-dictionary, such as the plain Value() that
// fromError writes, means that there was no error.
std::optional<foundation::Error> toError(const Value& value) {
    if (!value.dictionary()) return std::nullopt;
    return foundation::Error::withDescription(value["domain"].textOr("platform.home.world"),
                                              value["code"].integer().value_or(0), value["description"].textOr(""));
}

const char* operationName(SimOperation operation) {
    for (const auto& [op, name] : kWorldOperations)
        if (op == operation) return name;
    return "";
}

// The comparison is exact, case included: "startstream" does not match "startStream" and gives
// nullopt, which callers have to handle.
std::optional<SimOperation> operationNamed(const std::string& name) {
    for (const auto& [op, text] : kWorldOperations)
        if (name == text) return op;
    return std::nullopt;
}

// With no default in the switch, compilers that check enum switches can point out a new
// enumerator. The return after it covers values that match no case.
const char* needsName(SimNeeds needs) {
    switch (needs) {
        case SimNeeds::Nothing: return "nothing";
        case SimNeeds::Answer: return "answer";
        case SimNeeds::Pairing: return "pairing";
    }
    return "";
}

std::optional<SimNeeds> needsNamed(const std::string& name) {
    if (name == "nothing") return SimNeeds::Nothing;
    if (name == "answer") return SimNeeds::Answer;
    if (name == "pairing") return SimNeeds::Pairing;
    return std::nullopt;
}

const char* manageUsersName(SimManageUsers action) {
    switch (action) {
        case SimManageUsers::InviteUser: return "invite";
        case SimManageUsers::RemoveUser: return "remove";
        case SimManageUsers::Cancel: return "cancel";
    }
    return "invite";
}

// Unlike needsNamed, this does not report an unknown name: it becomes InviteUser, the same
// fallback that manageUsersName uses, so callers cannot tell it from a real "invite".
SimManageUsers manageUsersNamed(const std::string& name) {
    if (name == "remove") return SimManageUsers::RemoveUser;
    if (name == "cancel") return SimManageUsers::Cancel;
    return SimManageUsers::InviteUser;
}

}  // namespace platform::home::worldcodec
