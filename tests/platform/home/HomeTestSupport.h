#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Queue.h"
#include "platform/home/DXAccessory.h"
#include "platform/home/DXAccessoryBrowser.h"
#include "platform/home/DXCameraProfile.h"
#include "platform/home/DXCharacteristic.h"
#include "platform/home/DXConstants.h"
#include "platform/home/DXHome.h"
#include "platform/home/DXHomeManager.h"
#include "platform/home/DXRoom.h"
#include "platform/home/DXService.h"
#include "platform/home/DXUser.h"
#include "platform/home/DXZone.h"
#include "platform/home/HomeJson.h"
#include "platform/home/HomeLog.h"
#include "platform/home/device/AccessorySimulator.h"
#include "tests/support/MainQueueFixture.h"
#include "tests/support/Outcome.h"

namespace hometest {

using platform::foundation::Error;
using platform::foundation::Value;
using namespace platform::home;

// What one completion delivered, and where.
struct Outcome {
    std::mutex m;
    std::atomic<int> calls{0};
    std::optional<Error> error;
    bool onFrameworkQueue = false;
    std::shared_ptr<testsupport::Outcome<void>> arrived = testsupport::Outcome<void>::make();

    DXErrorCompletion completion(const std::shared_ptr<Outcome>& self) {
        return [self](std::optional<Error> e) {
            {
                std::lock_guard lock(self->m);
                self->error = e;
                self->onFrameworkQueue = platform::dispatch::Queue::current() == AccessorySimulator::queue();
            }
            self->calls.fetch_add(1);
            self->arrived->set();
        };
    }
    std::optional<std::int64_t> code() {
        std::lock_guard lock(m);
        return error ? std::optional<std::int64_t>(error->code) : std::nullopt;
    }
};

inline std::shared_ptr<Outcome> outcome() { return std::make_shared<Outcome>(); }

inline bool await(const std::shared_ptr<Outcome>& o, const std::string& what) {
    if (o->arrived->wait()) return true;
    ADD_FAILURE() << "gave up waiting for " << what;
    return false;
}

// Lets everything already queued on the framework's queue run.
inline void drainFrameworkQueue() {
    auto done = testsupport::Outcome<void>::make();
    AccessorySimulator::queue()->async([done] { done->set(); });
    if (!done->wait()) ADD_FAILURE() << "gave up waiting for the framework queue to drain";
}

// Counts a camera's stream and snapshot reports and keeps their last errors.
class CameraDelegate : public DXCameraStreamControlDelegate, public DXCameraSnapshotControlDelegate {
public:
    std::atomic<int> started{0}, stopped{0}, snapshots{0};
    std::mutex m;
    std::optional<Error> stopError, snapshotError;
    void cameraStreamControlDidStartStream(const std::shared_ptr<DXCameraStreamControl>&) override { ++started; }
    void cameraStreamControlDidStopStreamWithError(const std::shared_ptr<DXCameraStreamControl>&,
                                                   std::optional<Error> e) override {
        std::lock_guard lock(m);
        stopError = e;
        ++stopped;
    }
    void cameraSnapshotControlDidTakeSnapshot(const std::shared_ptr<DXCameraSnapshotControl>&,
                                              const std::shared_ptr<DXCameraSnapshot>&,
                                              std::optional<Error> e) override {
        std::lock_guard lock(m);
        snapshotError = e;
        ++snapshots;
    }
};

class ManagerDelegate : public DXHomeManagerDelegate {
public:
    std::atomic<int> updates{0}, added{0}, removed{0};
    void homeManagerDidUpdateHomes(const std::shared_ptr<DXHomeManager>&) override { ++updates; }
    void homeManagerDidAddHome(const std::shared_ptr<DXHomeManager>&, const std::shared_ptr<DXHome>&) override {
        ++added;
    }
    void homeManagerDidRemoveHome(const std::shared_ptr<DXHomeManager>&, const std::shared_ptr<DXHome>&) override {
        ++removed;
    }
};

class HomeDelegate : public DXHomeDelegate {
public:
    std::atomic<int> added{0}, removed{0}, rooms{0}, zones{0}, access{0};
    void homeDidAddAccessory(const std::shared_ptr<DXHome>&, const std::shared_ptr<DXAccessory>&) override { ++added; }
    void homeDidRemoveAccessory(const std::shared_ptr<DXHome>&, const std::shared_ptr<DXAccessory>&) override {
        ++removed;
    }
    void homeDidAddRoom(const std::shared_ptr<DXHome>&, const std::shared_ptr<DXRoom>&) override { ++rooms; }
    void homeDidAddZone(const std::shared_ptr<DXHome>&, const std::shared_ptr<DXZone>&) override { ++zones; }
    void homeDidUpdateAccessControlForUser(const std::shared_ptr<DXHome>&, const std::shared_ptr<DXUser>&) override {
        ++access;
    }
};

class AccessoryDelegate : public DXAccessoryDelegate {
public:
    std::mutex m;
    std::vector<std::pair<std::string, Value>> updates;  // type, value at delivery
    std::atomic<int> count{0};
    bool onFrameworkQueue = true;
    void accessoryServiceDidUpdateValueForCharacteristic(const std::shared_ptr<DXAccessory>&,
                                                         const std::shared_ptr<DXService>&,
                                                         const std::shared_ptr<DXCharacteristic>& c) override {
        std::lock_guard lock(m);
        updates.emplace_back(c->characteristicType(), c->value());
        onFrameworkQueue = onFrameworkQueue && platform::dispatch::Queue::current() == AccessorySimulator::queue();
        ++count;
    }
};

class BrowserDelegate : public DXAccessoryBrowserDelegate {
public:
    std::mutex m;
    std::vector<std::string> names, removed;
    void accessoryBrowserDidFindNewAccessory(const std::shared_ptr<DXAccessoryBrowser>&,
                                             const std::shared_ptr<DXAccessory>& a) override {
        std::lock_guard lock(m);
        names.push_back(a->name());
    }
    void accessoryBrowserDidRemoveNewAccessory(const std::shared_ptr<DXAccessoryBrowser>&,
                                               const std::shared_ptr<DXAccessory>& a) override {
        std::lock_guard lock(m);
        removed.push_back(a->name());
    }
};

// A private data folder, a manual clock, the default simulated accessories and one home.
class HomeFixture : public ::testing::Test {
protected:
    void SetUp() override {
        AccessorySimulator::shared().reset();
        managerDelegate = std::make_shared<ManagerDelegate>();
        manager = DXHomeManager::make(managerDelegate);
        ASSERT_TRUE(testsupport::waitUntil([&] { return managerDelegate->updates.load() > 0; }, "homes loaded"));
    }
    // Scripts and simulated devices go back as they were with the test main's reset of the
    // simulator after each test.
    void TearDown() override {
        drainFrameworkQueue();
        HomeJson::flushWrites();  // before the data folder goes
    }

