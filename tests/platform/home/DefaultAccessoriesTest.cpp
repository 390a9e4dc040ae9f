// The default accessories, seen through the framework as a controller sees them: each conforms to
// the type table, except the faulty one, which fails for exactly its two stated reasons.
#include <set>
#include <sstream>

#include "platform/home/device/KnownTypes.h"
#include "tests/platform/home/HomeTestSupport.h"

namespace hometest {
namespace {

bool isVersion(const std::string& text) {
    // x[.y[.z]], every part a number.
    std::vector<std::string> parts(1);
    for (char c : text) {
        if (c == '.')
            parts.emplace_back();
        else
            parts.back().push_back(c);
    }
    if (parts.size() > 3) return false;
    for (const auto& p : parts) {
        if (p.empty() || p.find_first_not_of("0123456789") != std::string::npos) return false;
    }
    return true;
}

std::string text(double x) {
    std::ostringstream s;
    s << x;
    return s.str();
}

std::string text(const Value& x) { return x.description(); }

// What keeps `service`, whose characteristics have all been read, from conforming; empty when it does.
std::vector<std::string> faultsOf(const std::shared_ptr<DXService>& service) {
    const auto& types = *KnownTypes::shared();
    std::vector<std::string> faults;
    const auto* known = types.service(service->serviceType());
    if (!known) return {"unknown service type " + service->serviceType()};
    std::set<std::string> present;
    for (const auto& c : service->characteristics()) {
        const std::string where = known->name + " " + c->localizedDescription();
        if (!present.insert(c->characteristicType()).second) faults.push_back(where + " is duplicated");
        const auto* kc = types.characteristic(c->characteristicType());
        if (!kc) {
            faults.push_back(where + " has an unknown type");
            continue;
        }
        bool listed = std::count(known->required.begin(), known->required.end(), kc->type) +
                          std::count(known->optional.begin(), known->optional.end(), kc->type) >
                      0;
        if (!listed) faults.push_back(where + " is neither required nor optional");
        if (c->properties() != kc->properties) faults.push_back(where + " has other properties");
        if (!c->metadata()) {
            faults.push_back(where + " has no metadata");
            continue;
        }
        const auto& m = *c->metadata();
        if (m.format != kc->metadata.format || m.units != kc->metadata.units ||
            m.minimumValue != kc->metadata.minimumValue || m.maximumValue != kc->metadata.maximumValue ||
            m.stepValue != kc->metadata.stepValue || m.maxLength != kc->metadata.maxLength)
            faults.push_back(where + " has other metadata");
        if (!c->hasProperty(DXCharacteristicPropertyReadable)) continue;
        Value v = c->value();
        if (v.isNull()) {
            faults.push_back(where + " has no value");
            continue;
        }
        if (auto x = v.number(); x && v.kind() != Value::Kind::Bool) {
            if (m.minimumValue && *x < *m.minimumValue)
                faults.push_back(where + " " + text(*x) + " below " + text(*m.minimumValue));
            if (m.maximumValue && *x > *m.maximumValue)
                faults.push_back(where + " " + text(*x) + " above " + text(*m.maximumValue));
        }
        if (const auto* t = v.text(); t && m.maxLength && static_cast<std::int64_t>(t->size()) > *m.maxLength)
            faults.push_back(where + " is too long");
    }
    for (const auto& r : known->required) {
        if (!present.count(r)) faults.push_back(known->name + " lacks " + types.characteristic(r)->description);
    }
    if (service->serviceType() == DXServiceTypeAccessoryInformation) {
        for (const auto& c : service->characteristics()) {
            Value v = c->value();
            const auto* t = v.text();
            if (!t) continue;
            const auto& type = c->characteristicType();
            if ((type == DXCharacteristicTypeFirmwareVersion || type == DXCharacteristicTypeHardwareVersion) &&
                !isVersion(*t))
                faults.push_back(c->localizedDescription() + " " + *t + " is no version");
            if (type == DXCharacteristicTypeSerialNumber && t->size() < 2) faults.push_back("serial number too short");
            if (type == DXCharacteristicTypeModel && t->empty()) faults.push_back("model empty");
        }
    }
    return faults;
}

class DefaultAccessoriesTest : public HomeFixture {};

TEST_F(DefaultAccessoriesTest, ConformExceptTheFaultyOneWhichFailsForItsTwoReasons) {
    auto home = addHome("Test Home");
    ASSERT_NO_FATAL_FAILURE(pairEveryAccessory(home));
    std::set<std::string> services;
    for (const auto& a : home->accessories()) {
        SCOPED_TRACE(a->name());
        ASSERT_FALSE(a->services().empty());
        EXPECT_EQ(a->services().front()->serviceType(), DXServiceTypeAccessoryInformation);
        std::vector<std::string> faults;
        // Instance numbers: 1 for the Information service, above 1 and unique for the others.
        std::set<std::int64_t> instances;
        for (const auto& s : a->services()) {
            bool information = s->serviceType() == DXServiceTypeAccessoryInformation;
            if (information ? s->instanceID() != 1 : s->instanceID() <= 1 || !instances.insert(s->instanceID()).second)
                faults.push_back(s->name() + " has instance " + std::to_string(s->instanceID()));
            for (const auto& c : s->characteristics()) {
                if (!instances.insert(c->instanceID()).second)
                    faults.push_back(c->localizedDescription() + " shares instance " + std::to_string(c->instanceID()));
            }
        }
        for (const auto& s : a->services()) {
            services.insert(KnownTypes::shared()->service(s->serviceType())->name);
            for (const auto& c : s->characteristics()) {
                if (!c->hasProperty(DXCharacteristicPropertyReadable)) continue;
                auto o = outcome();
                c->readValueWithCompletionHandler(o->completion(o));
                ASSERT_TRUE(await(o, c->localizedDescription()));
                ASSERT_FALSE(o->error) << c->localizedDescription();
            }
            auto more = faultsOf(s);
            faults.insert(faults.end(), more.begin(), more.end());
        }
        if (a->deviceIdentifier() == "faulty-thermostat") {
            EXPECT_EQ(faults, (std::vector<std::string>{"Thermostat Current Temperature 150 above 100",
                                                        "Thermostat lacks Temperature Units"}));
        } else {
            EXPECT_TRUE(faults.empty()) << ::testing::PrintToString(faults);
        }
    }
    // Enough for the protocol test cases: one of each kind the default home promises.
    for (const char* wanted : {"Lightbulb", "Fan", "Outlet", "LockMechanism", "LockManagement", "Thermostat",
                               "GarageDoorOpener", "CameraRTPStreamManagement", "Switch", "TemperatureSensor"})
        EXPECT_TRUE(services.count(wanted)) << wanted;
}

}  // namespace
}  // namespace hometest
