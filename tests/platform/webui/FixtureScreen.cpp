/*
 * Builds a screen of controls whose handlers write what the user did into public members, so that
 * a test can drive the screen and then read the result. `viewDidLoad` creates the views, wires
 * their actions and adds them to the root view. Taps, row selections, a finished share and the
 * alert's choice report through the one `countLabel`, so it shows the latest of them. The helpers
 * `DigitsOnly` and `Rooms` stay private to this file, and the screen holds them through `keep_`.
 */
#include "tests/platform/webui/FixtureScreen.h"

#include "platform/dispatch/Queue.h"
#include "platform/ui/ActivityViewController.h"
#include "platform/ui/AlertAction.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TableViewDataSource.h"
#include "platform/ui/TableViewDelegate.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextFieldDelegate.h"
#include "platform/ui/TextView.h"

namespace webuitest {

using namespace platform::ui;

namespace {

// Only digits go into the field.
struct DigitsOnly : TextFieldDelegate {
    // The replacement is judged as a whole: "4a" is refused outright rather than cut to "4". An
    // empty replacement passes, so deleting still works.
    bool textFieldShouldChangeCharactersInRange(TextField&, TextRange, const std::string& replacement) override {
        for (char c : replacement)
            if (c < '0' || c > '9') return false;
        return true;
    }
};

// One object serves as both data source and delegate, so the row shown and the row recorded come
// from the same `names`. `owner` is a raw pointer because the screen already owns this object; a
// shared one would form a cycle. It must be set before a row is selected.
struct Rooms : TableViewDataSource, TableViewDelegate {
    // The middle name contains markup, so row 1 shows whether a front end displays it as plain
    // text.
    std::vector<std::string> names{"Kitchen", FixtureScreen::kMarkupName, "Hall"};
    FixtureScreen* owner = nullptr;
    int64_t tableViewNumberOfRowsInSection(TableView&, int64_t) override {
        return static_cast<int64_t>(names.size());
    }
    // The text is set on a reused cell as well as a new one, since a reused cell may still carry
    // another row's name. The index isn't checked: it relies on rows staying below the count given
    // above, 0 to 2 here.
    std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(TableView& t, const IndexPath& ip) override {
        auto cell = t.dequeueReusableCellWithIdentifier("room");
        if (!cell) cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "room");
        cell->textLabel()->setText(names[static_cast<std::size_t>(ip.row)]);
        return cell;
    }
    std::optional<std::string> tableViewTitleForHeaderInSection(TableView&, int64_t) override { return "Rooms"; }
    // Selecting the same row twice records it twice, in order.
    void tableViewDidSelectRowAtIndexPath(TableView&, const IndexPath& ip) override {
        owner->rowsSelected.push_back(names[static_cast<std::size_t>(ip.row)]);
        owner->countLabel->setText("Selected " + names[static_cast<std::size_t>(ip.row)]);
    }
};

std::shared_ptr<Button> button(const std::string& title, const std::string& id, Rect frame) {
    auto b = Button::withType(ButtonType::System);
    b->setTitle(title, ControlState::Normal);
    b->setAccessibilityIdentifier(id);
    b->setFrame(frame);
    return b;
}

}  // namespace

