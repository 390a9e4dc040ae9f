// The engine's prompts with a real test screen in a key window, answered through the UI driver
// while a worker waits in them, and the poll that looks for an alert on screen; on the virtual clock.
#include "platform/dispatch/Semaphore.h"
#include "tests/app/engine/KeyWindowScreen.h"

namespace enginetest {
namespace {

using platform::dispatch::Semaphore;
using platform::ui::AlertController;
using platform::ui::AlertControllerStyle;
using vetrix::VTDDomora;

// The default argument is evaluated at each call, so two slots made without an argument never
// share a semaphore. The slot itself is shared, which lets a test exchange the semaphore inside it
// while a prompt still holds the slot.
std::shared_ptr<VTDDomora::SemaphoreSlot> newSlot(std::shared_ptr<Semaphore> s = Semaphore::make()) {
    return std::make_shared<VTDDomora::SemaphoreSlot>(std::move(s));
}
VTDDomora::SkipFlagRef newFlag(bool value = false) { return std::make_shared<std::atomic<bool>>(value); }

// A test arms the tap first and then runs a worker that blocks in the prompt. The tap happens in
// atQuietMoments during that run, and its signal is what lets the worker return.
class PromptTest : public EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        keyWindow.install(screen);
    }
    void TearDown() override {
        // The callback captures this and uses keyWindow, so it goes before the window is removed.
        atQuietMoments = nullptr;
        keyWindow.remove();
        EngineFixture::TearDown();
    }

    // The person taps `button` on the first alert shown during the next run, and keeps the alert.
    void tapsOnTheFirstAlert(std::string button, std::function<void()> beforeTheTap = nullptr) {
        // Forgetting the previous alert re-arms the callback, which does nothing while seen is
        // set. Without this a second use within one test, as in a loop over rows, would never tap.
        seen.reset();
        // The button and the hook are captured by value because the callback runs after this
        // method has returned. It answers true only in the call that tapped.
        atQuietMoments = [this, button, beforeTheTap] {
            // One arming gives one tap: a further alert in the same run stays unanswered.
            if (seen) return false;
            seen = keyWindow.shownAlert();
            if (!seen) return false;
            // The alert is on screen here but its button is not yet tapped, so the hook can change
            // what the tap's action will find.
            if (beforeTheTap) beforeTheTap();
            EXPECT_TRUE(keyWindow.tap(button));
            return true;
        };
    }

    static void runOnMainQueue(const std::function<void()>& fn) { testsupport::runOnMainQueue(fn, "the main queue"); }

    KeyWindowScreen keyWindow;
    // Holding the alert keeps its title, message and buttons readable after the tap has dismissed
    // it.
    std::shared_ptr<AlertController> seen;
};

TEST_F(PromptTest, EachButtonReleasesTheCallerAndSkipAlsoSetsTheFlag) {
    struct Row {
        bool withSkip;  // showPopupWithSkipOption, else showPopup
        const char* button;
        bool flagBefore, flagAfter;
    };
    // The third row starts with the flag set and expects it still set: OK leaves the flag alone
    // and does not clear it. In the last row showPopup is not given the flag at all, so it has to
    // stay false.
    const Row rows[] = {{true, "OK", false, false}, {true, "SKIP", false, true}, {true, "OK", true, true},
                        {false, "OK", false, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.withSkip ? "with SKIP, " : "OK only, ") + row.button +
                     (row.flagBefore ? " with the flag set" : ""));
        auto flag = newFlag(row.flagBefore);
        auto slot = newSlot();
        tapsOnTheFirstAlert(row.button);
        auto run = runOnWorker([withSkip = row.withSkip, flag, slot] {
            auto prompt = withSkip ? engine().showPopupWithSkipOption("Manual Change Required", "Change it.", flag, slot)
                                   : engine().showPopup("Manual Change Required", "Change it.", slot);
            // The worker blocks here until the tap signals the slot's semaphore, so shown() is
            // read after the answer and must still be true then.
            slot->get()->wait();
            return prompt->shown();
        });
        ASSERT_TRUE(run.result);
        EXPECT_TRUE(*run.result);
        ASSERT_TRUE(seen);
        EXPECT_EQ(seen->alertTitle(), "Manual Change Required");
        EXPECT_EQ(seen->message(), "Change it.");
        EXPECT_EQ(seen->preferredStyle(), AlertControllerStyle::Alert);
        EXPECT_EQ(KeyWindowScreen::buttons(*seen),
                  row.withSkip ? (std::vector<std::string>{"OK", "SKIP"}) : (std::vector<std::string>{"OK"}));
        EXPECT_EQ(flag->load(), row.flagAfter);
        EXPECT_FALSE(keyWindow.shownAlert()) << "the tap dismissed it";
    }
}

