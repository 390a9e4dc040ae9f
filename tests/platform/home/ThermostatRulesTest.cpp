// How the simulated thermostat's Current Heating Cooling State follows what is done to it: the
// mode chosen on the device or by a controller, the room reaching a new target, and the room
// heated or cooled by hand across the thresholds; the two faulty thermostats each break one rule
// that their twin keeps.
#include <chrono>
#include <string>
#include <vector>

#include "platform/home/device/OperatorActions.h"
#include "tests/platform/home/HomeTestSupport.h"

namespace hometest {
namespace {

using namespace std::chrono_literals;

class ThermostatRulesTest : public HomeFixture {
protected:
    static double held(const std::string& stem, const char* type) {
        auto v = AccessorySimulator::shared().value(stem, type);
        return v ? v->numberOr(-1) : -1;
    }
    // A controller's write, as the framework hands it to the device.
    static void controllerWrites(const std::string& stem, const char* type, const Value& value) {
        auto d = AccessorySimulator::shared().description(stem);
        ASSERT_TRUE(d);
        for (const auto& s : d->services)
            for (const auto& c : s.characteristics)
                if (c.type == type) {
                    std::lock_guard lock(AccessorySimulator::mutex());
                    AccessorySimulator::shared().writeValueLocked(stem, c.instanceId, value);
                    return;
                }
        ADD_FAILURE() << stem << " has no " << type;
    }
    OperatorActions hands{AccessorySimulator::shared()};
};

TEST_F(ThermostatRulesTest, TheStateFollowsTheModeTheTargetAndTheThresholds) {
    // One thing done to the thermostat, then the platform time let pass.
    struct Step {
        enum By { Hand, Controller } by;
        const char* type;
        Value value;
        std::chrono::seconds then;
    };
    struct Case {
        const char* what;
        const char* stem;
        std::vector<Step> steps;
        double state;  // Current Heating Cooling State at the end
        double room;  // Current Temperature at the end
        double target;  // Target Temperature at the end
    };
    const Step heatMode{Step::Hand, DXCharacteristicTypeTargetHeatingCooling, Value(1), 1s};
    const Step coolMode{Step::Controller, DXCharacteristicTypeTargetHeatingCooling, Value(2), 1s};
    const auto room = [](double t) { return Step{Step::Hand, DXCharacteristicTypeCurrentTemperature, Value(t), 0s}; };
    const auto target = [](double t) { return Step{Step::Hand, DXCharacteristicTypeTargetTemperature, Value(t), 1s}; };
    // climate-thermostat: room 21.5, target 21, Heating Threshold 18, Cooling Threshold 25.
    const Case cases[] = {
        {"heat chosen on the device", "climate-thermostat", {heatMode}, 1, 21.5, 21},
        {"cool chosen by a controller", "climate-thermostat", {coolMode}, 2, 21.5, 21},
        {"off again", "climate-thermostat",
         {heatMode, {Step::Hand, DXCharacteristicTypeTargetHeatingCooling, Value(0), 1s}}, 0, 21.5, 21},
        {"heating, the room reaches the target: off", "climate-thermostat", {heatMode, target(23.5)}, 0, 23.5, 23.5},
        {"cooling, the room reaches the target: off", "climate-thermostat", {coolMode, target(19)}, 0, 19, 19},
        {"stays on at its target", "faulty-thermostat-idle", {heatMode, target(23.5)}, 1, 23.5, 23.5},
        {"the room above the cooling threshold: cool", "climate-thermostat", {room(26)}, 2, 26, 21},
        {"the room below the heating threshold: heat", "climate-thermostat", {room(17)}, 1, 17, 21},
        {"the room between the thresholds: off", "climate-thermostat", {heatMode, room(20)}, 0, 20, 21},
        {"the room at the cooling threshold is not above it", "climate-thermostat", {heatMode, room(25)}, 0, 25, 21},
        {"thresholds ignored", "faulty-thermostat-thresholds", {room(26)}, 0, 26, 21},
        {"thresholds ignored while heating", "faulty-thermostat-thresholds", {heatMode, room(26)}, 1, 26, 21},
        // Without thresholds the room changes nothing; the target does not move with the room.
        {"no thresholds", "thermostat", {heatMode, room(30)}, 1, 30, 21},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " on " + c.stem);
        AccessorySimulator::shared().reset();
        for (const auto& s : c.steps) {
            if (s.by == Step::Hand) {
                ASSERT_TRUE(hands.changeValue(c.stem, s.type, s.value));
            } else {
                controllerWrites(c.stem, s.type, s.value);
            }
            clock.advance(s.then);
            // What follows a target comes from a timer: the mode shown, or the room at its new
            // target (the same task turns a thermostat off, or leaves a faulty one on).
            const char* follower = s.type == std::string(DXCharacteristicTypeTargetHeatingCooling)
                                       ? DXCharacteristicTypeCurrentHeatingCooling
                                   : s.type == std::string(DXCharacteristicTypeTargetTemperature)
                                       ? DXCharacteristicTypeCurrentTemperature
                                       : nullptr;
            if (follower) {
                ASSERT_TRUE(testsupport::waitUntil([&] { return held(c.stem, follower) == s.value.numberOr(-2); },
                                                   "the target followed"));
            }
        }
        drainFrameworkQueue();
        EXPECT_EQ(held(c.stem, DXCharacteristicTypeCurrentHeatingCooling), c.state);
        EXPECT_EQ(held(c.stem, DXCharacteristicTypeCurrentTemperature), c.room);
        EXPECT_EQ(held(c.stem, DXCharacteristicTypeTargetTemperature), c.target);
    }
}

}  // namespace
}  // namespace hometest
