#pragma once

// The fixture of every engine test: a private data root, the virtual clock, the main queue on a
// helper thread, the default simulated accessories, the system log captured, and a fresh engine
// whose test screen records what it is shown.  runOnWorker() runs an engine operation on a worker
// while it moves the clock, and reports the platform time the operation took: exactly the time it
// waited, since the clock moves only when everything waits.
//
//     class PairingTest : public enginetest::EngineFixture {};
//     TEST_F(PairingTest, ...) {
//         auto run = runOnWorker([&] { return engine().setupHomeManager(); });
//         ASSERT_TRUE(run.result);
//         EXPECT_LT(run.elapsed, 10s);
//         EXPECT_TRUE(log.contains("Waiting for Domora to sync home information"));
//     }

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "app/engine/TestScreen.h"
#include "app/engine/VTDDomora.h"
#include "framework/runtime/Logging.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Queue.h"
#include "platform/home/DXAccessory.h"
#include "platform/home/DXAccessoryBrowser.h"
#include "platform/home/DXCharacteristic.h"
#include "platform/home/DXHome.h"
#include "platform/home/DXService.h"
#include "platform/home/HomeJson.h"
#include "platform/home/device/AccessorySimulator.h"
#include "platform/oslog/LogCapture.h"
#include "platform/dispatch/VirtualClock.h"
#include "tests/support/MainQueueFixture.h"
#include "tests/support/Outcome.h"
#include "tests/support/QueueHold.h"
#include "tests/support/TestResets.h"

namespace enginetest {

using namespace std::chrono_literals;
using Duration = platform::dispatch::Clock::Duration;
using platform::foundation::Value;

// A test screen that records what the engine hands it.  Like the service-test screen, it does the
// header work on the main queue; the camera source and presentation are recorded on the calling
// thread.
class RecordingScreen : public vetrix::TestScreen {
public:
    struct HeaderUpdate {
        std::optional<std::string> text;
        bool isCameraView = false;
    };

    void updateHeaderViewWithText(const std::optional<std::string>& text, bool isCameraView) override {
        // The record outlives the screen, so a task that runs after the test let go of it is harmless.
        platform::dispatch::Queue::main()->async([record = record_, text, isCameraView] {
            std::lock_guard lock(record->m);
            record->headers.push_back({text, isCameraView});
            record->offMainQueue = record->offMainQueue || !platform::dispatch::Queue::isMainQueue();
        });
    }
    void updateCameraSource(const std::shared_ptr<platform::home::DXCameraSource>& source) override {
        std::lock_guard lock(record_->m);
        record_->cameraSources.push_back(source);
    }
    void presentViewController(const std::shared_ptr<platform::ui::ViewController>& controller, bool animated,
                               std::function<void()> completion) override {
        {
            std::lock_guard lock(record_->m);
            record_->presented.push_back({controller, animated});
        }
        if (completion) completion();
    }

    // What reached the header so far (drain the main queue first).
    std::vector<HeaderUpdate> headerUpdates() const {
        std::lock_guard lock(record_->m);
        return record_->headers;
    }
    // The console texts, camera-view updates left out.
    std::vector<std::string> lines() const {
        std::lock_guard lock(record_->m);
        std::vector<std::string> texts;
        for (const auto& h : record_->headers) {
            if (!h.isCameraView) texts.push_back(h.text.value_or("(null)"));
        }
        return texts;
    }
    std::vector<std::shared_ptr<platform::home::DXCameraSource>> cameraSources() const {
        std::lock_guard lock(record_->m);
        return record_->cameraSources;
    }
    // Presented controllers, with the animated flag.
    std::vector<std::pair<std::shared_ptr<platform::ui::ViewController>, bool>> presented() const {
        std::lock_guard lock(record_->m);
        return record_->presented;
    }
    // True when some header update ran off the main queue.
    bool updatedOffMainQueue() const {
        std::lock_guard lock(record_->m);
        return record_->offMainQueue;
    }
    void clear() {
        std::lock_guard lock(record_->m);
        record_->headers.clear();
        record_->cameraSources.clear();
        record_->presented.clear();
    }

private:
    struct Record {
        std::mutex m;
        std::vector<HeaderUpdate> headers;
        std::vector<std::shared_ptr<platform::home::DXCameraSource>> cameraSources;
        std::vector<std::pair<std::shared_ptr<platform::ui::ViewController>, bool>> presented;
        bool offMainQueue = false;
    };
    std::shared_ptr<Record> record_ = std::make_shared<Record>();
};

// What runOnWorker() hands back: the operation's result (nothing when it did not end) and the
// platform time from its start to its end.
template <typename R>
struct Timed {
    std::optional<R> result;
    Duration elapsed{0};
};

// Keeps the main queue busy from construction until release() (or destruction): work queued on it
// meanwhile waits, and time moves while it does.
class MainQueueHold : public testsupport::QueueHold {
public:
    MainQueueHold() : QueueHold(platform::dispatch::Queue::main()) {}
};

class EngineFixture : public ::testing::Test {
protected:
    void SetUp() override {
        platform::home::AccessorySimulator::shared().reset();
        trelmo::initializeTrelmoAppLogging();
        screen = std::make_shared<RecordingScreen>();
        engine().setTestVC(screen);
    }

