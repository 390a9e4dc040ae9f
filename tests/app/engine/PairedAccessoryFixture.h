#pragma once

// Engine tests over accessories paired into a home of the engine's own home manager, through the
// home framework directly: a chosen set of the default simulated accessories plus accessory files
// of the test's own, and characteristic descriptions the test writes.
//
//     class ChecksTest : public enginetest::PairedAccessoryFixture {};
//     TEST_F(ChecksTest, ...) {
//         useAccessories({"lock"}, {});
//         auto lock = pair("lock");
//         auto run = runOnWorker([&] { return engine().verifyReadInfoSvcInAccessory(lock, "TC", true); });
//     }

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/engine/CharacteristicDescriptions.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/Serialization.h"
#include "platform/home/DXAccessory.h"
#include "platform/home/DXCharacteristic.h"
#include "platform/home/DXService.h"
#include "tests/app/engine/EngineFixture.h"

namespace enginetest {

using platform::foundation::Dictionary;
using platform::home::AccessorySimulator;
using platform::home::DXAccessory;
using platform::home::DXCharacteristic;
using platform::home::DXHome;

class PairedAccessoryFixture : public EngineFixture {
protected:
    static constexpr const char* kHomeName = "Checks Home";

    void SetUp() override {
        EngineFixture::SetUp();
        descriptions = dataRoot.path() / "descriptions-under-test";
        std::filesystem::create_directories(descriptions);
        vetrix::CharacteristicDescriptions::setFolderForTesting(descriptions);
    }
    void TearDown() override {
        vetrix::VTDDomora::setVerifyWriteHook({});
        vetrix::CharacteristicDescriptions::setFolderForTesting(std::nullopt);
        EngineFixture::TearDown();
    }

    // The simulated world holds the default accessories of these file stems and the given files
    // (file stem → JSON text); the engine's home manager then has the home kHomeName.
    void useAccessories(const std::vector<std::string>& defaultStems,
                        const std::vector<std::pair<std::string, std::string>>& ownFiles) {
        const auto folder = dataRoot.path() / "accessories-under-test";
        std::filesystem::create_directories(folder);
        const auto defaults = platform::foundation::Folders::resources() / "accessories";
        for (const auto& stem : defaultStems)
            std::filesystem::copy_file(defaults / (stem + ".json"), folder / (stem + ".json"));
        for (const auto& [stem, json] : ownFiles) std::ofstream(folder / (stem + ".json")) << json;
        AccessorySimulator::shared().reset(folder);
        startHomeManager();
        home = addHomeNamed(kHomeName);
        ASSERT_TRUE(home);
    }

    // Pairs the simulated accessory `deviceId` (its file's stem) into the home, records it under
    // its name as the engine's pairing does, and answers the home's object for it.
    std::shared_ptr<DXAccessory> pair(const std::string& deviceId) {
        auto accessory = pairAccessory(home, deviceId);
        if (accessory) engine().setPairedUniqueID(accessory->name(), accessory->uniqueIdentifier());
        return accessory;
    }

    void writeDescription(const std::string& type, Dictionary description) {
        auto bytes = platform::foundation::writePropertyList(Value(std::move(description)),
                                                             platform::foundation::PropertyListFormat::Xml);
        ASSERT_TRUE(bytes);
        std::ofstream(descriptions / (type + ".plist"), std::ios::binary | std::ios::trunc) << bytes.value();
    }

    // The test screen's console so far.
    std::vector<std::string> consoleLines() {
        drainMainQueue();
        return screen->lines();
    }
    // The console, one line each, for failure messages.
    std::string console() {
        std::string all;
        for (const auto& line : consoleLines()) all += "\n  " + line;
        return all;
    }
    // How many console lines equal `line`.
    std::size_t countLines(const std::string& line) {
        const auto lines = consoleLines();
        return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
    }

    std::filesystem::path descriptions;
    std::shared_ptr<DXHome> home;
};

}  // namespace enginetest
