/*
 * Builds an alert box inside an overlay view, shows it over the current window or an existing
 * container, and takes it away again. alertViewWithStyle() creates the parts that the style and
 * mode need and ties them together with constraints; the show methods rely on that box, so the
 * factory has to run first. The progress variants return a callback that moves each update to the
 * main queue. The overlay goes when its button is pressed, after the automatic delay, or after
 * progress has finished. Queued blocks and callbacks hold a shared pointer to it, so it lives at
 * least as long as they do.
 */
#include "framework/ui/TMAlertView.h"

#include <chrono>
#include <map>

#include "platform/diagnostics/SystemSound.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Queue.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Log.h"
#include "platform/ui/ProgressView.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TextView.h"
#include "platform/ui/VisualFormat.h"
#include "platform/ui/Window.h"

namespace trelmo {

namespace ui = platform::ui;
using platform::dispatch::Queue;

namespace {

// Used by the progress style only; the other styles pass no font and get the preferred text
// styles.
constexpr const char* kProgressFontFamily = "Helvetica";
constexpr double kProgressFontSize = 10;

// Goes through a duration in double, so that a fractional number of seconds is kept as far as the
// clock's tick allows.
platform::dispatch::Clock::Duration autoDismissDelay() {
    return std::chrono::duration_cast<platform::dispatch::Clock::Duration>(
        std::chrono::duration<double>(TMAlertView::kAutoDismissSeconds));
}

}  // namespace

// The activity and progress styles have no icon and share the empty name with unknown values. The
// caller takes "" as nothing to load and logs no error for it.
std::string TMAlertView::iconNameForStyle(std::uint64_t style) {
    switch (style) {
        case kStyleCaution: return "AlertCaution@2x.png";
        case kStyleStop: return "AlertStop@2x.png";
        case kStyleAlert: return "Alert@2x.png";
        case kStyleCheckmark: return "checkmark@2x.png";
        default: return "";
    }
}

std::shared_ptr<TMAlertView> TMAlertView::alertViewWithStyle(std::uint64_t style, const std::string& title,
                                                             const std::string& message, std::uint64_t mode,
                                                             std::shared_ptr<ui::Image> image) {
    auto overlay = std::make_shared<TMAlertView>();
    // Has to be set before setupAlertView(), which reads it to decide on the box's frame.
    overlay->mode_ = mode;
    if (mode == kModeFullScreen) {
        // Added before the box, since later subviews are drawn on top of earlier ones.
        overlay->setupBackground();
        overlay->layout(overlay, {"V:|[background]|", "H:|[background]|"});
    }
    overlay->setupAlertView();
    // A compact box gets no fixed size here. It is matched to its container when the overlay is
    // shown inside one.
    if (mode == kModeFullScreen || mode == kModeBox) overlay->layout(overlay, {"V:[alert(200)]", "H:[alert(300)]"});
    const auto& box = overlay->alertView_;
    overlay->addConstraints({box->centerXAnchor().constraintEqualToAnchor(overlay->centerXAnchor()),
                             box->centerYAnchor().constraintEqualToAnchor(overlay->centerYAnchor())});

    if (style == kStyleActivity) {
        overlay->alertTitle_ = labelWithText(title, nullptr);
        overlay->alertMessage_ = ViewWithText(message, nullptr);
        overlay->activityIndicator_ = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorStyle::Gray);
        overlay->activityIndicator_->setUserInteractionEnabled(false);
        overlay->activityIndicator_->startAnimating();
        box->addSubview(overlay->alertTitle_);
        box->addSubview(overlay->alertMessage_);
        box->addSubview(overlay->activityIndicator_);
        // The subviews must be in the box by now: "|" stands for the superview's edge, and a
        // constraint needs a common ancestor of its views.
        overlay->layout(box, {"V:|-(10)-[title]", "V:[message]-(30)-[indicator]-(30)-|", "H:|-[title]-|",
                              "H:|-[message]-|", "H:|-[indicator]-|"});
    } else if (style == kStyleProgress) {
        const ui::Font font = ui::Font::named(kProgressFontFamily, kProgressFontSize);
        overlay->progressView_ = std::make_shared<ui::ProgressView>();
        overlay->progressView_->setProgressTintColor(ui::Color::blackColor());
        overlay->alertTitle_ = labelWithText(title, &font);
        box->addSubview(overlay->alertTitle_);
        if (mode == kModeCompact) {
            // The compact message is a label in a field of its own, and alertMessage_ stays null.
            // layout() finds either one under the name "message".
            overlay->progressAlertMessage_ = labelWithText(message, &font);
            box->addSubview(overlay->progressAlertMessage_);
            box->addSubview(overlay->progressView_);
            // The bar is 5 points high with 4 above and 4 below, so the message ends 13 points
            // above the bottom of the box.
            overlay->layout(box, {"V:|-(4)-[title]", "V:[message]-(4)-[indicator(5)]-(4)-|"});
        } else {
            overlay->alertMessage_ = ViewWithText(message, &font);
            box->addSubview(overlay->alertMessage_);
            box->addSubview(overlay->progressView_);
            // This chain hangs from the bottom edge: 30 points, the bar, 30 points, the message,
            // 10 points, the title.
            overlay->layout(box, {"V:[title]-(10)-[message]-(30)-[indicator]-(30)-|"});
        }
        overlay->layout(box, {"H:|-[title]-|", "H:|-[message]-|", "H:|-[indicator]-|"});
    } else {
        overlay->alertImage_ = std::make_shared<ui::ImageView>();
        overlay->alertImage_->setFrame(ui::Rect{5, 5, 50, 50});
        // A caller's image takes precedence over the style's icon. An icon that cannot be loaded
        // is logged, and the alert is still built.
        if (!image) {
            const auto icon = iconNameForStyle(style);
            if (!icon.empty()) {
                image = ui::Image::named(icon);
                if (!image) ui::logError("alert icon image not found: " + icon);
            }
        }
        overlay->alertImage_->setImage(std::move(image));
        overlay->alertTitle_ = labelWithText(title, nullptr);
        overlay->alertMessage_ = ViewWithText(message, nullptr);
        box->addSubview(overlay->alertImage_);
        box->addSubview(overlay->alertTitle_);
        box->addSubview(overlay->alertMessage_);
        // Comes before the layout call because it creates the view that the formats name as
        // "button".
        overlay->setupButtonWithTitle("Dismiss");
        overlay->layout(box, {"V:|-(10)-[title]", "V:[button]-|", "H:|-[title]-|", "H:|-[button]-|"});
    }
    return overlay;
}

