// The console header: which buttons reach which owner, run states, mode sets, the strip height.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>

#include "app/screens/certification/DMTableHeaderView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"
#include "tests/support/UiTestSupport.h"

namespace {

using platform::ui::Button;
namespace ControlEvent = platform::ui::ControlEvent;
using vetrix::DMTableHeaderView;

// Records every message it hears.  `Conforming` declares the header's interface; `OptionalOnly`
// implements only the two optional messages; `Undeclared` implements every message by name but
// does not declare the interface, so only its optional messages are wired.
struct Recorder {
    // One word for each message in the order heard. Repeats are kept, so a button wired twice
    // shows up as a doubled word.
    std::vector<std::string> heard;
};

// Overrides neither of the two questions about optional messages, so the tests expect it to hear
// nothing from the upload and stopping buttons.
class Conforming : public vetrix::DMTableHeaderViewDelegate, public Recorder {
public:
    void domoraPlusButtonTapped() override { heard.push_back("plus"); }
    void domoraDevicesButtonTapped() override { heard.push_back("devices"); }
    void domoraSettingsButtonTapped() override { heard.push_back("settings"); }
    void domoraStartButtonTapped() override { heard.push_back("start"); }
    void domoraStopButtonTapped() override { heard.push_back("stop"); }
    void domoraTrashButtonTapped() override { heard.push_back("trash"); }
    void domoraCloseButtonTapped() override { heard.push_back("close"); }
    void domoraShareButtonTapped() override { heard.push_back("share"); }
};

class ConformingWithOptional : public Conforming {
public:
    // The optional messages come in pairs: the answer here lets the header wire the button, and
    // the method below receives the tap.
    bool respondsToUploadButtonTapped() const override { return true; }
    void domoraUploadButtonTapped() override { heard.push_back("upload"); }
    bool respondsToStoppingButtonTapped() const override { return true; }
    void domoraStoppingButtonTapped() override { heard.push_back("stopping"); }
};

class Undeclared : public vetrix::DMTableHeaderViewOptionalMessages, public Recorder {
public:
    // Has the name of a required message but overrides nothing, because the class does not derive
    // from the delegate interface. The "optional messages only" case expects it not to be called.
    void domoraPlusButtonTapped() { heard.push_back("plus"); }
    bool respondsToUploadButtonTapped() const override { return true; }
    void domoraUploadButtonTapped() override { heard.push_back("upload"); }
    bool respondsToStoppingButtonTapped() const override { return true; }
    void domoraStoppingButtonTapped() override { heard.push_back("stopping"); }
};

class HeaderViewTest : public uitest::UiTest {
protected:
    // The header is not placed in a window and not laid out here, so each test decides when the
    // first layout pass happens.
    std::shared_ptr<DMTableHeaderView> make() {
        return DMTableHeaderView::initWithFrame(platform::ui::Rect(0, 0, 390, 274));
    }
    // Taps every button (hidden or not: the wiring is what is tested) and says what was heard.
    static std::vector<std::string> tapAll(DMTableHeaderView& h, Recorder& r) {
        r.heard.clear();
        // This order fixes the order of the expected lists: stopping comes before upload, and
        // close before share.
        for (const auto& b : {h.addButton, h.settingsButton, h.devicesButton, h.playButton, h.stopButton,
                              h.stoppingButton, h.uploadButton, h.trashButton, h.closeButton, h.shareDMTestResultButton})
            b->sendActionsForControlEvents(ControlEvent::TouchUpInside);
        return r.heard;
    }
    static void layoutPasses(DMTableHeaderView& h, int passes) {
        for (int i = 0; i < passes; ++i) {
            // The view is marked again for each pass, since layoutIfNeeded does no work on a view
            // that does not need layout.
            h.setNeedsLayout();
            h.layoutIfNeeded();
        }
    }
};

// Wiring happens during layout, so the number of passes before and after setting the delegate is
// varied. Every case must end with one action per wired button, however many passes were made.
TEST_F(HeaderViewTest, ButtonsAreWiredByDeclaredConformanceAndOptionalAnswersOncePerTap) {
    const std::vector<std::string> required = {"plus", "settings", "devices", "start", "stop", "trash", "close", "share"};
    const std::vector<std::string> withOptional = {"plus",     "settings", "devices", "start", "stop",
                                                   "stopping", "upload",   "trash",   "close", "share"};
    struct Case {
        const char* name;
        // Sets the delegate and returns it as a Recorder. The test holds the returned pointer
        // while it taps, which keeps the delegate alive for that time.
        std::function<std::shared_ptr<Recorder>(DMTableHeaderView&)> attach;
        int passesBefore;  // layout passes before the delegate is set (a delegate set later)
        int passesAfter;
        std::vector<std::string> expected;
    };
    // Generic, so that setDelegate receives a pointer to the concrete class. Passing a Recorder
    // pointer would hide which interfaces the object declares.
    auto attach = [](auto delegate) {
        return [delegate](DMTableHeaderView& h) -> std::shared_ptr<Recorder> {
            auto d = delegate();
            h.setDelegate(d);
            return d;
        };
    };
    const Case cases[] = {
        {"conforming", attach([] { return std::make_shared<Conforming>(); }), 0, 1, required},
        {"conforming with optional", attach([] { return std::make_shared<ConformingWithOptional>(); }), 0, 1,
         withOptional},
        {"optional messages only", attach([] { return std::make_shared<Undeclared>(); }), 0, 1, {"stopping", "upload"}},
        {"set after layout", attach([] { return std::make_shared<ConformingWithOptional>(); }), 3, 1, withOptional},
        {"many layout passes", attach([] { return std::make_shared<ConformingWithOptional>(); }), 0, 25,
         withOptional},
    };
    onMain([&] {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            auto header = make();
            // In the "set after layout" case three passes run without a delegate. They must not
            // use up the wiring that is due once a delegate is set.
            layoutPasses(*header, c.passesBefore);
            auto recorder = c.attach(*header);
            EXPECT_EQ(tapAll(*header, *recorder), std::vector<std::string>{}) << "no wiring before a layout pass";
            layoutPasses(*header, c.passesAfter);
            // Compares the full list, so a missing button and a double one both fail. If each of
            // the 25 passes wired again, "plus" would be heard 25 times.
            EXPECT_EQ(tapAll(*header, *recorder), c.expected);
            // Counts the actions on the button itself. For the object with only optional messages
            // the list begins with "stopping", so 0 is expected on the add button although the
            // class has a method for it.
            EXPECT_EQ(header->addButton->actionCount(ControlEvent::TouchUpInside),
                      c.expected.front() == "plus" ? 1u : 0u);
        }
        // No delegate: layout passes wire nothing.
        auto lone = make();
        layoutPasses(*lone, 2);
        EXPECT_EQ(lone->playButton->actionCount(ControlEvent::TouchUpInside), 0u);
    });
}

