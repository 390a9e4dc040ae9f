// The simulated camera's picture: a live stream shows every change of the camera's controls, from
// a controller or on the device, while a snapshot keeps the picture of its moment.  A camera that
// ignores a control in its picture does not show that control's changes.
#include <gtest/gtest.h>

#include "platform/home/DXCameraProfile.h"
#include "platform/home/DXCameraSnapshot.h"
#include "platform/home/device/CameraPicture.h"
#include "platform/home/device/OperatorActions.h"
#include "tests/platform/home/HomeTestSupport.h"

namespace hometest {
namespace {

using namespace std::chrono_literals;

class CameraPictureTest : public HomeFixture {
protected:
    // The paired camera's stream, started.
    std::shared_ptr<DXCameraStream> stream(const std::string& stem, const std::string& name) {
        auto home = addHome("Picture Home");
        camera = pair(home, name, stem);
        if (!camera) return nullptr;
        return startedStream(camera->cameraProfiles().at(0)->streamControl());
    }
    std::shared_ptr<DXAccessory> camera;
};

TEST_F(CameraPictureTest, TheStreamShowsEveryControlChangeAndASnapshotKeepsItsMoment) {
    auto live = stream("camera", "Vetrix Camera");
    ASSERT_TRUE(live);
    EXPECT_EQ(live->pictureDescription(),
              "day colours, optical zoom 1x, digital zoom 1x, upright, not mirrored, speaker 60%, microphone 50%");
    OperatorActions hands(AccessorySimulator::shared());
    struct Change {
        const char* characteristic;
        const char* service;
        Value value;
        const char* shows;
    };
    const Change changes[] = {
        {"NightVision", "", Value(true), "night vision (grey)"},
        {"OpticalZoom", "", Value(2.0), "optical zoom 2x"},
        {"DigitalZoom", "", Value(2.5), "digital zoom 2.5x"},
        {"ImageRotation", "", Value(90.0), "rotated 90\u00b0"},
        {"ImageMirroring", "", Value(true), "mirrored"},
        {"Volume", "Speaker", Value(61), "speaker 61%"},
        {"Mute", "Speaker", Value(true), "speaker muted (61%)"},
        {"Volume", "Microphone", Value(49), "microphone 49%"},
        {"Mute", "Microphone", Value(true), "microphone muted (49%)"},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(std::string(c.characteristic) + " " + c.service);
        const std::string before = live->pictureDescription();
        ASSERT_TRUE(hands.changeValue("camera", c.characteristic, c.value, c.service));
        const std::string after = live->pictureDescription();
        EXPECT_NE(after, before);
        EXPECT_NE(after.find(c.shows), std::string::npos) << after;
    }

    // A snapshot keeps what the camera showed when it was taken; the stream follows a controller's write.
    auto snapshots = camera->cameraProfiles().at(0)->snapshotControl();
    snapshots->takeSnapshot();
    drainFrameworkQueue();
    auto snapshot = snapshots->mostRecentSnapshot();
    ASSERT_TRUE(snapshot);
    const std::string taken = snapshot->pictureDescription();
    EXPECT_EQ(taken, live->pictureDescription());
    auto o = outcome();
    characteristic(camera, DXCharacteristicTypeNightVision)->writeValue(Value(false), o->completion(o));
    ASSERT_TRUE(await(o, "the write"));
    EXPECT_NE(live->pictureDescription().find("day colours"), std::string::npos) << live->pictureDescription();
    EXPECT_EQ(snapshot->pictureDescription(), taken);
}

// Tilts show where the camera points and where it is turning to; a faulty camera's picture leaves
// out the control it ignores.
TEST_F(CameraPictureTest, TiltsShowTheirTurnAndAnIgnoredControlNeverShows) {
    auto world = [](const char* stem) { return *AccessorySimulator::shared().description(stem); };
    struct Case {
        const char* stem;
        std::map<std::string, Value> values;  // by characteristic name
        std::string picture;
    };
    const Case cases[] = {
        {"camera-pan-tilt",
         {{"TargetHorizontalTilt", Value(10)}, {"CurrentVerticalTilt", Value(-5)}, {"TargetVerticalTilt", Value(-5)}},
         "day colours, optical zoom 1x, digital zoom 1x, upright, not mirrored, pan centre, turning to 10\u00b0 right, "
         "tilt 5\u00b0 down, speaker 60%, microphone 50%"},
        {"faulty-camera-frozen-picture", {{"DigitalZoom", Value(4.0)}},
         "day colours, optical zoom 1x, upright, not mirrored, speaker 60%, microphone 50%"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stem);
        const auto description = world(c.stem);
        const auto* types = KnownTypes::shared().get();
        EXPECT_EQ(cameraPicture(description,
                                [&](std::int64_t iid) -> Value {
                                    for (const auto& s : description.services)
                                        for (const auto& ch : s.characteristics) {
                                            if (ch.instanceId != iid) continue;
                                            const auto* k = types->characteristic(ch.type);
                                            for (const auto& [name, v] : c.values)
                                                if (k && k->name == name) return v;
                                            return ch.value;
                                        }
                                    return Value();
                                }),
                  c.picture);
    }
}

}  // namespace
}  // namespace hometest
