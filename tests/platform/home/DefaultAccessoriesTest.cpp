// The default accessories, seen through the framework as a controller sees them: each conforms to
// the type table, except the faulty ones, each of which shows exactly its one documented fault
// (the check of its kind finds it), while its conforming twin passes the same check.
#include <set>
#include <sstream>

#include "platform/home/device/KnownTypes.h"
#include "platform/home/device/OperatorActions.h"
#include "platform/netservice/TXTRecord.h"
#include "tests/platform/home/HomeTestSupport.h"

namespace hometest {
namespace {

using namespace std::chrono_literals;

// Judges the simulated accessories from the controller's side, by what they declare and by what
// they do. For the first, typeTableFindings and checkService compare an accessory whose values
// have been read with the type table and return Findings, whose kinds must equal the fault named
// in the accessory's description. Faults the table cannot show are listed in two sets; those in
// kBehaviourFaults are run by BehaviourCheckTest, which maps a fault to a check method and expects
// findings from the faulty accessory and none from its twin. The fault names therefore have to
// agree between the descriptions, the Finding kinds, the sets and the map of checks.
bool isVersion(std::string text) {
    // x[.y[.z]], every part a number; a build may follow after ";".
    text = text.substr(0, text.find(';'));
    // A blank text, or one that starts with ";", would otherwise leave a single empty part, which
    // the digit test below lets through.
    if (text.find_first_not_of(" \t\r\n") == std::string::npos) return false;
    std::vector<std::string> parts(1);
    for (char c : text) {
        if (c == '.')
            parts.emplace_back();
        else
            parts.back().push_back(c);
    }
    if (parts.size() > 3) return false;
    for (const auto& p : parts) {
        if (p.find_first_not_of("0123456789") != std::string::npos) return false;
    }
    return true;
}

// A stream prints 150.0 as "150", where std::to_string would give "150.000000". The faulty
// thermostat's expected texts rely on the short form.
std::string text(double x) {
    std::ostringstream s;
    s << x;
    return s.str();
}

// The limits in the metadata are Values, so this overload lets a message join a reading and its
// limit in the same way.
std::string text(const Value& x) { return x.description(); }

// The kind is compared with the fault named in an accessory's description, so its spelling
// matters. The text is for the reader of a failure, except that the faulty thermostat's test
// compares it word for word.
struct Finding {
    std::string kind;  // as a faulty accessory's file names its fault
    std::string text;
};

// What keeps `service`, whose characteristics have all been read, from conforming to the type table.
void checkService(const std::shared_ptr<DXService>& service, std::vector<Finding>& out) {
    const auto& types = *KnownTypes::shared();
    const auto* known = types.service(service->serviceType());
    // An unknown service gives this one finding and ends the check: without a table entry there is
    // nothing to hold its characteristics against.
    if (!known) {
        out.push_back({"custom", "service " + service->name() + " has a type the table does not describe"});
        return;
    }
    // Serves twice: an insert that fails reveals a duplicate, and after the loop the set tells
    // which required types were never seen.
    std::set<std::string> present;
    for (const auto& c : service->characteristics()) {
        const std::string where = known->name + " " + c->localizedDescription();
        if (!present.insert(c->characteristicType()).second)
            out.push_back({"duplicate-characteristic", where + " is duplicated"});
        const auto* kc = types.characteristic(c->characteristicType());
        if (!kc) {
            // On the base identifier it is no vendor's own type but one the protocol lacks.
            out.push_back({KnownTypes::isPlatformForm(c->characteristicType()) ? "undefined-type" : "custom",
                           where + " has a type the table does not describe"});
            // The checks below all need the table's entry, so an unknown characteristic is
            // reported once and left.
            continue;
        }
        // The sum of both counts is compared with 0, so standing in either list is enough.
        bool listed = std::count(known->required.begin(), known->required.end(), kc->type) +
                          std::count(known->optional.begin(), known->optional.end(), kc->type) >
                      0;
        if (!listed) out.push_back({"unlisted-characteristic", where + " is neither required nor optional"});
        // Compared for equality, so a property too many is a finding just as a missing one is.
        if (c->properties() != kc->properties) out.push_back({"permissions", where + " has other properties"});
        if (!c->metadata()) {
            out.push_back({"metadata", where + " has no metadata"});
            continue;
        }
        // The declared metadata is held against the table first. The value is then held against
        // the accessory's own limits, so a wrong limit and a value beyond a limit are reported as
        // different kinds.
        const auto& m = *c->metadata();
        if (m.format != kc->metadata.format || m.units != kc->metadata.units ||
            m.minimumValue != kc->metadata.minimumValue || m.maximumValue != kc->metadata.maximumValue ||
            m.stepValue != kc->metadata.stepValue || m.maxLength != kc->metadata.maxLength)
            out.push_back({"metadata", where + " has other metadata"});
        if (!c->hasProperty(DXCharacteristicPropertyReadable)) continue;
        Value v = c->value();
        // Relies on the reads having been done before: a characteristic nobody has read would look
        // like one without a value.
        if (v.isNull()) {
            out.push_back({"out-of-range", where + " has no value"});
            continue;
        }
        // Bools are left out of the limit checks even where they can be taken as a number.
        if (auto x = v.number(); x && v.kind() != Value::Kind::Bool) {
            if (m.minimumValue && *x < *m.minimumValue)
                out.push_back({"out-of-range", where + " " + text(*x) + " below " + text(*m.minimumValue)});
            if (m.maximumValue && *x > *m.maximumValue)
                out.push_back({"out-of-range", where + " " + text(*x) + " above " + text(*m.maximumValue)});
        }
        // The length counted is that of the stored string in bytes, not in characters.
        if (const auto* t = v.text(); t && m.maxLength && static_cast<std::int64_t>(t->size()) > *m.maxLength)
            out.push_back({"out-of-range", where + " is too long"});
    }
    // Runs after the loop because only then is the set of present types complete. The table must
    // describe each type it requires, since the entry is dereferenced for its description.
    for (const auto& r : known->required) {
        if (!present.count(r))
            out.push_back({"missing-required", known->name + " lacks " + types.characteristic(r)->description});
    }
    // The metadata cannot express these formats, so they are checked by type: isVersion for the
    // two revisions, at least two bytes for the serial number, and any text at all for the model.
    if (service->serviceType() == DXServiceTypeAccessoryInformation) {
        for (const auto& c : service->characteristics()) {
            Value v = c->value();
            const auto* t = v.text();
            // Values that are not text are passed over here; a null one has already been reported
            // above if it is readable.
            if (!t) continue;
            const auto& type = c->characteristicType();
            if ((type == DXCharacteristicTypeFirmwareVersion || type == DXCharacteristicTypeHardwareVersion) &&
                !isVersion(*t))
                out.push_back({"information-format", c->localizedDescription() + " " + *t + " is no version"});
            if (type == DXCharacteristicTypeSerialNumber && t->size() < 2)
                out.push_back({"information-format", "serial number too short"});
            if (type == DXCharacteristicTypeModel && t->empty()) out.push_back({"information-format", "model empty"});
        }
    }
}

// The type-table check of a paired accessory whose readable characteristics have all been read.
std::vector<Finding> typeTableFindings(const std::shared_ptr<DXAccessory>& a) {
    std::vector<Finding> out;
    const std::string& category = a->category().categoryType;
    // A category missing from the table falls into one of two kinds: "reserved-category" when it
    // carries the base identifier's tail, "category" otherwise.
    if (!KnownTypes::shared()->category(category))
        out.push_back({category.find(KnownTypes::kBaseTail) != std::string::npos ? "reserved-category" : "category",
                       "category " + category + " is not in the table"});
    // Instance numbers: 1 for the Information service, above 1 and unique for the others.
    std::set<std::int64_t> services, characteristics;
    for (const auto& s : a->services()) {
        bool information = s->serviceType() == DXServiceTypeAccessoryInformation;
        // The condition splits at the colon: the Information service must have 1, any other must
        // be above 1 and new to the set. The Information service's number is not inserted, which
        // loses nothing, as a second service with 1 fails the first test.
        if (information ? s->instanceID() != 1 : s->instanceID() <= 1 || !services.insert(s->instanceID()).second)
            out.push_back({"instance-ids", s->name() + " has instance " + std::to_string(s->instanceID())});
        for (const auto& c : s->characteristics()) {
            // The set lives outside the service loop, so a number shared by characteristics of two
            // different services is found too.
            if (!characteristics.insert(c->instanceID()).second)
                out.push_back({"instance-ids",
                               c->localizedDescription() + " shares instance " + std::to_string(c->instanceID())});
        }
    }
    for (const auto& s : a->services()) checkService(s, out);
    return out;
}

// One fault can cause several findings, so they are reduced to their kinds before being compared
// with what the description names.
std::set<std::string> kinds(const std::vector<Finding>& findings) {
    std::set<std::string> out;
    for (const auto& f : findings) out.insert(f.kind);
    return out;
}

// Puts each finding on its own line below the failure message; without findings the result is
// empty.
std::string describe(const std::vector<Finding>& findings) {
    std::string out;
    for (const auto& f : findings) out += "\n  " + f.kind + ": " + f.text;
    return out;
}

// Faults that show only in what the accessory does; the type table cannot see them.
const std::set<std::string> kBehaviourFaults = {
    "write-read-back", "notification",       "power-cycle",   "factory-reset",    "camera-slow-start",
    "camera-stuck-start", "camera-snapshot", "camera-reboot", "notify-on-enable", "notify-after-disable",
    "deep-sleep", "fan-direction", "outlet-in-use", "thermostat-idle", "thermostat-thresholds", "txt-record",
    "device-id-persistence", "config-number-persistence", "config-number-step", "config-number-update",
    "gsn-static", "gsn-reset", "pairing-forget", "range-write", "instance-id-persistence", "reset-silence",
    "camera-control-write", "camera-frozen-picture", "bridge-endpoints"};
// Faults in setup payloads, tags, labels and pairing windows, which the type table does not show;
// SetupFaultsTest checks each.
const std::set<std::string> kDiscoveryFaults = {
    "device-id-reset", "idle-offline", "label-code", "nfc-payload-while-paired", "nfc-sticker", "nfc-writable",
    "pairing-while-paired", "pairing-window", "setup-id-embedded", "setup-id-format", "setup-id-persistence",
    "status-flag"};

// Holds the pairing and reading helpers, and is also the base of the behaviour checks further
// down.
class DefaultAccessoriesTest : public HomeFixture {
protected:
    // A failed ASSERT only leaves this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
    // stop the test as well. The reads run one at a time and fill the cached values that the
    // type-table check looks at.
    void readAll(const std::shared_ptr<DXAccessory>& a) {
        for (const auto& s : a->services()) {
            for (const auto& c : s->characteristics()) {
                if (!c->hasProperty(DXCharacteristicPropertyReadable)) continue;
                auto o = outcome();
                c->readValueWithCompletionHandler(o->completion(o));
                ASSERT_TRUE(await(o, c->localizedDescription()));
                ASSERT_FALSE(o->error) << a->name() << " " << c->localizedDescription();
            }
        }
    }
    // Pairing needs the accessory's name, which is looked up from its identifier. An unknown
    // identifier is recorded with ADD_FAILURE, since ASSERT cannot be used in a function that
    // returns a value; callers must check for null.
    std::shared_ptr<DXAccessory> pairFile(const std::shared_ptr<DXHome>& h, const std::string& id) {
        auto d = AccessorySimulator::shared().description(id);
        if (!d) {
            ADD_FAILURE() << "no accessory file " << id;
            return nullptr;
        }
        return pair(h, d->name, id);
    }
};

TEST_F(DefaultAccessoriesTest, EachConformsOrShowsExactlyItsDocumentedFault) {
    auto home = addHome("Test Home");
    ASSERT_NO_FATAL_FAILURE(pairEveryAccessory(home));
    auto& sim = AccessorySimulator::shared();
    std::set<std::string> services;
    for (const auto& a : home->accessories()) {
        SCOPED_TRACE(a->deviceIdentifier());
        ASSERT_FALSE(a->services().empty());
        EXPECT_EQ(a->services().front()->serviceType(), DXServiceTypeAccessoryInformation);
        // Must come before typeTableFindings, which sends no requests and judges the cached values
        // alone.
        ASSERT_NO_FATAL_FAILURE(readAll(a));
        const auto findings = typeTableFindings(a);
        const auto description = sim.description(a->deviceIdentifier());
        ASSERT_TRUE(description);
        if (a->deviceIdentifier() == "faulty-thermostat") {
            // Three faults, found as such: a four-part firmware revision in its Information service
            // (what the Information-service cases catch) and two in its Thermostat service.
            std::vector<std::string> texts;
            for (const auto& f : findings) texts.push_back(f.text);
            // The order is part of the comparison. Findings follow the accessory's services,
            // Information first, and within a service the characteristics' own findings come
            // before the missing required types.
            EXPECT_EQ(texts, (std::vector<std::string>{"Firmware Version 1.2.0.1 is no version",
                                                       "Thermostat Current Temperature 150 above 100",
                                                       "Thermostat lacks Temperature Units"}));
        } else {
            // Its own fault, when the table shows it, and a twin's vendor types, which it shares.
            std::set<std::string> expected;
            // A fault of behaviour or discovery stays out of the expected set, so such an
            // accessory has to pass the type table like a conforming one.
            if (!description->fault.empty() && !kBehaviourFaults.count(description->fault) &&
                !kDiscoveryFaults.count(description->fault))
                expected.insert(description->fault);
            const auto twin = description->fault.empty() ? std::nullopt : sim.description(description->twin);
            if (twin && twin->fault == "custom") expected.insert("custom");
            // Equality works in both directions: a documented fault that does not show fails, and
            // so does a finding nobody documented.
            EXPECT_EQ(kinds(findings), expected) << describe(findings);
        }
        if (!description->fault.empty()) {
            auto twin = sim.description(description->twin);
            ASSERT_TRUE(twin) << "twin " << description->twin;
            // A twin conforms to the protocol; vendor types ("custom") are allowed there.
            EXPECT_TRUE(twin->fault.empty() || twin->fault == "custom") << "twin " << description->twin;
            // Services of faulty accessories are not collected, as the list below asks for
            // conforming ones.
            continue;
        }
        // Reached only when the description names no fault, so without this line the thermostat's
        // faulty service would count as a conforming one.
        if (a->deviceIdentifier() == "faulty-thermostat") continue;
        for (const auto& s : a->services()) {
            // Vendor services have no entry in the table and are passed over.
            if (const auto* k = KnownTypes::shared()->service(s->serviceType())) services.insert(k->name);
        }
    }
    // Every service the protocol cases verify or skip by type has a conforming accessory.
    for (const char* wanted : {"Lightbulb",
                               "Fan",
                               "Outlet",
                               "LockMechanism",
                               "LockManagement",
                               "Thermostat",
                               "GarageDoorOpener",
                               "CameraRTPStreamManagement",
                               "Microphone",
                               "Speaker",
                               "Switch",
                               "TemperatureSensor",
                               "HumiditySensor",
                               "ContactSensor",
                               "MotionSensor",
                               "OccupancySensor",
                               "LeakSensor",
                               "SmokeSensor",
                               "CarbonMonoxideSensor",
                               "CarbonDioxideSensor",
                               "AirQualitySensor",
                               "LightSensor",
                               "WindowCovering",
                               "Door",
                               "Window",
                               "SecuritySystem",
                               "StatelessProgrammableSwitch",
                               "StatefulProgrammableSwitch",
                               "Doorbell",
                               "AirPurifier",
                               "HeaterCooler",
                               "HumidifierDehumidifier",
                               "Valve",
                               "IrrigationSystem",
                               "Faucet",
                               "Battery"})
        EXPECT_TRUE(services.count(wanted)) << wanted;
}

// Checks only that the accessory has both characteristics; their values are not read.
TEST_F(DefaultAccessoriesTest, ConformingThermostatHasBothThresholds) {
    auto home = addHome("Test Home");
    auto a = pairFile(home, "climate-thermostat");
    ASSERT_TRUE(a);
    EXPECT_TRUE(characteristic(a, DXCharacteristicTypeCoolingThreshold));
    EXPECT_TRUE(characteristic(a, DXCharacteristicTypeHeatingThreshold));
}

// The framework-level checks of behaviour, each run on the faulty accessory and its twin.
class BehaviourCheckTest : public DefaultAccessoriesTest {
public:
    using Check = std::vector<std::string> (BehaviourCheckTest::*)(const std::shared_ptr<DXHome>&,
                                                                   std::shared_ptr<DXAccessory>&);

