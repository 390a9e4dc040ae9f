// Scripted delays, errors, missing and late completions; operator actions on the accessories.
#include <filesystem>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/dispatch/Semaphore.h"
#include "platform/foundation/Folders.h"
#include "platform/home/DXCameraProfile.h"
#include "tests/platform/home/HomeTestSupport.h"

namespace hometest {
namespace {

using namespace std::chrono_literals;
using platform::dispatch::Semaphore;

// How long the default camera takes to confirm a stream start.
constexpr auto kCameraStart = 2s;

// Each test starts with one home, "Test Home", that holds one paired accessory, the bulb, with its
// power state characteristic ready in power. Counts of the home's accessories must therefore
// include the bulb.
class ScriptingTest : public HomeFixture {
protected:
    void SetUp() override {
        HomeFixture::SetUp();
        home = addHome("Test Home");
        bulb = pair(home, "Vetrix Lightbulb", "lightbulb");
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use bulb
        // without checking it again.
        ASSERT_TRUE(bulb);
        power = characteristic(bulb, DXCharacteristicTypePowerState);
    }
    std::shared_ptr<DXHome> home;
    std::shared_ptr<DXAccessory> bulb;
    std::shared_ptr<DXCharacteristic> power;
};

// A caller that waits a limited time, as the engine does, with its slots held by shared_ptr.
struct WaitingCaller {
    // The slots live apart from the caller because the completion may run after the caller is
    // gone. The waiting thread and the completion each hold a reference, and the last one to let
    // go frees them.
    struct Slots {
        std::shared_ptr<Semaphore> semaphore = Semaphore::make();
        std::atomic<int> completions{0};
        // Not atomic: the completion writes it before it raises the count and signals, so read it
        // after seeing one of those.
        std::optional<Error> error;
    };
    // Set just before the wait begins. True means that the read has been issued, not that the
    // thread is already blocked.
    std::atomic<bool> waiting{false};
    std::atomic<bool> finished{false};
    // Stored before finished, so a test that has seen finished reads a settled value here.
    std::atomic<bool> timedOut{false};
    std::thread thread;
    // Destroying a joinable std::thread ends the program, and an ASSERT that fails midway leaves
    // the test through here. The join also keeps the atomics alive for as long as the thread
    // writes to them.
    ~WaitingCaller() {
        if (thread.joinable()) thread.join();
    }