// The caller refills its slot after the prompt is shown and lets go of slot and flag; the tap
// signals the semaphore the slot holds when the queued signal runs, and touches nothing freed.
TEST_F(PromptTest, TheTapSignalsWhatTheSlotHoldsWhenTheSignalRuns) {
    auto first = Semaphore::make();
    auto second = Semaphore::make();
    // Only a weak reference outlives the block below, so from then on the slot exists only if the
    // prompt itself owns it.
    std::weak_ptr<VTDDomora::SemaphoreSlot> weakSlot;
    {
        auto slot = newSlot(first);
        weakSlot = slot;
        runOnMainQueue([slot] { engine().showPopupWithSkipOption("T", "M", newFlag(), slot); });
    }
    bool slotAliveAtTheTap = false;
    // At the tap the slot still holds the first semaphore and is refilled with the second. A
    // prompt that had picked its semaphore when it was shown would signal the first one, and the
    // worker below would not be released.
    tapsOnTheFirstAlert("SKIP", [&] {
        auto slot = weakSlot.lock();
        slotAliveAtTheTap = slot != nullptr;
        if (slot) slot->set(second);
    });
    auto run = runOnWorker([first, second] {
        second->wait();
        // The wait on the second semaphore has returned, so the tap's signal has been delivered.
        // The zero timeout then only asks whether the first one was signalled too: false means it
        // was not.
        return first->waitFor(Duration::zero());
    });
    ASSERT_TRUE(run.result);
    EXPECT_FALSE(*run.result) << "the first semaphore was signalled";
    EXPECT_TRUE(slotAliveAtTheTap) << "the prompt does not keep the slot";
}

TEST_F(PromptTest, OnTheMainQueueItIsShownBeforeItReturnsFromAWorkerAfter) {
    bool shownOnReturn = false;
    runOnMainQueue([&] {
        engine().showPopupWithSkipOption("T", "M", newFlag(), newSlot());
        // This looks for the alert inside the same main queue block that called the prompt, so
        // work queued for later cannot have presented it.
        shownOnReturn = platform::ui::Driver(keyWindow.window).presentedAlert() != nullptr;
    });
    EXPECT_TRUE(shownOnReturn);
    // The first alert is answered and the queue drained so that the second half starts with
    // nothing presented; otherwise the nullptr check there would see the old alert.
    ASSERT_TRUE(keyWindow.tap("OK"));
    drainMainQueue();

    {
        // While the hold lives the presentation cannot run, so the worker can only finish if the
        // prompt returns without waiting for it. The worker does not wait on its slot either,
        // since nobody taps. The end of the block releases the queue, and the alert must then
        // appear.
        MainQueueHold hold;
        auto run = runOnWorker([] {
            engine().showPopup("T", "M", newSlot());
            return true;
        });
        ASSERT_TRUE(run.result);
        EXPECT_EQ(keyWindow.screen->presentedViewController(), nullptr) << "shown before the prompt returned";
    }
    EXPECT_TRUE(keyWindow.shownAlert()) << "never shown";
}

TEST_F(PromptTest, WithoutATestScreenTheCallerIsReleasedAtOnce) {
    engine().setTestVC(nullptr);
    for (const bool withSkip : {true, false}) {
        SCOPED_TRACE(withSkip ? "showPopupWithSkipOption" : "showPopup");
        auto flag = newFlag();
        auto slot = newSlot();
        auto run = runOnWorker([withSkip, flag, slot] {
            auto prompt = withSkip ? engine().showPopupWithSkipOption("T", "M", flag, slot)
                                   : engine().showPopup("T", "M", slot);
            slot->get()->wait();
            return prompt->shown();
        });
        ASSERT_TRUE(run.result);
        EXPECT_FALSE(*run.result) << "answered as shown";
        // On the virtual clock zero means that the release did not depend on a timeout.
        EXPECT_EQ(run.elapsed, Duration::zero());
        // With no screen the skip variant answers as if SKIP had been chosen, so the flag becomes
        // true. The plain variant takes no flag and leaves it false, hence the comparison with
        // withSkip.
        EXPECT_EQ(flag->load(), withSkip) << "the flag of a prompt that was not shown";
        EXPECT_FALSE(keyWindow.shownAlert());
    }
}

