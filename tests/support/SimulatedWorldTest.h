#pragma once

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/dispatch/Queue.h"
#include "platform/foundation/Error.h"
#include "platform/home/DXAccessory.h"
#include "platform/home/DXAccessoryBrowser.h"
#include "platform/home/DXHome.h"
#include "platform/home/HomeJson.h"
#include "platform/home/device/AccessorySimulator.h"
#include "tests/support/Outcome.h"
#include "tests/support/UiTestSupport.h"

namespace uitest {

// A toolkit test over a small simulated world that the test writes itself: accessory files in a
// folder of its private data root, the accessory simulator started on them, the home framework's
// queue and then the main queue settled between steps, and accessories paired as a person pairs
// them (the browser's offer and the code on the label).  The test thread runs the main queue; the
// clock is manual.  A fixture over it releases its screens on the main queue in its own TearDown,
// then calls this one.
class SimulatedWorldTest : public UiTest {
protected:
    using HomeRef = std::shared_ptr<platform::home::DXHome>;
    using AccessoryRef = std::shared_ptr<platform::home::DXAccessory>;

    void TearDown() override {
        settle();
        UiTest::TearDown();
        platform::home::HomeJson::flushWrites();
    }

    // Writes `world` (rows of a file name and its text) into `folder` and starts the simulator on it.
    template <typename World>
    static void loadWorld(const std::filesystem::path& folder, const World& world) {
        std::filesystem::create_directories(folder);
        for (const auto& [file, text] : world) std::ofstream(folder / file) << text;
        platform::home::AccessorySimulator::shared().reset(folder);
    }

    // Lets the home framework's queue and then the main queue run what they have.
    void settle() {
        for (int i = 0; i < 3; ++i) {
            auto done = testsupport::Outcome<void>::make();
            platform::home::AccessorySimulator::queue()->async([done] { done->set(); });
            EXPECT_TRUE(done->wait());
            drain();
        }
    }
    // Settles, moving the clock a little each round, until `condition` holds.
    bool settleUntil(const std::function<bool()>& condition) {
        for (int round = 0; round < 400; ++round) {
            settle();
            if (condition()) return true;
            advance(0.25);
        }
        return false;
    }

    // Pairs the world's accessory `file` (its stem) into `home` with its label's code.  The
    // accessory as the browser offered it (nothing when it offered none); a pairing that fails or
    // never ends is reported as the test's failure.
    AccessoryRef pairFromWorld(const HomeRef& home, const std::string& file) {
        auto browser = platform::home::DXAccessoryBrowser::make();
        browser->startSearchingForNewAccessories();
        AccessoryRef found;
        settleUntil([&] {
            for (const auto& a : browser->discoveredAccessories())
                if (a->deviceIdentifier() == file) found = a;
            return found != nullptr;
        });
        browser->stopSearchingForNewAccessories();
        if (!found) {
            ADD_FAILURE() << "the browser did not offer " << file;
            return nullptr;
        }
        auto paired = testsupport::Outcome<std::optional<platform::foundation::Error>>::make();
        home->addAccessory(found, platform::home::AccessorySimulator::shared().description(file)->setupCode,
                           [paired](std::optional<platform::foundation::Error> e) { paired->set(e); });
        const bool answered = settleUntil([&] { return paired->peek().has_value(); });
        EXPECT_TRUE(answered) << file;
        if (answered && *paired->peek()) ADD_FAILURE() << "pairing " << file << " failed";
        return found;
    }

    static AccessoryRef accessoryNamed(const HomeRef& home, const std::string& name) {
        for (const auto& a : home->accessories())
            if (a->name() == name) return a;
        return nullptr;
    }
};

}  // namespace uitest
