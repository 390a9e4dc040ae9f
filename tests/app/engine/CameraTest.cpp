// The engine's camera operations over simulated cameras: start, stop, play, snapshot, the camera
// check and the stream state names, every wait on the virtual clock.
#include "platform/home/DXCameraProfile.h"
#include "tests/app/engine/CameraFiles.h"
#include "tests/app/engine/PairedAccessoryFixture.h"

namespace enginetest {
namespace {

using platform::home::DXCameraStreamState;
using platform::home::SimOperation;
using platform::home::SimScript;
using trelmo::Response;

// Calls the engine's camera operations through runOnWorker and compares the answer, the elapsed
// virtual time, the console lines and the header texts. A test first pairs its accessories,
// through useCamera or by itself, because control() and the engine calls read the members set
// there. How the camera behaves comes from two places: the fields written into its accessory file
// before pairing, and a SimScript set just before a request. After an unconfirmed start, a test
// that goes on to start again first sets the stream state to NotStreaming by hand.
class CameraTest : public PairedAccessoryFixture {
protected:
    // The lightbulb and a camera whose start takes `startSeconds` (with more camera fields).
    void useCamera(double startSeconds, nlohmann::json more = nlohmann::json::object()) {
        // `more` is taken by value, so the key goes into a copy and replaces a startSeconds the
        // caller may have put there.
        more["startSeconds"] = startSeconds;
        // The stem "cam" is the key for the rest of the test: pair("cam") and each
        // setScript("cam", ...) address this accessory.
        useAccessories({"lightbulb"}, {{"cam", cameraFile(1, more)}});
        camera = pair("cam");
        // ASSERT_TRUE needs a function that returns void, which is why the helper hands its
        // accessories over in members.
        ASSERT_TRUE(camera);
        bulb = pair("lightbulb");
        ASSERT_TRUE(bulb);
    }
    // front() needs at least one camera profile, so call this only once a camera is paired. The
    // result may still be null, as it is for a camera with noStreamControl.
    const std::shared_ptr<platform::home::DXCameraStreamControl>& control() const {
        return camera->cameraProfiles().front()->streamControl();
    }
    // The header updates in camera view, by text.
    std::vector<std::string> cameraHeaders() {
        // Updates still waiting on the main queue must reach the screen before they are read.
        drainMainQueue();
        std::vector<std::string> out;
        for (const auto& h : screen->headerUpdates())
            if (h.isCameraView) out.push_back(h.text.value_or("(none)"));
        return out;
    }