    // Returns nothing on success and an error otherwise, so "if (run(...))" in the checks means
    // that the request failed. The request is handed its completion as an argument, which lets one
    // helper serve reads, writes, notification switches and removals.
    std::optional<Error> run(const std::function<void(DXErrorCompletion)>& request, const std::string& what) {
        auto o = outcome();
        request(o->completion(o));
        // Silence is turned into an error too, so that a check reports an accessory that does not
        // answer just as it reports a refusal.
        if (!await(o, what)) return makeError("no answer");
        // The completion fills the Outcome from another thread, so the error is copied out under
        // its lock.
        std::lock_guard lock(o->m);
        return o->error;
    }
    static Error makeError(const std::string& why) { return Error::withDescription("test", 1, why); }

    // Derives a value to write that differs from the cached one and should still be acceptable. A
    // bool is flipped, and "abc" becomes "cbax", whose extra letter makes it differ even from a
    // palindrome. The characteristic must have metadata and should have been read just before; a
    // null result means there is nothing suitable to write.
    static Value changed(const std::shared_ptr<DXCharacteristic>& c) {
        Value v = c->value();
        const auto& m = *c->metadata();
        const std::string format = m.format.value_or("");
        if (format == DXCharacteristicMetadataFormatBool) return Value(!v.boolOr(false));
        if (const auto* t = v.text()) return Value(std::string(t->rbegin(), t->rend()) + "x");
        if (!v.isNumber()) return Value();
        // At least 1, so a step of 0.1 moves the value by ten steps and a step of 5 by one.
        double step = m.stepValue ? std::max(1.0, m.stepValue->numberOr(1)) : 1.0;
        double next = v.numberOr(0) + step;
        // Past the maximum it starts again at the minimum: with limits 0 to 100 and a step of 1,
        // 80 becomes 81 and 100 becomes 0. Without a minimum it falls back to 0.
        if (m.maximumValue && next > m.maximumValue->numberOr(next))
            next = m.minimumValue ? m.minimumValue->numberOr(0) : 0;
        if (format == DXCharacteristicMetadataFormatFloat) return Value(next);
        // Formats other than float get a whole number, because an integer format refuses a
        // fraction.
        return Value(static_cast<long long>(next));
    }

