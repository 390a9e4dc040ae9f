/*
 * Checks how an overlay is built for each style and mode, how it is shown and removed, and how
 * later text updates and sounds behave. Layout is checked mainly through the constraints
 * themselves: holds searches a view's constraint list for an expected relation, and
 * describeConstraints prints the list when a check has failed. The fixture registers the named
 * icons before each test, because the icon styles look their images up by name. Views are built
 * and changed inside onMain, and tests of timed removal move the time with advance and then let
 * the main queue run.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/ui/TMAlertView.h"
#include "platform/diagnostics/SystemSound.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressView.h"
#include "platform/ui/TextView.h"
#include "tests/framework/ui/AlertViewFixture.h"

namespace trelmo {
namespace {

namespace ui = platform::ui;
using ui::LayoutAttribute;

// One end of a constraint: a view and its attribute.
struct End {
    // Compared by address, so an End matches just this view object and not another with equal
    // content.
    std::shared_ptr<ui::View> view;
    LayoutAttribute attribute;
};

// Whether `holder` holds "a == b + constant" (in either order), or "a == constant" without b.
bool holds(const std::shared_ptr<ui::View>& holder, const End& a, const std::optional<End>& b, double constant) {
    const auto is = [](ui::LayoutItem* item, LayoutAttribute attribute, const End& end) {
        return item == end.view.get() && attribute == end.attribute;
    };
    // The constant is compared exactly and with its sign in both orders. For title top, box top
    // and 10, the pair matches whichever view comes first, but a constant of -10 does not. Without
    // b the second item must be null, so a width tied to another view is not taken for a fixed
    // width.
    for (const auto& c : holder->constraints()) {
        if (c->constant() != constant || c->relation() != ui::LayoutRelation::Equal) continue;
        if (!b) {
            if (is(c->firstItemPointer(), c->firstAttribute(), a) && !c->secondItemPointer()) return true;
            continue;
        }
        if ((is(c->firstItemPointer(), c->firstAttribute(), a) && is(c->secondItemPointer(), c->secondAttribute(), *b)) ||
            (is(c->firstItemPointer(), c->firstAttribute(), *b) && is(c->secondItemPointer(), c->secondAttribute(), a)))
            return true;
    }
    return false;
}

std::string describeConstraints(const std::shared_ptr<ui::View>& holder) {
    std::string out;
    for (const auto& c : holder->constraints()) out += c->description() + "\n";
    return out;
}

class TMAlertViewTest : public AlertViewTest {
protected:
    // The base set-up comes first because it makes the window that screenView reads. The icons are
    // registered anew for each test, so a test may empty the registry without affecting the next
    // one.
    void SetUp() override {
        AlertViewTest::SetUp();
        onMain([] {
            for (const char* icon : {"AlertCaution@2x.png", "AlertStop@2x.png", "Alert@2x.png", "checkmark@2x.png"})
                ui::Image::registerNamed(icon, ui::Size{50, 50});
        });
    }
};

TEST_F(TMAlertViewTest, PartsAndLayoutByStyleAndMode) {
    enum class Kind { Icon, Progress, Spinner };
    struct Row {
        std::uint64_t style;
        const char* icon;  // "" for an icon alert without icon
        Kind kind;
    };
    // Styles 0 to 3 each have an icon of their own, 4 gives the progress layout and 5 the spinner.
    // Style 7 has no icon but still gets the icon layout, with an image view that holds no image.
    // With three modes a row, this makes 21 overlays.
    const Row rows[] = {
        {0, "AlertCaution@2x.png", Kind::Icon}, {1, "AlertStop@2x.png", Kind::Icon}, {2, "Alert@2x.png", Kind::Icon},
        {3, "checkmark@2x.png", Kind::Icon},    {4, "", Kind::Progress},             {5, "", Kind::Spinner},
        {7, "", Kind::Icon},
    };
    const ui::Font helvetica10 = ui::Font::named("Helvetica", 10);
    for (const auto& row : rows) {
        for (std::uint64_t mode : {0u, 1u, 2u}) {
            SCOPED_TRACE("style " + std::to_string(row.style) + ", mode " + std::to_string(mode));
            onMain([&] {
                const auto overlay = TMAlertView::alertViewWithStyle(row.style, "Title", "Message", mode);
                const auto box = overlay->alertView();
                const auto title = overlay->alertTitle();
                // A failed ASSERT leaves just this lambda, so the loops go on with the next mode.
                // It also keeps the lines below from dereferencing a null part.
                ASSERT_TRUE(box && title);
                EXPECT_EQ(overlay->mode(), mode);
                EXPECT_EQ(title->text(), "Title");
                EXPECT_FALSE(overlay->mainAlertView());
                EXPECT_EQ(box->backgroundColor(), ui::Color::whiteColor());
                EXPECT_EQ(box->layer().borderWidth, 1);

                // Backdrop and box size by mode; the box is centred in every mode.
                EXPECT_EQ(static_cast<bool>(overlay->backgroundView()), mode == 0);
                if (mode == 0) {
                    const auto& background = overlay->backgroundView();
                    EXPECT_EQ(background->backgroundColor(), ui::Color::blackColor());
                    EXPECT_EQ(background->layer().borderWidth, 2);
                    EXPECT_TRUE(holds(overlay, {background, LayoutAttribute::Top}, End{overlay, LayoutAttribute::Top}, 0));
                    EXPECT_TRUE(holds(overlay, {overlay, LayoutAttribute::Trailing},
                                      End{background, LayoutAttribute::Trailing}, 0));
                }
                // Comparing with mode != 2 checks both directions: modes 0 and 1 must fix the box
                // at 300 by 200, and mode 2 must not have these constraints. There the size comes
                // from the container once the overlay is shown.
                EXPECT_EQ(holds(overlay, {box, LayoutAttribute::Width}, std::nullopt, 300), mode != 2);
                EXPECT_EQ(holds(overlay, {box, LayoutAttribute::Height}, std::nullopt, 200), mode != 2);
                EXPECT_TRUE(holds(overlay, {box, LayoutAttribute::CenterX}, End{overlay, LayoutAttribute::CenterX}, 0));
                EXPECT_TRUE(holds(overlay, {box, LayoutAttribute::CenterY}, End{overlay, LayoutAttribute::CenterY}, 0));

                const End boxTop{box, LayoutAttribute::Top}, boxBottom{box, LayoutAttribute::Bottom};
                const End titleTop{title, LayoutAttribute::Top}, titleBottom{title, LayoutAttribute::Bottom};
                // Each kind checks which parts exist, which must be absent, and the vertical chain
                // from the box's top to its bottom. The chain matters because the gap constants
                // differ by kind, and for progress also by mode.
                switch (row.kind) {
                    case Kind::Icon: {
                        ASSERT_TRUE(overlay->alertImage() && overlay->alertButton() && overlay->alertMessage());
                        EXPECT_EQ(overlay->alertImage()->frame(), (ui::Rect{5, 5, 50, 50}));
                        const auto image = overlay->alertImage()->image();
                        // A missing image is read as an empty name, so the same line covers style
                        // 7, whose icon is "".
                        EXPECT_EQ(image ? image->name() : "", row.icon);
                        EXPECT_EQ(overlay->alertButton()->currentTitle(), "Dismiss");
                        EXPECT_EQ(overlay->alertButton()->superview(), box);
                        EXPECT_EQ(overlay->alertMessage()->text(), "Message");
                        EXPECT_EQ(overlay->alertMessage()->frame(), (ui::Rect{30, 80, 270, 100}));
                        EXPECT_EQ(title->font(), ui::Font::preferred(ui::TextStyle::Headline));
                        EXPECT_FALSE(overlay->progressView() || overlay->activityIndicatorView());
                        EXPECT_TRUE(holds(box, titleTop, boxTop, 10));
                        EXPECT_TRUE(holds(box, boxBottom, End{overlay->alertButton(), LayoutAttribute::Bottom}, 20));
                        break;
                    }
                    case Kind::Spinner: {
                        const auto spinner = overlay->activityIndicatorView();
                        ASSERT_TRUE(spinner && overlay->alertMessage());
                        EXPECT_TRUE(spinner->isAnimating());
                        EXPECT_EQ(spinner->style(), ui::ActivityIndicatorStyle::Gray);
                        EXPECT_FALSE(spinner->isUserInteractionEnabled());
                        EXPECT_FALSE(overlay->alertButton() || overlay->alertImage() || overlay->progressView());
                        // The spinner's chain runs 10 from the box's top to the title, 30 from the
                        // message to the spinner and 30 from the spinner to the box's bottom.
                        EXPECT_TRUE(holds(box, titleTop, boxTop, 10));
                        EXPECT_TRUE(holds(box, {spinner, LayoutAttribute::Top},
                                          End{overlay->alertMessage(), LayoutAttribute::Bottom}, 30));
                        EXPECT_TRUE(holds(box, boxBottom, End{spinner, LayoutAttribute::Bottom}, 30));
                        break;
                    }
                    case Kind::Progress: {
                        const auto bar = overlay->progressView();
                        ASSERT_TRUE(bar);
                        EXPECT_EQ(bar->progressTintColor(), ui::Color::blackColor());
                        EXPECT_EQ(title->font(), helvetica10);
                        EXPECT_FALSE(overlay->alertButton() || overlay->alertImage() || overlay->activityIndicatorView());
                        const End barTop{bar, LayoutAttribute::Top};
                        // The message sits in a different member by mode: progressAlertMessage in
                        // mode 2, alertMessage in modes 0 and 1, with the other one null. Code
                        // that reads the message of a progress overlay must therefore know the
                        // mode. The gaps differ too: mode 2 uses 4 throughout and fixes the bar's
                        // height at 5, while the others use 10 above the message and 30 around the
                        // bar.
                        if (mode == 2) {
                            const auto message = overlay->progressAlertMessage();
                            ASSERT_TRUE(message);
                            EXPECT_FALSE(overlay->alertMessage());
                            EXPECT_EQ(message->text(), "Message");
                            EXPECT_EQ(message->font(), helvetica10);
                            EXPECT_TRUE(holds(box, titleTop, boxTop, 4));
                            EXPECT_TRUE(holds(box, barTop, End{message, LayoutAttribute::Bottom}, 4));
                            EXPECT_TRUE(holds(box, {bar, LayoutAttribute::Height}, std::nullopt, 5));
                            EXPECT_TRUE(holds(box, boxBottom, End{bar, LayoutAttribute::Bottom}, 4));
                        } else {
                            const auto message = overlay->alertMessage();
                            ASSERT_TRUE(message);
                            EXPECT_FALSE(overlay->progressAlertMessage());
                            EXPECT_EQ(message->font(), helvetica10);
                            EXPECT_EQ(message->frame(), (ui::Rect{100, 2, 300, 20}));
                            EXPECT_TRUE(holds(box, {message, LayoutAttribute::Top}, titleBottom, 10));
                            EXPECT_TRUE(holds(box, barTop, End{message, LayoutAttribute::Bottom}, 30));
                            EXPECT_TRUE(holds(box, boxBottom, End{bar, LayoutAttribute::Bottom}, 30));
                        }
                        EXPECT_TRUE(holds(box, {bar, LayoutAttribute::Leading}, End{box, LayoutAttribute::Leading}, 20));
                        break;
                    }
                }
                // HasFailure covers the whole test so far, so once one combination has failed, the
                // later ones print their constraints as well.
                if (HasFailure()) ADD_FAILURE() << describeConstraints(box);
            });
        }
    }
}

TEST_F(TMAlertViewTest, AGivenImageReplacesTheIconAndAMissingIconLeavesNone) {
    onMain([] {
        auto own = std::make_shared<ui::Image>("own", ui::Size{50, 50});
        EXPECT_EQ(TMAlertView::alertViewWithStyle(1, "T", "M", 1, own)->alertImage()->image(), own);
        // Style 9 is given an image too, to show that the image is used whatever the style number.
        EXPECT_EQ(TMAlertView::alertViewWithStyle(9, "T", "M", 1, own)->alertImage()->image(), own);
        // Emptying the registry comes after the checks with an own image and before the style 0
        // overlay, whose icon can then no longer be found. The image view is still created, just
        // without an image.
        ui::Image::resetRegistry();
        EXPECT_FALSE(TMAlertView::alertViewWithStyle(0, "T", "M", 1)->alertImage()->image());
    });
}

TEST_F(TMAlertViewTest, ShownOnTheScreenAndRemovedThreeSecondsLater) {
    const auto overlay = shown(0, 0, true);
    onMain([&] {
        // This overlay had no superview when it was shown, so showing it attaches it to the
        // screen's view and makes it fill that view.
        EXPECT_EQ(overlay->superview(), screenView());
        EXPECT_EQ(overlay->frame(), screenView()->bounds());
        EXPECT_EQ(overlay->alertView()->center(), overlay->center());
        EXPECT_EQ(overlay->alertView()->layer().cornerRadius, 8);
        EXPECT_EQ(overlay->alertView()->layer().shadowColor, ui::Color::whiteColor());
        EXPECT_EQ(overlay->alertView()->layer().shadowRadius, 10);
        EXPECT_EQ(overlay->alertView()->layer().shadowOpacity, 1);
        EXPECT_EQ(overlay->backgroundView()->alpha(), 0.5);
        EXPECT_TRUE(holds(screenView(), {overlay, LayoutAttribute::Width}, End{screenView(), LayoutAttribute::Width}, 0));
    });
    // 2.9 s stays short of the 3 s delay and the further 0.1 s reaches it. The drain in between
    // lets a removal that came too early take effect before the check.
    advance(2.9);
    drain();
    EXPECT_TRUE(overlay->superview());
    advance(0.1);
    EXPECT_TRUE(pumpUntil([&] { return !overlay->superview(); }, "removal 3 s after showing"));
}

TEST_F(TMAlertViewTest, WithoutAutomaticRemovalItStaysUntilDismissIsTapped) {
    const auto overlay = shown(2, 1);
    onMain([&] {
        EXPECT_EQ(overlay->alertView()->layer().shadowColor, ui::Color::grayColor());
        EXPECT_EQ(overlay->alertView()->layer().shadowRadius, 15);
    });
    // 60 s is twenty times the automatic delay, so a removal timer started by mistake would have
    // fired by now.
    advance(60);
    drain();
    EXPECT_TRUE(overlay->superview());
    // The tap is sent as a control event, and the overlay must be gone when onMain returns: the
    // next check neither advances the time nor pumps the queue.
    onMain([&] { overlay->alertButton()->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside); });
    EXPECT_FALSE(overlay->superview());
}

TEST_F(TMAlertViewTest, AnOverlayInAContainerTiesTheBoxToIt) {
    onMain([&] {
        auto container = std::make_shared<ui::View>(ui::Rect{0, 0, 200, 100});
        screenView()->addSubview(container);
        auto overlay = TMAlertView::alertViewWithStyle(3, "T", "M", 2);
        // The overlay must be in the container before it is shown, since showing keeps a superview
        // that is already set. The box is then tied to the container's width and height, and the
        // overlay takes its bounds, here 200 by 100.
        container->addSubview(overlay);
        overlay->showViewAndAutoDismiss(false);
        EXPECT_EQ(overlay->superview(), container);
        EXPECT_EQ(overlay->alertView()->layer().cornerRadius, 0);
        EXPECT_TRUE(holds(container, {overlay->alertView(), LayoutAttribute::Width},
                          End{container, LayoutAttribute::Width}, 0));
        EXPECT_TRUE(holds(container, {overlay->alertView(), LayoutAttribute::Height},
                          End{container, LayoutAttribute::Height}, 0));
        EXPECT_EQ(overlay->frame(), (ui::Rect{0, 0, 200, 100}));
    });
}

TEST_F(TMAlertViewTest, UpdatesReachTheLabelsAndTextViewsOfTheBox) {
    onMain([] {
        auto compact = TMAlertView::alertViewWithStyle(4, "T", "M", 2);
        // updateTitle writes to the labels of the box, and in this layout the message is a label
        // as well, so both texts become "New". updateMessage below changes the text view and
        // leaves the title at "T".
        compact->updateTitle("New");
        EXPECT_EQ(compact->alertTitle()->text(), "New");
        EXPECT_EQ(compact->progressAlertMessage()->text(), "New");  // a label too
        auto icon = TMAlertView::alertViewWithStyle(0, "T", "M", 0);
        icon->updateMessage("Changed");
        EXPECT_EQ(icon->alertMessage()->text(), "Changed");
        EXPECT_EQ(icon->alertTitle()->text(), "T");
    });
}

TEST_F(TMAlertViewTest, SoundsArePlayedByIdentifier) {
    onMain([] {
        auto overlay = TMAlertView::alertViewWithStyle(0, "T", "M", 0);
        overlay->vibrateDevice();
        overlay->playSoundWithID(1005);
    });
    // The list is compared as a whole, so it must hold just these two sounds in call order:
    // vibrateDevice plays 4095, and playSoundWithID passes its argument on.
    EXPECT_EQ(platform::diagnostics::SystemSound::played(), (std::vector<std::int32_t>{4095, 1005}));
}

}  // namespace
}  // namespace trelmo
