// The NFC scanning screen: its texts by type, the glyph's geometry and its drawing cycle on the
// clock, and the screen over the test screen while a worker waits for a tag, released by a tag
// held to the phone or by Cancel.
#include <atomic>

#include "app/discovery/DMNFCScannerView.h"
#include "app/discovery/DMNFCScanningContainerView.h"
#include "app/discovery/DMNFCScanningViewController.h"
#include "app/discovery/DiscoveryOperations.h"
#include "app/discovery/SetupSecrets.h"
#include "platform/dispatch/Semaphore.h"
#include "platform/foundation/Folders.h"
#include "platform/home/device/AccessorySimulator.h"
#include "platform/home/device/OperatorActions.h"
#include "platform/nfc/TPHardwareManager.h"
#include "platform/ui/BasicAnimation.h"
#include "platform/ui/Driver.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ShapeLayer.h"
#include "tests/app/engine/KeyWindowScreen.h"
#include "tests/support/UiTestSupport.h"

namespace {

using namespace platform::ui;
using vetrix::DMNFCScannerView;
using vetrix::DMNFCScanningContainerView;

// Checks the views directly, without the engine or a scan session. Views are built and changed
// inside onMain; the animation tests then move the clock by hand with advance and wait for the
// resulting layers with pumpUntil.
class NFCScanningViewsTest : public uitest::UiTest {
protected:
    void SetUp() override {
        // The interface descriptions and the image folder are registered before a test body builds
        // a container, because the tests expect its outlets to be connected and its picture to be
        // found by name.
        vetrix::registerNFCScanningInterfaceDescriptions();
        Image::addResourceFolder(platform::foundation::Folders::resources() / "images");
    }

