#pragma once

// Engine tests over accessories paired into a home of the engine's own home manager, through the
// home framework directly: a chosen set of the default simulated accessories plus accessory files
// of the test's own, and characteristic descriptions the test writes.
//
//     class ChecksTest : public enginetest::PairedAccessoryFixture {};
//     TEST_F(ChecksTest, ...) {
//         useAccessories({"lock"}, {});
//         auto lock = pair("Vetrix Lock");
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
#include "platform/home/DXAccessoryBrowser.h"
#include "platform/home/DXCharacteristic.h"
#include "platform/home/DXService.h"
#include "tests/app/engine/EngineFixture.h"
#include "tests/support/Outcome.h"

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
        auto setUp = runOnWorker([&] { return engine().setupHomeManager(); });
        ASSERT_TRUE(setUp.result);
        auto manager = engine().homeManager();
        ASSERT_TRUE(manager);
        auto added = testsupport::Outcome<std::shared_ptr<DXHome>>::make();
        manager->addHomeWithName(kHomeName,
                                 [added](std::shared_ptr<DXHome> h, std::optional<platform::foundation::Error>) {
                                     added->set(h);
                                 });
        auto made = added->wait();
        ASSERT_TRUE(made && *made) << "the home was not added";
        home = *made;
    }

    // Pairs the accessory of that name into the home, records it under its name as the engine's
    // pairing does, and answers the home's object for it.
    std::shared_ptr<DXAccessory> pair(const std::string& name) {
        auto browser = platform::home::DXAccessoryBrowser::make();
        browser->startSearchingForNewAccessories();
        std::shared_ptr<DXAccessory> found;
        testsupport::waitUntil(
            [&] {
                for (const auto& a : browser->discoveredAccessories())
                    if (a->name() == name) found = a;
                return found != nullptr;
            },
            "the browser to find " + name);
        browser->stopSearchingForNewAccessories();
        if (!found) return nullptr;
        auto paired = testsupport::Outcome<std::optional<platform::foundation::Error>>::make();
        home->addAccessory(found, AccessorySimulator::shared().description(found->deviceIdentifier())->setupCode,
                           [paired](std::optional<platform::foundation::Error> e) { paired->set(e); });
        auto error = paired->wait();
        if (!error || *error) {
            ADD_FAILURE() << "pairing " << name << " failed";
            return nullptr;
        }
        for (const auto& a : home->accessories()) {
            if (a->name() == name) {
                engine().setPairedUniqueID(name, a->uniqueIdentifier());
                return a;
            }
        }
        ADD_FAILURE() << name << " is not in the home after pairing";
        return nullptr;
    }

    void writeDescription(const std::string& type, Dictionary description) {
        auto bytes = platform::foundation::writePropertyList(Value(std::move(description)),
                                                             platform::foundation::PropertyListFormat::Xml);
        ASSERT_TRUE(bytes);
        std::ofstream(descriptions / (type + ".plist"), std::ios::binary | std::ios::trunc) << bytes.value();
    }

    // The first characteristic of the type, in a service of `serviceType` when one is given.
    static std::shared_ptr<DXCharacteristic> characteristic(const std::shared_ptr<DXAccessory>& accessory,
                                                            const std::string& type,
                                                            const std::string& serviceType = "") {
        if (!accessory) return nullptr;
        for (const auto& s : accessory->services()) {
            if (!serviceType.empty() && s->serviceType() != serviceType) continue;
            for (const auto& c : s->characteristics())
                if (c->characteristicType() == type) return c;
        }
        return nullptr;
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