    // A written value reads back as written.
    std::vector<std::string> writeReadsBack(const std::shared_ptr<DXHome>&, std::shared_ptr<DXAccessory>& a) {
        std::vector<std::string> out;
        for (const auto& s : a->services()) {
            if (s->serviceType() == DXServiceTypeAccessoryInformation) continue;
            for (const auto& c : s->characteristics()) {
                if (!c->hasProperty(DXCharacteristicPropertyReadable) ||
                    !c->hasProperty(DXCharacteristicPropertyWritable))
                    continue;
                // The fresh read matters for changed(), which works from the cached value.
                if (run([&](auto done) { c->readValueWithCompletionHandler(done); }, "read")) {
                    out.push_back(c->localizedDescription() + " unreadable");
                    continue;
                }
                Value next = changed(c);
                // No value could be derived, so this characteristic is left untested and not
                // reported.
                if (next.isNull()) continue;
                // The three conditions run in order and stop at the first failure. The read in the
                // middle refreshes the cache, so the last comparison is with what the device
                // answered and not with what was written.
                if (run([&](auto done) { c->writeValue(next, done); }, "write") ||
                    run([&](auto done) { c->readValueWithCompletionHandler(done); }, "read back") || c->value() != next)
                    out.push_back(c->localizedDescription() + " read back " + c->value().description() + " after " +
                                  next.description());
            }
        }
        return out;
    }

