/*
 * Turns a camera's control values into one line of text, such as "night vision (grey), optical
 * zoom 2x". Each part goes through one lookup that finds the control in the accessory description,
 * passes over ignored or absent ones and reads the value through the caller's `read`. Parts are
 * gathered in a fixed order and joined at the end, so a missing control leaves no stray comma.
 * Nothing is kept between calls.
 */
#include "platform/home/device/CameraPicture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "platform/home/DXTypeConstants.h"
#include "platform/home/device/DeviceWorld.h"

namespace platform::home {

using foundation::Value;

namespace {

// Returns the first match in description order; a null `serviceType` searches all services. Types
// are compared as exact text, case included. The pointer leads into `description` and lasts no
// longer than it does.
const CharacteristicDescription* findControl(const AccessoryDescription& description, const char* serviceType,
                                             const char* characteristicType) {
    for (const auto& s : description.services) {
        if (serviceType && s.type != serviceType) continue;
        for (const auto& c : s.characteristics)
            if (c.type == characteristicType) return &c;
    }
    return nullptr;
}

// Booleans become 1 or 0 before the numeric read, so a switch may be held as either kind; a value
// without a number counts as 0.
double numberOf(const Value& v) {
    if (auto b = v.boolean()) return *b ? 1 : 0;
    return v.numberOr(0);
}

bool truthOf(const Value& v) { return numberOf(v) != 0; }

// 1, 2.5, 10: no trailing zeros.
std::string shortNumber(double n) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", n);
    return text;
}

std::string degrees(double n) { return shortNumber(std::fabs(n)) + "\u00b0"; }

}  // namespace

std::string cameraPicture(const AccessoryDescription& description, const std::function<Value(std::int64_t)>& read) {
    const auto& ignored = description.camera.pictureIgnores;
    // Two kinds of nothing differ here: nullopt leaves the part out of the text, while a control
    // that is present but holds null still yields a Value, which numberOf counts as 0. `name` is
    // matched only against the ignore list; the lookup goes by type.
    auto control = [&](const char* serviceType, const char* type, const char* name) -> std::optional<Value> {
        if (std::find(ignored.begin(), ignored.end(), name) != ignored.end()) return std::nullopt;
        const auto* c = findControl(description, serviceType, type);
        if (!c) return std::nullopt;
        return read(c->instanceId);
    };
    std::vector<std::string> parts;
    if (auto v = control(nullptr, DXCharacteristicTypeNightVision, "NightVision"))
        parts.push_back(truthOf(*v) ? "night vision (grey)" : "day colours");
    if (auto v = control(nullptr, DXCharacteristicTypeOpticalZoom, "OpticalZoom"))
        parts.push_back("optical zoom " + shortNumber(numberOf(*v)) + "x");
    if (auto v = control(nullptr, DXCharacteristicTypeDigitalZoom, "DigitalZoom"))
        parts.push_back("digital zoom " + shortNumber(numberOf(*v)) + "x");
    if (auto v = control(nullptr, DXCharacteristicTypeImageRotation, "ImageRotation"))
        parts.push_back(numberOf(*v) == 0 ? std::string("upright") : "rotated " + degrees(numberOf(*v)));
    if (auto v = control(nullptr, DXCharacteristicTypeImageMirroring, "ImageMirroring"))
        parts.push_back(truthOf(*v) ? "mirrored" : "not mirrored");
    // A tilt: where the camera points, and where it is turning to while it moves.
    auto tilt = [&](const char* currentType, const char* currentName, const char* targetType, const char* targetName,
                    const char* what, const char* negative, const char* positive) {
        // With current 0 and target -30 the pan part reads "pan centre, turning to 30° left".
        // Equal values give the position alone, and a camera with only the target control gives
        // "pan turning to 30° left".
        const auto current = control(nullptr, currentType, currentName);
        const auto target = control(nullptr, targetType, targetName);
        if (!current && !target) return;
        auto side = [&](double n) {
            return n == 0 ? std::string("centre") : degrees(n) + " " + (n < 0 ? negative : positive);
        };
        std::string part = std::string(what) + " ";
        if (current) part += side(numberOf(*current));
        if (target && (!current || numberOf(*target) != numberOf(*current)))
            part += std::string(current ? ", turning to " : "turning to ") + side(numberOf(*target));
        parts.push_back(part);
    };
    tilt(DXCharacteristicTypeCurrentHorizontalTilt, "CurrentHorizontalTilt", DXCharacteristicTypeTargetHorizontalTilt,
         "TargetHorizontalTilt", "pan", "left", "right");
    tilt(DXCharacteristicTypeCurrentVerticalTilt, "CurrentVerticalTilt", DXCharacteristicTypeTargetVerticalTilt,
         "TargetVerticalTilt", "tilt", "down", "up");
    // The sound the camera's stream carries.
    auto audio = [&](const char* serviceType, const char* what, const char* volumeName, const char* muteName) {
        // Speaker and microphone share the volume and mute types, so only the service type tells
        // them apart.
        const auto volume = control(serviceType, DXCharacteristicTypeVolume, volumeName);
        const auto mute = control(serviceType, DXCharacteristicTypeMute, muteName);
        if (!volume && !mute) return;
        std::string part = what;
        // Volume 60 gives "speaker 60%", or "speaker muted (60%)" with mute on; mute on without a
        // volume control gives "speaker muted".
        if (mute && truthOf(*mute)) part += " muted";
        if (volume) part += (mute && truthOf(*mute) ? " (" : " ") + shortNumber(numberOf(*volume)) + "%" +
                            (mute && truthOf(*mute) ? ")" : "");
        parts.push_back(part);
    };
    audio(DXServiceTypeSpeaker, "speaker", "SpeakerVolume", "SpeakerMute");
    audio(DXServiceTypeMicrophone, "microphone", "MicrophoneVolume", "MicrophoneMute");
    std::string out;
    for (const auto& p : parts) out += (out.empty() ? "" : ", ") + p;
    return out;
}

std::string cameraPictureLocked(DeviceWorld& world, const std::string& deviceId) {
    const auto description = world.description(deviceId);
    if (!description) return "";
    // The reader runs only during this call, so it can capture by reference and rely on the lock
    // the caller holds.
    return cameraPicture(*description, [&](std::int64_t iid) { return world.readValueLocked(deviceId, iid); });
}

}  // namespace platform::home