    // As after a restart: lets go of this test's manager, reloads the simulated accessories from
    // their files and makes a new manager over the same data folder, which loads the homes from
    // their file.  The caller drops its own references to the framework's objects first; the old
    // homes must then be gone, or nothing was reloaded.
    void recreateManager() {
        std::vector<std::weak_ptr<DXHome>> before;
        for (const auto& h : manager->homes()) before.push_back(h);
        drainFrameworkQueue();
        manager.reset();
        for (const auto& h : before) EXPECT_TRUE(h.expired()) << "a home outlived its manager";
        AccessorySimulator::shared().reset();
        managerDelegate = std::make_shared<ManagerDelegate>();
        manager = DXHomeManager::make(managerDelegate);
        EXPECT_TRUE(testsupport::waitUntil([&] { return managerDelegate->updates.load() == 1; }, "homes reloaded"));
    }

    std::shared_ptr<DXHome> addHome(const std::string& name) {
        auto added = testsupport::Outcome<std::shared_ptr<DXHome>>::make();
        manager->addHomeWithName(name, [added](std::shared_ptr<DXHome> h, std::optional<Error>) { added->set(h); });
        auto home = added->wait();
        if (!home) ADD_FAILURE() << "gave up waiting for home " << name << " to be added";
        return home.value_or(nullptr);
    }