    // A target written by the controller moves its current state, and the change is notified.
    std::vector<std::string> currentStateNotifies(const std::shared_ptr<DXHome>&, std::shared_ptr<DXAccessory>& a) {
        std::vector<std::string> out;
        auto delegate = std::make_shared<AccessoryDelegate>();
        a->setDelegate(delegate);
        for (const auto& s : a->services()) {
            for (const auto& c : s->characteristics()) {
                // Notifications are switched on for the whole accessory before the first target is
                // written, so no early change can slip by.
                if (c->hasProperty(DXCharacteristicPropertySupportsEventNotification) &&
                    run([&](auto done) { c->enableNotification(true, done); }, "enable notifications"))
                    out.push_back(c->localizedDescription() + " refuses notifications");
            }
        }
        for (const auto& s : a->services()) {
            for (const auto& c : s->characteristics()) {
                const auto* known = KnownTypes::shared()->characteristic(c->characteristicType());
                // In the table a target type names the type of its current state; for other types
                // the field is empty and they are passed over.
                if (!known || known->currentState.empty()) continue;
                // Looked for within the same service, since another service of the accessory may
                // hold a current state of the same type.
                std::shared_ptr<DXCharacteristic> current;
                for (const auto& other : s->characteristics()) {
                    if (other->characteristicType() == known->currentState) current = other;
                }
                if (!current) continue;
                if (run([&](auto done) { c->readValueWithCompletionHandler(done); }, "read target")) continue;
                // Remembers how many updates came before this write, so that a report caused by an
                // earlier target is not taken for this one.
                const int before = delegate->count.load();
                const Value target = changed(c);
                if (run([&](auto done) { c->writeValue(target, done); }, "write target")) {
                    out.push_back(c->localizedDescription() + " refused a write");
                    continue;
                }
                // The simulated device moves on the test's clock, so without this step the current
                // state would stay where it was.
                clock.advance(5s);
                // The device follows its target after its transition time; what it tells the
                // controller is then on the framework's queue.
                EXPECT_TRUE(testsupport::waitFor([&] {
                    std::lock_guard lock(frameworkMutex());
                    return AccessorySimulator::shared().readValueLocked(a->deviceIdentifier(), current->instanceID()) ==
                           target;
                })) << "the current state does not follow its target";
                // The device's state can change before the delegate has been told. Draining
                // delivers the report, if there is one, before the list is searched.
                drainFrameworkQueue();
                std::lock_guard lock(delegate->m);
                bool notified = false;
                // Only the updates since the write count, and any of them may be the one looked
                // for, as the target itself can also be reported.
                for (std::size_t i = static_cast<std::size_t>(before); i < delegate->updates.size(); ++i)
                    notified = notified || delegate->updates[i].first == known->currentState;
                if (!notified) out.push_back("no notification of the current state after " + c->localizedDescription());
            }
        }
        return out;
    }

    // Keys join service name and characteristic, so that the volume of a speaker and that of a
    // microphone stay apart. A failed read is added to the findings, and whatever the cache holds
    // is still entered.
    std::map<std::string, Value> readings(const std::shared_ptr<DXAccessory>& a, std::vector<std::string>& out) {
        std::map<std::string, Value> values;
        for (const auto& s : a->services()) {
            for (const auto& c : s->characteristics()) {
                if (!c->hasProperty(DXCharacteristicPropertyReadable)) continue;
                if (auto e = run([&](auto done) { c->readValueWithCompletionHandler(done); }, "read"))
                    out.push_back(c->localizedDescription() + ": " + e->localizedDescription());
                values[s->name() + "/" + c->localizedDescription()] = c->value();
            }
        }
        return values;
    }

    // Values survive a power cycle.
    std::vector<std::string> keepsValuesOverPowerCycle(const std::shared_ptr<DXHome>&,
                                                       std::shared_ptr<DXAccessory>& a) {
        std::vector<std::string> out;
        auto before = readings(a, out);
        OperatorActions hands(AccessorySimulator::shared());
        EXPECT_TRUE(hands.powerCycle(a->deviceIdentifier(), 3s));
        clock.advance(3s);
        // Reading before the accessory is back would report failed reads in place of lost values.
        EXPECT_TRUE(testsupport::waitUntil([&] { return a->isReachable(); }, "booted"));
        auto after = readings(a, out);
        for (const auto& [name, v] : before) {
            // Looking up a missing name adds a null Value, so a characteristic that vanished over
            // the power cycle also shows as a difference.
            if (after[name] != v) out.push_back(name + " " + v.description() + " became " + after[name].description());
        }
        return out;
    }

    // The camera's stream starts within 300 s and then reads Streaming; it stops again.
    std::vector<std::string> streamsInTime(const std::shared_ptr<DXHome>&, std::shared_ptr<DXAccessory>& a) {
        std::vector<std::string> out;
        // Throws for an accessory without a camera profile, so this check can only be mapped to
        // camera faults.
        auto stream = a->cameraProfiles().at(0)->streamControl();
        auto delegate = std::make_shared<CameraDelegate>();
        // Set before the start, so that the confirmation cannot be missed.
        stream->setDelegate(delegate);
        stream->startStream();
        // A mark on the framework's queue after 300 s: a start confirmed in time has run before it.
        auto marked = testsupport::Outcome<void>::make();
        AccessorySimulator::queue()->after(300s, [marked] { marked->set(); });
        // Jumps the simulated time, so the test does not really wait five minutes.
        clock.advance(300s);
        EXPECT_TRUE(marked->wait()) << "the 300-s mark";
        drainFrameworkQueue();
        // Anything but one confirmation is a finding, which covers a start that never comes and
        // one confirmed twice. Only after a single confirmation does the stream's own state
        // matter.
        if (delegate->started.load() != 1) {
            out.push_back("no stream within 300 s");
        } else if (stream->streamState() != DXCameraStreamState::Streaming) {
            out.push_back("a started stream reads " + std::to_string(static_cast<int>(stream->streamState())));
        }
        // Stopped whatever the result, so that the accessory is not left streaming when the check
        // returns.
        stream->stopStream();
        drainFrameworkQueue();
        return out;
    }

    // The camera takes a snapshot.
    std::vector<std::string> takesSnapshot(const std::shared_ptr<DXHome>&, std::shared_ptr<DXAccessory>& a) {
        auto snapshots = a->cameraProfiles().at(0)->snapshotControl();
        auto delegate = std::make_shared<CameraDelegate>();
        snapshots->setDelegate(delegate);
        snapshots->takeSnapshot();
        drainFrameworkQueue();
        std::lock_guard lock(delegate->m);
        // No report at all and a report that carries an error are told apart, so a failure says
        // whether the camera was silent or refused.
        if (delegate->snapshots.load() != 1) return {"no snapshot"};
        if (delegate->snapshotError) return {"snapshot refused: " + delegate->snapshotError->localizedDescription()};
        return {};
    }

    // The camera streams again after a power cycle.
    std::vector<std::string> streamsAfterPowerCycle(const std::shared_ptr<DXHome>& h, std::shared_ptr<DXAccessory>& a) {
        OperatorActions hands(AccessorySimulator::shared());
        EXPECT_TRUE(hands.powerCycle(a->deviceIdentifier(), 3s));
        clock.advance(3s);
        EXPECT_TRUE(testsupport::waitUntil([&] { return a->isReachable(); }, "booted"));
        // No stream is started before the power cycle. The first start after booting is judged by
        // streamsInTime, so its messages are the ones to expect here.
        return streamsInTime(h, a);
    }