    // Each stroke layer: its path and the key and key path of its animation.
    static std::vector<std::string> strokes(const DMNFCScannerView& view) {
        // One string per sublayer, in layer order, so the size of the result is also the number of
        // strokes. A layer without animations gives an empty string, and several animations on one
        // layer would run together without a separator.
        std::vector<std::string> out;
        for (const auto& layer : view.sublayers()) {
            std::string keys;
            for (const auto& key : layer->animationKeys()) keys += key + ":" + layer->animationForKey(key)->keyPath();
            out.push_back(keys);
        }
        return out;
    }
};

TEST_F(NFCScanningViewsTest, TheInstructionFollowsTheType) {
    onMain([] {
        struct Case {
            std::uint64_t type;
            std::string text;
        };
        // Types 0 and 1 select a text. Type 2 stands for a value outside those two: the type is
        // still stored, but the label keeps what it had.
        const Case cases[] = {{0, DMNFCScanningContainerView::kScanText},
                              {1, DMNFCScanningContainerView::kWriteText},
                              {2, "as the interface left it"}};
        for (const auto& c : cases) {
            auto view = DMNFCScanningContainerView::initWithFrame(Rect(0, 0, 350, 260));
            auto label = view->descriptionLabel.lock();
            ASSERT_TRUE(label);
            // A marker text, so that a label left untouched by setType can be told from one that
            // was set to either instruction.
            label->setText("as the interface left it");
            view->setType(c.type);
            EXPECT_EQ(label->text(), c.text) << "type " << c.type;
            EXPECT_EQ(view->type(), c.type);
        }
        // The factory takes the type together with the frame, so the instruction must be right
        // without a later setType call.
        auto made = DMNFCScanningContainerView::createWithType(1, Rect(0, 0, 350, 260));
        EXPECT_EQ(made->descriptionLabel.lock()->text(), DMNFCScanningContainerView::kWriteText);
        // The container holds one subview that fills its bounds; the mask checked next belongs to
        // that same view.
        ASSERT_EQ(made->subviews().size(), 1u);
        EXPECT_EQ(made->subviews()[0]->autoresizingMask(), 18u);
        EXPECT_EQ(made->subviews()[0]->frame(), made->bounds());
        ASSERT_TRUE(made->nfcTagImageView.lock()->image()) << "the picture \"NFC\" is among the resources";
        EXPECT_EQ(made->nfcTagImageView.lock()->image()->name(), "NFC");
    });
}

TEST_F(NFCScanningViewsTest, TheGlyphsGeometry) {
    // In the expected paths the control point lies a fifth of the curve's height to the side. The
    // N spans 40 and bows by 8, the middle curve spans 72 (24 to 96) and bows by 14.4 (45 to
    // 59.4), and the right curve spans 120 and bows by 24 (60 to 84).
    const auto glyph = vetrix::scannerGlyphPaths(Size{90, 120}, 60);
    // N: from (0, 80) bowing left to (0, 40), down to (30, 80), bowing right up to (30, 40).
    EXPECT_EQ(glyph.n.svg(), "M 0 80 Q -8 60 0 40 L 30 80 Q 38 60 30 40");
    // The middle curve at half the width, from a fifth to four fifths of the height.
    EXPECT_EQ(glyph.middle.svg(), "M 45 24 Q 59.4 60 45 96");
    // The right curve at two thirds of the width, over the whole height.
    EXPECT_EQ(glyph.right.svg(), "M 60 0 Q 84 60 60 120");
    onMain([] {
        // The frame starts at (10, 10) on purpose: yCenter must be 60, half the height of 120, and
        // not 70, which would include the frame's origin.
        DMNFCScannerView view(Rect(10, 10, 90, 120));
        EXPECT_EQ(view.yCenter, 60);
        EXPECT_EQ(view.backgroundColor(), Color::clearColor());
        EXPECT_EQ(view.nfcScannerColor, Color::lightGrayColor());
    });
}

// Follows one whole cycle of 1.5 s: the N at 0, the middle curve at 0.5 s, the right curve at 1 s,
// and the restart at 1.5 s. timing goes 0, 1, 2 and back to 0 in step with the layers.
TEST_F(NFCScanningViewsTest, TheCycleDrawsThreeStrokesAndStartsAgainFromAnEmptyView) {
    std::shared_ptr<DMNFCScannerView> view;
    onMain([&] {
        // The view is created on the main queue but held out here, since the test has to return
        // from onMain between the steps to move the clock.
        view = std::make_shared<DMNFCScannerView>(Rect(0, 0, 90, 120));
        view->startAnimating();
    });
    const std::vector<std::string> n{"nAnimation:strokeEnd"};
    EXPECT_EQ(strokes(*view), n);
    EXPECT_EQ(view->timing, 0);
    // Kept for the end of the test, where it shows that the restart made a new layer and did not
    // animate the old one again.
    const auto first = view->sublayers()[0];
    EXPECT_EQ(first->lineWidth(), 2);
    EXPECT_EQ(first->strokeColor(), Color::lightGrayColor());
    EXPECT_EQ(first->fillColor(), Color::clearColor());
    EXPECT_EQ(first->animationForKey("nAnimation")->duration(), 0.5);

    // 0.4 s is short of the N's duration of 0.5 s. The drain comes before the check so that work
    // already queued cannot add a layer just after it.
    advance(0.4);
    drain();
    EXPECT_EQ(strokes(*view), n) << "nothing before half a second";
    // Completes the half second (0.4 + 0.1). The next stroke is waited for, not checked at once,
    // because it is added by work that runs after the clock has moved.
    advance(0.1);
    ASSERT_TRUE(pumpUntil([&] { return view->sublayers().size() == 2; }, "the middle curve"));
    EXPECT_EQ(view->timing, 1);
    // The two curves fade in through their opacity, unlike the N, which is drawn along its path
    // through strokeEnd.
    EXPECT_EQ(view->sublayers()[1]->animationForKey("middleAnimation")->keyPath(), "opacity");
    advance(0.5);
    ASSERT_TRUE(pumpUntil([&] { return view->sublayers().size() == 3; }, "the right curve"));
    EXPECT_EQ(view->sublayers()[2]->animationForKey("rightAnimation")->keyPath(), "opacity");
    EXPECT_EQ(view->timing, 2);
    advance(0.5);
    // The count falls from three to one, so this condition cannot be met by the state before the
    // restart.
    ASSERT_TRUE(pumpUntil([&] { return view->sublayers().size() == 1; }, "the restart"));
    EXPECT_EQ(strokes(*view), n) << "the three strokes are removed before the N is drawn again";
    EXPECT_NE(view->sublayers()[0], first);
    EXPECT_EQ(view->timing, 0);
}

// Stopping does not cut a pass short. The flag takes effect at the end of the pass, where the view
// would otherwise clear its strokes and begin again.
TEST_F(NFCScanningViewsTest, StopDuringTheMiddleCurveStillDrawsTheRightOneAndStartsNoCycle) {
    std::shared_ptr<DMNFCScannerView> view;
    onMain([&] {
        view = std::make_shared<DMNFCScannerView>(Rect(0, 0, 90, 120));
        view->startAnimating();
    });
    advance(0.5);
    ASSERT_TRUE(pumpUntil([&] { return view->sublayers().size() == 2; }, "the middle curve"));
    // Called at 0.5 s, when the middle curve has just been added and the right one is still to
    // come.
    onMain([&] { view->stopAnimating(); });
    advance(0.5);
    ASSERT_TRUE(pumpUntil([&] { return view->sublayers().size() == 3; }, "the right curve"));
    advance(0.5);
    // timing tells the two endings apart: 3 marks a pass that ended for good, while a restart
    // would have put it back to 0.
    ASSERT_TRUE(pumpUntil([&] { return view->timing == 3; }, "the end of the pass"));
    // Two seconds are longer than a full cycle of 1.5 s, so a cycle started by mistake would have
    // changed the layers or timing by now.
    advance(2);
    drain();
    EXPECT_EQ(view->sublayers().size(), 3u) << "the strokes stay";
    for (const auto& layer : view->sublayers()) EXPECT_TRUE(layer->animationKeys().empty());
    EXPECT_EQ(view->timing, 3);
}

TEST_F(NFCScanningViewsTest, ASuccessfulScanStopsTheGlyphAndFadesInTheFilledPicture) {
    onMain([] {
        auto view = DMNFCScanningContainerView::initWithFrame(Rect(0, 0, 350, 260));
        // Starts the glyph, so that the stop flag is seen to change from false to true because of
        // scanSuccessful.
        view->beginScan();
        auto glyph = view->scannerAnimationView.lock();
        ASSERT_TRUE(glyph);
        EXPECT_FALSE(glyph->animationShouldStop);
        view->scanSuccessful();
        EXPECT_TRUE(glyph->animationShouldStop);
        auto tag = view->nfcTagImageView.lock();
        // The filled picture is laid over the outline picture as its subview; it does not replace
        // the outline's image.
        ASSERT_EQ(tag->subviews().size(), 1u);
        auto filled = std::dynamic_pointer_cast<ImageView>(tag->subviews()[0]);
        ASSERT_TRUE(filled && filled->image());
        EXPECT_EQ(filled->image()->name(), "NFC - Filled");
        EXPECT_EQ(filled->frame(), tag->bounds());
        // Read in the same main-queue block that started the fade: the view's own alpha already
        // holds the final value.
        EXPECT_EQ(filled->alpha(), 1);
    });
}

}  // namespace