// Gathers the views that exist so far under the names the formats use, then adds the resulting
// constraints to `holder`. It can be called repeatedly while the alert is being built, but a
// format may name only views created before that call.
void TMAlertView::layout(const std::shared_ptr<ui::View>& holder, std::initializer_list<const char*> formats) {
    std::map<std::string, std::shared_ptr<ui::View>> views;
    // "message" and "indicator" each stand for one of two fields, the text view before the label
    // and the progress bar before the activity indicator. The formats can thus stay the same
    // across styles.
    const std::pair<const char*, std::shared_ptr<ui::View>> named[] = {
        {"background", backgroundView_},
        {"alert", alertView_},
        {"image", alertImage_},
        {"title", alertTitle_},
        {"message", alertMessage_ ? std::static_pointer_cast<ui::View>(alertMessage_)
                                  : std::static_pointer_cast<ui::View>(progressAlertMessage_)},
        {"indicator", progressView_ ? std::static_pointer_cast<ui::View>(progressView_)
                                    : std::static_pointer_cast<ui::View>(activityIndicator_)},
        {"button", alertButton_},
    };
    for (const auto& [name, view] : named) {
        if (!view) continue;
        // Otherwise the view's frame would be turned into constraints too, and these could
        // conflict with the ones added below.
        view->setTranslatesAutoresizingMaskIntoConstraints(false);
        views.emplace(name, view);
    }
    for (const char* format : formats) holder->addConstraints(ui::VisualFormat::constraints(format, {}, views));
}

void TMAlertView::setupBackground() {
    backgroundView_ = std::make_shared<ui::View>();
    backgroundView_->setBackgroundColor(ui::Color::blackColor());
    backgroundView_->mutableLayer().borderColor = ui::Color::grayColor();
    backgroundView_->mutableLayer().borderWidth = 2;
    addSubview(backgroundView_);
}

void TMAlertView::setupAlertView() {
    alertView_ = std::make_shared<ui::View>();
    alertView_->setBackgroundColor(ui::Color::whiteColor());
    alertView_->mutableLayer().borderColor = ui::Color::grayColor();
    alertView_->mutableLayer().borderWidth = 1;
    alertView_->setAlpha(1);
    if (mode_ != kModeCompact) alertView_->setFrame(ui::Rect{0, 0, kBoxWidth, kBoxHeight});
    addSubview(alertView_);
}

