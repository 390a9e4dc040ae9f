// The engine's home framework callbacks, driven by the simulated accessories: what each records,
// which semaphore it releases, and on which queue.
#include "platform/home/DXCameraProfile.h"
#include "platform/home/DXCameraSnapshot.h"
#include "platform/home/DXCameraSnapshotControl.h"
#include "platform/home/DXCameraStreamControl.h"
#include "platform/home/DXConstants.h"
#include "platform/home/DXTypeConstants.h"
#include "platform/foundation/Text.h"
#include "tests/app/engine/EngineFixture.h"
#include "tests/app/engine/EngineHomeSupport.h"

namespace enginetest {
namespace {

using namespace platform::home;
using platform::dispatch::Semaphore;
using platform::foundation::Error;
using vetrix::VTDDomora;

// Whether the semaphore holds a signal now (taking it).
bool signalled(const std::shared_ptr<Semaphore>& s) { return s->waitFor(Duration::zero()); }

class CallbacksTest : public EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        startHomeManager();
        home = addHomeNamed("Test Home");
        ASSERT_TRUE(home);
        // Makes the engine the home's delegate, so that accessories added, removed or changed in
        // the simulator reach its callbacks.
        home->setDelegate(VTDDomora::sharedPointer());
    }
    // Runs what the framework and then the main queue have queued.
    void settle() {
        // The order matters: the framework's callbacks queue further work on the main queue, and
        // draining that one first would leave this work pending.
        drainFrameworkQueue();
        drainMainQueue();
    }
    std::shared_ptr<DXHome> home;
};

TEST_F(CallbacksTest, ValueUpdatesCountForEachWatchedTypeByItsOwnRule) {
    auto bulb = pairAccessory(home, "lightbulb");
    ASSERT_TRUE(bulb);
    bulb->setDelegate(VTDDomora::sharedPointer());
    auto brightness = characteristicOf(bulb, DXCharacteristicTypeBrightness);
    // The accessory sends value updates only once notification is enabled. The helper hands back
    // the completion's error, so false here means that it succeeded.
    ASSERT_FALSE(completedBy([&](auto done) { brightness->enableNotification(true, done); }, "notify"));
    const std::string B = DXCharacteristicTypeBrightness;
    // The same type in lower case, used to show that types are compared exactly, unlike the
    // browser's search name.
    const std::string b = platform::foundation::text::lowercase(B);
    const std::string H = DXCharacteristicTypeHue;
    using Type = std::optional<std::string>;
    struct Case {
        bool skip;
        Type charType, charType2;
        std::int64_t count, count2;
    };
    // The first counter rises when the skip is on or charType equals the changed type; the second
    // looks at charType2 alone. With the skip on, charType hue and charType2 brightness, one
    // brightness change therefore gives 1 and 1.
    const Case cases[] = {
        {true, std::nullopt, std::nullopt, 1, 0},  // every update counts
        {false, std::nullopt, std::nullopt, 0, 0},
        {false, B, std::nullopt, 1, 0},
        {false, B, B, 1, 1},  // one update counts for both
        {false, b, b, 0, 0},  // a case-only difference does not count
        {false, std::nullopt, B, 0, 1},
        {true, H, b, 1, 0},  // the skip plays no part for the second type
        {true, H, B, 1, 1},
        {false, H, H, 0, 0},
    };
    // Raised before each change, so the nine cases send 11 to 19. Every value is new, and one left
    // over from an earlier case cannot satisfy the expectation.
    int value = 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("skip ") + (c.skip ? "YES" : "NO") + ", charType " + c.charType.value_or("(null)") +
                     ", charType2 " + c.charType2.value_or("(null)"));
        engine().setSkipCharTypeCheck(c.skip);
        engine().setCharType(c.charType);
        engine().setCharType2(c.charType2);
        // The counters and values are cleared because the engine keeps them between updates. A
        // null value afterwards shows that the callback did not touch that slot.
        engine().setCharUpdateCount(0);
        engine().setCharUpdateCount2(0);
        engine().setCharUpdateValue(Value());
        engine().setCharUpdateValue2(Value());
        ++value;
        ASSERT_TRUE(AccessorySimulator::shared().changeValue("lightbulb", "Brightness", Value(value)));
        settle();
        EXPECT_EQ(engine().charUpdateCount(), c.count);
        EXPECT_EQ(engine().charUpdateCount2(), c.count2);
        EXPECT_EQ(engine().charUpdateValue(), c.count ? Value(value) : Value());
        EXPECT_EQ(engine().charUpdateValue2(), c.count2 ? Value(value) : Value());
    }
}