    // Browses until the accessory of that name is offered.
    std::shared_ptr<DXAccessory> find(const std::string& name) {
        auto browser = DXAccessoryBrowser::make();
        browser->startSearchingForNewAccessories();
        std::shared_ptr<DXAccessory> found;
        testsupport::waitUntil(
            [&] {
                for (const auto& a : browser->discoveredAccessories()) {
                    if (a->name() == name) found = a;
                }
                return found != nullptr;
            },
            "browser finds " + name);
        browser->stopSearchingForNewAccessories();
        return found;
    }

    static std::string setupCodeOf(const std::string& deviceId) {
        // The code printed on the simulated accessory's label.
        return AccessorySimulator::shared().description(deviceId)->setupCode;
    }

    std::shared_ptr<DXAccessory> pair(const std::shared_ptr<DXHome>& home, const std::string& name,
                                      const std::string& deviceId) {
        auto accessory = find(name);
        if (!accessory) return nullptr;
        auto o = outcome();
        home->addAccessory(accessory, setupCodeOf(deviceId), o->completion(o));
        await(o, "pairing " + name);
        EXPECT_FALSE(o->error) << name << ": " << (o->error ? o->error->localizedDescription() : "");
        return accessory;
    }

    // How many accessories the browser offers at first: every file's, not the bridged ones.
    static std::size_t offeredAccessories() {
        auto ids = AccessorySimulator::shared().accessoryIdentifiers();
        return static_cast<std::size_t>(std::count_if(
            ids.begin(), ids.end(), [](const std::string& id) { return id.find('/') == std::string::npos; }));
    }

    // Pairs every accessory the browser offers (all the default ones) into `home`.
    void pairEveryAccessory(const std::shared_ptr<DXHome>& home) {
        auto browser = DXAccessoryBrowser::make();
        browser->startSearchingForNewAccessories();
        const std::size_t all = offeredAccessories();
        ASSERT_TRUE(
            testsupport::waitUntil([&] { return browser->discoveredAccessories().size() == all; }, "all found"));
        for (const auto& a : browser->discoveredAccessories()) {
            auto o = outcome();
            home->addAccessory(a, setupCodeOf(a->deviceIdentifier()), o->completion(o));
            ASSERT_TRUE(await(o, "pair " + a->name()));
            ASSERT_FALSE(o->error) << a->name();
        }
    }

    static std::shared_ptr<DXCharacteristic> characteristic(const std::shared_ptr<DXAccessory>& a, const char* type) {
        for (const auto& s : a->services()) {
            for (const auto& c : s->characteristics()) {
                if (c->characteristicType() == type) return c;
            }
        }
        return nullptr;
    }

    // Starts the camera's stream and lets its start time pass.  The start comes from the clock's
    // timer thread through the framework's queue, so this waits for it; null when it never came.
    std::shared_ptr<DXCameraStream> startedStream(const std::shared_ptr<DXCameraStreamControl>& control) {
        control->startStream();
        clock.advance(std::chrono::seconds(2));  // the camera's start time
        testsupport::waitUntil(
            [&] {
                drainFrameworkQueue();
                return control->cameraStream() != nullptr;
            },
            "the stream started");
        return control->cameraStream();
    }

    testsupport::TempDataRoot dataRoot;  // first: everything below keeps its files here
    platform::dispatch::ManualClockScope clock;
    std::shared_ptr<ManagerDelegate> managerDelegate;
    std::shared_ptr<DXHomeManager> manager;
};

}  // namespace hometest
