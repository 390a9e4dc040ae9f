// The camera reader operation end to end: a worker presents the reader over a test screen in a key
// window and waits; the person shows the camera a picture or a label, or taps Cancel, at the
// quiet moments; the first result of the presentation reaches the out-parameters one second later
// on the virtual clock, after the screen has gone.
#include <atomic>

#include "app/discovery/DMAccessoryQROrSetupCodeReaderViewController.h"
#include "app/discovery/DiscoveryOperations.h"
#include "platform/codereader/CameraReader.h"
#include "platform/codereader/CodeReaderErrors.h"
#include "platform/codereader/GrayImage.h"
#include "platform/codereader/SimulatedCamera.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/CaptureDevice.h"
#include "platform/ui/Driver.h"
#include "platform/ui/Label.h"
#include "tests/app/engine/KeyWindowScreen.h"
#include "tests/platform/codereader/FrameFiles.h"

namespace enginetest {
namespace {

using platform::codereader::OutputType;
using platform::codereader::RecognizedObject;
using platform::codereader::SimulatedCamera;
using platform::foundation::Error;
using platform::foundation::NotificationCenter;
using vetrix::DiscoveryOperations;
using Reader = vetrix::DMAccessoryQROrSetupCodeReaderViewController;

// Holds what one call of the operation wrote to its two out-parameters. The worker returns it by
// value, so the test thread checks it only after the run has ended.
struct ReadResult {
    // The marker differs from the empty text that a cancelled or refused presentation gives, so a
    // call that returns without writing its text is told apart from one that wrote "".
    std::string text = "(unwritten)";
    std::optional<Error> error;
};

// Joins the localized description with the "desc" entry of the user info when there is one, since
// a text may sit in either place. No error gives "".
std::string describe(const std::optional<Error>& e) {
    return e ? e->localizedDescription() + (e->userInfo.count("desc") ? e->userInfo.at("desc").textOr("") : "") : "";
}

// Plays both sides of a presentation. A test stores the person's steps with personDoes and then
// calls read, whose worker waits inside the operation while the quiet-moment hook runs the steps
// against the reader on the screen. The dismissal notifications are counted alongside, because
// some results are posted without reaching a caller.
class CodeReaderScreenTest : public EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        vetrix::registerCodeReaderInterfaceDescription();
        keyWindow.install(screen);
        // The observer captures this pointer by value, so the counter outlives the fixture if a
        // callback still holds it. It is atomic because a post can raise it on one thread while
        // the test reads it on another.
        posts = std::make_shared<std::atomic<int>>(0);
        counter = NotificationCenter::defaultCenter().addObserver(
            Reader::kDismissedNotification, nullptr, [posts = posts](const auto&) { ++*posts; });
    }
    // Undoes SetUp in reverse: the observer and the steps go before the window does, so no step
    // looks for a reader on a removed screen. The base fixture goes last.
    void TearDown() override {
        NotificationCenter::defaultCenter().removeObserver(counter);
        // The hook holds `this` and the steps' references to locals of the test body, which has
        // already returned by now.
        atQuietMoments = nullptr;
        keyWindow.remove();
        // The camera permission and the idiom are shared by the whole process. Without these two
        // resets, a test that denies the camera or switches to a tablet would change the tests
        // after it.
        platform::ui::CaptureDevice::reset();
        testsupport::runOnMainQueue(
            [] { platform::ui::Application::shared().setUserInterfaceIdiom(platform::ui::UserInterfaceIdiom::Phone); },
            "the idiom");
        EngineFixture::TearDown();
    }