// A null font selects the headline style.
std::shared_ptr<ui::Label> TMAlertView::labelWithText(const std::string& text, const ui::Font* font) {
    auto label = std::make_shared<ui::Label>();
    label->setFont(font ? *font : ui::Font::preferred(ui::TextStyle::Headline));
    label->setTextColor(ui::Color::blackColor());
    label->setTextAlignment(ui::TextAlignment::Center);
    // Zero means no limit, so a long text wraps instead of being cut after one line.
    label->setNumberOfLines(0);
    label->setText(text);
    return label;
}

std::shared_ptr<ui::TextView> TMAlertView::ViewWithText(const std::string& text, const ui::Font* font) {
    auto view = std::make_shared<ui::TextView>();
    // The font also decides the starting frame: a strip 20 points high with one, an area 100
    // points high without.
    if (font) {
        view->setFrame(ui::Rect{100, 2, 300, 20});
        view->setFont(*font);
    } else {
        view->setFrame(ui::Rect{30, 80, 270, 100});
        view->setFont(ui::Font::preferred(ui::TextStyle::Body));
    }
    view->setTextAlignment(ui::TextAlignment::Center);
    view->setEditable(false);
    view->setText(text);
    return view;
}

// Needs alertView_ to exist and the overlay to be owned by a shared pointer, as it registers
// itself as the button's target.
void TMAlertView::setupButtonWithTitle(const std::string& title) {
    alertButton_ = ui::Button::withType(ui::ButtonType::System);
    alertButton_->setBackgroundColor(ui::Color::whiteColor());
    alertButton_->setTitle(title, ui::ControlState::Normal);
    alertButton_->addTarget(std::static_pointer_cast<TMAlertView>(sharedView()), &TMAlertView::cancelClicked,
                            ui::ControlEvent::TouchUpInside);
    alertView_->addSubview(alertButton_);
}

// Has two ways in. An overlay that already has a superview gives its box that view's width and
// height; otherwise the overlay is added to the key window's first subview, and the box keeps its
// size and gets rounded corners.
void TMAlertView::showViewAndAutoDismiss(bool autoDismiss) {
    auto self = std::static_pointer_cast<TMAlertView>(sharedView());
    auto container = superview();
    if (container) {
        container->addConstraints({alertView_->widthAnchor().constraintEqualToAnchor(container->widthAnchor()),
                                   alertView_->heightAnchor().constraintEqualToAnchor(container->heightAnchor())});
    } else {
        auto window = ui::Application::shared().keyWindow();
        // Without a place to go, the alert is only logged. The progress methods still return their
        // callback, which then updates a view that is not on screen.
        if (!window || window->subviews().empty()) {
            ui::logError("alert overlay not shown: no key window with a view to show it on");
            return;
        }
        container = window->subviews().front();
        container->addSubview(self);
        alertView_->mutableLayer().cornerRadius = 8;
    }
    // Added only now because the overlay must already be inside the container for constraints
    // between the two.
    container->addConstraints({centerXAnchor().constraintEqualToAnchor(container->centerXAnchor()),
                               centerYAnchor().constraintEqualToAnchor(container->centerYAnchor()),
                               widthAnchor().constraintEqualToAnchor(container->widthAnchor()),
                               heightAnchor().constraintEqualToAnchor(container->heightAnchor())});
    // The frame is set directly as well, since the positions below are computed from bounds()
    // before a layout pass has run.
    setFrame(container->bounds());
    if (backgroundView_) backgroundView_->setFrame(bounds());

    auto& layer = alertView_->mutableLayer();
    layer.shadowColor = mode_ == kModeFullScreen ? ui::Color::whiteColor() : ui::Color::grayColor();
    layer.shadowRadius = mode_ == kModeFullScreen ? 10 : 15;
    layer.shadowOpacity = 1;

    if (backgroundView_) backgroundView_->setAlpha(0.5);
    const double screenHeight = ui::Screen::main().bounds().size.height;
    const double boxHeight = alertView_->frame().size.height;
    // Starts the box out of sight above the screen: with a screen height of 800 and a box height
    // of 200 the centre is at -900 and the lower edge at -800.
    alertView_->setCenter(ui::Point{bounds().midX(), -screenHeight - boxHeight / 2});
    // The automatic removal is scheduled in the completion block, so its delay counts from the end
    // of the move to the centre.
    View::animate(
        0, 0, 0, [self] { self->alertView_->setCenter(ui::Point{self->bounds().midX(), self->bounds().midY()}); },
        [self, autoDismiss](bool) {
            if (autoDismiss) self->removeLater();
        });
}

