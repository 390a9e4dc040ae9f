#pragma once

// Engine tests that need the test home and accessories paired into it: the engine's home manager,
// the home "ZOV Test Home", and pairing straight through the home framework (so that the engine's
// pairing record knows nothing of it).  The global defaults are switched off unless a test turns
// them on.  At the end of every test no captured line may hold a setup code of an accessory.
//
//     class RemovalTest : public enginetest::PairingFixture {};
//     TEST_F(RemovalTest, ...) {
//         auto home = testHome();
//         auto lamp = pairDirectly(home, "lightbulb");
//     }

#include <algorithm>
#include <memory>
#include <string>

#include "framework/runtime/DMGlobalData.h"
#include "platform/home/DXAccessory.h"
#include "platform/home/DXHome.h"
#include "platform/home/DXHomeManager.h"
#include "tests/app/engine/EngineFixture.h"

namespace enginetest {

inline constexpr char kTestHomeName[] = "ZOV Test Home";

class PairingFixture : public EngineFixture {
protected:
    using DXAccessory = platform::home::DXAccessory;
    using DXHome = platform::home::DXHome;
    using AccessorySimulator = platform::home::AccessorySimulator;

    void SetUp() override {
        EngineFixture::SetUp();
        trelmo::DMGlobalData::sharedInstance().setGlobalSettingsEnabled(false);
    }

    void TearDown() override {
        EngineFixture::TearDown();
        trelmo::DMGlobalData::sharedInstance().setGlobalSettingsEnabled(true);
        expectNoSetupCodeInAnyLine();
    }

    // The accessory's setup code, from its file: for the framework only.
    static std::string setupCode(const std::string& id) {
        auto d = AccessorySimulator::shared().description(id);
        return d ? d->setupCode : std::string();
    }

    // The engine's home manager and the test home in it (made when missing).
    std::shared_ptr<DXHome> testHome() {
        startHomeManager();
        auto manager = engine().homeManager();
        if (!manager) return nullptr;
        for (const auto& h : manager->homes()) {
            if (h->name() == kTestHomeName) return h;
        }
        auto home = addHomeNamed(kTestHomeName);
        drainFrameworkQueue();
        return home;
    }

    // Pairs the simulated accessory `id` into `home` through the framework alone.
    std::shared_ptr<DXAccessory> pairDirectly(const std::shared_ptr<DXHome>& home, const std::string& id) {
        if (!home) return nullptr;
        auto accessory = pairAccessory(home, id);
        drainFrameworkQueue();
        drainMainQueue();
        return accessory;
    }

    // The accessories of the home now, by name.
    static std::vector<std::string> accessoryNames(const std::shared_ptr<DXHome>& home) {
        std::vector<std::string> names;
        if (!home) return names;
        for (const auto& a : home->accessories()) names.push_back(a->name());
        return names;
    }

    // Whether some console line equals `line`.
    bool consoleHas(const std::string& line) const {
        const auto lines = screen->lines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    void expectNoSetupCodeInAnyLine() {
        drainMainQueue();
        const std::string logText = log.text();
        const auto lines = screen->lines();
        for (const auto& id : AccessorySimulator::shared().accessoryIdentifiers()) {
            const std::string code = setupCode(id);
            if (code.empty()) continue;
            std::string digits;
            for (char c : code) {
                if (c >= '0' && c <= '9') digits += c;
            }
            EXPECT_EQ(logText.find(code), std::string::npos) << "the system log holds the setup code of " << id;
            EXPECT_EQ(logText.find(digits), std::string::npos) << "the system log holds the setup code of " << id;
            for (const auto& l : lines) {
                EXPECT_EQ(l.find(code), std::string::npos) << "a console line holds the setup code of " << id;
                EXPECT_EQ(l.find(digits), std::string::npos) << "a console line holds the setup code of " << id;
            }
        }
    }
};

}  // namespace enginetest