namespace enginetest {
namespace {

using namespace std::chrono_literals;
using Scanning = vetrix::DMNFCScanningViewController;
using vetrix::DiscoveryOperations;

// What the worker saw, copied out so that the test body can check it after the screen is closed.
// Where a check could pass by accident, the default is the failing value, as with woke and
// presentAfterDismiss.
struct ScanOutcome {
    bool woke = false;
    std::optional<std::string> setupURL;
    bool cancelled = false;
    bool presentAfterDismiss = true;  // still over the test screen
    bool isPresentAfterDismiss = false;
    // Signals left after the wait has taken its own. -1 means that the worker did not get as far
    // as counting, which is different from a count of 0.
    int laterSignals = -1;
};

// The scanning screen over a test screen in a key window, as the flow shows it.
class NFCScanningFlowTest : public EngineFixture {
protected:
    // The base fixture goes first, because the key window is installed over the screen it
    // provides.
    void SetUp() override {
        EngineFixture::SetUp();
        vetrix::registerNFCScanningInterfaceDescriptions();
        keyWindow.install(screen);
    }
    void TearDown() override {
        // The hooks capture locals of the test body by reference, and those are gone by now, so
        // the hook is dropped before the rest of the teardown can run it.
        atQuietMoments = nullptr;
        keyWindow.remove();
        EngineFixture::TearDown();
    }