// Play, stop and stopping take turns in the centre, so each state must show one and hide the other
// two.
TEST_F(HeaderViewTest, RunStatesShowOneCentreButton) {
    struct Case {
        // A pointer to the header's method, so the table can name the call beside the three
        // visibilities it should give.
        void (DMTableHeaderView::*show)();
        bool play, stop, stopping;
    };
    // The cases run in this order on one header, so each starts from the state before it. Stopping
    // is reached twice, once from stop and once from start.
    const Case cases[] = {
        {&DMTableHeaderView::showStopView, false, true, false},
        {&DMTableHeaderView::showStoppingView, false, false, true},
        {&DMTableHeaderView::showStartView, true, false, false},
        {&DMTableHeaderView::showStoppingView, false, false, true},
    };
    onMain([&] {
        auto header = make();
        // Before any call, a new header already shows the start state.
        EXPECT_FALSE(header->playButton->isHidden());
        EXPECT_TRUE(header->stopButton->isHidden());
        EXPECT_TRUE(header->stoppingButton->isHidden());
        for (const auto& c : cases) {
            ((*header).*c.show)();
            // The table says what is visible while the button reports what is hidden, hence the
            // negation.
            EXPECT_EQ(!header->playButton->isHidden(), c.play);
            EXPECT_EQ(!header->stopButton->isHidden(), c.stop);
            EXPECT_EQ(!header->stoppingButton->isHidden(), c.stopping);
        }
    });
}