TEST_F(CallbacksTest, TheBrowserMatchesOnlyASearchNameIgnoringCase) {
    struct Case {
        std::optional<std::string> searchName;
        bool matches;
    };
    // Letter case is ignored but nothing else is: a different letter (ü for u), a mere beginning
    // of the name, an empty name and no name at all find nothing.
    const Case cases[] = {
        {std::nullopt, false},
        {"Vetrix Lightbulb", true},
        {"VETRIX LIGHTBULB", true},
        {"Vetrix Lightbülb", false},
        {"Vetrix Light", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.searchName.value_or("(null)"));
        // A new semaphore for each case, so that a signal left from an earlier one cannot be taken
        // for this one's.
        auto found = Semaphore::make();
        engine().setFoundDeviceSemaphore(found);
        engine().setFoundAccessory(nullptr);
        engine().setAccessorySearchName(c.searchName);
        log.clear();
        auto browser = DXAccessoryBrowser::make();
        browser->setDelegate(VTDDomora::sharedPointer());
        browser->startSearchingForNewAccessories();
        // Discovery runs on its own time, so the test waits until the lamp is listed. Without this
        // the cases that expect no match would pass before the engine had seen anything.
        ASSERT_TRUE(testsupport::waitFor([&] {
            for (const auto& a : browser->discoveredAccessories()) {
                if (a->deviceIdentifier() == "lightbulb") return true;
            }
            return false;
        }));
        settle();
        browser->stopSearchingForNewAccessories();
        auto accessory = engine().foundAccessory();
        EXPECT_EQ(accessory != nullptr, c.matches);
        if (accessory) {
            EXPECT_EQ(accessory->deviceIdentifier(), "lightbulb");
        }
        EXPECT_EQ(signalled(found), c.matches);
        EXPECT_FALSE(signalled(found));  // once
        // The first message is logged for an accessory that is seen, whether searched for or not;
        // the second appears only with a match.
        EXPECT_TRUE(logged("Domora Delegate: Found accessory while browsing: 'Vetrix Lightbulb'")) << log.text();
        EXPECT_EQ(logged("Domora Delegate: Found accessory we were searching for 'Vetrix Lightbulb'"), c.matches);
    }
}

TEST_F(CallbacksTest, TheBrowserSignalWaitsForTheMainQueue) {
    auto found = Semaphore::make();
    engine().setFoundDeviceSemaphore(found);
    engine().setAccessorySearchName("vetrix lightbulb");
    // Held before the search starts, so that no signal can slip through the main queue ahead of
    // the check.
    MainQueueHold hold;
    auto browser = DXAccessoryBrowser::make();
    browser->setDelegate(VTDDomora::sharedPointer());
    browser->startSearchingForNewAccessories();
    // The accessory is recorded while the main queue is still held, so this part of the callback
    // does not depend on it; only the signal takes that way.
    ASSERT_TRUE(testsupport::waitFor([&] { return engine().foundAccessory() != nullptr; }));
    drainFrameworkQueue();
    EXPECT_FALSE(signalled(found));
    hold.release();
    drainMainQueue();
    EXPECT_TRUE(signalled(found));
    browser->stopSearchingForNewAccessories();
}

TEST_F(CallbacksTest, TheTwoAtOnceSignalsNeedNoMainQueue) {
    // Set to false beforehand, so that the true expected below must come from the callback.
    engine().setAddAccessorySuccess(false);
    auto bulb = pairAccessory(home, "lightbulb");
    ASSERT_TRUE(bulb);
    drainFrameworkQueue();
    EXPECT_TRUE(engine().addAccessorySuccess());  // the home's accessory-added callback
    // The second semaphore replaces the first in the same slot, which shows that the callback
    // reads the slot when it runs and does not keep an older one.
    auto earlier = Semaphore::make();
    auto current = Semaphore::make();
    engine().setRemoveAccessorySemaphore(earlier);
    engine().setRemoveAccessorySemaphore(current);
    // Held during both events: a signal sent by way of the main queue could not arrive before the
    // release.
    MainQueueHold hold;
    // The engine did not ask for this removal, so the signal can come only from the home's report.
    AccessorySimulator::shared().removeByAnotherController("lightbulb");
    AccessorySimulator::shared().sendIncomingInvitation();
    drainFrameworkQueue();
    // The removal reaches the semaphore in the slot at that moment, the invitation its own.
    EXPECT_TRUE(signalled(current));
    EXPECT_FALSE(signalled(earlier));
    EXPECT_TRUE(signalled(engine().inviteStateSemaphore()));
    hold.release();
    drainMainQueue();
    // The signal was taken above; finding none after the main queue has run shows that it was not
    // sent a second time from there.
    EXPECT_FALSE(signalled(current));
    EXPECT_TRUE(logged("Domora Delegate: Successfully removed accessory: Vetrix Lightbulb")) << log.text();
    EXPECT_TRUE(logged("Domora Delegate: Incoming Invites updated for home")) << log.text();
}