    // The readable characteristics that notify, outside the Information service, each read once.
    std::vector<std::shared_ptr<DXCharacteristic>> notifying(const std::shared_ptr<DXAccessory>& a,
                                                             std::vector<std::string>& out) {
        std::vector<std::shared_ptr<DXCharacteristic>> list;
        for (const auto& s : a->services()) {
            if (s->serviceType() == DXServiceTypeAccessoryInformation) continue;
            for (const auto& c : s->characteristics()) {
                if (!c->hasProperty(DXCharacteristicPropertySupportsEventNotification) ||
                    !c->hasProperty(DXCharacteristicPropertyReadable))
                    continue;
                if (run([&](auto done) { c->readValueWithCompletionHandler(done); }, "read"))
                    out.push_back(c->localizedDescription() + " unreadable");
                // Listed even when the read failed, because the failure is already a finding.
                // Callers depend on the read, as changed() works from the value it left in the
                // cache.
                list.push_back(c);
            }
        }
        return list;
    }

    // Notifications switched on report nothing until a value changes.
    std::vector<std::string> quietAfterEnable(const std::shared_ptr<DXHome>&, std::shared_ptr<DXAccessory>& a) {
        std::vector<std::string> out;
        auto delegate = std::make_shared<AccessoryDelegate>();
        a->setDelegate(delegate);
        for (const auto& c : notifying(a, out)) {
            // The value is not touched after the read, so an update that arrives from here on has
            // no change behind it.
            if (run([&](auto done) { c->enableNotification(true, done); }, "enable notifications"))
                out.push_back(c->localizedDescription() + " refuses notifications");
        }
        // A mark on the framework's queue 10 s on: what the accessory reports before then has
        // reached the queue ahead of it.
        auto marked = testsupport::Outcome<void>::make();
        AccessorySimulator::queue()->after(10s, [marked] { marked->set(); });
        clock.advance(10s);
        // Had the mark not run, a zero count could simply mean that the ten seconds were not over
        // on the queue.
        EXPECT_TRUE(marked->wait()) << "the 10-s mark";
        drainFrameworkQueue();
        if (delegate->count.load() != 0)
            out.push_back(std::to_string(delegate->count.load()) + " updates without a change");
        return out;
    }

    // Notifications switched on and off again report nothing of a change.
    std::vector<std::string> quietAfterDisable(const std::shared_ptr<DXHome>&, std::shared_ptr<DXAccessory>& a) {
        std::vector<std::string> out;
        auto delegate = std::make_shared<AccessoryDelegate>();
        a->setDelegate(delegate);
        OperatorActions hands(AccessorySimulator::shared());
        for (const auto& c : notifying(a, out)) {
            // Switched on first and then off, because a characteristic that was never enabled
            // would be quiet anyway and prove nothing.
            if (run([&](auto done) { c->enableNotification(true, done); }, "enable notifications") ||
                run([&](auto done) { c->enableNotification(false, done); }, "disable notifications"))
                out.push_back(c->localizedDescription() + " refuses notifications");
            // The new value differs from the one just read, so the device has something to report
            // if it ignores the switch-off.
            EXPECT_TRUE(hands.changeValue(a->deviceIdentifier(), c->characteristicType(), changed(c)));
        }
        drainFrameworkQueue();
        if (delegate->count.load() != 0)
            out.push_back(std::to_string(delegate->count.load()) + " updates after notifications were disabled");
        return out;
    }

    // Asleep, the accessory wakes for a request and answers it, and reports the change made on it
    // while it slept once it is awake.
    std::vector<std::string> wakesForRequests(const std::shared_ptr<DXHome>&, std::shared_ptr<DXAccessory>& a) {
        std::vector<std::string> out;
        auto delegate = std::make_shared<AccessoryDelegate>();
        a->setDelegate(delegate);
        const auto list = notifying(a, out);
        // Without a notifying characteristic the check would have nothing to observe; that counts
        // as a finding and not as a pass.
        if (list.empty()) return {"nothing notifies"};
        // One characteristic is enough here. The reference stays valid because the list lives
        // until the end of the method.
        const auto& c = list.front();
        // Switched on before the accessory is put to sleep, since the request itself would wake
        // it.
        if (run([&](auto done) { c->enableNotification(true, done); }, "enable notifications"))
            out.push_back(c->localizedDescription() + " refuses notifications");
        OperatorActions hands(AccessorySimulator::shared());
        EXPECT_TRUE(hands.sleep(a->deviceIdentifier()));
        EXPECT_TRUE(hands.changeValue(a->deviceIdentifier(), c->characteristicType(), changed(c)));
        drainFrameworkQueue();
        // A report at this point would mean that the accessory was not really asleep.
        if (delegate->count.load() != 0) out.push_back("a change reported while asleep");
        // Does not use run(), which waits at once: the answer may need the clock to move, so the
        // read is sent first, the clock advanced and only then the answer awaited.
        auto o = outcome();
        c->readValueWithCompletionHandler(o->completion(o));
        clock.advance(10s);
        if (!await(o, "the read that wakes it")) return {"no answer"};
        if (auto code = o->code()) out.push_back("the read that wakes it failed with code " + std::to_string(*code));
        drainFrameworkQueue();
        // The change was made before the read, so its report is due once the accessory is awake
        // again.
        if (delegate->count.load() == 0) out.push_back("the change made while asleep was not reported");
        return out;
    }

    // Manufacturer, model and serial number survive a factory reset and a new pairing.
    std::vector<std::string> keepsIdentityOverFactoryReset(const std::shared_ptr<DXHome>& h,
                                                           std::shared_ptr<DXAccessory>& a) {
        std::vector<std::string> out;
        // Copied now, because the accessory object is given up below and a new one takes its
        // place.
        const std::string id = a->deviceIdentifier(), name = a->name();
        // Gives three entries in a fixed order, with a null for a characteristic that is absent,
        // so the results from before and after the reset can be compared directly.
        auto identity = [&](const std::shared_ptr<DXAccessory>& acc) {
            std::vector<Value> values;
            for (const char* type :
                 {DXCharacteristicTypeManufacturer, DXCharacteristicTypeModel, DXCharacteristicTypeSerialNumber}) {
                auto c = characteristic(acc, type);
                if (!c || run([&](auto done) { c->readValueWithCompletionHandler(done); }, "read identity"))
                    out.push_back(std::string("no ") + type);
                values.push_back(c ? c->value() : Value());
            }
            return values;
        };
        auto before = identity(a);
        // Removed from the home first, so that the pairing below starts without the old accessory
        // in the list.
        if (run([&](auto done) { h->removeAccessory(a, done); }, "remove")) out.push_back("not removed");
        OperatorActions hands(AccessorySimulator::shared());
        EXPECT_TRUE(hands.factoryReset(name));
        // The parameter is a reference, so the caller gets the newly paired accessory and removes
        // that one afterwards. If pairing fails it gets null, which it has to expect.
        a = pair(h, name, id);
        if (!a) return {"not paired again"};
        if (identity(a) != before) out.push_back("identity changed");
        return out;
    }

