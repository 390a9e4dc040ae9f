// The camera reader and the simulated camera: a camera that sees only while a reader's view is on
// screen and the user allowed it, delegate calls on the layer's queue, and the kinds asked for.
#include <gtest/gtest.h>

#include <mutex>

#include "platform/codereader/CameraReader.h"
#include "platform/codereader/CameraView.h"
#include "platform/codereader/CodeReaderErrors.h"
#include "platform/codereader/SimulatedCamera.h"
#include "platform/home/device/AccessorySimulator.h"
#include "platform/ui/CaptureDevice.h"
#include "platform/ui/Window.h"
#include "tests/platform/codereader/FrameFiles.h"
#include "tests/support/MainQueueFixture.h"
#include "tests/support/Outcome.h"

namespace {

using namespace platform::codereader;
using platform::ui::CaptureDevice;
using platform::ui::CaptureMediaType;

// Keeps what a reader reports and whether any report came on the wrong queue. Reports arrive on
// the delegate queue while the test thread looks on, hence the mutex.
class RecordingDelegate : public CameraReaderDelegate {
public:
    void cameraReaderDidRecognizeObjects(const std::shared_ptr<CameraReader>&,
                                         const std::vector<RecognizedObject>& objects) override {
        std::lock_guard lock(m);
        // An object without a string is recorded as "(none)" instead of being dropped, so it shows
        // up as a difference in the comparison.
        for (const auto& o : objects) seen.emplace_back(o.type, o.stringValue.value_or("(none)"));
        // Once set, the flag stays set, so a later call on the right queue cannot hide an earlier
        // one on the wrong queue.
        offQueue = offQueue || platform::dispatch::Queue::current() != CameraReader::delegateQueue();
    }
    void cameraReaderDidFailWithError(const std::shared_ptr<CameraReader>&,
                                      const platform::foundation::Error& error) override {
        std::lock_guard lock(m);
        failure = error;
        offQueue = offQueue || platform::dispatch::Queue::current() != CameraReader::delegateQueue();
    }
    // Returns a copy made under the lock, so the comparison works on a list that no later report
    // can change.
    std::vector<std::pair<OutputType, std::string>> objects() {
        std::lock_guard lock(m);
        return seen;
    }
    std::mutex m;
    std::vector<std::pair<OutputType, std::string>> seen;
    std::optional<platform::foundation::Error> failure;
    bool offQueue = false;
};

// Sets up the main queue on which views and windows are handled, and keeps the window alive for as
// long as a reader should be on screen. Tests touch views only through runSync on that queue.
class CameraReaderTest : public ::testing::Test {
protected:
    void SetUp() override { platform::home::AccessorySimulator::shared().reset(); }
    void TearDown() override {
        // The window is released on the main queue, like all other work on it. The capture device
        // is reset so that one test's permission answer does not carry over to the next.
        mainQueue.runSync([this] { window.reset(); });
        CaptureDevice::reset();
    }

    // A reader asking for `types`, its view in a key window once `onScreen`.
    std::shared_ptr<CameraReader> reader(std::vector<OutputType> types, bool onScreen = true) {
        auto r = CameraReader::make();
        r->setOutputObjectTypes(std::move(types));
        // Takes the delegate the fixture holds at this moment, so a test that wants a fresh
        // recorder must replace the member before calling. It is set before the view is asked for,
        // so an early failure is not missed.
        r->setDelegate(delegate);
        mainQueue.runSync([&] {
            // The view is asked for before the early return, so a reader kept off screen has one
            // too.
            auto view = r->view();
            if (!onScreen) return;
            window = std::make_shared<platform::ui::Window>();
            window->addSubview(view);
            window->makeKeyAndVisible();
        });
        return r;
    }
    // Lets the delegate queue run what is queued on it now.
    static void drainDelegateQueue() {
        // Waiting for the marker lets reports queued earlier be recorded first. Without it a list
        // could be compared too early, and an unwanted extra report would go unnoticed.
        auto done = testsupport::Outcome<void>::make();
        CameraReader::delegateQueue()->async([done] { done->set(); });
        ASSERT_TRUE(done->wait());
    }