class CameraCallbacksTest : public CallbacksTest {
protected:
    void SetUp() override {
        CallbacksTest::SetUp();
        camera = pairAccessory(home, "camera");
        ASSERT_TRUE(camera);
        ASSERT_FALSE(camera->cameraProfiles().empty());
        // Both controls come from the first camera profile, which is why the list is checked for
        // being non-empty just before.
        stream = camera->cameraProfiles().front()->streamControl();
        snapshot = camera->cameraProfiles().front()->snapshotControl();
        stream->setDelegate(VTDDomora::sharedPointer());
        snapshot->setDelegate(VTDDomora::sharedPointer());
        // These tests are about the callbacks: the camera confirms a start at once, not after its
        // own start time.
        AccessorySimulator::shared().setScript("camera", platform::home::SimOperation::StartStream, {});
        screen->clear();
    }
    std::shared_ptr<DXAccessory> camera;
    std::shared_ptr<DXCameraStreamControl> stream;
    std::shared_ptr<DXCameraSnapshotControl> snapshot;
};

TEST_F(CameraCallbacksTest, StreamStartAndStopSignalAndShowTheSource) {
    {
        // The hold lives in an inner scope, so it is gone before the main queue is drained.
        MainQueueHold hold;
        stream->startStream();
        drainFrameworkQueue();
        // The flag is already set while the main queue is held, but the semaphore is not yet
        // signalled. Code that polls the flag can therefore see the start earlier than code that
        // waits.
        EXPECT_TRUE(engine().videoStartSuccess());
        EXPECT_FALSE(signalled(engine().cameraStreamDidStartSemaphore()));  // through the main queue
    }
    drainMainQueue();
    EXPECT_TRUE(signalled(engine().cameraStreamDidStartSemaphore()));
    auto sources = screen->cameraSources();
    ASSERT_EQ(sources.size(), 1u);
    EXPECT_NE(sources[0], nullptr);
    EXPECT_EQ(sources[0], stream->cameraStream());

    stream->stopStream();
    settle();
    EXPECT_TRUE(engine().videoStopSuccess());
    EXPECT_TRUE(signalled(engine().cameraStreamDidStopSemaphore()));
    // The screen keeps a history of the sources it was given. The stop adds a second entry, a null
    // one, which takes the stream off the view.
    sources = screen->cameraSources();
    ASSERT_EQ(sources.size(), 2u);
    EXPECT_EQ(sources[1], nullptr);
    EXPECT_TRUE(logged("Domora Delegate: Camera Stream was started"));
}

TEST_F(CameraCallbacksTest, AStreamThatStopsWithAnErrorDoesNothing) {
    stream->startStream();
    settle();
    // Takes the start's signal and confirms that the stream was running, so that the end below
    // really is a stop.
    ASSERT_TRUE(signalled(engine().cameraStreamDidStartSemaphore()));
    screen->clear();
    AccessorySimulator::shared().endCameraStream("camera", Error(DXErrorDomain, DXErrorCommunicationFailure));
    settle();
    // A stop with an error leaves the flag, the semaphore and the shown source as they were, so a
    // caller waiting for the stop is not released by it.
    EXPECT_FALSE(engine().videoStopSuccess());
    EXPECT_FALSE(signalled(engine().cameraStreamDidStopSemaphore()));
    EXPECT_TRUE(screen->cameraSources().empty());
}

TEST_F(CameraCallbacksTest, ASnapshotSignalsWithItsOutcomeAndError) {
    struct Case {
        const char* what;
        std::optional<Error> error;
    };
    const Case cases[] = {
        {"taken", std::nullopt},
        {"failed", Error(DXErrorDomain, DXErrorAccessoryBusy)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        screen->clear();
        engine().setSnapShotSuccess(c.error.has_value());  // the opposite of what the callback must set
        if (c.error) AccessorySimulator::shared().setScript("camera", SimOperation::Snapshot, {0s, c.error, true, 1});
        snapshot->takeSnapshot();
        settle();
        EXPECT_EQ(engine().snapShotSuccess(), !c.error);
        // After a snapshot that succeeds the error must be empty, and after a failed one present.
        // Asserted, because the lines below dereference it.
        ASSERT_EQ(engine().errorFromDelegate().has_value(), c.error.has_value());
        if (c.error) {
            EXPECT_EQ(engine().errorFromDelegate()->domain, DXErrorDomain);
            EXPECT_EQ(engine().errorFromDelegate()->code, DXErrorAccessoryBusy);
        }
        // The semaphore is signalled for success and failure alike, so the waiting side has to
        // read the flag and the error to learn the outcome.
        EXPECT_TRUE(signalled(engine().cameraSnapshotTakenSemaphore()));
        auto sources = screen->cameraSources();
        ASSERT_EQ(sources.size(), 1u);
        // A failed snapshot still hands the screen one source, a null one, so an earlier picture
        // does not stay in view.
        EXPECT_EQ(sources[0] != nullptr, !c.error);
    }
}

}  // namespace
}  // namespace enginetest
