/*
 * Keeps an alert's title, message, fields and actions as plain data and builds the view hierarchy
 * from them. Before the view is loaded, changes only update the data; afterwards, new actions or
 * fields trigger a full rebuild, while title and message changes go straight to their labels. A
 * button's tap leads to tapAction, which finds the action by title, dismisses the alert and queues
 * the handler on the main queue.
 */
#include "platform/ui/AlertController.h"

#include "platform/dispatch/Queue.h"
#include "platform/ui/Button.h"
#include "platform/ui/Log.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/Screen.h"

namespace platform::ui {

AlertController::AlertController(std::optional<std::string> title, std::optional<std::string> message,
                                 AlertControllerStyle style)
    : title_(std::move(title)), message_(std::move(message)), style_(style) {
    // The base controller gets the title too, but only when there is one.
    if (title_) ViewController::setTitleQuietly(*title_);
    setModalPresentationStyle(style == AlertControllerStyle::ActionSheet ? ModalPresentationStyle::Popover
                                                                         : ModalPresentationStyle::OverFullScreen);
}

void AlertController::setAlertTitle(std::optional<std::string> title) {
    // The main-thread check applies just while the alert is on screen, which leaves it free to be
    // built elsewhere beforehand.
    if (isOnScreen()) PLATFORM_UI_MAIN_ONLY("AlertController::setAlertTitle");
    title_ = std::move(title);
    if (titleLabel_) titleLabel_->setText(title_.value_or(""));
}

void AlertController::setMessage(std::optional<std::string> message) {
    if (isOnScreen()) PLATFORM_UI_MAIN_ONLY("AlertController::setMessage");
    message_ = std::move(message);
    // The label exists only once rebuild has run; until then the stored message is enough. Hiding
    // the label for an absent message matches what rebuild does.
    if (messageLabel_) {
        messageLabel_->setText(message_.value_or(""));
        messageLabel_->setHidden(!message_);
    }
}

void AlertController::addAction(const std::shared_ptr<AlertAction>& action) {
    if (isOnScreen()) PLATFORM_UI_MAIN_ONLY("AlertController::addAction");
    if (!action) return;
    actions_.push_back(action);
    if (isViewLoaded()) rebuild();
}

void AlertController::addTextField(const std::function<void(TextField&)>& configurationHandler) {
    if (style_ != AlertControllerStyle::Alert) {
        logError("text fields can only be added to an alert, not an action sheet");
        return;
    }
    // The scope lasts to the end of the method, so it covers creating the field, the caller's
    // configuration and any rebuild.
    OffMainConstructionScope building;
    auto field = std::make_shared<TextField>();
    field->setBorderStyle(TextBorderStyle::Line);
    if (configurationHandler) configurationHandler(*field);
    // Added after the configuration handler returns, so textFields() does not yet list the field
    // while the handler runs.
    textFields_.push_back(field);
    if (isViewLoaded()) rebuild();
}

void AlertController::loadView() {
    // The view must be set before rebuild, which fetches it through view().
    setView(std::make_shared<View>(Rect(Point{0, 0}, Screen::main().bounds().size)));
    rebuild();
}

// Throws away all subviews and lays them in again in the order title, message, fields, buttons.
// Labels and buttons are new each time, but the text field objects are reused, so whatever they
// hold survives an action added later.
void AlertController::rebuild() {
    auto v = view();
    // Iterates over a copy because removeFromSuperview changes the list being walked.
    for (const auto& s : std::vector<std::shared_ptr<View>>(v->subviews())) s->removeFromSuperview();
    titleLabel_ = std::make_shared<Label>();
    titleLabel_->setText(title_.value_or(""));
    titleLabel_->setFont(Font::boldSystemFont(17));
    titleLabel_->setHidden(!title_);
    v->addSubview(titleLabel_);
    messageLabel_ = std::make_shared<Label>();
    messageLabel_->setText(message_.value_or(""));
    // Zero lifts the line limit, so a long message can wrap.
    messageLabel_->setNumberOfLines(0);
    messageLabel_->setHidden(!message_);
    v->addSubview(messageLabel_);
    for (const auto& f : textFields_) v->addSubview(f);
    // A strong capture would form a cycle: the alert owns its view, the view its buttons, and each
    // button its block. It also means the alert must already be owned by a shared_ptr.
    std::weak_ptr<AlertController> weak = std::static_pointer_cast<AlertController>(shared_from_this());
    for (const auto& action : actions_) {
        auto button = Button::withType(ButtonType::System);
        button->setTitle(action->title(), ControlState::Normal);
        // Takes the action's enabled state as it is now; tapAction reads the action itself again.
        button->setEnabled(action->isEnabled());
        if (action->style() == AlertActionStyle::Destructive)
            button->setTitleColor(Color::redColor(), ControlState::Normal);
        const std::string title = action->title();
        button->addAction(
            "alertAction",
            [weak, title](const std::shared_ptr<Control>&) {
                if (auto alert = weak.lock()) alert->tapAction(title);
            },
            ControlEvent::TouchUpInside);
        v->addSubview(button);
    }
}

bool AlertController::tapAction(const std::string& title) {
    PLATFORM_UI_MAIN_ONLY("AlertController::tapAction");
    // Only a shown alert takes taps: a second tap after the first dismissed it does nothing.
    if (!isOnScreen() || !presentingViewController()) return false;
    std::shared_ptr<AlertAction> chosen;
    // Takes the first enabled match, so with two actions titled "OK" of which the first is
    // disabled, the second is chosen. Without a match the alert stays up.
    for (const auto& a : actions_)
        if (a->title() == title && a->isEnabled()) {
            chosen = a;
            break;
        }
    if (!chosen) return false;
    auto self = std::static_pointer_cast<AlertController>(shared_from_this());
    dismissViewControllerAnimated(true);
    // Queued rather than called, so the handler runs after this call has unwound and may itself
    // present something. The block holds the action and the alert, as dismissal may have released
    // the other references.
    if (chosen->handler()) dispatch::Queue::main()->async([chosen, self] { chosen->handler()(chosen); });
    return true;
}

void AlertController::describeProperties(Properties& out) const {
    out.emplace_back("style", style_ == AlertControllerStyle::Alert ? "alert" : "actionSheet");
    if (title_) out.emplace_back("title", *title_);
    if (message_) out.emplace_back("message", *message_);
    // A field showing "Ann" with the placeholder "Name" is listed as "Ann (Name)".
    for (const auto& f : textFields_)
        out.emplace_back("textField",
                         f->displayedText() + (f->placeholder().empty() ? "" : " (" + f->placeholder() + ")"));
    for (const auto& a : actions_)
        out.emplace_back(
            "action", a->title() + " [" + alertActionStyleName(a->style()) + "]" + (a->isEnabled() ? "" : " disabled"));
}

}  // namespace platform::ui