    // The reader screen presented over the test screen now, once its camera runs (nullptr else).
    std::shared_ptr<Reader> shownReader() const {
        std::shared_ptr<Reader> reader;
        // Controllers are looked at on the main queue. The block fills a local by reference, so
        // this relies on the call returning only after the block has run.
        testsupport::runOnMainQueue(
            [&] {
                if (!keyWindow.screen) return;
                // The cast gives null both when nothing is presented and when the presented
                // controller is of another kind.
                reader = std::dynamic_pointer_cast<Reader>(keyWindow.screen->presentedViewController());
                // A reader whose camera is not capturing yet counts as not shown, so a step is
                // held back until there is a running camera to show something to.
                if (reader && (!reader->cameraReader || !reader->cameraReader->isCapturing())) reader.reset();
            },
            "a look at the screen");
        return reader;
    }

    // The person's steps: each runs once, in order, at a quiet moment when a reader is shown (with
    // `eachOnItsOwnScreen`, a reader that no earlier step saw); a step gets the shown reader.
    void personDoes(std::vector<std::function<void(const std::shared_ptr<Reader>&)>> steps,
                    bool eachOnItsOwnScreen = false) {
        // The position and the last reader live behind shared pointers, so copies of the hook
        // advance together and the lambda can change them without being mutable. Each call of
        // personDoes starts again at step 0 and replaces the earlier steps.
        auto next = std::make_shared<std::size_t>(0);
        // A weak reference, so remembering the reader does not keep a dismissed screen alive.
        auto last = std::make_shared<std::weak_ptr<Reader>>();
        // The hook returns true when it ran a step and false when there was nothing to do, either
        // because the steps are used up or because no suitable reader is shown.
        atQuietMoments = [this, steps = std::move(steps), next, last, eachOnItsOwnScreen] {
            if (*next >= steps.size()) return false;
            auto reader = shownReader();
            // Only the reader of the latest step is compared. If it is already destroyed, lock
            // gives null, which cannot equal the reader now shown.
            if (!reader || (eachOnItsOwnScreen && reader == last->lock())) return false;
            *last = reader;
            // The position moves on before the step's body runs, so a quiet moment reached from
            // within the step would find the next step and not repeat this one.
            steps[(*next)++](reader);
            return true;
        };
    }

    // Runs the operation on a worker, as a test step does.
    Timed<ReadResult> read(bool qr, bool setupCode) {
        // The caller gets the result together with the time the run took. Tests assert that
        // `result` is set before they read through it.
        return runOnWorker([qr, setupCode] {
            ReadResult r;
            DiscoveryOperations().presentQROrSetupCodeCameraReader(qr, setupCode, r.text, r.error);
            return r;
        });
    }

    // The reader's delegate call with these objects, as the camera makes it.
    static void recognizes(const std::shared_ptr<Reader>& reader, std::vector<RecognizedObject> objects) {
        // The call is queued and not made directly, so this returns before the reader has handled
        // the objects. The reader and the objects are copied into the block to stay alive until
        // then.
        platform::codereader::CameraReader::delegateQueue()->async(
            [reader, objects] { reader->cameraReaderDidRecognizeObjects(reader->cameraReader, objects); });
    }
    // The picture goes through a PNG file, so the simulated camera has to decode it. A failed load
    // only marks the test as failed; it does not end the waiting operation.
    static void showsImage(const platform::codereader::GrayImage& image) {
        auto shown = SimulatedCamera::shared().showImage(codereadertest::pngFile(image));
        EXPECT_TRUE(shown) << shown.error().localizedDescription();
    }
    static void showsLabel(const std::string& accessory) {
        auto shown = SimulatedCamera::shared().showLabel(accessory);
        EXPECT_TRUE(shown) << shown.error().localizedDescription();
    }
    // The driver starts from the window that holds the reader's view, so the Cancel button is
    // searched for where the reader is really shown.
    static void tapsCancel(const std::shared_ptr<Reader>& reader) {
        testsupport::runOnMainQueue([&] { EXPECT_TRUE(platform::ui::Driver(reader->view()->window()).tapButton("Cancel")); },
                                    "the cancel tap");
    }
    bool readerStillShown() const {
        // Starts as true, so the screen counts as gone only when the look has actually found it
        // gone.
        bool shown = true;
        testsupport::runOnMainQueue([&] { shown = keyWindow.screen->presentedViewController() != nullptr; }, "a look");
        return shown;
    }

