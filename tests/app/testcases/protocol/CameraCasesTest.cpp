// The camera stream operations and the camera cases over simulated cameras, with a person at
// the prompts and at the camera; every wait on the virtual clock.
#include "app/testcases/protocol/CameraCases.h"
#include "app/testcases/protocol/CameraStreamOperations.h"
#include "platform/home/DXCameraProfile.h"
#include "tests/app/engine/CameraFiles.h"
#include "tests/app/testcases/protocol/PersonFixture.h"

namespace protocoltest {
namespace {

using namespace std::chrono_literals;
using enginetest::Duration;
using platform::home::DXAccessory;
using platform::home::DXCameraStreamState;
using platform::home::SimOperation;
using platform::home::SimScript;
using vetrix::CameraCases;
using vetrix::CameraStreamOperations;

using enginetest::cameraFile;

// Runs camera operations and cases on a worker while the fixture's person and virtual clock serve
// them. The helpers return the Response with its elapsed platform time, or locate lines in the
// console.
class CameraCaseTest : public PersonFixture {
protected:
    using CaseFn = Response (CameraCases::*)(const vetrix::EngineOperations::Arguments&);
    // Runs a case on the worker; its Response and the platform time it took.
    enginetest::Timed<Response> runCamera(CaseFn fn, const std::string& stem) {
        // The arguments are built on the calling thread, before the worker starts. Each run makes
        // a new CameraCases, so whatever carries over from one run to the next lives in the
        // engine, the screen or the simulator, not in the case object.
        return runOnWorker([fn, a = arguments(stem)] { return (CameraCases(engine()).*fn)(a); });
    }

