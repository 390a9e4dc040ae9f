// Timers on the main run loop under the manual clock, animations applied at once, and gestures
// fired by the driver.
#include <gtest/gtest.h>

#include "platform/ui/Driver.h"
#include "platform/ui/Label.h"
#include "platform/ui/LongPressGestureRecognizer.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/RunLoopTimer.h"
#include "platform/ui/ScreenEdgePanGestureRecognizer.h"
#include "platform/ui/ShapeLayer.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/TransitionCoordinator.h"
#include "tests/platform/ui/LifeCycleRecorder.h"
#include "tests/support/UiTestSupport.h"

namespace {

using namespace platform::ui;

class TimeAndGestureTest : public uitest::UiTest {
protected:
    Driver driver;
};

TEST_F(TimeAndGestureTest, ARepeatingTimerFiresEachIntervalUntilInvalidated) {
    std::shared_ptr<RunLoopTimer> timer;
    // The timer's block writes to this local by reference, so the timer has to be invalid before
    // the test returns. The fourth tick sees to that.
    std::vector<std::string> ticks;
    onMain([&] {
        timer = RunLoopTimer::scheduledTimer(1.0, true, [&](RunLoopTimer& t) {
            ticks.push_back(isOnMainQueue() ? "tick" : "tick off main");
            // Invalidates the timer from inside its own block. The count includes the manual
            // firing, so the four ticks are three scheduled ones and one extra.
            if (ticks.size() == 4) t.invalidate();
        });
    });
    // Two half steps, so that a timer firing at 0.5 s would show up as a second tick in the count
    // below.
    advance(0.5);
    advance(0.5);
    // Waits for the block to have run on the main queue instead of assuming that moving the clock
    // has already run it.
    ASSERT_TRUE(pumpUntil([&] { return ticks.size() >= 1; }, "the first tick"));
    EXPECT_EQ(ticks.size(), 1u) << "nothing fired at half the interval";
    onMain([&] { timer->fire(); });  // an immediate extra firing keeps the schedule
    EXPECT_EQ(ticks.size(), 2u);
    EXPECT_TRUE(timer->isValid());
    // The clock goes from 1 s to 2 s. The manual firing at 1 s has not moved the next tick, which
    // is still due at 2 s.
    advance(1);
    ASSERT_TRUE(pumpUntil([&] { return ticks.size() >= 3; }, "the second tick"));
    advance(1);
    ASSERT_TRUE(pumpUntil([&] { return ticks.size() >= 4; }, "the third tick"));
    EXPECT_FALSE(timer->isValid());
    // Invalidated: a later interval gives nothing (a one-off marker after it shows the queue ran).
    bool marker = false;
    // The clock is now at 4 s and the marker is due at 5 s. A timer still running would have been
    // due at both times, so its tick would show in the list.
    advance(1);
    onMain([&] { platform::dispatch::Queue::main()->after(std::chrono::seconds(1), [&] { marker = true; }); });
    advance(1);
    ASSERT_TRUE(pumpUntil([&] { return marker; }, "the marker"));
    // Four equal entries also prove the thread: a firing away from the main queue would have left
    // "tick off main".
    EXPECT_EQ(ticks, (std::vector<std::string>(4, "tick")));
}

TEST_F(TimeAndGestureTest, AOneShotTimerFiresOnceAndFireSpendsIt) {
    int fired = 0;
    std::shared_ptr<RunLoopTimer> spent;
    onMain([&] {
        RunLoopTimer::scheduledTimer(600, false, [&](RunLoopTimer&) { ++fired; });  // kept by the run loop
        // Adds 100 where the other timer adds 1, so the sum tells which of the two fired and how
        // often.
        spent = RunLoopTimer::scheduledTimer(5, false, [&](RunLoopTimer&) { fired += 100; });
        // Firing by hand uses up a one-shot timer, while the repeating timer in the test above
        // stays valid after the same call.
        spent->fire();
    });
    EXPECT_EQ(fired, 100);
    EXPECT_FALSE(spent->isValid());
    // Passes the 5 s at which the spent timer was due as well, so a second firing of it would
    // bring the total to 201.
    advance(600);
    ASSERT_TRUE(pumpUntil([&] { return fired >= 101; }, "the ten-minute timer"));
    bool marker = false;
    // Waits another ten minutes, long enough for the first timer to fire again if it repeated. The
    // total has to stay at 100 + 1 = 101.
    onMain([&] { platform::dispatch::Queue::main()->after(std::chrono::seconds(600), [&] { marker = true; }); });
    advance(600);
    ASSERT_TRUE(pumpUntil([&] { return marker; }, "the marker"));
    EXPECT_EQ(fired, 101);
}

TEST_F(TimeAndGestureTest, AnimationsApplyAtOnceAndRunTheirCompletion) {
    onMain([&] {
        auto view = std::make_shared<View>();
        std::vector<std::string> order;
        View::animateWithSpring(
            0.8, 0, 0.7, 0, 0,
            [&] {
                order.push_back("animations");
                view->setAlpha(0);
            },
            [&](bool finished) { order.push_back(finished ? "finished" : "interrupted"); });
        // Comes last in the list because both blocks have run before animateWithSpring returns. A
        // completion here may therefore run inside the code that started the animation.
        order.push_back("after");
        EXPECT_EQ(order, (std::vector<std::string>{"animations", "finished", "after"}));
        EXPECT_EQ(view->alpha(), 0);
    });
}

// A size change tells the screens, resizes their views, then runs every block given alongside
// (the views already have the new size) before any completion.  A screen may pass the change on
// to its children only once it has completed; their blocks still run.
TEST_F(TimeAndGestureTest, ASizeChangeRunsTheCoordinatorsBlocksOnceTheViewsHaveTheNewSize) {
    struct Case {
        // Chooses when the parent hands the change to its child: at once, or from its own
        // completion block.
        bool parentPassesOnInCompletion;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {false,
         {"parent.alongside 844x390 in 844x390", "child.alongside 844x390 in 844x390", "parent.completed",
          "child.completed"}},
        {true,
         {"parent.alongside 844x390 in 844x390", "parent.completed", "child.alongside 844x390 in 844x390",
          "child.completed"}},
    };
    for (const auto& c : cases) {
        onMain([&] {
            auto journal = std::make_shared<std::vector<std::string>>();
            struct Sized : uitest::Recorder {
                using Recorder::Recorder;
                bool passOnInCompletion = false;
                void viewWillTransitionToSize(Size size, TransitionCoordinator& coordinator) override {
                    // Registers its blocks before passing the change on, which puts the parent's
                    // entries ahead of the child's in each phase.
                    coordinator.animateAlongsideTransition(
                        [this, size](TransitionCoordinator&) {
                            // Notes the size announced and the size the window has at that moment.
                            // A block run before the resize would give two different sizes, not
                            // "844x390 in 844x390".
                            note("alongside " + describe(size) + " in " + describe(view()->window()->bounds().size));
                        },
                        [this, size](TransitionCoordinator& tc) {
                            note("completed");
                            // By now the alongside phase is over for the parent. The child still
                            // registers through the same coordinator, and its two blocks run after
                            // "parent.completed", which is the order the second case expects.
                            if (passOnInCompletion) Recorder::viewWillTransitionToSize(size, tc);
                        });
                    if (!passOnInCompletion) Recorder::viewWillTransitionToSize(size, coordinator);
                }
            };
            auto parent = std::make_shared<Sized>("parent", journal);
            parent->passOnInCompletion = c.parentPassesOnInCompletion;
            auto child = std::make_shared<Sized>("child", journal);
            parent->addChildViewController(child);
            parent->view()->addSubview(child->view());
            auto window = show(parent);
            // Showing the parent has already written life cycle entries to the journal, so it is
            // emptied to leave just those of the size change.
            journal->clear();
            window->transitionToSize(Size{844, 390});
            EXPECT_EQ(*journal, c.expected) << "passes on in completion: " << c.parentPassesOnInCompletion;
            EXPECT_EQ(parent->view()->frame().size, (Size{844, 390}));
        });
    }
}

TEST_F(TimeAndGestureTest, GesturesReachTheirTargetsWithTheirStates) {
    onMain([&] {
        auto label = std::make_shared<Label>();
        label->setTag(7);
        std::vector<std::string> seen;
        auto press = std::make_shared<LongPressGestureRecognizer>();
        press->setMinimumPressDuration(1);
        // Runs twice for one long press, with a different state each time. It reads the tag
        // through the recogniser's view, so it relies on the recogniser being attached.
        press->addAction("p", [&](const std::shared_ptr<GestureRecognizer>& r) {
            seen.push_back("press " + std::to_string(static_cast<int>(r->state())) + " tag " +
                           std::to_string(r->view()->tag()));
        });
        auto tap = std::make_shared<TapGestureRecognizer>();
        tap->addAction("t", [&](const std::shared_ptr<GestureRecognizer>&) { seen.push_back("tap"); });
        EXPECT_FALSE(driver.fireTap(tap)) << "not on a view";
        label->addGestureRecognizer(press);
        label->addGestureRecognizer(tap);
        EXPECT_TRUE(driver.fireLongPress(press));
        EXPECT_TRUE(driver.fireTap(tap));
        EXPECT_EQ(seen, (std::vector<std::string>{"press 1 tag 7", "press 3 tag 7", "tap"}));

        // Setting an empty list detaches the recognisers, so the tap is back where it began,
        // without a view, and firing it fails again.
        label->setGestureRecognizers({});
        EXPECT_TRUE(label->gestureRecognizers().empty());
        EXPECT_FALSE(driver.fireTap(tap));
    });
}

TEST_F(TimeAndGestureTest, DisablingAnEdgePanMidGestureCancelsIt) {
    onMain([&] {
        auto view = std::make_shared<View>();
        auto pan = std::make_shared<ScreenEdgePanGestureRecognizer>();
        pan->setEdges(RectEdge::Left);
        view->addGestureRecognizer(pan);
        std::vector<std::pair<GestureState, double>> seen;
        pan->addAction("pan", [&](const std::shared_ptr<GestureRecognizer>& r) {
            auto p = std::static_pointer_cast<PanGestureRecognizer>(r);
            seen.emplace_back(r->state(), p->translationInView(nullptr).x);
            // Disabling calls this handler once more with Cancelled and the same 120. That second
            // call passes the test as well and disables what is already disabled, which brings no
            // further event.
            if (p->translationInView(nullptr).x > 100) r->setEnabled(false);
        });
        // The first point arrives as Began and the following ones as Changed. The points at 60 and
        // 120 are delivered, and the one at 200 is dropped because 120 has passed the limit of
        // 100.
        EXPECT_TRUE(driver.firePan(pan, {{10, 0}, {60, 0}, {120, 0}, {200, 0}}, {500, 0}));
        EXPECT_EQ(seen, (std::vector<std::pair<GestureState, double>>{{GestureState::Began, 10},
                                                                      {GestureState::Changed, 60},
                                                                      {GestureState::Changed, 120},
                                                                      {GestureState::Cancelled, 120}}));
        EXPECT_EQ(pan->state(), GestureState::Possible);

        // A handler that disables the recogniser and enables it again at once (an animation's
        // completion runs at once here) has still cancelled the gesture: the rest of the drag and
        // its end do not reach it.
        seen.clear();
        auto again = std::make_shared<ScreenEdgePanGestureRecognizer>();
        view->addGestureRecognizer(again);
        again->addAction("pan", [&](const std::shared_ptr<GestureRecognizer>& r) {
            auto p = std::static_pointer_cast<PanGestureRecognizer>(r);
            seen.emplace_back(r->state(), p->translationInView(nullptr).x);
            // The Cancelled call also carries 120. Without the check on the state, the handler
            // would switch the recogniser off and on a second time from inside the cancellation.
            if (r->state() == GestureState::Changed && p->translationInView(nullptr).x > 100) {
                r->setEnabled(false);
                r->setEnabled(true);
            }
        });
        EXPECT_TRUE(driver.firePan(again, {{10, 0}, {120, 0}, {200, 0}}, {500, 0}));
        EXPECT_EQ(seen, (std::vector<std::pair<GestureState, double>>{
                            {GestureState::Began, 10}, {GestureState::Changed, 120}, {GestureState::Cancelled, 120}}));
        EXPECT_TRUE(again->isEnabled());
    });
}

// The scanner glyph's cycle: each stroke animation, when it stops, starts the next one until the
// screen asks it to stop.  Layer animations take their time on the clock, so the cycle never
// recurses, and removing an animation reports it unfinished.
TEST_F(TimeAndGestureTest, LayerAnimationsStopAfterTheirDurationOnTheClock) {
    struct Cycle : AnimationDelegate {
        // Weak, so the cycle does not keep the layer alive. start() locks it without a check, so
        // the layer has to exist whenever a stroke starts.
        std::weak_ptr<ShapeLayer> layer;
        std::vector<std::string> events;
        bool shouldStop = false;
        void animationDidStop(const std::shared_ptr<BasicAnimation>& a, bool finished) override {
            events.push_back(a->keyPath() + (finished ? " finished" : " removed"));
            // A removed animation arrives with `finished` false and starts nothing, so removing
            // the stroke ends the cycle.
            if (finished && !shouldStop) start();
        }
        void start() {
            auto anim = BasicAnimation::withKeyPath("strokeEnd");
            anim->setFromValue(0);
            anim->setToValue(1);
            anim->setDuration(0.5);
            // The deleter does nothing, so the animation holds a delegate it does not own. The
            // Cycle has to outlive its animations, which the test's own pointer ensures.
            anim->setDelegate(std::shared_ptr<AnimationDelegate>(this, [](AnimationDelegate*) {}));
            layer.lock()->addAnimation(anim, "nAnimation");
        }
    };
    auto cycle = std::make_shared<Cycle>();
    std::shared_ptr<ShapeLayer> layer;
    onMain([&] {
        auto view = std::make_shared<View>();
        layer = std::make_shared<ShapeLayer>();
        BezierPath path;
        path.moveToPoint({0, 10});
        path.addQuadCurveToPoint({20, 10}, {10, 0});
        layer->setPath(path);
        layer->setLineWidth(2);
        view->addSublayer(layer);
        cycle->layer = layer;
        cycle->start();
        // The presentation value is the end value as soon as the animation is added. What takes
        // the 0.5 s is the report that it stopped.
        EXPECT_EQ(layer->presentationValue("strokeEnd"), 1);
        // The SVG form writes the control point before the end point, the reverse of the argument
        // order of addQuadCurveToPoint.
        EXPECT_EQ(layer->path().svg(), "M 0 10 Q 10 0 20 10");
    });
    // Adding the animation reports nothing by itself. If it did, animationDidStop would call
    // start() again within the same call, without end.
    EXPECT_TRUE(cycle->events.empty());
    advance(0.5);
    ASSERT_TRUE(pumpUntil([&] { return cycle->events.size() >= 1; }, "the first stroke"));
    // The second stroke was added by the first one's stop, so it needs its own 0.5 s, and two
    // separate steps of the clock are taken.
    advance(0.5);
    ASSERT_TRUE(pumpUntil([&] { return cycle->events.size() >= 2; }, "the second stroke"));
    onMain([&] {
        cycle->shouldStop = true;
        // The third stroke is under way at this point, started when the second one finished, so
        // there is one animation to remove and report.
        layer->removeAllAnimations();
    });
    EXPECT_EQ(cycle->events,
              (std::vector<std::string>{"strokeEnd finished", "strokeEnd finished", "strokeEnd removed"}));
    EXPECT_TRUE(layer->animationKeys().empty());
}

}  // namespace
