// Target-action wiring and what the user's touches do to controls.
#include <gtest/gtest.h>

#include "platform/ui/Button.h"
#include "platform/ui/Driver.h"
#include "platform/ui/PickerView.h"
#include "platform/ui/RefreshControl.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/Stepper.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"
#include "tests/support/UiTestSupport.h"

namespace {

using namespace platform::ui;

// A target with one action of each shape, with and without the sender, counted apart so a test can
// tell which of them fired. `lastSender` is a strong reference and keeps the control alive as long
// as the counter.
struct Counter {
    int withSender = 0;
    int withoutSender = 0;
    std::shared_ptr<Control> lastSender;
    void tapped(const std::shared_ptr<Control>& sender) {
        ++withSender;
        lastSender = sender;
    }
    void plain() { ++withoutSender; }
};

class ControlTest : public uitest::UiTest {
protected:
    Driver driver;
};

TEST_F(ControlTest, TheSameTargetAndActionAddedTwiceFiresOnce) {
    onMain([&] {
        auto button = Button::withType(ButtonType::System);
        auto counter = std::make_shared<Counter>();
        auto other = std::make_shared<Counter>();
        button->addTarget(counter, &Counter::tapped, ControlEvent::TouchUpInside);
        button->addTarget(counter, &Counter::tapped, ControlEvent::TouchUpInside);  // again, as a layout pass would
        button->addTarget(counter, &Counter::plain, ControlEvent::TouchUpInside);
        button->addTarget(other, &Counter::tapped, ControlEvent::TouchUpInside);
        int blocks = 0;
        button->addAction(
            "log", [&](const std::shared_ptr<Control>&) { ++blocks; }, ControlEvent::TouchUpInside);
        // The two lambdas are separate objects, so the name "log" is what marks this as the same
        // action again.
        button->addAction(
            "log", [&](const std::shared_ptr<Control>&) { ++blocks; }, ControlEvent::TouchUpInside);
        // Six registrations leave four: tapped and plain on `counter`, tapped on `other`, and the
        // block "log". A repeat is judged by target and action together, so neither a second
        // action on one target nor the same action on a second target counts as one.
        EXPECT_EQ(button->actionCount(ControlEvent::TouchUpInside), 4u);

        EXPECT_TRUE(driver.tap(button));
        EXPECT_EQ(counter->withSender, 1);
        EXPECT_EQ(counter->withoutSender, 1);
        EXPECT_EQ(other->withSender, 1);
        EXPECT_EQ(blocks, 1);
        EXPECT_EQ(counter->lastSender, button);

        // Removal takes away one pair of target and action. `plain` on the same target stays,
        // which is why withoutSender reaches 2 after the next tap while withSender remains 1.
        button->removeTarget(counter, &Counter::tapped, ControlEvent::TouchUpInside);
        other.reset();  // a target that is gone is skipped
        EXPECT_TRUE(driver.tap(button));
        EXPECT_EQ(counter->withSender, 1);
        EXPECT_EQ(counter->withoutSender, 2);
    });
}

TEST_F(ControlTest, EventsReachOnlyTheActionsRegisteredForThem) {
    onMain([&] {
        auto sw = std::make_shared<Switch>();
        auto counter = std::make_shared<Counter>();
        sw->addTarget(counter, &Counter::tapped, ControlEvent::ValueChanged);
        sw->addTarget(counter, &Counter::plain, ControlEvent::TouchUpInside);
        sw->setOn(true, false);  // in code: no event
        EXPECT_EQ(counter->withSender, 0);
        // The switch was turned on in code, so this is a real change and sends ValueChanged once.
        // Asking for off again changes nothing, returns false and sends nothing, and the action
        // registered for TouchUpInside stays silent throughout.
        EXPECT_TRUE(driver.setSwitch(sw, false));
        EXPECT_FALSE(driver.setSwitch(sw, false)) << "already off";
        EXPECT_EQ(counter->withSender, 1);
        EXPECT_EQ(counter->withoutSender, 0);
    });
}

TEST_F(ControlTest, TapsDoNotReachControlsAFingerCannotTouch) {
    struct Case {
        const char* what;
        std::function<void(Button&, View&)> arrange;
        bool fires;
    };
    // `arrange` gets the button and its parent, since a touch is also stopped by the state of a
    // view further up. The plain case shows that the same setup does fire when nothing is in the
    // way.
    const std::vector<Case> cases = {
        {"plain", [](Button&, View&) {}, true},
        {"disabled", [](Button& b, View&) { b.setEnabled(false); }, false},
        {"hidden", [](Button& b, View&) { b.setHidden(true); }, false},
        {"transparent", [](Button& b, View&) { b.setAlpha(0); }, false},
        {"parent hidden", [](Button&, View& p) { p.setHidden(true); }, false},
        {"parent not interactive", [](Button&, View& p) { p.setUserInteractionEnabled(false); }, false},
    };
    for (const auto& c : cases) {
        // Parent and button are made anew for each case, so a state set by one case cannot carry
        // over into the next.
        onMain([&] {
            auto parent = std::make_shared<View>();
            auto button = Button::withType(ButtonType::Custom);
            parent->addSubview(button);
            int taps = 0;
            button->addAction(
                "t", [&](const std::shared_ptr<Control>&) { ++taps; }, ControlEvent::TouchUpInside);
            // Done after the action is registered, so a count of 0 comes from the arranged state
            // and not from an action that was never added.
            c.arrange(*button, *parent);
            EXPECT_EQ(driver.tap(button), c.fires) << c.what;
            EXPECT_EQ(taps, c.fires ? 1 : 0) << c.what;
        });
    }
}

TEST_F(ControlTest, ButtonTitlesFallBackToTheNormalState) {
    onMain([&] {
        auto b = Button::withType(ButtonType::System);
        b->setTitle("Run", ControlState::Normal);
        b->setTitle("Busy", ControlState::Disabled);
        EXPECT_EQ(b->currentTitle(), "Run");
        b->setEnabled(false);
        EXPECT_EQ(b->currentTitle(), "Busy");
        b->setSelected(true);
        // The button is now disabled and selected, and no title was given for the selected state.
        // The title for Disabled still applies, not the one for Normal.
        EXPECT_EQ(b->currentTitle(), "Busy");
        auto plain = Button::withType(ButtonType::Custom);
        // No title was set for any state here, so the text put directly into the label is what
        // currentTitle reports.
        plain->titleLabel()->setText("Configure");
        EXPECT_EQ(plain->currentTitle(), "Configure");
    });
}

TEST_F(ControlTest, StepperSegmentsAndPickerSendTheirChanges) {
    // One component of three rows, so the rows that can be picked are 0 to 2. `picked` records
    // what the delegate is told, as row and then component.
    struct Wheels : PickerViewDataSource, PickerViewDelegate {
        std::vector<std::pair<int64_t, int64_t>> picked;
        int64_t numberOfComponentsInPickerView(PickerView&) override { return 1; }
        int64_t pickerViewNumberOfRowsInComponent(PickerView&, int64_t) override { return 3; }
        std::optional<std::string> pickerViewTitleForRow(PickerView&, int64_t row, int64_t) override {
            return "row " + std::to_string(row);
        }
        void pickerViewDidSelectRow(PickerView&, int64_t row, int64_t component) override {
            picked.emplace_back(row, component);
        }
    };
    onMain([&] {
        int changes = 0;
        auto count = [&](const std::shared_ptr<Control>&) { ++changes; };

        auto stepper = std::make_shared<Stepper>();
        stepper->setMinimumValue(1);
        stepper->setMaximumValue(2);
        stepper->addAction("c", count, ControlEvent::ValueChanged);
        // Setting the minimum to 1 has already raised the value, so a single step up reaches the
        // maximum of 2.
        EXPECT_EQ(stepper->value(), 1);
        EXPECT_TRUE(driver.stepUp(stepper));
        EXPECT_FALSE(driver.stepUp(stepper)) << "at the maximum";
        EXPECT_EQ(stepper->value(), 2);

        auto segments = std::make_shared<SegmentedControl>(std::vector<std::string>{"A", "B", "C", "D"});
        segments->addAction("c", count, ControlEvent::ValueChanged);
        EXPECT_TRUE(driver.selectSegment(segments, 2));
        // The control has segments 0 to 3. An index outside them is refused and leaves the
        // selection at 2.
        EXPECT_FALSE(driver.selectSegment(segments, 9));
        EXPECT_EQ(segments->selectedSegmentIndex(), 2);
        // Both controls share one counter: one change from the stepper and one from the segments.
        // The refused step and the refused segment add nothing.
        EXPECT_EQ(changes, 2);

        auto wheels = std::make_shared<Wheels>();
        auto picker = std::make_shared<PickerView>();
        picker->setDataSource(wheels);
        picker->setDelegate(wheels);
        picker->selectRow(1, 0, false);
        EXPECT_TRUE(wheels->picked.empty()) << "selection in code tells nobody";
        EXPECT_EQ(picker->titleForRow(2, 0), "row 2");
        EXPECT_TRUE(driver.pickRow(picker, 2));
        // Row 3 is one past the end. The refusal leaves row 2 selected and the delegate with the
        // single entry {2, 0}.
        EXPECT_FALSE(driver.pickRow(picker, 3));
        EXPECT_EQ(picker->selectedRowInComponent(0), 2);
        EXPECT_EQ(wheels->picked, (std::vector<std::pair<int64_t, int64_t>>{{2, 0}}));
    });
}

TEST_F(ControlTest, PullToRefreshStartsOnceUntilEnded) {
    onMain([&] {
        auto table = std::make_shared<TableView>();
        auto refresh = std::make_shared<RefreshControl>();
        int pulls = 0;
        refresh->addAction(
            "r", [&](const std::shared_ptr<Control>&) { ++pulls; }, ControlEvent::ValueChanged);
        table->setRefreshControl(refresh);
        EXPECT_EQ(table->subviews().front(), refresh) << "behind the rows";
        EXPECT_TRUE(driver.pullToRefresh(table));
        // The first pull is still refreshing, so this one is refused and sends no event.
        // endRefreshing makes the control ready again, hence two events from three pulls.
        EXPECT_FALSE(driver.pullToRefresh(table));
        refresh->endRefreshing();
        EXPECT_TRUE(driver.pullToRefresh(table));
        EXPECT_EQ(pulls, 2);
    });
}

// A strip that wires its button at every layout pass, as code that adds targets in layoutSubviews
// does: layout passes come with the run loop, and the repeated registration stays one.
TEST_F(ControlTest, TargetsWiredAtEveryLayoutPassFireOnce) {
    struct Strip : View {
        std::shared_ptr<Button> button = Button::withType(ButtonType::Custom);
        std::shared_ptr<Counter> counter = std::make_shared<Counter>();
        int passes = 0;
        // The button exists already, because member initialisers run before the constructor body.
        // No shared_ptr owns the strip yet at this point, so addSubview has to work without one.
        Strip() { addSubview(button); }
        void layoutSubviews() override {
            ++passes;
            button->addTarget(counter, &Counter::plain, ControlEvent::TouchUpInside);
        }
    };
    // Declared outside the blocks because view and window must live on through both drains, during
    // which the layout passes happen.
    std::shared_ptr<Strip> strip;
    std::shared_ptr<Window> window;
    onMain([&] {
        window = show(std::make_shared<ViewController>());
        strip = std::make_shared<Strip>();
        window->rootViewController()->view()->addSubview(strip);
    });
    drain();
    // Asks for a second pass, without which the repeated registration would not be put to the
    // test.
    onMain([&] { strip->setNeedsLayout(); });
    drain();
    onMain([&] {
        // A lower bound, since the run loop may lay the strip out more often. However many passes
        // there were, the tap counts once.
        EXPECT_GE(strip->passes, 2);
        EXPECT_TRUE(driver.tap(strip->button));
        EXPECT_EQ(strip->counter->withoutSender, 1);
        // Released inside onMain so that the window is taken down on the main queue and not on the
        // test's own thread.
        window.reset();
    });
}

}  // namespace