    // Written by the controller, the fan's power and Rotation Direction turn its blades as they
    // say (0 clockwise), as the person beside it sees.
    std::vector<std::string> turnsAsItsDirectionSays(const std::shared_ptr<DXHome>&, std::shared_ptr<DXAccessory>& a) {
        std::vector<std::string> out;
        OperatorActions hands(AccessorySimulator::shared());
        const auto write = [&](const char* type, Value v) {
            auto c = characteristic(a, type);
            if (!c || run([&](auto done) { c->writeValue(v, done); }, "write")) out.push_back(std::string("no write of ") + type);
        };
        // Power comes first: without it the blades stand still and neither direction could be
        // observed.
        write(DXCharacteristicTypePowerState, Value(true));
        for (const auto& [direction, seen] : {std::pair{0, "Blades turning clockwise"}, std::pair{1, "Blades turning counterclockwise"}}) {
            write(DXCharacteristicTypeRotationDirection, Value(direction));
            const auto state = hands.state(a->deviceIdentifier());
            // The whole list of observations must be this one line, so any additional observation
            // is also a finding.
            if (!state || state->observed != std::vector<std::string>{seen})
                out.push_back("at " + std::to_string(direction) + " not " + seen);
        }
        return out;
    }

    // The thermostat heating toward a target goes off once the room is there.
    std::vector<std::string> goesOffAtTarget(const std::shared_ptr<DXHome>&, std::shared_ptr<DXAccessory>& a) {
        OperatorActions hands(AccessorySimulator::shared());
        const std::string id = a->deviceIdentifier();
        // Reads the device and not the controller's cache. A missing value becomes -1, which
        // matches none of the states or temperatures compared below.
        const auto held = [&](const char* type) { return AccessorySimulator::shared().value(id, type).value_or(Value()).numberOr(-1); };
        EXPECT_TRUE(hands.changeValue(id, "TargetHeatingCooling", Value(1)));
        clock.advance(std::chrono::seconds(1));
        // Heating must be seen first, otherwise a thermostat that never heats would pass as one
        // that has gone off.
        if (!testsupport::waitUntil([&] { return held(DXCharacteristicTypeCurrentHeatingCooling) == 1; }, "heating"))
            return {"does not heat"};
        EXPECT_TRUE(hands.changeValue(id, "TargetTemperature", Value(23.5)));
        clock.advance(std::chrono::seconds(1));
        if (!testsupport::waitUntil([&] { return held(DXCharacteristicTypeCurrentTemperature) == 23.5; }, "the room"))
            return {"the room does not reach its target"};
        // Not waited for: by the time the room reads 23.5, the current state must already be 0.
        if (held(DXCharacteristicTypeCurrentHeatingCooling) != 0) return {"still heating at its target"};
        return {};
    }

    // The room heated above the cooling threshold by hand: the thermostat cools.
    std::vector<std::string> coolsAboveTheThreshold(const std::shared_ptr<DXHome>&, std::shared_ptr<DXAccessory>& a) {
        OperatorActions hands(AccessorySimulator::shared());
        const std::string id = a->deviceIdentifier();
        EXPECT_TRUE(hands.changeValue(id, "CurrentTemperature", Value(30.0)));
        // Read directly after the change by hand, without advancing the clock, so the thermostat
        // must react at once. The expected state is 2, and a missing value counts as not cooling.
        const auto state = AccessorySimulator::shared().value(id, DXCharacteristicTypeCurrentHeatingCooling);
        if (!state || state->numberOr(-1) != 2) return {"not cooling above its cooling threshold"};
        return {};
    }

    // What the accessory's network service record says of `key` now.
    static std::string recordKey(const std::shared_ptr<DXAccessory>& a, const char* key) {
        // Taken from the record the accessory announces at this moment, not from the controller. A
        // missing key gives "(none)" and a missing or unreadable record "(no record)", so a
        // failure message shows which it was.
        const auto instance = AccessorySimulator::shared().serviceInstance(a->deviceIdentifier());
        const auto txt = instance ? platform::netservice::TXTRecordCreateDictionary(instance->txt) : std::nullopt;
        return txt ? platform::netservice::TXTRecordText(*txt, key).value_or("(none)") : "(no record)";
    }

    // The record's device ID is six colon-separated pairs of hexadecimal digits.
    std::vector<std::string> announcesAColonDeviceID(const std::shared_ptr<DXHome>&, std::shared_ptr<DXAccessory>& a) {
        const std::string id = recordKey(a, "id");
        // Six pairs and five colons make 17 characters. The texts recordKey returns for a missing
        // key or record are shorter and fail here.
        bool formed = id.size() == 17;
        // Colons belong at indexes 2, 5, 8, 11 and 14, which are those with remainder 2 when
        // divided by 3. The cast is needed because std::isxdigit is undefined for negative char
        // values.
        for (std::size_t i = 0; formed && i < id.size(); ++i)
            formed = i % 3 == 2 ? id[i] == ':' : std::isxdigit(static_cast<unsigned char>(id[i])) != 0;
        if (!formed) return {"device ID " + id};
        return {};
    }

    // A write one below a declared minimum, or one above a declared maximum, is refused.
    std::vector<std::string> refusesWritesBeyondItsRange(const std::shared_ptr<DXHome>&,
                                                         std::shared_ptr<DXAccessory>& a) {
        std::vector<std::string> out;
        for (const auto& s : a->services()) {
            for (const auto& c : s->characteristics()) {
                // Without metadata there is no declared limit to step over, and for a bool the
                // format itself settles what is allowed.
                const auto& m = c->metadata();
                if (!c->hasProperty(DXCharacteristicPropertyWritable) || !m || m->format == DXCharacteristicMetadataFormatBool)
                    continue;
                // Whole limits stay whole, so that the write fits an integer format.
                auto beyond = [](const std::optional<Value>& limit, int by) {
                    // A limit that is not declared gives a null, which the loop below skips; for
                    // limits 0 and 100 the values tried are -1 and 101.
                    if (!limit) return Value();
                    if (auto n = limit->integer()) return Value(*n + by);
                    return Value(limit->numberOr(0) + by);
                };
                for (const auto& outside : {beyond(m->minimumValue, -1), beyond(m->maximumValue, 1)}) {
                    if (outside.isNull()) continue;
                    // Turned round compared with the other checks: here an accepted write is the
                    // fault and an error is what is wanted.
                    if (!run([&](auto done) { c->writeValue(outside, done); }, "write outside"))
                        out.push_back(c->localizedDescription() + " took " + outside.description());
                }
            }
        }
        return out;
    }

    // Every service keeps its instance number across a power cycle.
    std::vector<std::string> keepsInstanceNumbersOverPowerCycle(const std::shared_ptr<DXHome>&,
                                                                std::shared_ptr<DXAccessory>& a) {
        // Keeps the order of the services, so two services that swap their numbers are noticed as
        // well as a number that is new.
        auto numbers = [&] {
            std::vector<std::int64_t> out;
            for (const auto& s : a->services()) out.push_back(s->instanceID());
            return out;
        };
        const auto before = numbers();
        OperatorActions hands(AccessorySimulator::shared());
        EXPECT_TRUE(hands.powerCycle(a->deviceIdentifier(), 3s));
        clock.advance(3s);
        EXPECT_TRUE(testsupport::waitUntil([&] { return a->isReachable(); }, "booted"));
        if (numbers() != before) return {"service instance numbers changed"};
        return {};
    }