    testsupport::TempDataRoot dataRoot;
    testsupport::MainQueueThread mainQueue;
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    std::shared_ptr<platform::ui::Window> window;
};

TEST_F(CameraReaderTest, TheCameraSeesOnlyWhileAReadersViewIsOnScreen) {
    auto& camera = SimulatedCamera::shared();
    const std::string frame = codereadertest::pngFile(drawQRCode("X-DX://00G5QEGF9VT05"));
    auto off = camera.showImage(frame);
    ASSERT_FALSE(off);
    EXPECT_EQ(off.error().code, kErrorNoCameraOn);

    // Capturing and seeing are separate: this reader captures, yet the camera stays off until its
    // view is put in a window below.
    auto r = reader({OutputType::QRCode}, false);
    ASSERT_TRUE(testsupport::waitFor([&] { return r->isCapturing(); }));
    EXPECT_FALSE(camera.isOn()) << "its view is in no window";
    EXPECT_EQ(camera.showImage(frame).error().code, kErrorNoCameraOn);

    mainQueue.runSync([&] {
        window = std::make_shared<platform::ui::Window>();
        window->addSubview(r->view());
        window->makeKeyAndVisible();
    });
    ASSERT_TRUE(camera.showImage(frame));
    // Success means only that the camera took the picture; finding no code in it is not an error.
    ASSERT_TRUE(camera.showImage(codereadertest::pngFile(codereadertest::blankImage(40, 40))));
    drainDelegateQueue();
    EXPECT_EQ(delegate->objects(), (std::vector<std::pair<OutputType, std::string>>{
                                       {OutputType::QRCode, "X-DX://00G5QEGF9VT05"}}))
        << "a frame without a code reports nothing";

    // The reader and the window both still exist, so it is the removal of the view alone that
    // turns the camera off.
    mainQueue.runSync([&] { r->view()->removeFromSuperview(); });
    EXPECT_EQ(camera.showLabel("lightbulb").error().code, kErrorNoCameraOn);
    EXPECT_FALSE(delegate->offQueue);
}

TEST_F(CameraReaderTest, ALabelGivesItsQRCodeAndItsPrintedCodeOfTheKindsAskedFor) {
    auto& world = platform::home::AccessorySimulator::shared();
    const auto payload = world.setupPayloadURI("lightbulb");
    const auto code = world.description("lightbulb")->setupCode;
    ASSERT_TRUE(payload);
    struct Case {
        std::vector<OutputType> types;
        std::vector<std::pair<OutputType, std::string>> expected;
    };
    // The first case asks for the printed code first but expects the QR code first: the order of
    // the reports does not follow the order of the request.
    const Case cases[] = {
        {{OutputType::DomoraCode, OutputType::QRCode}, {{OutputType::QRCode, *payload}, {OutputType::DomoraCode, code}}},
        {{OutputType::QRCode}, {{OutputType::QRCode, *payload}}},
        {{OutputType::DomoraCode}, {{OutputType::DomoraCode, code}}},
    };
    for (const auto& c : cases) {
        // A fresh recorder for each case, made before the reader that will use it, keeps one
        // case's objects out of the next.
        delegate = std::make_shared<RecordingDelegate>();
        auto r = reader(c.types);
        ASSERT_TRUE(testsupport::waitFor([&] { return r->isCapturing(); }));
        ASSERT_TRUE(SimulatedCamera::shared().showLabel("lightbulb"));
        drainDelegateQueue();
        EXPECT_EQ(delegate->objects(), c.expected);
        mainQueue.runSync([&] { window.reset(); });
    }
    // The window is already gone, yet the error is the missing label and not the missing camera,
    // so the label is looked up first.
    auto bridged = SimulatedCamera::shared().showLabel("bridge/1");
    ASSERT_FALSE(bridged);
    EXPECT_EQ(bridged.error().code, kErrorNoLabel);
}

TEST_F(CameraReaderTest, WithoutTheUsersPermissionTheReaderFailsAndTheCameraStaysOff) {
    // The answer must be in place before the reader is made, since the reader brings up the
    // question.
    CaptureDevice::setUserAnswer(CaptureMediaType::Video, false);
    auto r = reader({OutputType::QRCode});
    ASSERT_TRUE(testsupport::waitFor([&] {
        std::lock_guard lock(delegate->m);
        return delegate->failure.has_value();
    }));
    EXPECT_EQ(delegate->failure->domain, kCodeReaderErrorDomain);
    EXPECT_EQ(delegate->failure->code, kErrorCameraNotAllowed);
    EXPECT_FALSE(r->isCapturing());
    // This reader's view is in a visible window, so being on screen is not enough without
    // permission.
    EXPECT_EQ(SimulatedCamera::shared().showLabel("lightbulb").error().code, kErrorNoCameraOn);
    EXPECT_FALSE(delegate->offQueue);

    // A denial already on record fails the next reader without asking again.
    delegate = std::make_shared<RecordingDelegate>();
    auto again = reader({OutputType::QRCode});
    ASSERT_TRUE(testsupport::waitFor([&] {
        std::lock_guard lock(delegate->m);
        return delegate->failure.has_value();
    }));
    // Two readers have failed but the user was asked once; a count of two would mean the second
    // reader had put the question again.
    EXPECT_EQ(CaptureDevice::timesUserWasAsked(CaptureMediaType::Video), 1);
}

}  // namespace