// --- The alert poll ----------------------------------------------------------------------------

class AlertPollTest : public PromptTest {
protected:
    // Stacks `depth` presentations on the test screen, the last one an alert; 0: the alert is the
    // window's root.
    void showAlert(int depth) {
        runOnMainQueue([&] {
            auto alert = AlertController::make("T", "M", AlertControllerStyle::Alert);
            if (depth == 0) {
                keyWindow.window->setRootViewController(alert);
                return;
            }
            std::shared_ptr<platform::ui::ViewController> top = keyWindow.screen;
            for (int i = 1; i < depth; ++i) {
                auto next = std::make_shared<PresentingTestScreen>(nullptr);
                top->presentViewController(next, false, nullptr);
                top = next;
            }
            top->presentViewController(alert, false, nullptr);
        });
    }
};

TEST_F(AlertPollTest, FromTwoBelowTheLimitItRunsOnceMoreAndStops) {
    // Each run of the poll adds 2. The call itself makes the first run, from 238 to 240 with no
    // time passed, and 240 still allows another. That one runs 2s later, reaches 242 and schedules
    // nothing more, so the clock stops 2s after the start.
    engine().setPopUpDispatchCounter(238);
    const auto start = clock->now();
    runOnMainQueue([] { engine().verifyPopUp(); });
    EXPECT_EQ(engine().popUpDispatchCounter(), 240);
    ASSERT_TRUE(clock->fastForwardUntilNoTasksRemain()) << clock->lastProblem();
    EXPECT_EQ(engine().popUpDispatchCounter(), 242);
    EXPECT_FALSE(engine().hasKVRPopup());
    EXPECT_EQ(clock->now() - start, 2s);
}

TEST_F(AlertPollTest, ItStopsAtTheFirstAlertAlongThePresentedChain) {
    struct Row {
        const char* name;
        int depth;
        Duration appearsAt;
        bool fromWorker;
        std::int64_t counter;  // when it stopped
        Duration foundAt;
    };
    // The poll runs at once and then every 2s, adding 2 each time. An alert already there is found
    // by the first run: counter 2 at 0s. One that appears at 5s is missed by the runs at 0s, 2s
    // and 4s and found by the one at 6s, the fourth, with the counter at 8.
    const Row rows[] = {
        {"the root itself", 0, 0s, false, 2, 0s},
        {"three presentations deep, shown later", 3, 5s, true, 8, 6s},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A row of depth 0 replaces the window's root with its alert, so each row starts from a
        // freshly installed window. The engine's popup flag and counter also carry over between
        // rows and are reset below.
        keyWindow.remove();
        keyWindow.install(screen);
        engine().setHasKVRPopup(false);
        engine().setPopUpDispatchCounter(0);
        const auto start = clock->now();
        if (row.appearsAt == 0s) showAlert(row.depth);
        if (row.fromWorker) {
            ASSERT_TRUE(runOnWorker([] { engine().verifyPopUp(); }).result);
        } else {
            runOnMainQueue([] { engine().verifyPopUp(); });
        }
        if (row.appearsAt > 0s) {
            ASSERT_TRUE(clock->fastForwardBy(row.appearsAt));
            EXPECT_FALSE(engine().hasKVRPopup());
            showAlert(row.depth);
        }
        // Running until no task remains shows that the poll has ended: had it gone on after
        // finding the alert, the counter and the elapsed time would exceed the row's values.
        ASSERT_TRUE(clock->fastForwardUntilNoTasksRemain()) << clock->lastProblem();
        EXPECT_TRUE(engine().hasKVRPopup());
        EXPECT_EQ(engine().popUpDispatchCounter(), row.counter);
        EXPECT_EQ(clock->now() - start, row.foundAt);
    }
}

}  // namespace
}  // namespace enginetest