    void TearDown() override {
        drainFrameworkQueue();
        drainMainQueue();
        platform::home::HomeJson::flushWrites();  // before the data folder goes
    }

    // The engine of this test (the test main makes a fresh one for every test).
    static vetrix::VTDDomora& engine() { return vetrix::VTDDomora::sharedInstance(); }

    // Runs what is queued on the main queue now (and the timers due now), and waits for it.
    static void drainMainQueue() {
        testsupport::settleVirtualTime();
        testsupport::runOnMainQueue([] {}, "the main queue to drain");
    }

    // Lets everything queued on the home framework's queue now run, and the timers due now (a
    // browser's finds).  Twice: a task running when the first marker is queued (one that has just
    // answered a waiting worker, say) may still queue its delegate calls behind that marker.
    static void drainFrameworkQueue() {
        testsupport::settleVirtualTime();
        for (int round = 0; round < 2; ++round) {
            auto done = testsupport::Outcome<void>::make();
            platform::home::AccessorySimulator::queue()->async([done] { done->set(); });
            if (!done->wait()) ADD_FAILURE() << "gave up waiting for the home framework's queue to drain";
        }
    }

    // Runs `operation` on a worker of the high-priority global queue, as the test-run manager
    // runs test steps, and moves the clock from deadline to deadline whenever everything waits,
    // until it ends or `limit` of platform time has passed (a test failure).  The reported time is
    // the platform time the operation waited.  A void operation gives a std::monostate result.
    template <typename F>
    auto runOnWorker(F operation, Duration limit = 2h) {
        using Raw = std::invoke_result_t<F&>;
        using R = std::conditional_t<std::is_void_v<Raw>, std::monostate, Raw>;
        struct State {
            std::mutex m;
            bool done = false;
            std::optional<R> result;
            Duration elapsed{0};
        };
        auto state = std::make_shared<State>();
        platform::dispatch::Queue::global(platform::dispatch::Priority::High)->async([state, operation]() mutable {
            const auto start = platform::dispatch::clock().now();
            std::optional<R> r;
            if constexpr (std::is_void_v<Raw>) {
                operation();
                r.emplace();
            } else {
                r.emplace(operation());
            }
            const auto end = platform::dispatch::clock().now();
            std::lock_guard lock(state->m);
            state->result = std::move(r);
            state->elapsed = end - start;
            state->done = true;
        });
        const bool ended = clock->fastForwardUntil(
            [&] {
                std::lock_guard lock(state->m);
                return state->done;
            },
            limit, atQuietMoments);
        if (!ended) {
            ADD_FAILURE() << "the operation did not end: " << clock->lastProblem();
            return Timed<R>{};
        }
        std::lock_guard lock(state->m);
        return Timed<R>{state->result, state->elapsed};
    }

    // Seconds, for failure messages.
    static double seconds(Duration d) { return std::chrono::duration<double>(d).count(); }