    // Issues the read on a new thread and then waits there for at most the given time. Call it
    // once per object: assigning to a thread that is still joinable would end the program.
    void start(const std::shared_ptr<DXCharacteristic>& c, platform::dispatch::Clock::Duration wait,
               std::shared_ptr<Slots> slots) {
        thread = std::thread([this, c, wait, slots] {
            // Captures the slots and not this, so a completion that comes after the caller's
            // destruction touches nothing of the caller.
            c->readValueWithCompletionHandler([slots](std::optional<Error> e) {
                slots->error = e;
                slots->completions.fetch_add(1);
                slots->semaphore->signal();
            });
            waiting = true;
            timedOut = !slots->semaphore->waitFor(wait);
            finished = true;
        });
    }
};

// The read answers after 30 seconds but the caller waits for 5. The test follows the slots through
// the time between: first held by the caller and the completion, then by the completion alone,
// then freed.
TEST_F(ScriptingTest, LateCompletionAfterTheCallerGaveUpIsHarmless) {
    // The script's fields in order: a delay of 30 seconds, no error, a completion does come, and
    // it holds for one call.
    AccessorySimulator::shared().setScript("lightbulb", SimOperation::Read, {30s, std::nullopt, true, 1});
    auto slots = std::make_shared<WaitingCaller::Slots>();
    // A weak pointer sees whether the slots are alive without keeping them alive itself.
    std::weak_ptr<WaitingCaller::Slots> watch = slots;
    platform::dispatch::Clock::Duration advanced{0};
    {
        // The inner scope destroys the caller before the late completion is let run.
        WaitingCaller caller;
        caller.start(power, 5s, slots);
        slots.reset();  // only the caller and the pending completion hold the slots now
        ASSERT_TRUE(testsupport::waitUntil([&] { return caller.waiting.load(); }, "caller waits"));
        // Lets the queued read get under way before the clock moves, so its 30 seconds count from
        // the point where advanced is zero. The last advance of this test relies on that.
        drainFrameworkQueue();
        // The caller may not be blocked yet when the clock first moves: move it a second at a
        // time until the caller's own five seconds have run out.
        while (!caller.finished.load() && advanced < 20s) {
            clock.advance(1s);
            advanced += 1s;
            // Gives the woken caller a chance to report before another second is added. Without it
            // the loop could run far past the five seconds that the caller needs.
            for (int i = 0; i < 1000 && !caller.finished.load(); ++i) std::this_thread::yield();
        }
        // The loop also stops at 20 seconds, so the caller may still need a moment of real time to
        // finish.
        ASSERT_TRUE(testsupport::waitUntil([&] { return caller.finished.load(); }, "caller gives up"));
        // Once joined, the thread has dropped its reference to the slots, so what the weak pointer
        // finds below is held by the completion.
        caller.thread.join();
        // Had the clock reached 30 seconds, the completion would have been due and the check for
        // zero completions would mean nothing.
        EXPECT_LT(advanced, 30s);
        EXPECT_TRUE(caller.timedOut.load());
    }
    auto pending = watch.lock();
    ASSERT_TRUE(pending) << "the pending completion keeps its slots alive";
    EXPECT_EQ(pending->completions.load(), 0);
    // This temporary strong reference has to go, or the slots could not expire below.
    pending.reset();
    // Brings the total to exactly 30 seconds: if the caller gave up after 5, this adds the other
    // 25.
    clock.advance(30s - advanced);
    ASSERT_TRUE(testsupport::waitUntil([&] { return watch.expired(); }, "late completion ran and let go"));
}

// Uses a different operation for each of the three scripts, so that none of them affects the next
// part.
TEST_F(ScriptingTest, ScriptedDelayErrorAndMissingCompletion) {
    auto& sim = AccessorySimulator::shared();
    // A delay: nothing until the clock has moved on.
    sim.setScript("lightbulb", SimOperation::Write, {10s, std::nullopt, true, 1});
    auto delayed = outcome();
    power->writeValue(Value(true), delayed->completion(delayed));
    // The write has to be under way before the clock moves, or the delay would start late.
    drainFrameworkQueue();
    clock.advance(9s);
    // Drained before the count is read, so that a completion queued too early would show. At 9 of
    // 10 seconds there must be none; the next second makes it due.
    drainFrameworkQueue();
    EXPECT_EQ(delayed->calls.load(), 0);
    clock.advance(1s);
    ASSERT_TRUE(await(delayed, "delayed write"));
    EXPECT_FALSE(delayed->error);

    // An error, for the next call only.
    sim.setScript("lightbulb", SimOperation::Read, {0s, makeHomeError(DXErrorAccessoryBusy, "busy"), true, 1});
    auto failed = outcome();
    power->readValueWithCompletionHandler(failed->completion(failed));
    ASSERT_TRUE(await(failed, "scripted error"));
    EXPECT_EQ(failed->code(), DXErrorAccessoryBusy);
    // The script was for one call and the failed read used it up, so this read succeeds without a
    // new script.
    auto next = outcome();
    power->readValueWithCompletionHandler(next->completion(next));
    ASSERT_TRUE(await(next, "next read"));
    EXPECT_FALSE(next->error);

    // No completion at all.
    sim.setScript("lightbulb", SimOperation::Identify, {0s, std::nullopt, false, -1});
    auto never = outcome();
    bulb->identifyWithCompletionHandler(never->completion(never));
    clock.advance(600s);
    // Ten minutes have passed on the test clock. The drain makes sure that a zero count does not
    // just mean a completion still in the queue.
    drainFrameworkQueue();
    EXPECT_EQ(never->calls.load(), 0);
}

// The home gives up on a pairing at the time limit and reports it as cancelled. The accessory's
// own answer, due at 90 seconds, must then neither complete the call again nor add the accessory.
TEST_F(ScriptingTest, PairingTimeOutCompletesOnceAndALateAnswerChangesNothing) {
    auto accessory = find("Vetrix Fan");
    AccessorySimulator::shared().setScript("fan", SimOperation::Pair, {90s, std::nullopt, true, 1});
    auto o = outcome();
    home->addAccessory(accessory, setupCodeOf("fan"), o->completion(o));
    drainFrameworkQueue();
    // The limit must be below the scripted 90 seconds, and at least 30, so that the 60 seconds
    // added further down reach the late answer.
    clock.advance(AccessorySimulator::kPairingTimeLimit);
    ASSERT_TRUE(await(o, "time limit"));
    EXPECT_EQ(o->code(), DXErrorOperationCancelled);
    clock.advance(60s);  // the accessory answers now, too late
    drainFrameworkQueue();
    EXPECT_EQ(o->calls.load(), 1);
    EXPECT_FALSE(AccessorySimulator::shared().isPaired("fan"));
    // The one accessory is the fixture's bulb; the fan was not added.
    EXPECT_EQ(home->accessories().size(), 1u);
}

// The steps build on each other: the bulb is made reachable again before the power cycle, and has
// booted again before the write and the reset.
TEST_F(ScriptingTest, UnreachablePowerCycleAndFactoryReset) {
    auto& sim = AccessorySimulator::shared();
    sim.setReachable("lightbulb", false);
    // Checked without a drain or a wait: reachability changes within the call to the simulator.
    EXPECT_FALSE(bulb->isReachable());
    auto unreachable = outcome();
    power->readValueWithCompletionHandler(unreachable->completion(unreachable));
    ASSERT_TRUE(await(unreachable, "read while unreachable"));
    EXPECT_EQ(unreachable->code(), DXErrorAccessoryNotReachable);
    // The name is the controller's own: it changes without the accessory.
    auto renamed = outcome();
    bulb->updateName("Porch Light", renamed->completion(renamed));
    ASSERT_TRUE(await(renamed, "rename while unreachable"));
    EXPECT_FALSE(renamed->error);
    EXPECT_EQ(bulb->name(), "Porch Light");
    sim.setReachable("lightbulb", true);
    EXPECT_TRUE(bulb->isReachable());

    sim.powerCycle("lightbulb", 3s);
    EXPECT_FALSE(bulb->isReachable());
    clock.advance(3s);
    // Going off shows at once, but coming back is waited for after the three seconds of boot time.
    ASSERT_TRUE(testsupport::waitUntil([&] { return bulb->isReachable(); }, "booted"));

    auto written = outcome();
    // Sets the power to true first, so that the false found after the reset is a changed value and
    // not one that was there all along.
    power->writeValue(Value(true), written->completion(written));
    await(written, "write");
    sim.factoryReset("lightbulb");
    // Asks the simulator directly, because the controller can no longer read the bulb.
    EXPECT_EQ(sim.value("lightbulb", "PowerState"), Value(false));
    EXPECT_FALSE(bulb->isReachable());  // it no longer knows this controller
    auto afterReset = outcome();
    power->readValueWithCompletionHandler(afterReset->completion(afterReset));
    ASSERT_TRUE(await(afterReset, "read after reset"));
    // A different code from the unreachable case above: here the accessory has forgotten the
    // pairing and is not just off the network.
    EXPECT_EQ(afterReset->code(), DXErrorCommunicationFailure);
    // The reset bulb can be found again as an accessory to add, as the fan is in the pairing test.
    EXPECT_TRUE(find("Vetrix Lightbulb"));
}

// A stream ends when the camera drops off: it loses power, leaves the network, is factory reset or
// leaves the home.  The control then reads NotStreaming and reports the end as unreachable.
TEST_F(ScriptingTest, AStreamEndsWhenTheCameraDropsOff) {
    auto& sim = AccessorySimulator::shared();
    auto delegate = std::make_shared<CameraDelegate>();
    std::shared_ptr<DXCameraStreamControl> stream;
    // Starts a stream and leaves its control in the shared stream variable, where dropsOff looks
    // at it. So it has to run before each drop.
    auto streamOn = [&](const std::shared_ptr<DXAccessory>& camera) {
        // Fetched anew each time, because pairing the camera again may give another accessory
        // object with its own control.
        stream = camera->cameraProfiles().front()->streamControl();
        stream->setDelegate(delegate);
        // The delegate serves all the rounds and its counts add up, so success is one more than
        // before and not a fixed number.
        const int before = delegate->started.load();
        stream->startStream();
        clock.advance(kCameraStart);
        // A failed ASSERT in a lambda leaves the lambda and not the test, so the lines after the
        // call still run.
        ASSERT_TRUE(testsupport::waitUntil([&] { return delegate->started.load() == before + 1; }, "started"));
    };
    auto camera = pair(home, "Vetrix Camera", "camera");
    ASSERT_TRUE(camera);
    // Performs one way of dropping off and checks the stream's end: one more stop, no stream left,
    // and the unreachable error. The count is taken before the drop, since the stop may be
    // reported while drop is still running.
    auto dropsOff = [&](const char* what, const std::function<void()>& drop) {
        SCOPED_TRACE(what);
        const int before = delegate->stopped.load();
        drop();
        ASSERT_TRUE(testsupport::waitUntil([&] { return delegate->stopped.load() == before + 1; }, "the stream's end"));
        EXPECT_EQ(stream->streamState(), DXCameraStreamState::NotStreaming);
        EXPECT_FALSE(stream->cameraStream());
        // Locked after the wait, so the mutex is not held while the delegate's callback is still
        // awaited.
        std::lock_guard lock(delegate->m);
        ASSERT_TRUE(delegate->stopError);
        EXPECT_EQ(delegate->stopError->code, DXErrorAccessoryNotReachable);
    };
    streamOn(camera);
    dropsOff("unplugged", [&] { sim.unplug("camera"); });
    // With a boot time of zero the camera is back without a separate advance of the clock.
    sim.plug("camera", 0s);
    streamOn(camera);
    dropsOff("power cycled", [&] { sim.powerCycle("camera", 0s); });
    streamOn(camera);
    dropsOff("off the network", [&] { sim.setReachable("camera", false); });
    sim.setReachable("camera", true);
    streamOn(camera);
    dropsOff("removed from the home", [&] {
        auto o = outcome();
        home->removeAccessory(camera, o->completion(o));
        await(o, "the removal");
    });
    // The removal ended the pairing, so the camera must be paired again. The lambdas take camera
    // by reference or as an argument and so work with the new one.
    camera = pair(home, "Vetrix Camera", "camera");
    ASSERT_TRUE(camera);
    streamOn(camera);
    // Comes last because a reset camera no longer knows this controller and would need pairing
    // again.
    dropsOff("factory reset", [&] { sim.factoryReset("camera"); });
}

// Takes one camera through a plain start and stop, a stop that reports an error, a good snapshot
// and a failed one. One delegate receives both the stream and the snapshot callbacks, with
// separate counts.
TEST_F(ScriptingTest, CameraStreamAndSnapshot) {
    auto camera = pair(home, "Vetrix Camera", "camera");
    ASSERT_TRUE(camera);
    ASSERT_EQ(camera->cameraProfiles().size(), 1u);
    EXPECT_TRUE(bulb->cameraProfiles().empty());
    auto profile = camera->cameraProfiles()[0];
    auto delegate = std::make_shared<CameraDelegate>();
    auto stream = profile->streamControl();
    stream->setDelegate(delegate);
    profile->snapshotControl()->setDelegate(delegate);

    EXPECT_EQ(stream->streamState(), DXCameraStreamState::NotStreaming);
    stream->startStream();
    clock.advance(kCameraStart);
    ASSERT_TRUE(testsupport::waitUntil([&] { return delegate->started.load() == 1; }, "started"));
    EXPECT_EQ(stream->streamState(), DXCameraStreamState::Streaming);
    EXPECT_TRUE(stream->cameraStream());
    stream->stopStream();
    ASSERT_TRUE(testsupport::waitUntil([&] { return delegate->stopped.load() == 1; }, "stopped"));
    // A stop that was asked for carries no error, unlike the end of a stream whose camera drops
    // off.
    EXPECT_FALSE(delegate->stopError);
    EXPECT_EQ(stream->streamState(), DXCameraStreamState::NotStreaming);

    // A stop the camera reports as cancelled.
    AccessorySimulator::shared().setScript("camera", SimOperation::StopStream,
                                           {0s, makeHomeError(DXErrorOperationCancelled, "cancelled"), true, 1});
    stream->startStream();
    clock.advance(kCameraStart);
    // The counts run on from the first stream, so the second start brings started to 2.
    ASSERT_TRUE(testsupport::waitUntil([&] { return delegate->started.load() == 2; }, "started again"));
    stream->stopStream();
    ASSERT_TRUE(testsupport::waitUntil([&] { return delegate->stopped.load() == 2; }, "stopped again"));
    {
        std::lock_guard lock(delegate->m);
        ASSERT_TRUE(delegate->stopError);
        EXPECT_EQ(delegate->stopError->code, DXErrorOperationCancelled);
    }

    profile->snapshotControl()->takeSnapshot();
    ASSERT_TRUE(testsupport::waitUntil([&] { return delegate->snapshots.load() == 1; }, "snapshot"));
    EXPECT_FALSE(delegate->snapshotError);
    EXPECT_TRUE(profile->snapshotControl()->mostRecentSnapshot());
    AccessorySimulator::shared().setReachable("camera", false);
    profile->snapshotControl()->takeSnapshot();
    // A failed snapshot is counted as well, so the count reaches 2 and the error tells the two
    // outcomes apart.
    ASSERT_TRUE(testsupport::waitUntil([&] { return delegate->snapshots.load() == 2; }, "failed snapshot"));
    std::lock_guard lock(delegate->m);
    ASSERT_TRUE(delegate->snapshotError);
    EXPECT_EQ(delegate->snapshotError->code, DXErrorAccessoryNotReachable);
}

TEST_F(ScriptingTest, CameraProfileControlsHoldTheCamerasCharacteristics) {
    auto camera = pair(home, "Vetrix Camera", "camera");
    ASSERT_TRUE(camera);
    auto profile = camera->cameraProfiles().at(0);
    EXPECT_EQ(profile->accessory(), camera);
    // One expected control: where it comes from, and the characteristic type and service it must
    // have. A null type means that the characteristic itself must be null.
    struct Row {
        const char* what;
        std::shared_ptr<DXCharacteristic> characteristic;
        const char* type;  // nothing: the camera does not offer it
        const char* service;
    };
    ASSERT_TRUE(profile->speakerControl());
    ASSERT_TRUE(profile->microphoneControl());
    ASSERT_TRUE(profile->settingsControl());
    const auto& settings = *profile->settingsControl();
    const Row rows[] = {
        {"speaker volume", profile->speakerControl()->volume(), DXCharacteristicTypeVolume, DXServiceTypeSpeaker},
        {"speaker mute", profile->speakerControl()->mute(), DXCharacteristicTypeMute, DXServiceTypeSpeaker},
        {"microphone volume", profile->microphoneControl()->volume(), DXCharacteristicTypeVolume,
         DXServiceTypeMicrophone},
        {"microphone mute", profile->microphoneControl()->mute(), DXCharacteristicTypeMute, DXServiceTypeMicrophone},
        {"night vision", settings.nightVision(), DXCharacteristicTypeNightVision, DXServiceTypeCameraControl},
        {"optical zoom", settings.opticalZoom(), DXCharacteristicTypeOpticalZoom, DXServiceTypeCameraControl},
        {"digital zoom", settings.digitalZoom(), DXCharacteristicTypeDigitalZoom, DXServiceTypeCameraControl},
        {"image rotation", settings.imageRotation(), DXCharacteristicTypeImageRotation, DXServiceTypeCameraControl},
        {"image mirroring", settings.imageMirroring(), DXCharacteristicTypeImageMirroring, DXServiceTypeCameraControl},
        {"current horizontal tilt", settings.currentHorizontalTilt(), nullptr, nullptr},
        {"target vertical tilt", settings.targetVerticalTilt(), nullptr, nullptr},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        // Rows without a type end here, since their null characteristic must not be dereferenced
        // below.
        if (!r.type) {
            EXPECT_FALSE(r.characteristic);
            continue;
        }
        ASSERT_TRUE(r.characteristic);
        EXPECT_EQ(r.characteristic->characteristicType(), r.type);
        // The type alone is not enough: speaker and microphone both have a volume and a mute, and
        // the service tells them apart.
        EXPECT_EQ(r.characteristic->service()->serviceType(), r.service);
    }
    // A control works like any characteristic of the camera.
    auto o = outcome();
    profile->speakerControl()->volume()->writeValue(Value(30), o->completion(o));
    ASSERT_TRUE(await(o, "speaker volume"));
    EXPECT_FALSE(o->error);
    EXPECT_EQ(AccessorySimulator::shared().value("camera", "Volume", "Speaker"), Value(30));
    // The microphone's volume has the same type and must keep its 50 when the speaker's is set to
    // 30.
    EXPECT_EQ(AccessorySimulator::shared().value("camera", "Volume", "Microphone"), Value(50));
}

// The home's list and the bulb's link to its home are cleared within the call, while the delegate
// hears of it later and is waited for.
TEST_F(ScriptingTest, AnotherControllerRemovesTheAccessory) {
    auto delegate = std::make_shared<HomeDelegate>();
    home->setDelegate(delegate);
    AccessorySimulator::shared().removeByAnotherController("lightbulb");
    EXPECT_TRUE(home->accessories().empty());
    EXPECT_FALSE(bulb->home());
    ASSERT_TRUE(testsupport::waitUntil([&] { return delegate->removed.load() == 1; }, "didRemoveAccessory"));
    EXPECT_TRUE(find("Vetrix Lightbulb"));
}

TEST_F(ScriptingTest, CameraEndsItsStreamByItself) {
    auto camera = pair(home, "Vetrix Camera", "camera");
    auto stream = camera->cameraProfiles().at(0)->streamControl();
    auto delegate = std::make_shared<CameraDelegate>();
    stream->setDelegate(delegate);

    // While streaming.
    stream->startStream();
    clock.advance(kCameraStart);
    ASSERT_TRUE(testsupport::waitUntil([&] { return delegate->started.load() == 1; }, "started"));
    // The error given here is the one that the delegate must receive.
    AccessorySimulator::shared().endCameraStream("camera", makeHomeError(DXErrorCommunicationFailure, "lost"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return delegate->stopped.load() == 1; }, "ended"));
    EXPECT_EQ(stream->streamState(), DXCameraStreamState::NotStreaming);
    {
        std::lock_guard lock(delegate->m);
        ASSERT_TRUE(delegate->stopError);
        EXPECT_EQ(delegate->stopError->code, DXErrorCommunicationFailure);
    }