// The queued block keeps the overlay alive until the delay has passed, even if everyone else has
// let go of it.
void TMAlertView::removeLater() {
    auto self = std::static_pointer_cast<TMAlertView>(sharedView());
    Queue::main()->after(autoDismissDelay(), [self] { self->removeFromSuperview(); });
}

// Does nothing for styles without a progress bar.
void TMAlertView::setProgress(double fraction) {
    if (progressView_) progressView_->setProgress(fraction, true);
}

// Fills the bar first, so that the full state stays visible during the delay before removal.
void TMAlertView::finishProgress() {
    setProgress(1.0);
    removeLater();
}

TMAlertView::ProgressCallback TMAlertView::showProgressAlert() {
    // No automatic removal: a progress alert stays until its callback reports the end or the
    // overlay is removed in another way.
    showViewAndAutoDismiss(false);
    auto self = std::static_pointer_cast<TMAlertView>(sharedView());
    return [self](bool done, double fraction) {
        // Views may only be changed on the main thread, while the callback can come from any
        // thread. The arguments are copied into the block.
        Queue::main()->async([self, done, fraction] {
            // Either sign of completion is enough: (false, 0.4) moves the bar, while (false, 1.0)
            // and (true, 0.4) both finish.
            if (fraction < 1.0 && !done)
                self->setProgress(fraction);
            else
                self->finishProgress();
        });
    };
}

TMAlertView::TitledProgressCallback TMAlertView::showProgressAlertWithTitle() {
    showViewAndAutoDismiss(false);
    auto self = std::static_pointer_cast<TMAlertView>(sharedView());
    return [self](bool done, const std::string& title, double fraction) {
        // The title is captured as a copy, because the reference may no longer be valid when the
        // block runs.
        Queue::main()->async([self, done, title, fraction] {
            if (fraction < 1.0 && !done) {
                self->setProgress(fraction);
                if (self->alertTitle_) self->alertTitle_->setText(title);
            } else {
                // The finishing call does not apply its title; the last one set before it stays.
                self->finishProgress();
            }
        });
    };
}

TMAlertView::MessageProgressCallback TMAlertView::showProgressAlertWithTitleAndMessage() {
    showViewAndAutoDismiss(false);
    auto self = std::static_pointer_cast<TMAlertView>(sharedView());
    return [self](bool done, const std::string& title, const std::string& message, double fraction) {
        Queue::main()->async([self, done, title, message, fraction] {
            // Only `done` ends this variant. A fraction of 1.0 without it fills the bar and leaves
            // the alert up, so the caller must make a last call with `done` set.
            if (done) {
                self->finishProgress();
                return;
            }
            self->setProgress(fraction);
            if (self->alertTitle_) self->alertTitle_->setText(title);
            // This label exists only in a compact progress alert, hence the check.
            if (self->progressAlertMessage_) self->progressAlertMessage_->setText(message);
        });
    };
}

// Finds the message by type among the box's direct subviews, where the only text view added is the
// message. It needs the box to have been built.
void TMAlertView::updateMessage(const std::string& text) {
    for (const auto& view : alertView_->subviews())
        if (auto textView = std::dynamic_pointer_cast<ui::TextView>(view)) textView->setText(text);
}

// Goes by type as well and sets the text of labels placed directly in the box.
void TMAlertView::updateTitle(const std::string& text) {
    for (const auto& view : alertView_->subviews())
        if (auto label = std::dynamic_pointer_cast<ui::Label>(view)) label->setText(text);
}

// Removes the overlay at once, without the delay used by removeLater().
void TMAlertView::cancelClicked(const std::shared_ptr<ui::Control>&) { removeFromSuperview(); }

// Vibration is a system sound identifier like others, so it takes the same path as a sound.
void TMAlertView::vibrateDevice() { playSoundWithID(platform::diagnostics::SystemSound::kVibrate); }

void TMAlertView::playSoundWithID(std::int32_t soundId) { platform::diagnostics::SystemSound::play(soundId); }

}  // namespace trelmo