void FixtureScreen::viewDidLoad() {
    setTitle("Fixture");
    auto root = view();
    root->setBackgroundColor(Color::whiteColor());

    countLabel = std::make_shared<Label>();
    countLabel->setAccessibilityIdentifier("count");
    countLabel->setText("Taps: 0");
    countLabel->setFrame(Rect(16, 16, 200, 24));
    root->addSubview(countLabel);

    tapButton = button("Tap me", "tap", Rect(16, 48, 120, 36));
    // Capturing `this` rather than a shared pointer avoids a cycle, as the screen owns the button
    // that holds the handler.
    tapButton->addAction(
        "count",
        [this](const std::shared_ptr<Control>&) {
            // Counted rather than asserted, so a tap delivered on the wrong queue still registers
            // and a test can check both counters.
            if (!platform::dispatch::Queue::isMainQueue()) ++tapsOffMain;
            countLabel->setText("Taps: " + std::to_string(++taps));
        },
        ControlEvent::TouchUpInside);
    root->addSubview(tapButton);

    // The three buttons below share this handler, so `refusedTaps` stays 0 as long as none of them
    // lets a tap through.
    auto refused = [this](const std::shared_ptr<Control>&) { ++refusedTaps; };
    hiddenButton = button("Hidden", "hidden", Rect(150, 48, 80, 36));
    hiddenButton->setHidden(true);
    // Takes the same frame as the hidden button, which isn't drawn, so only this one shows there.
    disabledButton = button("Disabled", "disabled", Rect(150, 48, 80, 36));
    disabledButton->setEnabled(false);
    coveredButton = button("Covered", "covered", Rect(250, 48, 100, 36));
    for (const auto& b : {hiddenButton, disabledButton, coveredButton}) {
        b->addAction("refused", refused, ControlEvent::TouchUpInside);
        root->addSubview(b);
    }
    // Must be added after `coveredButton` to lie above it. It spans x 240 to 370 and y 44 to 88,
    // enclosing the button's 250 to 350 and 48 to 84; a change to either frame must keep that. The
    // partial alpha leaves the button visible underneath.
    cover = std::make_shared<View>(Rect(240, 44, 130, 44));
    cover->setBackgroundColor(Color::rgb255(255, 204, 0, 0.6));
    cover->setAccessibilityIdentifier("cover");
    root->addSubview(cover);

    digits = std::make_shared<TextField>();
    digits->setAccessibilityIdentifier("digits");
    digits->setPlaceholder("Digits only");
    digits->setText("12");
    digits->setFrame(Rect(16, 96, 170, 36));
    auto digitsDelegate = std::make_shared<DigitsOnly>();
    digits->setDelegate(digitsDelegate);
    root->addSubview(digits);

    secret = std::make_shared<TextField>();
    secret->setAccessibilityIdentifier("secret");
    secret->setPlaceholder("Password");
    secret->setSecureTextEntry(true);
    secret->setText(kSecret);
    secret->setFrame(Rect(200, 96, 170, 36));
    root->addSubview(secret);

    power = std::make_shared<Switch>();
    power->setAccessibilityIdentifier("power");
    power->setFrame(Rect(16, 144, 60, 32));
    powerLabel = std::make_shared<Label>();
    powerLabel->setAccessibilityIdentifier("powerLabel");
    powerLabel->setText("Power off");
    powerLabel->setFrame(Rect(90, 148, 150, 24));
    // The label follows the switch only through this event, so its starting text, "Power off", is
    // set by hand above.
    power->addAction(
        "power", [this](const std::shared_ptr<Control>&) { powerLabel->setText(power->isOn() ? "Power on" : "Power off"); },
        ControlEvent::ValueChanged);
    root->addSubview(power);
    root->addSubview(powerLabel);

    auto ask = button("Remove…", "ask", Rect(250, 144, 120, 32));
    ask->addAction(
        "ask", [this](const std::shared_ptr<Control>&) { askToRemove(); }, ControlEvent::TouchUpInside);
    root->addSubview(ask);

    auto share = button("Share", "share", Rect(16, 184, 80, 32));
    share->addAction(
        "share",
        [this](const std::shared_ptr<Control>&) {
            auto sheet = std::make_shared<ActivityViewController>(
                std::vector<platform::foundation::Value>{platform::foundation::Value(std::string(kShared))},
                std::vector<std::shared_ptr<Activity>>{});
            // The handler may run after the screen has gone, so it holds the label weakly and then
            // does nothing. A cancelled share leaves the text as it was.
            std::weak_ptr<Label> label = countLabel;
            sheet->setCompletionWithItemsHandler([label](auto type, bool completed, auto&&...) {
                if (auto l = label.lock(); l && completed && type) l->setText("Shared via " + *type);
            });
            presentViewController(sheet, true, nullptr);
        },
        ControlEvent::TouchUpInside);
    root->addSubview(share);

    // Pinned by constraints rather than a frame: a changed constant moves it.
    tickLabel = std::make_shared<Label>();
    tickLabel->setAccessibilityIdentifier("tick");
    tickLabel->setText("Ticks: 0");
    // Otherwise the constraints derived from the label's frame would conflict with the anchors
    // below.
    tickLabel->setTranslatesAutoresizingMaskIntoConstraints(false);
    root->addSubview(tickLabel);
    // Activated only after `addSubview`, because both views must belong to one hierarchy. The
    // trailing constant is negative to place the label 16 points inside the right edge.
    tickLabel->topAnchor().constraintEqualToAnchor(root->topAnchor(), 188)->setActive(true);
    tickLabel->trailingAnchor().constraintEqualToAnchor(root->trailingAnchor(), -16)->setActive(true);

    auto rooms = std::make_shared<Rooms>();
    rooms->owner = this;
    table = std::make_shared<TableView>(Rect(0, 220, 390, 200), TableViewStyle::Plain);
    table->setAccessibilityIdentifier("rooms");
    table->setDataSource(rooms);
    table->setDelegate(rooms);
    root->addSubview(table);

    console = std::make_shared<TextView>();
    console->setAccessibilityIdentifier("console");
    console->setEditable(false);
    console->setFrame(Rect(0, 430, 390, 300));
    root->addSubview(console);

    // Keeps both helpers alive as long as the screen. The `void` pointer lets the header avoid
    // naming types local to this file, and the shared pointer still destroys the pair correctly.
    keep_ = std::make_shared<std::pair<std::shared_ptr<DigitsOnly>, std::shared_ptr<Rooms>>>(digitsDelegate, rooms);
}

// Needs `viewDidLoad` to have run, since that creates `console`.
void FixtureScreen::log(const std::string& line) { console->appendText(line + "\n"); }

// The screen must be owned by a `shared_ptr` for `shared_from_this` to work. The handlers hold it
// weakly, so a pending alert doesn't keep it alive.
void FixtureScreen::askToRemove() {
    auto alert = AlertController::make("Remove the lamp?", "It leaves the home.", AlertControllerStyle::Alert);
    std::weak_ptr<FixtureScreen> weak = std::static_pointer_cast<FixtureScreen>(shared_from_this());
    // Both actions share one handler and are told apart by title: choosing "Remove" sets
    // `alertChoice` to "Remove" and the label to "Chose Remove". Nothing else changes.
    for (const char* title : {"Keep", "Remove"})
        alert->addAction(AlertAction::make(title, AlertActionStyle::Default, [weak](const std::shared_ptr<AlertAction>& a) {
            if (auto self = weak.lock()) {
                self->alertChoice = a->title();
                self->countLabel->setText("Chose " + a->title());
            }
        }));
    presentViewController(alert, true, nullptr);
}

}  // namespace webuitest