    // After a factory reset the accessory offers itself for pairing again.
    std::vector<std::string> advertisesAfterFactoryReset(const std::shared_ptr<DXHome>&,
                                                         std::shared_ptr<DXAccessory>& a) {
        OperatorActions hands(AccessorySimulator::shared());
        EXPECT_TRUE(hands.factoryReset(a->deviceIdentifier()));
        // The clock is not advanced after the reset, so the accessory has to be announcing itself
        // again as soon as the action returns.
        if (!AccessorySimulator::shared().serviceInstance(a->deviceIdentifier())) return {"silent after the reset"};
        return {};
    }

    // The record's device ID and configuration number are the same after a power cycle.
    std::vector<std::string> keepsItsRecordOverPowerCycle(const std::shared_ptr<DXHome>&, std::shared_ptr<DXAccessory>& a) {
        // Both keys are noted before the power cycle and reported separately, which lets this one
        // check serve the device ID fault and the configuration number fault.
        const std::string id = recordKey(a, "id"), config = recordKey(a, "c#");
        OperatorActions hands(AccessorySimulator::shared());
        EXPECT_TRUE(hands.powerCycle(a->deviceIdentifier(), 3s));
        clock.advance(3s);
        EXPECT_TRUE(testsupport::waitUntil([&] { return a->isReachable(); }, "booted"));
        std::vector<std::string> out;
        if (recordKey(a, "id") != id) out.push_back("device ID " + id + " became " + recordKey(a, "id"));
        if (recordKey(a, "c#") != config) out.push_back("c# " + config + " became " + recordKey(a, "c#"));
        return out;
    }

    // Still paired after a power cycle: its record keeps "sf" 0 and it is not offered again.
    std::vector<std::string> keepsItsPairingOverPowerCycle(const std::shared_ptr<DXHome>&, std::shared_ptr<DXAccessory>& a) {
        OperatorActions hands(AccessorySimulator::shared());
        EXPECT_TRUE(hands.powerCycle(a->deviceIdentifier(), 3s));
        clock.advance(3s);
        EXPECT_TRUE(testsupport::waitUntil(
            [&] {
                // Asks the device for its own power state, where the other checks wait for
                // isReachable(), so the wait does not rest on the pairing that is being tested.
                auto state = hands.state(a->deviceIdentifier());
                return state && state->poweredOn;
            },
            "booted"));
        if (recordKey(a, "sf") != "0") return {"sf " + recordKey(a, "sf") + " after a power cycle"};
        return {};
    }

    // A firmware update that adds a service raises the configuration number by exactly one.
    std::vector<std::string> countsAnUpdateOnce(const std::shared_ptr<DXHome>&, std::shared_ptr<DXAccessory>& a) {
        // Must be a number, since it is converted below; the text for a missing record would make
        // std::stoull throw.
        const std::string before = recordKey(a, "c#");
        OperatorActions hands(AccessorySimulator::shared());
        EXPECT_TRUE(hands.updateFirmware(a->deviceIdentifier(), "1.2.0", FirmwareChange::AddService, 3s));
        clock.advance(3s);
        EXPECT_TRUE(testsupport::waitUntil([&] { return a->isReachable(); }, "booted"));
        const std::string after = recordKey(a, "c#");
        // Compared with exactly one more: from "3" only "4" passes. A number that stays and one
        // that jumps by two both fail, so two kinds of fault share this check.
        if (after != std::to_string(std::stoull(before) + 1)) return {"c# " + before + " became " + after};
        return {};
    }

    // The global state number the accessory advertises now, or -1.
    static std::int64_t advertisedStateNumber(const std::shared_ptr<DXAccessory>& a) {
        const auto ad = AccessorySimulator::shared().bleAdvertisement(a->deviceIdentifier());
        // The number takes up bytes 13 and 14, so at least 15 bytes are needed; anything shorter
        // is treated like no advertisement.
        if (!ad || ad->manufacturerData.size() < 15) return -1;
        // Low byte first: 0x2C followed by 0x01 gives 300.
        return ad->manufacturerData[13] | (ad->manufacturerData[14] << 8);
    }

    // Left disconnected, a change by hand of its current state raises the global state number.
    std::vector<std::string> raisesItsStateNumber(const std::shared_ptr<DXHome>&, std::shared_ptr<DXAccessory>& a) {
        const auto before = advertisedStateNumber(a);
        // Time passes without a request from the controller, so that the change below happens
        // while the accessory is disconnected.
        clock.advance(31s);
        // Read so that the opposite state can be set, 0 to 1 and anything else to 0; writing the
        // state it already has would be no change to count.
        const auto held = AccessorySimulator::shared().value(a->deviceIdentifier(), "CurrentLockMechanismState");
        EXPECT_TRUE(OperatorActions(AccessorySimulator::shared())
                        .changeValue(a->deviceIdentifier(), "CurrentLockMechanismState",
                                     Value(held && held->numberOr(0) == 0 ? 1 : 0)));
        const auto after = advertisedStateNumber(a);
        if (after != before + 1) return {"state number " + std::to_string(before) + " became " + std::to_string(after)};
        return {};
    }

    // A factory reset sets the global state number to 1.
    std::vector<std::string> startsItsStateNumberAgain(const std::shared_ptr<DXHome>&, std::shared_ptr<DXAccessory>& a) {
        EXPECT_TRUE(OperatorActions(AccessorySimulator::shared()).factoryReset(a->deviceIdentifier()));
        // An accessory that no longer advertises gives -1 here and fails as well.
        const auto after = advertisedStateNumber(a);
        if (after != 1) return {"state number " + std::to_string(after) + " after a factory reset"};
        return {};
    }

    // While the camera streams, its picture shows every control a controller writes.
    std::vector<std::string> pictureShowsEveryControl(const std::shared_ptr<DXHome>&, std::shared_ptr<DXAccessory>& a) {
        auto control = a->cameraProfiles().at(0)->streamControl();
        // The picture belongs to a running stream, so without one there is nothing to compare and
        // the check ends.
        auto stream = startedStream(control);
        if (!stream) return {"no stream"};
        std::vector<std::string> out;
        for (const auto& s : a->services()) {
            if (s->serviceType() != DXServiceTypeCameraControl && s->serviceType() != DXServiceTypeSpeaker &&
                s->serviceType() != DXServiceTypeMicrophone)
                continue;
            for (const auto& c : s->characteristics()) {
                if (!c->hasProperty(DXCharacteristicPropertyReadable) || !c->hasProperty(DXCharacteristicPropertyWritable) ||
                    c->characteristicType() == DXCharacteristicTypePowerState)
                    continue;
                if (run([&](auto done) { c->readValueWithCompletionHandler(done); }, "read")) continue;
                const Value next = changed(c);
                // Taken anew for each control. Earlier writes stay in effect, so comparing with
                // the picture at the start would hide a control that changes nothing.
                const std::string before = stream->pictureDescription();
                // A refused write is not reported here: a camera that does not take a control is
                // found by writeReadsBack, and this check is about writes that were accepted.
                if (next.isNull() || run([&](auto done) { c->writeValue(next, done); }, "write")) continue;
                if (stream->pictureDescription() == before) out.push_back(c->localizedDescription() + " not in the picture");
            }
        }
        control->stopStream();
        drainFrameworkQueue();
        return out;
    }