    // The flow's tag read on a worker: screen, session, a fresh semaphore, at most 15 s, then the
    // screen closed.
    Timed<ScanOutcome> scan() {
        // This must run off the main queue: the body blocks on semaphores, while the presentation
        // and the operator's taps need the main queue free.
        return runOnWorker([] {
            auto& engine = vetrix::VTDDomora::sharedInstance();
            DiscoveryOperations operations;
            ScanOutcome out;
            auto shown = operations.createNFCScanVC();
            auto presented = std::make_shared<platform::dispatch::Semaphore>();
            // The block holds the screen and the semaphore by value, so both live until the
            // presentation has completed, whatever the worker does meanwhile.
            platform::dispatch::Queue::main()->async([&engine, shown, presented] {
                engine.testVC()->presentViewController(shown, true, [presented] { presented->signal(); });
            });
            // The session starts after the presentation has completed, so a tag or a tap cannot
            // meet a half-shown screen.
            presented->wait();
            // Set before the session starts, so the first tag's signal lands on this semaphore and
            // no signal from earlier work can end the wait.
            engine.setTimerFiredSemaphore(platform::dispatch::Semaphore::make());
            (void)operations.startNFCScanSession();
            // True when a signal came, false when the 15 seconds ran out.
            out.woke = engine.timerFiredSemaphore()->waitFor(15s);
            if (auto url = engine.setupURL()) out.setupURL = url->text;
            out.cancelled = shown->userCancelled();
            operations.dismissNFCScanVC(shown);
            // The presenting controller is read on the main queue, and synchronously, so the
            // answer is in the outcome before the worker goes on.
            platform::dispatch::Queue::main()->sync(
                [&] { out.presentAfterDismiss = shown->presentingViewController() != nullptr; });
            out.isPresentAfterDismiss = shown->isPresent();
            // A wait of zero takes a signal that is already there and fails when none is left, so
            // the loop counts the extra signals without blocking.
            out.laterSignals = 0;
            while (engine.timerFiredSemaphore()->waitFor(0s)) ++out.laterSignals;
            return out;
        });
    }

    // Gives null when nothing is presented or when the presented controller is of another class,
    // so the hooks can call it at moments when the screen is not up.
    std::shared_ptr<Scanning> shownScreen() const {
        std::shared_ptr<Scanning> shown;
        testsupport::runOnMainQueue(
            [&] { shown = std::dynamic_pointer_cast<Scanning>(keyWindow.screen->presentedViewController()); },
            "a look at the screen");
        return shown;
    }

