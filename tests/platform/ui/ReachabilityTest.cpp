// What a finger can reach: the reasons the driver gives for a view it cannot touch.
#include <gtest/gtest.h>

#include "platform/ui/AlertAction.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Button.h"
#include "platform/ui/Driver.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"
#include "tests/support/UiTestSupport.h"

namespace {

using namespace platform::ui;

// A screen with a button at (20,20,100,40) and what a case puts around it.
struct Scene {
    std::shared_ptr<ViewController> screen;
    std::shared_ptr<Button> button;
};

struct ReachCase {
    // The name also becomes the suffix of the generated test name, so it must be unique within the
    // suite and made of characters that GoogleTest accepts there.
    const char* name;
    std::function<void(Scene&)> arrange;
    // An empty optional means the button can be reached. Otherwise it holds the exact word the
    // driver must give.
    std::optional<std::string> reason;
};

class Reachability : public uitest::UiTest, public ::testing::WithParamInterface<ReachCase> {};

TEST_P(Reachability, TheDriverNamesWhatStopsAFinger) {
    onMain([&] {
        Scene scene;
        scene.screen = std::make_shared<ViewController>();
        auto window = show(scene.screen);
        scene.button = Button::withType(ButtonType::System);
        // The button spans x 20 to 120 and y 20 to 60. The panels and boxes in the cases are
        // placed against these numbers.
        scene.button->setFrame(Rect(20, 20, 100, 40));
        scene.button->setTitle("Go", ControlState::Normal);
        int taps = 0;
        scene.button->addAction(
            "count", [&](const std::shared_ptr<Control>&) { ++taps; }, ControlEvent::TouchUpInside);
        // The button goes in before the case is arranged, so a view that the case adds to the
        // screen's view is painted above it unless it is inserted lower down.
        scene.screen->view()->addSubview(scene.button);
        GetParam().arrange(scene);

        Driver driver;
        EXPECT_EQ(driver.unreachableReason(scene.button), GetParam().reason);
    });
    drain();
}

// A plain view with a white background, which stops touches merely by lying over the button.
std::shared_ptr<View> panel(Rect frame) {
    auto v = std::make_shared<View>(frame);
    v->setBackgroundColor(Color::whiteColor());
    return v;
}

// The panel at (0,0,200,200) contains the whole button, so its place in the order decides: added
// last it covers, inserted at index 0 it does not. The panel beside starts at y 100, 40 points
// below the button's end at 60, so being on top does not matter.
INSTANTIATE_TEST_SUITE_P(
    Cases, Reachability,
    ::testing::Values(
        ReachCase{"Reachable", [](Scene&) {}, std::nullopt},
        ReachCase{"Hidden", [](Scene& s) { s.button->setHidden(true); }, "hidden"},
        ReachCase{"HiddenAncestor",
                  [](Scene& s) {
                      auto box = std::make_shared<View>(Rect(0, 0, 300, 300));
                      s.screen->view()->addSubview(box);
                      // The button moves under the box, which is large enough to contain it. Its
                      // own alpha and hidden flag stay untouched, so the reason can come only from
                      // the ancestor.
                      box->addSubview(s.button);
                      box->setAlpha(0);
                  },
                  "hidden"},
        ReachCase{"Disabled", [](Scene& s) { s.button->setEnabled(false); }, "disabled"},
        ReachCase{"TouchesOffOnTheWay", [](Scene& s) { s.screen->view()->setUserInteractionEnabled(false); },
                  "disabled"},
        ReachCase{"PanelPaintedAbove", [](Scene& s) { s.screen->view()->addSubview(panel(Rect(0, 0, 200, 200))); },
                  "covered"},
        ReachCase{"PanelBeside", [](Scene& s) { s.screen->view()->addSubview(panel(Rect(0, 100, 200, 200))); },
                  std::nullopt},
        ReachCase{"PanelBelow",
                  [](Scene& s) { s.screen->view()->insertSubview(panel(Rect(0, 0, 200, 200)), 0); }, std::nullopt},
        ReachCase{"LabelAboveLetsTouchesThrough",
                  [](Scene& s) {
                      auto label = std::make_shared<Label>();
                      // The label has the same frame and place in the order as the covering panel,
                      // yet the button stays reachable, so the driver goes by whether a view takes
                      // touches and not by overlap alone.
                      label->setFrame(Rect(0, 0, 200, 200));
                      label->setText("over");
                      s.screen->view()->addSubview(label);
                  },
                  std::nullopt},
        ReachCase{"AlertOverTheScreen",
                  [](Scene& s) {
                      auto alert = AlertController::make("Sure?", std::nullopt,
                                                                             AlertControllerStyle::Alert);
                      alert->addAction(AlertAction::make("OK", AlertActionStyle::Default, nullptr));
                      // The alert is not a subview of the screen's view. It still counts as cover,
                      // so the driver has to look beyond the button's own screen.
                      s.screen->presentViewController(alert, false, nullptr);
                  },
                  "covered"},
        ReachCase{"RemovedFromTheWindow", [](Scene& s) { s.button->removeFromSuperview(); }, "not in the window"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