    // With the outlet's power off, an appliance plugged in still reads as in use.
    // Every spare the person adds to the bridge appears in its home.
    std::vector<std::string> exposesEveryAddedEndpoint(const std::shared_ptr<DXHome>& home, std::shared_ptr<DXAccessory>& a) {
        // Counted before adding, as the home may already hold the bridge's first accessories and
        // others besides.
        const auto before = home->accessories().size();
        std::size_t added = 0;
        OperatorActions hands(AccessorySimulator::shared());
        while (hands.addBridgedAccessory(a->deviceIdentifier())) ++added;
        // With nothing added, the comparison below would hold trivially and the check would pass
        // without having tested anything.
        if (added == 0) return {"no spare to add"};
        const auto now = home->accessories().size();
        // With 3 accessories before and 2 added, 5 are expected; if the home holds 4, the finding
        // reads "2 endpoints added, 1 in the home".
        if (now != before + added)
            return {std::to_string(added) + " endpoints added, " + std::to_string(now - before) + " in the home"};
        return {};
    }
    // Switches the power off through the controller, then marks the outlet as in use by hand and
    // reads that back. The order matters: the outlet must be off when the appliance is plugged in,
    // to show that in use does not depend on power.
    std::vector<std::string> showsInUseWithPowerOff(const std::shared_ptr<DXHome>&, std::shared_ptr<DXAccessory>& a) {
        OperatorActions hands(AccessorySimulator::shared());
        auto power = characteristic(a, DXCharacteristicTypePowerState);
        auto inUse = characteristic(a, DXCharacteristicTypeOutletInUse);
        if (!power || !inUse) return {"no Power State or Outlet In Use"};
        if (run([&](auto done) { power->writeValue(Value(false), done); }, "power off")) return {"not switched off"};
        EXPECT_TRUE(hands.changeValue(a->deviceIdentifier(), "OutletInUse", Value(true)));
        if (run([&](auto done) { inUse->readValueWithCompletionHandler(done); }, "read")) return {"unreadable"};
        // The reading is taken as a number, so a true value counts as 1 and a missing one as 0.
        if (inUse->value().numberOr(0) != 1) return {"reads " + inUse->value().description() + " with an appliance in"};
        return {};
    }
};

TEST_F(BehaviourCheckTest, FaultyAccessoryFailsItsCheckAndItsTwinPasses) {
    // Several faults may share a method when one observation reveals them all, as the slow and the
    // stuck camera start do. A new kind of behaviour fault needs an entry here as well as in
    // kBehaviourFaults.
    const std::map<std::string, Check> checks = {
        {"write-read-back", &BehaviourCheckTest::writeReadsBack},
        {"notification", &BehaviourCheckTest::currentStateNotifies},
        {"power-cycle", &BehaviourCheckTest::keepsValuesOverPowerCycle},
        {"factory-reset", &BehaviourCheckTest::keepsIdentityOverFactoryReset},
        {"camera-slow-start", &BehaviourCheckTest::streamsInTime},
        {"camera-stuck-start", &BehaviourCheckTest::streamsInTime},
        {"camera-snapshot", &BehaviourCheckTest::takesSnapshot},
        {"camera-reboot", &BehaviourCheckTest::streamsAfterPowerCycle},
        {"fan-direction", &BehaviourCheckTest::turnsAsItsDirectionSays},
        {"outlet-in-use", &BehaviourCheckTest::showsInUseWithPowerOff},
        {"thermostat-idle", &BehaviourCheckTest::goesOffAtTarget},
        {"thermostat-thresholds", &BehaviourCheckTest::coolsAboveTheThreshold},
        {"notify-on-enable", &BehaviourCheckTest::quietAfterEnable},
        {"notify-after-disable", &BehaviourCheckTest::quietAfterDisable},
        {"deep-sleep", &BehaviourCheckTest::wakesForRequests},
        {"txt-record", &BehaviourCheckTest::announcesAColonDeviceID},
        {"device-id-persistence", &BehaviourCheckTest::keepsItsRecordOverPowerCycle},
        {"config-number-persistence", &BehaviourCheckTest::keepsItsRecordOverPowerCycle},
        {"config-number-step", &BehaviourCheckTest::countsAnUpdateOnce},
        {"range-write", &BehaviourCheckTest::refusesWritesBeyondItsRange},
        {"instance-id-persistence", &BehaviourCheckTest::keepsInstanceNumbersOverPowerCycle},
        {"reset-silence", &BehaviourCheckTest::advertisesAfterFactoryReset},
        {"config-number-update", &BehaviourCheckTest::countsAnUpdateOnce},
        {"gsn-static", &BehaviourCheckTest::raisesItsStateNumber},
        {"gsn-reset", &BehaviourCheckTest::startsItsStateNumberAgain},
        {"pairing-forget", &BehaviourCheckTest::keepsItsPairingOverPowerCycle},
        {"camera-control-write", &BehaviourCheckTest::writeReadsBack},
        {"camera-frozen-picture", &BehaviourCheckTest::pictureShowsEveryControl},
        {"bridge-endpoints", &BehaviourCheckTest::exposesEveryAddedEndpoint},
    };
    auto& sim = AccessorySimulator::shared();
    std::set<std::string> tried;
    for (const auto& id : sim.accessoryIdentifiers()) {
        const auto d = sim.description(id);
        // Conforming accessories and those with type-table or discovery faults are passed over;
        // the other test and the sets above account for them.
        if (!d || !kBehaviourFaults.count(d->fault)) continue;
        SCOPED_TRACE(id);
        auto check = checks.find(d->fault);
        // Ends the test, because the entry is dereferenced below.
        ASSERT_NE(check, checks.end()) << "no check for " << d->fault;
        tried.insert(d->fault);
        auto home = addHome("Home of " + id);
        // The faulty accessory goes first and then its twin, with the same check in the same home.
        // The twin shows that the check can pass, so a finding on the faulty one is not just a
        // check that fails everywhere.
        for (const auto& [device, faulty] : {std::pair{id, true}, std::pair{d->twin, false}}) {
            auto a = pairFile(home, device);
            ASSERT_TRUE(a) << device;
            // The accessory is passed by reference, and a check may replace it with a newly paired
            // one or leave it null.
            auto found = (this->*check->second)(home, a);
            if (faulty)
                EXPECT_FALSE(found.empty()) << d->fault << " not found on " << device;
            else
                EXPECT_TRUE(found.empty()) << device << ": " << ::testing::PrintToString(found);
            if (a) {
                auto o = outcome();
                // Removed again so that a device is free when a later faulty accessory names the
                // same twin. The result is not judged, since a check such as the factory reset may
                // already have ended the pairing on the device.
                home->removeAccessory(a, o->completion(o));
                await(o, "remove " + device);
            }
        }
    }
    // Compares both ways round, so a fault kind listed without an accessory that shows it fails
    // the test and cannot go untested unnoticed.
    EXPECT_EQ(tried, kBehaviourFaults) << "a kind of behaviour fault without a faulty accessory";
}

}  // namespace
}  // namespace hometest