    // While starting: the late start reports nothing more.
    AccessorySimulator::shared().setScript("camera", SimOperation::StartStream, {5s, std::nullopt, true, 1});
    stream->startStream();
    EXPECT_EQ(stream->streamState(), DXCameraStreamState::Starting);
    // The start is still 5 seconds away. Ending it now, without an error, still counts as a stop,
    // the second one.
    AccessorySimulator::shared().endCameraStream("camera", std::nullopt);
    ASSERT_TRUE(testsupport::waitUntil([&] { return delegate->stopped.load() == 2; }, "ended while starting"));
    // Brings the scripted start to its due time, although the stream it belongs to has already
    // ended.
    clock.advance(5s);
    drainFrameworkQueue();
    // The second drain picks up work that the first one may have queued, so a stray start would be
    // seen.
    drainFrameworkQueue();
    // The one start is from the first part of the test; the late one must add nothing.
    EXPECT_EQ(delegate->started.load(), 1);
    EXPECT_EQ(stream->streamState(), DXCameraStreamState::NotStreaming);
}

// A camera whose file says it cannot stream: its profile has no stream control, its snapshots
// still work, and the ways a stream ends (power loss, leaving the home) pass over it.
TEST_F(HomeFixture, ACameraThatCannotStreamHasNoStreamControl) {
    const auto folder = dataRoot.path() / "still-camera";
    std::filesystem::create_directories(folder);
    // Starts from the stock camera's description and changes two entries, so the camera differs in
    // its name and in lacking a stream control.
    std::ifstream in(platform::foundation::Folders::resources() / "accessories" / "camera.json");
    auto file = nlohmann::json::parse(in);
    file["name"] = "Still Camera";
    file["simulation"]["camera"] = {{"noStreamControl", true}};
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the simulator loads the folder.
    std::ofstream(folder / "still.json") << file.dump();
    // Must come before the home and the pairing, because it loads the accessories from the new
    // folder. The file's name without its ending, "still", is the name used for the camera in the
    // calls below.
    AccessorySimulator::shared().reset(folder);
    ASSERT_TRUE(AccessorySimulator::shared().description("still")) << "the test camera did not load";

    auto home = addHome("Camera Home");
    auto camera = pair(home, "Still Camera", "still");
    ASSERT_TRUE(camera);
    ASSERT_EQ(camera->cameraProfiles().size(), 1u);
    auto profile = camera->cameraProfiles()[0];
    EXPECT_FALSE(profile->streamControl());
    auto delegate = std::make_shared<CameraDelegate>();
    profile->snapshotControl()->setDelegate(delegate);
    profile->snapshotControl()->takeSnapshot();
    ASSERT_TRUE(testsupport::waitUntil([&] { return delegate->snapshots.load() == 1; }, "snapshot"));
    EXPECT_FALSE(delegate->snapshotError);

    // Neither this nor the next call has a stream to end. The removal below must still complete
    // without an error.
    AccessorySimulator::shared().powerCycle("still", 0s);
    AccessorySimulator::shared().endCameraStream("still", std::nullopt);
    auto removed = outcome();
    home->removeAccessory(camera, removed->completion(removed));
    ASSERT_TRUE(await(removed, "the removal"));
    EXPECT_FALSE(removed->error);
    EXPECT_FALSE(camera->home());
}

// A new manager's first home-list update, scripted: it comes at once, after the script's delay,
// or never; the script holds for `count` managers and the next manager is as before.
TEST_F(HomeFixture, FirstHomeListUpdateOfANewManagerCanBeDelayedOrWithheld) {
    // One row per behaviour. No script means that none is set, and no arrivesAfter means that the
    // update must not come at all.
    struct Case {
        const char* what;
        std::optional<SimScript> script;
        std::optional<platform::dispatch::Clock::Duration> arrivesAfter;  // nothing: never
    };
    const Case cases[] = {
        {"unscripted", std::nullopt, 0s},
        {"delayed", SimScript{30s, std::nullopt, true, 1}, 30s},
        {"withheld", SimScript{0s, std::nullopt, false, 1}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Set before the manager is made, since the script applies to a new manager's first
        // update.
        if (c.script) AccessorySimulator::shared().setHomeListScript(*c.script);
        auto delegate = std::make_shared<ManagerDelegate>();
        auto scripted = DXHomeManager::make(delegate);
        drainFrameworkQueue();
        // Tests that there is a value before reading it, as the withheld row has none. The
        // unscripted row ends here, with its update delivered before the clock has moved.
        if (c.arrivesAfter && *c.arrivesAfter == 0s) {
            EXPECT_EQ(delegate->updates.load(), 1);
            continue;
        }
        EXPECT_EQ(delegate->updates.load(), 0) << "came before its time";
        // The delayed update is due at 30 seconds: at 29 the count must still be zero, and the
        // next second brings it. The withheld row takes the same steps and then waits another
        // hour.
        clock.advance(29s);
        drainFrameworkQueue();
        EXPECT_EQ(delegate->updates.load(), 0) << "came before its time";
        clock.advance(1s);
        if (c.arrivesAfter) {
            EXPECT_TRUE(testsupport::waitUntil([&] { return delegate->updates.load() == 1; }, "the delayed update"));
        } else {
            clock.advance(1h);
            drainFrameworkQueue();
            EXPECT_EQ(delegate->updates.load(), 0) << "a withheld update came";
        }
        // The script was for one manager: the next one hears at once.
        auto next = std::make_shared<ManagerDelegate>();
        auto unscripted = DXHomeManager::make(next);
        drainFrameworkQueue();
        EXPECT_EQ(next->updates.load(), 1);
    }
}

}  // namespace
}  // namespace hometest