    // `bulb` serves as the accessory that has no camera profile. It stays null in a test that
    // pairs its cameras without useCamera.
    std::shared_ptr<DXAccessory> camera, bulb;
};

// The operations share no common answer for an accessory without a camera: start and stop give
// false, the snapshot gives an empty response that is not a failure, the camera check is skipped
// with code 106, and the stream state is nullopt. The same check on the real camera at the end is
// the contrast.
TEST_F(CameraTest, WithoutACameraProfileEachOperationAnswersAsItsOwn) {
    useCamera(0);
    screen->clear();
    auto start = runOnWorker([&] { return engine().startCameraStream(bulb); });
    EXPECT_EQ(start.result, false);
    EXPECT_EQ(start.elapsed, 0s) << "no wait";
    EXPECT_TRUE(consoleLines().empty()) << "a start says nothing" << console();

    auto stop = runOnWorker([&] { return engine().stopCameraStream(bulb); });
    EXPECT_EQ(stop.result, false);
    EXPECT_EQ(stop.elapsed, 0s);
    EXPECT_EQ(consoleLines(), std::vector<std::string>{"No camera profiles found."});

    // Removes the line the stop wrote, so that the empty console below speaks for the snapshot
    // alone.
    screen->clear();
    auto snapshot = runOnWorker([&] { return engine().takeSnapshot(bulb); });
    ASSERT_TRUE(snapshot.result);
    EXPECT_FALSE(snapshot.result->didFail());
    EXPECT_TRUE(snapshot.result->response().isNull());
    EXPECT_TRUE(consoleLines().empty()) << console();

    auto check = runOnWorker([&] { return engine().isAccessoryIPCamera(bulb, "TCX100"); });
    ASSERT_TRUE(check.result);
    EXPECT_TRUE(check.result->isNotApplicable());
    // A skipped check carries an error object too, so the presence of an error does not tell a
    // skip from a failure; the code does, 106 here against 1 for the refused snapshot further
    // down.
    EXPECT_EQ(check.result->error()->code, 106);
    EXPECT_EQ(check.result->response(), Value("This test does not cover accessories with this service type"));
    EXPECT_EQ(consoleLines(),
              (std::vector<std::string>{"Test case not applicable", ">>>>>> TCX100 SKIP <<<<<<\r\r"}));

    // No profile gives nullopt while the header still gets an update reading "(null)". A camera
    // that has a profile but no stream control gives the text "Error" instead.
    EXPECT_EQ(engine().getStreamState(bulb), std::nullopt);
    EXPECT_EQ(cameraHeaders(), std::vector<std::string>{"Camera Status (null)"});

    auto isCamera = runOnWorker([&] { return engine().isAccessoryIPCamera(camera, "TCX100"); });
    ASSERT_TRUE(isCamera.result);
    EXPECT_FALSE(isCamera.result->didFail());
    EXPECT_EQ(isCamera.result->response(), Value("Accessory is an IP Camera."));
}

// A camera that cannot stream has no stream control: a start and a stop are asked of no one and
// wait out their limits, and the state reads as none.
TEST_F(CameraTest, ACameraWithoutAStreamControlNeverStarts) {
    useCamera(0, {{"noStreamControl", true}});
    ASSERT_FALSE(control());
    // The second argument is the limit for this one wait. The stop below passes none and waits
    // kCameraWaitLimit.
    auto start = runOnWorker([&] { return engine().startCameraStream(camera, 10s); });
    EXPECT_EQ(start.result, false);
    EXPECT_EQ(start.elapsed, 10s);
    auto stop = runOnWorker([&] { return engine().stopCameraStream(camera); });
    EXPECT_EQ(stop.result, false);
    EXPECT_EQ(stop.elapsed, vetrix::VTDDomora::kCameraWaitLimit);
    EXPECT_EQ(engine().getStreamState(camera), std::optional<std::string>("Error"));
}

TEST_F(CameraTest, StreamStateNamesEveryNumberTheControlMayGive) {
    useCamera(0);
    // The last entry shows the fallback: 5 lies past the four working states and reads "Error",
    // just as 0 does.
    const std::pair<std::int64_t, const char*> names[] = {{0, "Error"},    {1, "Starting"},     {2, "Streaming"},
                                                          {3, "Stopping"}, {4, "NotStreaming"}, {5, "Error"}};
    std::vector<std::string> shown;
    for (const auto& [number, name] : names) {
        control()->setStreamStateForTesting(static_cast<DXCameraStreamState>(number));
        EXPECT_EQ(engine().getStreamState(camera), std::optional<std::string>(name)) << number;
        // Each query also sends one header update, so the headers must match the names one for one
        // and in table order.
        shown.push_back(std::string("Camera Status ") + name);
    }
    EXPECT_EQ(cameraHeaders(), shown);
    // The loop leaves the control at 5; this returns it to idle before the fixture is torn down.
    control()->setStreamStateForTesting(DXCameraStreamState::NotStreaming);
}

// The start time is the whole seconds from request to confirmation, cut towards zero.
TEST_F(CameraTest, StartWaitsForTheConfirmationAndKeepsItsWholeSeconds) {
    struct Case {
        const char* stem;
        double startSeconds;
        std::int64_t kept;
    };
    // 2.7 tells cutting from rounding: the kept time must be 2, where rounding would give 3, while
    // the wait itself still lasts the full 2.7 s.
    const Case cases[] = {{"cam-quick", 0, 0}, {"cam-slow", 2.7, 2}};
    // The two files use different numbers, 1 and 2, so that the names, setup codes and discovery
    // identifiers of the cameras do not collide.
    useAccessories({}, {{cases[0].stem, cameraFile(1, {{"startSeconds", cases[0].startSeconds}})},
                        {cases[1].stem, cameraFile(2, {{"startSeconds", cases[1].startSeconds}})}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stem);
        // control() goes through this member, so assigning it here points the state checks below
        // at the camera of this round.
        camera = pair(c.stem);
        ASSERT_TRUE(camera);
        screen->clear();
        auto start = runOnWorker([&] { return engine().startCameraStream(camera); });
        EXPECT_EQ(start.result, true);
        EXPECT_EQ(engine().videoStartTime(), c.kept);
        // startSeconds is a double, so it is brought to the clock's own tick type before the exact
        // comparison.
        EXPECT_EQ(start.elapsed, std::chrono::duration_cast<Duration>(std::chrono::duration<double>(c.startSeconds)));
        EXPECT_EQ(control()->streamState(), DXCameraStreamState::Streaming);
        auto stop = runOnWorker([&] { return engine().stopCameraStream(camera); });
        EXPECT_EQ(stop.result, true);
        EXPECT_EQ(stop.elapsed, 0s);
        EXPECT_EQ(control()->streamState(), DXCameraStreamState::NotStreaming);
        // This is the only line since the clear, so the start wrote nothing.
        EXPECT_EQ(consoleLines(), std::vector<std::string>{"Stopping camera stream."});
    }
}

// Requests that the camera does not confirm: each waits its whole limit and answers its failure.
TEST_F(CameraTest, UnconfirmedRequestsWaitTheirLimitAndFail) {
    useCamera(0, {{"snapshotFails", true}});
    auto& sim = AccessorySimulator::shared();

    // As used here, a script holds the delay, the error, whether the camera answers at all, and
    // for how many requests it applies. This one leaves a single start unanswered.
    sim.setScript("cam", SimOperation::StartStream, SimScript{0s, std::nullopt, false, 1});
    auto start = runOnWorker([&] { return engine().startCameraStream(camera); });
    EXPECT_EQ(start.result, false);
    EXPECT_EQ(start.elapsed, 240s);
    EXPECT_EQ(engine().videoStartTime(), 0);
    // The unanswered start never reached a confirmed end, so the state is put back by hand before
    // the next start.
    control()->setStreamStateForTesting(DXCameraStreamState::NotStreaming);

    // A stop the camera reports with an error releases nothing.
    ASSERT_EQ(runOnWorker([&] { return engine().startCameraStream(camera); }).result, true);
    sim.setScript("cam", SimOperation::StopStream,
                  SimScript{0s, platform::home::makeHomeError(platform::home::DXErrorOperationCancelled, "no"), true, 1});
    auto stop = runOnWorker([&] { return engine().stopCameraStream(camera); });
    EXPECT_EQ(stop.result, false);
    EXPECT_EQ(stop.elapsed, 240s);

    screen->clear();
    // With no script set for snapshots, the snapshotFails field decides. The error ends this wait
    // at once, whereas the stop above received an error and still waited its 240 s.
    auto refused = runOnWorker([&] { return engine().takeSnapshot(camera); });
    ASSERT_TRUE(refused.result);
    EXPECT_EQ(refused.elapsed, 0s) << "an error still releases the wait";
    // The expected text is built from the error the engine kept, so a wrong error would match
    // itself. The search for the camera's own message below rules that out.
    const std::string refusedText =
        "Snapshot returned with error = " + trelmo::Response::describeError(*engine().errorFromDelegate());
    EXPECT_NE(refusedText.find("The camera could not take a snapshot."), std::string::npos) << refusedText;
    EXPECT_EQ(refused.result->errorDescription(), refusedText);
    EXPECT_EQ(refused.result->error()->code, 1);

    // For one request the script replaces the snapshotFails behaviour: no callback comes, so there
    // is no error to name and the text must end in "(null)".
    sim.setScript("cam", SimOperation::Snapshot, SimScript{0s, std::nullopt, false, 1});
    auto silent = runOnWorker([&] { return engine().takeSnapshot(camera); });
    ASSERT_TRUE(silent.result);
    EXPECT_EQ(silent.elapsed, 240s);
    EXPECT_EQ(silent.result->errorDescription(), "Snapshot returned with error = (null)")
        << "the last request's error is not kept for the next";
    EXPECT_EQ(consoleLines(), (std::vector<std::string>{refusedText, "Snapshot returned with error = (null)"}));
}

// Each request starts from a cleared flag and an empty semaphore: a confirmation that came after
// an earlier wait had given up neither ends the next wait nor counts for it.
TEST_F(CameraTest, ALateConfirmationEndsNoLaterWait) {
    useCamera(0);
    auto& sim = AccessorySimulator::shared();
    sim.setScript("cam", SimOperation::StartStream, SimScript{0s, std::nullopt, false, 1});
    ASSERT_EQ(runOnWorker([&] { return engine().startCameraStream(camera); }).result, false);
    // The confirmation the camera owed comes now, late.
    control()->setStreamStateForTesting(DXCameraStreamState::NotStreaming);
    // The delegate method is called directly to play the late callback. Draining the main queue
    // afterwards lets whatever it queued run before the next request begins.
    engine().cameraStreamControlDidStartStream(control());
    drainMainQueue();

    // The delay is above zero so that a leftover signal would show: the wait would then end before
    // 5 s.
    sim.setScript("cam", SimOperation::StartStream, SimScript{5s, std::nullopt, true, 1});
    auto start = runOnWorker([&] { return engine().startCameraStream(camera); });
    EXPECT_EQ(start.result, true);
    EXPECT_EQ(start.elapsed, 5s) << "the late signal ended the wait";
    EXPECT_EQ(engine().videoStartTime(), 5);

    sim.setScript("cam", SimOperation::Snapshot, SimScript{0s, std::nullopt, false, 1});
    ASSERT_TRUE(runOnWorker([&] { return engine().takeSnapshot(camera); }).result->didFail());
    // A callback without an error counts as a success, even though it brings no snapshot object.
    engine().cameraSnapshotControlDidTakeSnapshot(camera->cameraProfiles().front()->snapshotControl(), nullptr,
                                                  std::nullopt);
    drainMainQueue();
    // Failing after 3 s separates two kinds of leftover: a stale success flag would make this
    // snapshot pass, and a stale signal would end it before 3 s.
    sim.setScript("cam", SimOperation::Snapshot,
                  SimScript{3s, platform::home::makeHomeError(platform::home::DXErrorCommunicationFailure, "x"), true, 1});
    auto snapshot = runOnWorker([&] { return engine().takeSnapshot(camera); });
    ASSERT_TRUE(snapshot.result);
    EXPECT_TRUE(snapshot.result->didFail()) << "the late success counted for the next snapshot";
    EXPECT_EQ(snapshot.elapsed, 3s);
}

// The play: 10 s without a play time, the time given, or until the play semaphore is signalled;
// the stream keeps running.  A start confirmed while the stream still reads Starting fails.
TEST_F(CameraTest, VideoPlaysItsTimeAndRequiresStreaming) {
    useCamera(0);
    struct Case {
        const char* what;
        Value playTime;
        std::optional<Duration> signalAt;  // when the play semaphore is signalled, as a recovery step does
        Duration plays;
    };
    // A null play time and 0 are different inputs: null takes the 10 s default, while 0 plays for
    // no time at all.
    const Case cases[] = {
        {"no play time", Value(), std::nullopt, 10s},
        {"60 s", Value(60), std::nullopt, 60s},
        {"60 s ended by a signal", Value(60), 7s, 7s},
        {"none at all", Value(0), std::nullopt, 0s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto before = engine().globalVideoPlaySemaphore();
        // The semaphore is looked up when the block runs, not when it is scheduled, because
        // startVideo puts a fresh one in place; signalling `before` would not end the play. The
        // camera starts in 0 s, so 7 s from now is also 7 s into the play.
        if (c.signalAt)
            platform::dispatch::Queue::main()->after(*c.signalAt, [] { engine().globalVideoPlaySemaphore()->signal(); });
        auto run = runOnWorker([&] { return engine().startVideo(camera, c.playTime); });
        ASSERT_TRUE(run.result);
        EXPECT_FALSE(run.result->didFail()) << run.result->description();
        EXPECT_TRUE(run.result->response().isNull());
        EXPECT_EQ(run.elapsed, c.plays);
        EXPECT_NE(engine().globalVideoPlaySemaphore(), before) << "a fresh semaphore for each play";
        EXPECT_EQ(control()->streamState(), DXCameraStreamState::Streaming) << "left running";
        // The play leaves the stream running, so each round stops it for the next case to start
        // from idle.
        ASSERT_EQ(runOnWorker([&] { return engine().stopCameraStream(camera); }).result, true);
    }
    // The loop ended with a stop, yet the newest header still reads Streaming: a stop sends no
    // newer state text.
    EXPECT_EQ(cameraHeaders().back(), "Camera Status Streaming");

    // Not started, and started but not streaming.
    AccessorySimulator::shared().setScript("cam", SimOperation::StartStream, SimScript{0s, std::nullopt, false, 1});
    // The 240 s are the start's wait alone; had the play followed, the total would be 300 s.
    auto failed = runOnWorker([&] { return engine().startVideo(camera, Value(60)); });
    EXPECT_EQ(failed.result->errorDescription(), "Domora: Failed to start video");
    EXPECT_EQ(failed.result->response(), Value("Domora: Failed to start video"));
    EXPECT_EQ(failed.elapsed, 240s);
}

TEST_F(CameraTest, AStartConfirmedWhileStillStartingIsNotAStream) {
    // The start is confirmed after 1 s but the state stays at Starting. The confirmation alone is
    // therefore not enough: startVideo reads the state before it plays, and none of the 60 s is
    // spent.
    useCamera(1, {{"startStaysStarting", true}});
    auto run = runOnWorker([&] { return engine().startVideo(camera, Value(60)); });
    ASSERT_TRUE(run.result);
    EXPECT_EQ(run.result->errorDescription(), "Streaming Status = Starting should be Streaming");
    EXPECT_EQ(run.result->error()->code, 1);
    EXPECT_EQ(run.elapsed, 1s) << "no play";
    EXPECT_EQ(cameraHeaders(), std::vector<std::string>{"Camera Status Starting"});
}

}  // namespace
}  // namespace enginetest