    // Every log record and console line: none may hold a setup code or an unmasked payload.
    void expectNoSecretIn(const std::vector<std::string>& secrets) const {
        // Gathers the screen's lines and the log messages into one list and searches each for the
        // secrets as plain substrings, so a secret inside a longer line is found too.
        std::vector<std::string> lines = screen->lines();
        for (const auto& r : log.records()) lines.push_back(r.message);
        for (const auto& line : lines)
            for (const auto& secret : secrets) EXPECT_EQ(line.find(secret), std::string::npos) << line;
    }

    KeyWindowScreen keyWindow;
    std::shared_ptr<std::atomic<int>> posts;
    NotificationCenter::Token counter = 0;
};

// Takes each accessory that has a payload through the whole path: the URI is drawn as a QR code,
// shown to the camera as a picture, and must come back unchanged in the out-parameter.
TEST_F(CodeReaderScreenTest, AnUploadedPictureOfEveryDefaultLabelReachesTheOutParameter) {
    auto& world = platform::home::AccessorySimulator::shared();
    std::vector<std::string> secrets;
    for (const auto& id : world.accessoryIdentifiers()) {
        const auto uri = world.setupPayloadURI(id);
        // Accessories without a setup payload have no code to draw. The check after the loop makes
        // sure that not all of them were skipped.
        if (!uri) continue;
        SCOPED_TRACE(id);
        secrets.push_back(*uri);
        secrets.push_back(world.description(id)->setupCode);
        // Filled by the step while the reader is up and compared after the run, when the screen is
        // gone and its labels may be gone with it.
        std::string title, usage;
        personDoes({[&, uri = *uri](const std::shared_ptr<Reader>& reader) {
            testsupport::runOnMainQueue(
                [&] {
                    title = reader->titleLabel.lock()->text();
                    usage = reader->usageLabel.lock()->text();
                },
                "the texts");
            showsImage(platform::codereader::drawQRCode(uri));
        }});
        auto run = read(true, false);
        ASSERT_TRUE(run.result);
        EXPECT_EQ(run.result->text, *uri);
        EXPECT_FALSE(run.result->error) << describe(run.result->error);
        // The clock is virtual, so the time can be compared exactly and needs no tolerance.
        EXPECT_EQ(run.elapsed, 1s) << "the result is handed on a second after it was read";
        EXPECT_EQ(title, Reader::kQRTitle);
        EXPECT_EQ(usage, Reader::kQRUsage);
        EXPECT_FALSE(readerStillShown());
    }
    ASSERT_FALSE(secrets.empty());
    expectNoSecretIn(secrets);
}

// One label carries both the QR code and the setup code, and the flags decide which of them
// counts. Each case runs two steps on the same reader, first a blank picture and then the label.
TEST_F(CodeReaderScreenTest, AShownLabelReachesTheOutParameterAsTheKindsAccepted) {
    auto& world = platform::home::AccessorySimulator::shared();
    const auto uri = *world.setupPayloadURI("lightbulb");
    const auto code = world.description("lightbulb")->setupCode;
    struct Case {
        bool qr, setupCode;
        std::string expected;
        int posts;
    };
    // With both kinds accepted, the single label causes two posts, but the caller keeps only the
    // first, here the URI. With one kind accepted there is one post.
    const Case cases[] = {{true, false, uri, 1}, {false, true, code, 1}, {true, true, uri, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.qr ? "QR " : "") + (c.setupCode ? "setup code" : ""));
        *posts = 0;
        // A frame without a code first: the reader goes on scanning.
        personDoes({[](const auto&) { showsImage(codereadertest::blankImage(120, 120)); },
                    [](const auto&) { showsLabel("lightbulb"); }});
        auto run = read(c.qr, c.setupCode);
        ASSERT_TRUE(run.result);
        EXPECT_EQ(run.result->text, c.expected);
        EXPECT_FALSE(run.result->error) << describe(run.result->error);
        // A second post may still be queued when the operation returns, so the main queue is
        // emptied before the count is compared.
        drainMainQueue();
        EXPECT_EQ(posts->load(), c.posts);
    }
    expectNoSecretIn({uri, code});
}