// The horizontal set as "button attribute", one entry per constraint.
std::vector<std::string> horizontalSet(const DMTableHeaderView& h) {
    // The devices button is left out of this table, so a constraint on it would appear as "?" and
    // fail the comparison.
    const std::pair<const Button*, const char*> names[] = {
        {h.addButton.get(), "add"},         {h.settingsButton.get(), "settings"}, {h.playButton.get(), "play"},
        {h.stopButton.get(), "stop"},       {h.stoppingButton.get(), "stopping"}, {h.uploadButton.get(), "upload"},
        {h.trashButton.get(), "trash"},     {h.closeButton.get(), "close"},
        {h.shareDMTestResultButton.get(), "share"}};
    std::vector<std::string> out;
    for (const auto& c : h.specificButtonConstraints) {
        std::string name = "?";
        for (const auto& [button, label] : names)
            if (c->firstItemPointer() == static_cast<const platform::ui::LayoutItem*>(button)) name = label;
        // A constraint that is listed but inactive would have no effect on the layout, so being in
        // the list is not enough.
        EXPECT_TRUE(c->isActive()) << name;
        out.push_back(name);
    }
    // Sorted so that the tests do not depend on the order in which the header adds its
    // constraints. Duplicates remain and would be noticed.
    std::sort(out.begin(), out.end());
    return out;
}

// Gives the visible buttons in the order of the table below, without sorting. Stop, stopping and
// devices are not covered, so the result says nothing about them.
std::vector<std::string> visible(const DMTableHeaderView& h) {
    std::vector<std::string> out;
    const std::pair<std::shared_ptr<Button>, const char*> buttons[] = {
        {h.addButton, "add"},       {h.settingsButton, "settings"}, {h.playButton, "play"},
        {h.uploadButton, "upload"}, {h.trashButton, "trash"},       {h.shareDMTestResultButton, "share"},
        {h.closeButton, "close"}};
    for (const auto& [button, name] : buttons)
        if (!button->isHidden()) out.push_back(name);
    return out;
}

// Compares two separate things in each mode: which buttons have a horizontal constraint and which
// are visible. They need not agree, as a hidden button may keep its constraint.
TEST_F(HeaderViewTest, ModeSetsReplaceTheHorizontalConstraintsAndHideButtons) {
    onMain([&] {
        auto header = make();
        // Nine constraints at construction, including those of upload, stop and stopping, which
        // are hidden at that point.
        EXPECT_EQ(horizontalSet(*header), (std::vector<std::string>{"add", "close", "play", "settings", "share",
                                                                     "stop", "stopping", "trash", "upload"}));
        EXPECT_EQ(visible(*header), (std::vector<std::string>{"add", "settings", "play", "trash", "share", "close"}));
        // A copy of the list, because the mode switch replaces the header's own. It keeps the
        // first constraints reachable, so that they can be seen to be inactive.
        const auto construction = header->specificButtonConstraints;

        header->showCertificationMode();
        for (const auto& c : construction) EXPECT_FALSE(c->isActive());
        EXPECT_EQ(horizontalSet(*header), (std::vector<std::string>{"close", "play", "settings", "stop", "stopping"}));
        EXPECT_EQ(visible(*header), (std::vector<std::string>{"settings", "play", "close"}));

        // A new header, since buttons hidden by certification mode would otherwise still be hidden
        // here.
        auto simple = make();
        simple->showSimpleMode();
        // Only upload has lost its constraint, which leaves eight. Close keeps its constraint
        // although it is absent from the visible list below.
        EXPECT_EQ(horizontalSet(*simple), (std::vector<std::string>{"add", "close", "play", "settings", "share", "stop",
                                                                     "stopping", "trash"}));
        EXPECT_EQ(visible(*simple), (std::vector<std::string>{"add", "settings", "play", "trash", "share"}));
        // A later switch does not show again what the first mode hid.
        simple->showCertificationMode();
        EXPECT_TRUE(simple->closeButton->isHidden());
    });
}

