#pragma once

// Camera accessory files for tests: the default camera under a name of its own, with the
// "simulation" "camera" fields the test gives.

#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/foundation/Folders.h"

namespace enginetest {

// "Test Camera <n>" (n from 1 to 9), with its own setup code and discovery identifiers.
inline std::string cameraFile(int n, const nlohmann::json& camera) {
    std::ifstream in(platform::foundation::Folders::resources() / "accessories" / "camera.json");
    auto file = nlohmann::json::parse(in);
    const std::string digit = std::to_string(n);
    file["name"] = "Test Camera " + digit;
    file["setupCode"] = "101-48-90" + digit;
    file["discovery"]["txt"]["id"] = "1A:2B:3C:4D:6E:0" + digit;
    file["discovery"]["setupPayload"]["setupID"] = "TC0" + digit;
    file["discovery"]["nfc"]["setupID"] = "TC0" + digit;
    file["simulation"]["camera"] = camera;
    return file.dump();
}

}  // namespace enginetest
