#pragma once

// What the engine and stress benchmarks run against: a private data folder, the main run loop on a
// thread of its own, the engine with its home manager, and the simulated lightbulb paired into
// one home, its Brightness at hand.  Made once for a program's run, on the system clock.
//
//     World& world() { static World w("/tmp/vetrix-engine-bench-XXXXXX"); return w; }

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "app/engine/VTDDomora.h"
#include "framework/runtime/Logging.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/dispatch/Semaphore.h"
#include "platform/foundation/Folders.h"
#include "platform/home/DXAccessory.h"
#include "platform/home/DXAccessoryBrowser.h"
#include "platform/home/DXCharacteristic.h"
#include "platform/home/DXHome.h"
#include "platform/home/DXHomeManager.h"
#include "platform/home/DXService.h"
#include "platform/home/DXTypeConstants.h"
#include "platform/home/HomeJson.h"
#include "platform/home/device/AccessorySimulator.h"

namespace benchsupport {

struct World {
    std::filesystem::path root;
    std::thread mainLoop;
    std::shared_ptr<platform::home::DXHome> home;
    std::shared_ptr<platform::home::DXCharacteristic> brightness;

    // `folderTemplate`: a mkdtemp template for the data folder.
    explicit World(std::string folderTemplate) {
        root = ::mkdtemp(folderTemplate.data());
        platform::foundation::Folders::setDataRoot(root);
        trelmo::initializeTrelmoAppLogging();
        platform::home::AccessorySimulator::shared().reset();
        auto started = std::make_shared<std::atomic<bool>>(false);
        mainLoop = std::thread([started] {
            platform::dispatch::Queue::main()->async([started] { started->store(true); });
            platform::dispatch::RunLoop::run();
        });
        while (!started->load()) std::this_thread::yield();

        vetrix::VTDDomora& engine = vetrix::VTDDomora::sharedInstance();
        static_cast<void>(engine.setupHomeManager());
        auto added = platform::dispatch::Semaphore::make();
        engine.homeManager()->addHomeWithName("Bench", [this, added](std::shared_ptr<platform::home::DXHome> h, auto) {
            home = h;
            added->signal();
        });
        added->wait();

        auto browser = platform::home::DXAccessoryBrowser::make();
        browser->startSearchingForNewAccessories();
        std::shared_ptr<platform::home::DXAccessory> bulb;
        while (!bulb) {
            for (const auto& a : browser->discoveredAccessories())
                if (a->deviceIdentifier() == "lightbulb") bulb = a;
            if (!bulb) std::this_thread::yield();
        }
        browser->stopSearchingForNewAccessories();
        auto paired = platform::dispatch::Semaphore::make();
        home->addAccessory(bulb, platform::home::AccessorySimulator::shared().description("lightbulb")->setupCode,
                           [paired](auto) { paired->signal(); });
        paired->wait();
        for (const auto& a : home->accessories())
            for (const auto& s : a->services())
                for (const auto& c : s->characteristics())
                    if (c->characteristicType() == platform::home::DXCharacteristicTypeBrightness) brightness = c;
        if (!brightness) std::abort();
    }

    ~World() {
        home.reset();
        brightness.reset();
        platform::dispatch::RunLoop::stop();
        mainLoop.join();
        platform::home::HomeJson::flushWrites();
        platform::foundation::Folders::setDataRoot({});
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};

}  // namespace benchsupport