// Enabling and visibility are separate states. The background colour follows the enabling, green
// for enabled and grey for disabled, even while the button cannot be seen.
TEST_F(HeaderViewTest, UploadStaysHiddenWhateverItsEnabling) {
    onMain([&] {
        auto header = make();
        EXPECT_TRUE(header->uploadButton->isHidden());
        EXPECT_FALSE(header->uploadButton->isEnabled());
        header->enableUploadButton();
        EXPECT_TRUE(header->uploadButton->isHidden());
        EXPECT_TRUE(header->uploadButton->isEnabled());
        EXPECT_EQ(header->uploadButton->backgroundColor(), DMTableHeaderView::greenButtonColor());
        header->disableUploadButton();
        EXPECT_TRUE(header->uploadButton->isHidden());
        EXPECT_FALSE(header->uploadButton->isEnabled());
        EXPECT_EQ(header->uploadButton->backgroundColor(), DMTableHeaderView::greyButtonColor());
    });
}

// Takes the first height constraint that the strip holds on itself. Without one the result is -1,
// which matches neither expected height, so the test fails with a clear value.
double stripHeight(const DMTableHeaderView& h) {
    for (const auto& c : h.buttonContainerView->constraints())
        if (c->firstItemPointer() == h.buttonContainerView.get() &&
            c->firstAttribute() == platform::ui::LayoutAttribute::Height)
            return c->constant();
    return -1;
}

// The strip is 20 points taller, 68 + 20 = 88, when the key window has a top inset. The header is
// measured straight after construction, with no layout pass, so the height must be settled while
// it is being built.
TEST_F(HeaderViewTest, StripIs68PointsOr88UnderATopSafeAreaInset) {
    struct Case {
        const char* name;
        std::optional<platform::ui::Rect> keyWindow;  // none: no key window
        double height;
    };
    const Case cases[] = {
        {"no key window", std::nullopt, 68},
        {"portrait phone (status-bar inset)", platform::ui::Rect(0, 0, 390, 844), 88},
        {"landscape phone (no top inset)", platform::ui::Rect(0, 0, 844, 390), 68},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        onMain([&] {
            // Declared outside the if, so the window lives until the end of the block and is still
            // there when the header is made.
            std::shared_ptr<platform::ui::Window> window;
            if (c.keyWindow) {
                window = std::make_shared<platform::ui::Window>(*c.keyWindow);
                window->setRootViewController(std::make_shared<platform::ui::ViewController>(""));
                window->makeKeyAndVisible();
            }
            // Made after the window has become key, because the height depends on the key window
            // at that moment.
            auto header = make();
            EXPECT_EQ(stripHeight(*header), c.height);
            // Every button sits 8 pt below the strip's centre line.
            int centred = 0;
            for (const auto& k : header->constraints())
                if (k->firstAttribute() == platform::ui::LayoutAttribute::CenterY) {
                    EXPECT_EQ(k->secondItemPointer(), header->buttonContainerView.get());
                    EXPECT_EQ(k->constant(), 8);
                    ++centred;
                }
            // One for each of the ten buttons that tapAll goes through. Without this count the
            // loop would also pass if there were no such constraints.
            EXPECT_EQ(centred, 10);
        });
        // Clears the shared application between cases, so that the key window of one case does not
        // decide the height in the next.
        onMain([] { platform::ui::Application::shared().reset(); });
    }
}

}  // namespace
