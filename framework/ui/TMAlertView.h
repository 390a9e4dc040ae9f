#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/ui/View.h"

namespace platform::ui {
class ActivityIndicatorView;
class Button;
class Control;
class Image;
class ImageView;
class Label;
class ProgressView;
class TextView;
struct Font;
}  // namespace platform::ui

namespace trelmo {

// A self-drawn alert: a white box centred over the screen, optionally over a dimmed backdrop,
// with an icon, a title, a message and a "Dismiss" button, or a progress bar or spinner that a
// long task updates.  It can remove itself 3 seconds after it is shown.
//
// Built and shown on the main queue.  The progress callbacks may be called from any thread: the
// view updates and the removal they cause run on the main queue.
class TMAlertView : public platform::ui::View {
public:
    // Styles: an icon alert (0 caution, 1 stop, 2 alert, 3 check mark; any value above 5 has no
    // icon), a progress bar (4) or a spinner (5).
    enum Style : std::uint64_t {
        kStyleCaution = 0,
        kStyleStop = 1,
        kStyleAlert = 2,
        kStyleCheckmark = 3,
        kStyleProgress = 4,
        kStyleActivity = 5,
    };
    // Modes: 0 a 300 x 200 box over a backdrop; 1 the box alone; 2 compact (no backdrop, no fixed
    // size).
    enum Mode : std::uint64_t { kModeFullScreen = 0, kModeBox = 1, kModeCompact = 2 };

    static constexpr double kBoxWidth = 300;
    static constexpr double kBoxHeight = 200;
    static constexpr double kAutoDismissSeconds = 3;

    using ProgressCallback = std::function<void(bool done, double fraction)>;
    using TitledProgressCallback = std::function<void(bool done, const std::string& title, double fraction)>;
    using MessageProgressCallback =
        std::function<void(bool done, const std::string& title, const std::string& message, double fraction)>;

    // A new overlay, built but not shown.  `image` replaces the style's icon.
    static std::shared_ptr<TMAlertView> alertViewWithStyle(std::uint64_t style, const std::string& title,
                                                           const std::string& message, std::uint64_t mode,
                                                           std::shared_ptr<platform::ui::Image> image = nullptr);
    // The icon a style shows when no image is given; "" for styles without one.
    static std::string iconNameForStyle(std::uint64_t style);

    std::string className() const override { return "TMAlertView"; }

    // Puts the overlay on screen (on the key window's first subview unless it already has a
    // container); with `autoDismiss`, removes it 3 seconds after it is shown.
    void showViewAndAutoDismiss(bool autoDismiss);
    // Each shows the overlay without automatic removal and answers the task's callback.
    // The first two end the overlay at a fraction of 1.0 or with `done`; the third only with
    // `done`.  Ending moves the bar to 1.0 and removes the overlay 3 seconds later.
    ProgressCallback showProgressAlert();
    TitledProgressCallback showProgressAlertWithTitle();
    MessageProgressCallback showProgressAlertWithTitleAndMessage();

    // The text of every text view (message) or label (title) directly inside the alert box.
    void updateMessage(const std::string& text);
    void updateTitle(const std::string& text);
    // The "Dismiss" button's action: removes the overlay from the screen.
    void cancelClicked(const std::shared_ptr<platform::ui::Control>& sender);

    // Plays the vibration system sound (4095), or another system sound.
    void vibrateDevice();
    void playSoundWithID(std::int32_t soundId);

    // --- building steps ---
    void setupBackground();
    void setupAlertView();
    // A centred black label of any number of lines, in `font` (the headline style without one).
    static std::shared_ptr<platform::ui::Label> labelWithText(const std::string& text,
                                                              const platform::ui::Font* font);
    // A centred read-only text view, in `font` at (100, 2, 300, 20), or in the body style at
    // (30, 80, 270, 100).
    static std::shared_ptr<platform::ui::TextView> ViewWithText(const std::string& text,
                                                                const platform::ui::Font* font);
    void setupButtonWithTitle(const std::string& title);

    // --- parts ---
    std::shared_ptr<platform::ui::ImageView> alertImage() const { return alertImage_; }
    void setAlertImage(std::shared_ptr<platform::ui::ImageView> view) { alertImage_ = std::move(view); }
    std::shared_ptr<platform::ui::Label> alertTitle() const { return alertTitle_; }
    void setAlertTitle(std::shared_ptr<platform::ui::Label> view) { alertTitle_ = std::move(view); }
    std::shared_ptr<platform::ui::TextView> alertMessage() const { return alertMessage_; }
    void setAlertMessage(std::shared_ptr<platform::ui::TextView> view) { alertMessage_ = std::move(view); }
    std::shared_ptr<platform::ui::Label> progressAlertMessage() const { return progressAlertMessage_; }
    void setProgressAlertMessage(std::shared_ptr<platform::ui::Label> view) { progressAlertMessage_ = std::move(view); }
    std::shared_ptr<platform::ui::Button> alertButton() const { return alertButton_; }
    void setAlertButton(std::shared_ptr<platform::ui::Button> view) { alertButton_ = std::move(view); }
    std::shared_ptr<platform::ui::ProgressView> progressView() const { return progressView_; }
    void setProgressView(std::shared_ptr<platform::ui::ProgressView> view) { progressView_ = std::move(view); }
    std::shared_ptr<platform::ui::ActivityIndicatorView> activityIndicatorView() const { return activityIndicator_; }
    void setActivityIndicatorView(std::shared_ptr<platform::ui::ActivityIndicatorView> view) {
        activityIndicator_ = std::move(view);
    }
    std::shared_ptr<platform::ui::View> backgroundView() const { return backgroundView_; }
    void setBackgroundView(std::shared_ptr<platform::ui::View> view) { backgroundView_ = std::move(view); }
    std::shared_ptr<platform::ui::View> alertView() const { return alertView_; }
    void setAlertView(std::shared_ptr<platform::ui::View> view) { alertView_ = std::move(view); }
    std::shared_ptr<platform::ui::View> mainAlertView() const { return mainAlertView_; }
    void setMainAlertView(std::shared_ptr<platform::ui::View> view) { mainAlertView_ = std::move(view); }
    std::uint64_t mode() const { return mode_; }
    void setMode(std::uint64_t mode) { mode_ = mode; }

private:
    void layout(const std::shared_ptr<platform::ui::View>& holder, std::initializer_list<const char*> formats);
    // On the main queue: the bar to 1.0, then removal after kAutoDismissSeconds.
    void finishProgress();
    void setProgress(double fraction);
    void removeLater();

    std::shared_ptr<platform::ui::ImageView> alertImage_;
    std::shared_ptr<platform::ui::Label> alertTitle_;
    std::shared_ptr<platform::ui::TextView> alertMessage_;
    std::shared_ptr<platform::ui::Label> progressAlertMessage_;
    std::shared_ptr<platform::ui::Button> alertButton_;
    std::shared_ptr<platform::ui::ProgressView> progressView_;
    std::shared_ptr<platform::ui::ActivityIndicatorView> activityIndicator_;
    std::shared_ptr<platform::ui::View> backgroundView_;
    std::shared_ptr<platform::ui::View> alertView_;
    std::shared_ptr<platform::ui::View> mainAlertView_;
    std::uint64_t mode_ = kModeFullScreen;
};

}  // namespace trelmo