    KeyWindowScreen keyWindow;
    platform::home::OperatorActions hands{platform::home::AccessorySimulator::shared()};
};

TEST_F(NFCScanningFlowTest, ATagHeldToThePhoneReleasesTheWaitWithTheSetupURL) {
    auto& world = platform::home::AccessorySimulator::shared();
    std::string description;
    bool seen = false;
    // The hook can run before the screen and the session are ready. It returns true just for the
    // call in which it held the tag, and false otherwise.
    atQuietMoments = [&] {
        auto shown = shownScreen();
        // Besides a visible screen, polling must have begun, since the tag is to be met by a
        // running session. The seen flag keeps the tag from being held twice.
        if (seen || !shown || !shown->isPresent() || !platform::nfc::TPHardwareManager::sharedHardwareManager().isPolling())
            return false;
        seen = true;
        testsupport::runOnMainQueue([&] { description = shown->nfcScanningView->descriptionLabel.lock()->text(); },
                                    "the instruction");
        EXPECT_TRUE(hands.presentNfcTag("Vetrix Lightbulb"));
        return true;
    };
    auto run = scan();
    ASSERT_TRUE(run.result);
    EXPECT_TRUE(run.result->woke);
    // Less than the full wait, so the release came from the tag and not from the time limit.
    EXPECT_LT(run.elapsed, 15s);
    EXPECT_EQ(run.result->setupURL, world.setupPayloadURI("lightbulb"));
    EXPECT_FALSE(run.result->cancelled);
    EXPECT_FALSE(run.result->presentAfterDismiss) << "the engine closed the screen";
    EXPECT_TRUE(run.result->isPresentAfterDismiss) << "only a cancel marks it no longer present";
    EXPECT_EQ(description, DMNFCScanningContainerView::kScanText);
}

TEST_F(NFCScanningFlowTest, CancelClosesTheScreenAndReleasesTheWaitOnce) {
    atQuietMoments = [&] {
        auto shown = shownScreen();
        // Once Cancel has been tapped the screen is no longer present, so this condition also
        // keeps the hook from tapping a second time.
        if (!shown || !shown->isPresent()) return false;
        testsupport::runOnMainQueue(
            [&] { EXPECT_TRUE(platform::ui::Driver(keyWindow.window).tapButton(Scanning::kCancelTitle)); }, "the tap");
        return true;
    };
    auto run = scan();
    ASSERT_TRUE(run.result);
    EXPECT_TRUE(run.result->woke);
    EXPECT_EQ(run.elapsed, 0s) << "released at once";
    EXPECT_TRUE(run.result->cancelled);
    EXPECT_FALSE(run.result->isPresentAfterDismiss);
    EXPECT_FALSE(run.result->setupURL);
    EXPECT_FALSE(run.result->presentAfterDismiss);
    EXPECT_EQ(run.result->laterSignals, 0) << "one signal only";
}

// No hook is set here, so neither a tag nor a tap ends the wait and it runs its whole length; the
// screen is closed afterwards all the same.
TEST_F(NFCScanningFlowTest, WithNoTagTheWaitEndsAfterFifteenSeconds) {
    auto run = scan();
    ASSERT_TRUE(run.result);
    EXPECT_FALSE(run.result->woke);
    EXPECT_EQ(run.elapsed, 15s);
    EXPECT_FALSE(run.result->presentAfterDismiss);
}

TEST_F(NFCScanningFlowTest, TheScreenIsOfTheWriteTypeWhenWritingIsVerified) {
    // The type is taken from this engine flag when the screen is created: 1 while it is set, 0
    // once it is cleared below.
    engine().setVerifyWrite(true);
    auto made = runOnWorker([] { return DiscoveryOperations().createNFCScanVC(); });
    // Two checks in one: the worker finished, and the screen it returned is not null.
    ASSERT_TRUE(made.result && *made.result);
    EXPECT_EQ((*made.result)->nfcScanType, 1u);
    engine().setVerifyWrite(false);
    auto plain = runOnWorker([] { return DiscoveryOperations().createNFCScanVC(); });
    EXPECT_EQ((*plain.result)->nfcScanType, 0u);
    // Never shown: not present, so closing it returns at once.
    auto closed = runOnWorker([screen = *plain.result] { DiscoveryOperations().dismissNFCScanVC(screen); });
    EXPECT_TRUE(closed.result);
    EXPECT_EQ(closed.elapsed, 0s);
}

TEST_F(NFCScanningFlowTest, ClosingTheScreenOnTheMainQueueIsRefused) {
    // In place before the call, so that the refusal is recorded here and the test can look at it.
    testsupport::AssertionCapture captured;
    // Created on a worker as in the other tests, so that the close on the main queue is the one
    // thing out of order. A worker that did not finish gives null, caught by the next line.
    std::shared_ptr<Scanning> made = runOnWorker([] { return DiscoveryOperations().createNFCScanVC(); }).result.value_or(nullptr);
    ASSERT_TRUE(made);
    testsupport::runOnMainQueue([&] { DiscoveryOperations().dismissNFCScanVC(made); }, "the close");
    EXPECT_FALSE(captured.messages().empty());
}

}  // namespace
}  // namespace enginetest