// Calls the reader's delegate method directly, which lets the test choose the order of the objects
// and leave out their texts.
TEST_F(CodeReaderScreenTest, OnlyAcceptedKindsWithATextFinishAndTheFirstNotificationCounts) {
    struct Case {
        const char* name;
        bool qr, setupCode;
        std::vector<RecognizedObject> first;  // ignored
        std::vector<RecognizedObject> second;
        const char* expected;
        int posts;
    };
    // In the last case the setup code stands before the QR code and is the one kept, whereas the
    // label test above keeps the URI. So the order of the results decides, not their kind.
    const Case cases[] = {
        {"QR only ignores a setup code", true, false, {{OutputType::DomoraCode, "101-48-005"}},
         {{OutputType::QRCode, "X-DX://00G5QEGF9VT05"}}, "X-DX://00G5QEGF9VT05", 1},
        {"an object without a text is passed over", true, true,
         {{OutputType::QRCode, std::nullopt}, {OutputType::DomoraCode, std::nullopt}},
         {{OutputType::DomoraCode, "101-48-005"}}, "101-48-005", 1},
        {"both kinds in one call: two posts, the first kept", true, true, {},
         {{OutputType::DomoraCode, "101-48-005"}, {OutputType::QRCode, "X-DX://00G5QEGF9VT05"}}, "101-48-005", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        *posts = 0;
        // The second step can run only if the first call left the reader on the screen, so each
        // case also shows that ignored objects do not finish the presentation.
        personDoes({[&](const auto& reader) { recognizes(reader, c.first); },
                    [&](const auto& reader) { recognizes(reader, c.second); }});
        auto run = read(c.qr, c.setupCode);
        ASSERT_TRUE(run.result);
        EXPECT_EQ(run.result->text, c.expected);
        EXPECT_FALSE(run.result->error);
        drainMainQueue();
        EXPECT_EQ(posts->load(), c.posts);
    }
}

TEST_F(CodeReaderScreenTest, CancelAndAReaderFailureGiveTheEmptyTextAndTheirError) {
    personDoes({tapsCancel});
    auto cancelled = read(true, true);
    ASSERT_TRUE(cancelled.result);
    // The empty text has replaced the "(unwritten)" marker, so the operation writes the text on
    // cancel as well as the error.
    EXPECT_EQ(cancelled.result->text, "");
    ASSERT_TRUE(cancelled.result->error);
    EXPECT_EQ(cancelled.result->error->domain, "DomoraCert");
    EXPECT_EQ(cancelled.result->error->userInfo.at("desc"), platform::foundation::Value(Reader::kCancelText));
    EXPECT_FALSE(readerStillShown());

    // Once the camera is not allowed in the settings, the reader fails by itself, and its error is
    // passed on.
    platform::ui::CaptureDevice::setAuthorizationStatus(platform::ui::CaptureMediaType::Video,
                                                        platform::ui::CaptureAuthorizationStatus::Denied);
    // No new steps are given and the single cancel step is used up, so nobody acts here and the
    // read can end only through the reader's own error.
    auto refused = read(true, false);
    ASSERT_TRUE(refused.result);
    EXPECT_EQ(refused.result->text, "");
    ASSERT_TRUE(refused.result->error);
    // The domain is the code reader's and not the "DomoraCert" of the cancel, which shows that the
    // error arrives without being wrapped.
    EXPECT_EQ(refused.result->error->domain, platform::codereader::kCodeReaderErrorDomain);
    EXPECT_EQ(refused.result->error->code, platform::codereader::kErrorCameraNotAllowed);
    EXPECT_FALSE(readerStillShown());
}

// A late result of the first screen is posted while the second presentation waits: only the
// second screen's own result reaches the second caller.
TEST_F(CodeReaderScreenTest, TwoPresentationsInARowDoNotCross) {
    // A strong reference keeps the first reader alive, so the second one cannot be created at the
    // same address and the comparison of the two pointers means something.
    std::shared_ptr<Reader> firstScreen;
    // Counted from the first read, with a second between reading and handing on: "first" arrives
    // at 1 s and frees the caller, "late" is read at 0.5 s and arrives at 1.5 s, and "second",
    // read 2 s into the next presentation, arrives at about 4 s.
    personDoes({[&](const auto& reader) {
                    firstScreen = reader;
                    recognizes(reader, {{OutputType::QRCode, "first"}});
                    // Half a second on, the same screen reads again: its result comes after the
                    // first has released the caller.
                    platform::dispatch::Queue::main()->after(
                        500ms, [reader] { recognizes(reader, {{OutputType::QRCode, "late"}}); });
                },
                [&](const auto& reader) {
                    EXPECT_NE(reader, firstScreen);
                    platform::dispatch::Queue::main()->after(
                        2s, [reader] { recognizes(reader, {{OutputType::QRCode, "second"}}); });
                }},
               true);
    // Both presentations run back to back on one worker, so the second is already waiting when the
    // late result comes.
    auto run = runOnWorker([] {
        std::pair<ReadResult, ReadResult> r;
        DiscoveryOperations().presentQROrSetupCodeCameraReader(true, false, r.first.text, r.first.error);
        DiscoveryOperations().presentQROrSetupCodeCameraReader(true, false, r.second.text, r.second.error);
        return r;
    });
    ASSERT_TRUE(run.result);
    EXPECT_EQ(run.result->first.text, "first");
    EXPECT_EQ(run.result->second.text, "second");
    drainMainQueue();
    EXPECT_EQ(posts->load(), 3) << "the late result was posted too";
}

TEST_F(CodeReaderScreenTest, OnATabletTheCameraIsToggledOnce) {
    testsupport::runOnMainQueue(
        [] { platform::ui::Application::shared().setUserInterfaceIdiom(platform::ui::UserInterfaceIdiom::Pad); },
        "the idiom");
    // Stays empty if the step never runs, and an empty optional does not equal Front, so a missed
    // step fails the check.
    std::optional<platform::codereader::CameraPosition> position;
    personDoes({[&](const auto& reader) {
        position = reader->cameraReader->cameraPosition();
        tapsCancel(reader);
    }});
    ASSERT_TRUE(read(true, true).result);
    EXPECT_EQ(position, platform::codereader::CameraPosition::Front);
}

TEST_F(CodeReaderScreenTest, AReaderThatCannotBeShownAnswersAtOnce) {
    // The test screen already presents something: it does not present the reader.
    testsupport::runOnMainQueue(
        [&] { keyWindow.screen->presentViewController(std::make_shared<platform::ui::ViewController>(), false, nullptr); },
        "another screen");
    // No time passes, so a refused presentation leaves the caller neither waiting for a person nor
    // waiting out the one-second delay.
    auto refused = read(true, false);
    ASSERT_TRUE(refused.result);
    EXPECT_EQ(refused.elapsed, 0s);
    EXPECT_EQ(refused.result->text, "");
    EXPECT_EQ(describe(refused.result->error).find(DiscoveryOperations::kNotPresentedText) != std::string::npos, true)
        << describe(refused.result->error);

    // Now there is no screen at all to present over, which must give a text of its own, different
    // from the one for a busy screen.
    engine().setTestVC(nullptr);
    auto noScreen = read(true, false);
    ASSERT_TRUE(noScreen.result);
    EXPECT_EQ(noScreen.elapsed, 0s);
    EXPECT_EQ(noScreen.result->text, "");
    EXPECT_NE(describe(noScreen.result->error).find(DiscoveryOperations::kNoScreenText), std::string::npos);
}

}  // namespace
}  // namespace enginetest