    // --- The home framework through the engine's own home manager -----------------------------
    // Gives the engine its home manager, as a test step would (setupHomeManager on a worker).
    void startHomeManager() {
        ASSERT_TRUE(runOnWorker([] { return engine().setupHomeManager(); }).result);
        ASSERT_NE(engine().homeManager(), nullptr);
    }

    // Adds a home through the engine's manager, straight to the framework (the engine's own
    // addHome is under test elsewhere).
    static std::shared_ptr<platform::home::DXHome> addHomeNamed(const std::string& name) {
        auto added = testsupport::Outcome<std::shared_ptr<platform::home::DXHome>>::make();
        engine().homeManager()->addHomeWithName(
            name, [added](std::shared_ptr<platform::home::DXHome> home, std::optional<platform::foundation::Error>) {
                added->set(home);
            });
        auto home = added->wait();
        if (!home || !*home) ADD_FAILURE() << "home " << name << " was not added";
        return home.value_or(nullptr);
    }

    // Browses for the simulated accessory `deviceId` (its file's stem) and pairs it into `home`
    // with the setup code on its label.  The engine's pairing record is left as it is.
    static std::shared_ptr<platform::home::DXAccessory> pairAccessory(const std::shared_ptr<platform::home::DXHome>& home,
                                                                      const std::string& deviceId) {
        auto browser = platform::home::DXAccessoryBrowser::make();
        browser->startSearchingForNewAccessories();
        std::shared_ptr<platform::home::DXAccessory> found;
        testsupport::waitFor([&] {
            for (const auto& a : browser->discoveredAccessories()) {
                if (a->deviceIdentifier() == deviceId) found = a;
            }
            return found != nullptr;
        });
        browser->stopSearchingForNewAccessories();
        if (!found) {
            ADD_FAILURE() << "the browser did not offer " << deviceId;
            return nullptr;
        }
        auto paired = testsupport::Outcome<std::optional<platform::foundation::Error>>::make();
        home->addAccessory(found, platform::home::AccessorySimulator::shared().description(deviceId)->setupCode,
                           [paired](std::optional<platform::foundation::Error> e) { paired->set(e); });
        auto error = paired->wait();
        if (!error || *error) {
            ADD_FAILURE() << "pairing " << deviceId << " failed";
            return nullptr;
        }
        // The home's own object for the accessory.
        for (const auto& a : home->accessories()) {
            if (a->uniqueIdentifier() == found->uniqueIdentifier()) return a;
        }
        return found;
    }

    // The first characteristic of `type` in the accessory (of `serviceType` when given).
    static std::shared_ptr<platform::home::DXCharacteristic> characteristicOf(
        const std::shared_ptr<platform::home::DXAccessory>& accessory, const std::string& type,
        const std::string& serviceType = "") {
        if (!accessory) return nullptr;
        for (const auto& s : accessory->services()) {
            if (!serviceType.empty() && s->serviceType() != serviceType) continue;
            for (const auto& c : s->characteristics()) {
                if (c->characteristicType() == type) return c;
            }
        }
        return nullptr;
    }

    // The engine's own diagnostic lines: the variant's GENERAL handle, debug type.
    std::vector<std::string> generalLines() const {
        std::vector<std::string> lines;
        for (const auto& r : log.records()) {
            if (r.subsystem == trelmo::kTrelmoZOVLogSubsystem && r.category == "GeneralLogFacility" &&
                r.type == platform::oslog::LogType::Debug)
                lines.push_back(r.message);
        }
        return lines;
    }
    bool logged(const std::string& line) const {
        const auto lines = generalLines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    // What a person does while runOnWorker() runs: called on the test's thread at every moment
    // when the operation waits and time is about to move (an alert they answer, say); returns
    // true when it did something.
    std::function<bool()> atQuietMoments;

    testsupport::TempDataRoot dataRoot;  // first: everything below keeps its files here
    platform::dispatch::VirtualClockScope clock;
    testsupport::MainQueueThread mainQueue;
    platform::oslog::LogCapture log;
    std::shared_ptr<RecordingScreen> screen;
};

}  // namespace enginetest