    static std::string errorText(const Response& r) {
        return r.error() ? Response::describeError(*r.error()) : std::string("(null)");
    }
    // The index of the first console line equal to `line` (the size when none).
    std::size_t indexOf(const std::string& line) {
        // A missing line gets the size, which is greater than every real index. EXPECT_LT(a, b)
        // therefore also passes when b is missing, so a chain of order checks has to end by
        // comparing its last index with the size.
        const auto lines = consoleLines();
        return static_cast<std::size_t>(std::find(lines.begin(), lines.end(), line) - lines.begin());
    }
};

// --- The stream operations ------------------------------------------------------------------------

TEST_F(CameraCaseTest, ProfileLookupFailsWithWhatItCouldNotFindAndTakesTheFirstProfile) {
    useWorld({"camera", "lightbulb"});
    auto cam = pair("camera");
    ASSERT_TRUE(pair("lightbulb"));
    ASSERT_TRUE(cam);
    CameraStreamOperations ops(engine());
    struct Case {
        std::optional<std::string> home, accessory;
        std::string failure;
    };
    // Each row fails one lookup step later than the rows before it: home, then accessory, then
    // profile. A home name that was not given is reported as "(null)". The lightbulb is paired, so
    // it is found and fails only for its lack of a camera profile.
    const Case cases[] = {
        {"No Such Home", "Vetrix Camera", "Can't find home: No Such Home"},
        {std::nullopt, "Vetrix Camera", "Can't find home: (null)"},
        {kHomeName, "No Such Camera", "Can't find accessory: No Such Camera"},
        {kHomeName, "Vetrix Lightbulb", "No camera profile found"},
    };
    for (const auto& c : cases) {
        // A failed lookup returns null and writes the same text twice into the caller's slot, as
        // the error's description and as the response.
        Response slot;
        EXPECT_FALSE(ops.fetchIPCameraProfile(c.home, c.accessory, slot));
        EXPECT_EQ(desc(slot), c.failure);
        EXPECT_EQ(slot.response(), Value(c.failure));
        EXPECT_EQ(slot.error()->code, 1);
    }

    // With a second profile the first is still the one: found, and the one whose state is read.
    const auto first = cam->cameraProfiles().front();
    // Only the first profile's control is set to Streaming, so reading "Streaming" back through
    // the engine shows whose state was used.
    cam->addCameraProfileInternal(std::make_shared<platform::home::DXCameraProfile>(cam));
    first->streamControl()->setStreamStateForTesting(DXCameraStreamState::Streaming);
    // The slot is filled beforehand to show that a successful lookup leaves the caller's Response
    // alone.
    Response untouched(Value("as set"));
    EXPECT_EQ(ops.fetchIPCameraProfile(std::string(kHomeName), std::string("Vetrix Camera"), untouched), first);
    EXPECT_EQ(untouched.response(), Value("as set"));
    EXPECT_EQ(engine().getStreamState(cam), std::optional<std::string>("Streaming"));
    first->streamControl()->setStreamStateForTesting(DXCameraStreamState::NotStreaming);
}

// Cycles of start, play and stop: how many, how long they play, and each way a cycle fails.
TEST_F(CameraCaseTest, StartStopCyclesAndTheirFailures) {
    // The first camera takes 2 s to start, which is part of the expected times below. The second
    // confirms its start while its state stays Starting.
    useWorld({}, {{"cam", cameraFile(1, {{"startSeconds", 2}})}, {"stuck", cameraFile(2, {{"startStaysStarting", true}})}});
    auto cam = pair("cam");
    auto stuck = pair("stuck");
    ASSERT_TRUE(cam && stuck);
    auto& sim = AccessorySimulator::shared();
    const auto control = cam->cameraProfiles().front()->streamControl();
    // A stop confirmed by the engine's callback while the control still reads Stopping.
    auto stopConfirmedWhileStopping = [&] {
        // The scripted stop never answers, so the control stays in Stopping. The hook then
        // delivers the engine's stop callback itself, without an error. The operation thus hears
        // of a successful stop and must still fail on the state it reads.
        sim.setScript("cam", SimOperation::StopStream, SimScript{0s, std::nullopt, false, 1});
        atQuietMoments = [&] {
            // Returning false leaves the hook waiting for a later quiet moment. It acts only once
            // the control is Stopping and the engine has not yet recorded a stop, so the callback
            // cannot arrive before the stop was requested.
            if (control->streamState() != DXCameraStreamState::Stopping || engine().videoStopSuccess()) return false;
            engine().cameraStreamControlDidStopStreamWithError(control, std::nullopt);
            return true;
        };
    };
    struct Case {
        const char* what;
        std::shared_ptr<DXAccessory> accessory;
        Value playTime, frequency;
        std::function<void()> before;
        std::string failure;  // "" for a pass
        Duration took;
    };
    // The times add up from 2 s per start, the play time, and 240 s for a confirmation that does
    // not come. Two cycles take 2 x (2 + 5) = 14 s, and a single start without play takes 2 s. A
    // missing stop takes 2 + 5 + 240 = 247 s, while a stop confirmed in the wrong state fails
    // right after playing, at 7 s.
    const Case cases[] = {
        {"two cycles", cam, Value(5), Value(2), nullptr, "", 14s},
        {"no cycle", cam, Value(5), Value(0), nullptr, "", 0s},
        {"no play", cam, Value(0), Value(1), nullptr, "", 2s},
        {"start not confirmed", cam, Value(5), Value(1),
         [&] { sim.setScript("cam", SimOperation::StartStream, SimScript{0s, std::nullopt, false, 1}); },
         "Domora: start video failed with camera: Test Camera 1", 240s},
        {"confirmed while starting", stuck, Value(5), Value(1), nullptr,
         "Streaming Status = Starting should be Streaming!", 0s},
        {"stop not confirmed", cam, Value(5), Value(1),
         [&] {
             // This stop is answered, but with an error. The expected 247 s show that such an
             // answer does not count as confirmation and does not cut the wait short.
             sim.setScript("cam", SimOperation::StopStream,
                           SimScript{0s, platform::home::makeHomeError(platform::home::DXErrorOperationCancelled, "x"),
                                     true, 1});
         },
         "Domora: stop video failed with : 'Test Camera 1'", 247s},
        {"stopped but still stopping", cam, Value(5), Value(1), stopConfirmedWhileStopping,
         "Streaming Status = Stopping should be NotStreaming", 7s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The rows share one control, and a failed row can leave it in Starting or Stopping. The
        // reset has to come before the row's own preparation and run.
        control->setStreamStateForTesting(DXCameraStreamState::NotStreaming);
        if (c.before) c.before();
        auto run = runOnWorker([&] { return CameraStreamOperations(engine()).startStopVideo(c.accessory, c.playTime, c.frequency); });
        // The hook refers to locals of this test and belongs to a single row, so it is removed as
        // soon as the run ends.
        atQuietMoments = nullptr;
        ASSERT_TRUE(run.result);
        EXPECT_EQ(desc(*run.result), c.failure.empty() ? "(no error)" : c.failure);
        // Equality is possible because the virtual clock advances only by the simulated waits. An
        // additional wait anywhere in the cycle would show up here.
        EXPECT_EQ(run.elapsed, c.took);
        if (!c.failure.empty()) {
            EXPECT_EQ(run.result->response(), Value(c.failure));
        }
    }
}

// The start-time probe: one 5-s cycle and the removal, then the start's whole seconds against the
// limit; a late start is measured, not cut off at the engine's usual 240 s.
TEST_F(CameraCaseTest, StartTimeProbeComparesTheWholeSecondsWithTheLimit) {
    useWorld({}, {{"cam-2", cameraFile(1, {{"startSeconds", 2}})},
                  {"cam-300", cameraFile(2, {{"startSeconds", 300.9}})},
                  {"cam-301", cameraFile(3, {{"startSeconds", 301}})}});
    struct Case {
        const char* stem;
        std::string text;
        bool passes;
    };
    // The measured time is cut to whole seconds, not rounded: 300.9 becomes 300 and passes, since
    // the limit itself is allowed. Rounding would give 301 and fail. The 301 s start is the first
    // whole second over the limit.
    const Case cases[] = {
        {"cam-2", "Video streaming started successfully in 2, within expected range = 300", true},
        {"cam-300", "Video streaming started successfully in 300, within expected range = 300", true},
        {"cam-301", "Actual video start time = 301 expected video start time = 300", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stem);
        // The probe removes the accessory, so each row pairs its own camera just before measuring.
        auto accessory = pair(c.stem);
        ASSERT_TRUE(accessory);
        auto r = runCase([&] { return CameraStreamOperations(engine()).streamStartTime(accessory, home, Value(300)); });
        EXPECT_EQ(r.response(), Value(c.text));
        EXPECT_EQ(r.didFail(), !c.passes);
        EXPECT_FALSE(AccessorySimulator::shared().isPaired(c.stem)) << "removed either way";
    }

    // No cycle still removes; a removal the home never answers fails with the time-out.
    auto cam = pair("cam-2");
    // With a frequency of 0 nothing is streamed, yet the success text is the usual one. The
    // removal does not depend on a cycle having run.
    auto none = runCase([&] { return CameraStreamOperations(engine()).testVideoStream(cam, home, Value(5), Value(0)); });
    EXPECT_EQ(none.response(), Value("Video streaming started and stoped successfully"));
    EXPECT_FALSE(AccessorySimulator::shared().isPaired("cam-2"));
}

// --- The cases ----------------------------------------------------------------------------------

TEST_F(CameraCaseTest, TCICF001PairsTheCameraAfterThePromptAndFailsANonCameraAsNotApplicable) {
    useWorld({"camera", "lightbulb"});
    // The person taps OK on the prompt whose text holds "RNC mode"; no action at the camera goes
    // with it.
    personAnswers({{"RNC mode", "OK", nullptr}});
    screen->clear();
    auto r = runCamera(&CameraCases::funcTCICF001, "camera");
    ASSERT_TRUE(r.result);
    EXPECT_FALSE(r.result->didFail()) << desc(*r.result) << console();
    EXPECT_EQ(r.result->response(), Value("TCICF001 is successful"));
    EXPECT_EQ(prompts, std::vector<std::string>{"Manual Change Required: Please place the accessory into RNC mode and unpaired."});
    EXPECT_EQ(consoleLines().front(), "<<<<<< TCICF001 >>>>>>") << "the prompt comes before the title";
    for (const char* line : {"=> Check if the accessory is IP camera", "=> Expected: Device is IP Camera",
                             "=> Actual: Device is IP Camera", ">>>>>> TCICF001 PASS <<<<<<\r\r"})
        EXPECT_EQ(countLines(line), 1u) << line << console();

    screen->clear();
    r = runCamera(&CameraCases::funcTCICF001, "lightbulb");
    ASSERT_TRUE(r.result);
    EXPECT_TRUE(r.result->isNotApplicable()) << desc(*r.result);
    EXPECT_EQ(desc(*r.result), "This test does not cover accessories with this service type");
    // On a non-camera the console shows both verdicts: SKIP first, then the actual result, "=>
    // FAIL" and the FAIL verdict. The Response still counts as not applicable, so the console's
    // last line alone does not tell how the case ended.
    const auto skip = indexOf(">>>>>> TCICF001 SKIP <<<<<<\r\r");
    const auto actual = indexOf("=> Actual: Not Applicable");
    const auto fail = indexOf(">>>>>> TCICF001 FAIL <<<<<<\r\r");
    EXPECT_LT(skip, actual) << console();
    EXPECT_LT(actual, indexOf("=> FAIL")) << console();
    EXPECT_LT(indexOf("=> FAIL"), fail) << console();
    // This bound completes the chain above. If the FAIL verdict were missing, its index would
    // equal the size and the earlier comparisons could still pass.
    EXPECT_LT(fail, consoleLines().size()) << console();
}

TEST_F(CameraCaseTest, APromptNoScreenCanShowFailsTheCaseAtOnce) {
    useWorld({"camera"});
    engine().setTestVC(screen);  // records, shows nothing
    auto r = runCamera(&CameraCases::funcTCICF001, "camera");
    ASSERT_TRUE(r.result);
    EXPECT_EQ(desc(*r.result), CameraCases::kModePromptNotShownText);
    // No platform time passes, so the case does not sit waiting for an answer to a prompt that
    // nobody can see.
    EXPECT_EQ(r.elapsed, 0s);
    EXPECT_FALSE(AccessorySimulator::shared().isPaired("camera")) << "it never paired";
    EXPECT_EQ(consoleLines().back(), ">>>>>> TCICF001 FAIL <<<<<<\r\r");
}

// The stream, snapshot and start-time cases on the camera and on each camera fault.
TEST_F(CameraCaseTest, StreamSnapshotAndStartTimeCasesPassOnTheCameraAndFailOnItsFaults) {
    useWorld({"camera", "faulty-camera-stuck-start", "faulty-camera-snapshot", "faulty-camera-slow-start"});
    // Builds the printed form of an inner stream error. The cases embed that whole text in their
    // own description, so its line break and indentation have to match exactly.
    auto streamError = [](const std::string& desc) {
        return "Error Domain=DomoraCert Code=1 \"" + desc + "\" UserInfo={\n    desc = \"" + desc + "\";\n}";
    };
    struct Case {
        const char* what;
        CaseFn fn;
        const char* stem;
        std::string value;
        std::string failure;  // the error's "desc"; "" for a pass
    };
    // The stuck row's text ends without the "!" that startStopVideo puts after "Streaming", so the
    // two expectations cannot share one string. TCICF023 on the good camera comes last because it
    // removes that camera, and the check after the loop relies on this.
    const Case cases[] = {
        {"TCICF003", &CameraCases::funcTCICF003, "camera", "TCICF003 is successful", ""},
        {"TCICF003 stuck", &CameraCases::funcTCICF003, "faulty-camera-stuck-start", "",
         "Video streaming is not started properly. Error = " +
             streamError("Streaming Status = Starting should be Streaming")},
        {"TCICF009", &CameraCases::funcTCICF009, "camera", "TCICF009 is successful", ""},
        {"TCICF023 slow", &CameraCases::funcTCICF023, "faulty-camera-slow-start", "",
         "Video streaming took longer than expected. Error = " +
             streamError("Actual video start time = 301 expected video start time = 300")},
        {"TCICF023", &CameraCases::funcTCICF023, "camera", "TCICF023 is successful", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        screen->clear();
        auto r = runCamera(c.fn, c.stem);
        ASSERT_TRUE(r.result);
        EXPECT_EQ(desc(*r.result), c.failure.empty() ? "(no error)" : c.failure) << console();
        // A failing row carries its text only in the error; its response stays an empty Value.
        EXPECT_EQ(r.result->response(), c.value.empty() ? Value() : Value(c.value));
        // Row names may have a suffix such as " stuck", which the console does not print. The
        // prefix is 7 characters and the case name 8, so the first 15 keep ">>>>>> TCICF003" and
        // drop the rest.
        const std::string verdict = std::string(">>>>>> ") + c.what;
        EXPECT_EQ(consoleLines().back(), verdict.substr(0, 15) + (c.failure.empty() ? " PASS" : " FAIL") +
                                             " <<<<<<\r\r");
        // The console is saved before the camera view empties it and put back before the verdict.
        EXPECT_LT(indexOf("[save]"), indexOf("[restore]")) << console();
        // Comparing with size - 1 puts the restore strictly before the last line, which is the
        // verdict. It also fails when there was no restore at all.
        EXPECT_LT(indexOf("[restore]"), consoleLines().size() - 1) << console();
    }
    EXPECT_FALSE(AccessorySimulator::shared().isPaired("camera")) << "a passing TCICF023 takes the camera out";
    EXPECT_FALSE(AccessorySimulator::shared().isPaired("faulty-camera-slow-start"))
        << "the start time is judged after the removal";
    // A following case pairs the camera again.
    auto again = runCamera(&CameraCases::funcTCICF003, "camera");
    EXPECT_FALSE(again.result->didFail()) << desc(*again.result);
}

TEST_F(CameraCaseTest, ASnapshotThatFailsOrNeverComesFailsTheCaseWithTheSnapshotsError) {
    useWorld({"camera", "faulty-camera-snapshot"});
    auto r = runCamera(&CameraCases::funcTCICF009, "faulty-camera-snapshot");
    ASSERT_TRUE(r.result);
    // The engine still holds the snapshot callback's error after the case has ended. It is read
    // here, before the second run below, to build the expected texts.
    const std::string callbackError = Response::describeError(*engine().errorFromDelegate());
    EXPECT_NE(callbackError.find("The camera could not take a snapshot."), std::string::npos) << callbackError;
    // The response and the error's description wrap the same callback error in different words, so
    // each is checked on its own.
    EXPECT_EQ(r.result->response(), Value("Failed to take camera snapshot. " + callbackError));
    EXPECT_EQ(desc(*r.result), "Snapshot returned with error = " + callbackError);
    EXPECT_EQ(r.result->error()->code, 1);
    // No verdict: the failure line, then the console saved once more.
    const auto lines = consoleLines();
    // Guards the index size - 2 on the next line, which would wrap around on a shorter console.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "Failed to take camera snapshot. " + callbackError);
    EXPECT_EQ(lines.back(), "[save]");
    EXPECT_EQ(countLines(">>>>>> TCICF009 FAIL <<<<<<\r\r"), 0u) << console();

    screen->clear();
    // Now the snapshot never answers, so there is no callback error to quote and both texts end in
    // "(null)". The error left by the first run must not turn up here.
    AccessorySimulator::shared().setScript("camera", SimOperation::Snapshot, SimScript{0s, std::nullopt, false, 1});
    r = runCamera(&CameraCases::funcTCICF009, "camera");
    ASSERT_TRUE(r.result);
    EXPECT_TRUE(r.result->didFail()) << "a snapshot that never came passed";
    EXPECT_EQ(r.result->response(), Value("Failed to take camera snapshot. (null)"));
    EXPECT_EQ(desc(*r.result), "Snapshot returned with error = (null)");
}

TEST_F(CameraCaseTest, ARemovalTheHomeNeverAnswersFailsTCICF023) {
    useWorld({"camera"});
    // Only the removal goes unanswered; streaming works normally. The failure therefore comes from
    // the removal step, and its text is searched for because the case may wrap it in its own.
    AccessorySimulator::shared().setScript("camera", SimOperation::Remove, SimScript{0s, std::nullopt, false, 1});
    auto r = runCamera(&CameraCases::funcTCICF023, "camera");
    ASSERT_TRUE(r.result);
    EXPECT_TRUE(r.result->didFail());
    EXPECT_NE(desc(*r.result).find(vetrix::VTDDomora::kCompletionTimeoutText), std::string::npos) << desc(*r.result);
}

// The hardware reset between two streams: the person power-cycles the camera and answers.
TEST_F(CameraCaseTest, TCICF024StreamsAgainAfterTheResetTheUserConfirms) {
    useWorld({"camera", "faulty-camera-reboot"});
    struct Case {
        const char* stem;
        const char* button;
        std::string value;
        std::string failure;
        std::size_t streams;  // how often the state read "Streaming"
    };
    // Answering "No" ends the case after the first stream with kResetDenied. The faulty camera
    // gets a "Yes" but cannot start again after the power cycle, so it too has streamed only once.
    const Case cases[] = {
        {"camera", "Yes", "TCICF024 is successful", "", 2},
        {"camera", "No", "TCICF024 failed with error.", CameraCases::kResetDenied, 1},
        {"faulty-camera-reboot", "Yes", "",
         "Video streaming is not started properly. Error = Error Domain=DomoraCert Code=1 \"Domora: Failed to start "
         "video\" UserInfo={\n    desc = \"Domora: Failed to start video\";\n}",
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.stem) + " " + c.button);
        screen->clear();
        const std::string stem = c.stem;
        // The power cycle is scripted for every row, including the "No" row, so the rows differ by
        // the answer and the camera rather than by what was done by hand. The stem is captured by
        // value for the callback.
        personAnswers({{"hardware reset", c.button, [stem] { ASSERT_TRUE(hands().powerCycle(stem)); }}});
        auto r = runCamera(&CameraCases::funcTCICF024, c.stem);
        ASSERT_TRUE(r.result);
        EXPECT_EQ(desc(*r.result), c.failure.empty() ? "(no error)" : c.failure) << console();
        EXPECT_EQ(r.result->response(), c.value.empty() ? Value() : Value(c.value));
        EXPECT_EQ(prompts.size(), 1u);
        std::size_t streaming = 0;
        // Counts header updates since the clear at the top of the loop. Only the exact text
        // counts, so headers for other stream states are left out.
        for (const auto& h : screen->headerUpdates()) streaming += h.text == std::optional<std::string>("Camera Status Streaming");
        EXPECT_EQ(streaming, c.streams);
        // Two streams need at least 120 s and one at least 60 s. It is a lower bound because
        // starting, stopping and the reset may add time.
        EXPECT_GE(r.elapsed, static_cast<int>(c.streams) * 60s) << "each stream plays a minute of platform time";
    }
}

// TCICF001 is left out because it ends a non-camera with a FAIL verdict after the SKIP. These four
// end on the SKIP line itself.
TEST_F(CameraCaseTest, EveryCaseEndsNotApplicableOnANonCamera) {
    useWorld({"lightbulb"});
    for (const auto& [name, fn] : std::vector<std::pair<std::string, CaseFn>>{{"TCICF003", &CameraCases::funcTCICF003},
                                                                              {"TCICF009", &CameraCases::funcTCICF009},
                                                                              {"TCICF023", &CameraCases::funcTCICF023},
                                                                              {"TCICF024", &CameraCases::funcTCICF024}}) {
        SCOPED_TRACE(name);
        screen->clear();
        auto r = runCamera(fn, "lightbulb");
        ASSERT_TRUE(r.result);
        EXPECT_TRUE(r.result->isNotApplicable());
        EXPECT_EQ(r.result->error()->code, 106);
        EXPECT_EQ(consoleLines().back(), ">>>>>> " + name + " SKIP <<<<<<\r\r");
        // No saved console means the case gave up before opening the camera view, so there is
        // nothing to restore either.
        EXPECT_EQ(countLines("[save]"), 0u);
    }
}

TEST_F(CameraCaseTest, AFailedPairingIsHandedBackWithoutALineOfTheCase) {
    useWorld({"camera"});
    // Calls the worker directly because runCamera passes only the stem, and this run needs the
    // second argument that makes pairing fail.
    auto r = runOnWorker([a = arguments("camera", "000-00-000")] { return CameraCases(engine()).funcTCICF003(a); });
    ASSERT_TRUE(r.result);
    EXPECT_EQ(desc(*r.result), "Failed to pair with accessory");
    EXPECT_EQ(countLines("Failed to pair with accessory"), 0u) << console();
    // Exactly one FAIL line is expected. A second one would mean that the case added its own
    // verdict to a pairing failure it should only pass on.
    EXPECT_EQ(countLines(">>>>>> TCICF003 FAIL <<<<<<\r\r"), 1u) << "the pairing's own verdict" << console();
}

}  // namespace
}  // namespace protocoltest
