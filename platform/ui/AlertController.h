#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/AlertAction.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"

namespace platform::ui {

enum class AlertControllerStyle { ActionSheet, Alert };

// An alert or action sheet: a title, a message (which may change while shown), text fields and
// actions in the order added.  It may be built off the main queue and presented later.  The user
// tapping an action dismisses the alert, then runs the action's handler on the main queue.
// Presenting an alert leaves the presenter on screen.  On a tablet an action sheet is a popover
// and needs an anchor (popoverPresentationController).
class AlertController : public ViewController {
public:
    AlertController(std::optional<std::string> title, std::optional<std::string> message, AlertControllerStyle style);
    static std::shared_ptr<AlertController> make(std::optional<std::string> title, std::optional<std::string> message,
                                                 AlertControllerStyle style) {
        return std::make_shared<AlertController>(std::move(title), std::move(message), style);
    }
    std::string className() const override { return "AlertController"; }

    AlertControllerStyle preferredStyle() const { return style_; }
    const std::optional<std::string>& alertTitle() const { return title_; }
    void setAlertTitle(std::optional<std::string> title);
    const std::optional<std::string>& message() const { return message_; }
    void setMessage(std::optional<std::string> message);

    void addAction(const std::shared_ptr<AlertAction>& action);
    const std::vector<std::shared_ptr<AlertAction>>& actions() const { return actions_; }
    std::shared_ptr<AlertAction> preferredAction() const { return preferred_; }
    void setPreferredAction(std::shared_ptr<AlertAction> action) { preferred_ = std::move(action); }
    // Alerts only.  The handler configures the new field (placeholder, text, keyboard...).
    void addTextField(const std::function<void(TextField&)>& configurationHandler = nullptr);
    const std::vector<std::shared_ptr<TextField>>& textFields() const { return textFields_; }

    // The user's tap on the enabled action titled `title` of the shown alert.  Returns whether
    // there was one.
    bool tapAction(const std::string& title);

    void loadView() override;
    void describeProperties(Properties& out) const override;

protected:
    bool keepsPresenterOnScreen() const override { return true; }

private:
    void rebuild();
    std::optional<std::string> title_;
    std::optional<std::string> message_;
    AlertControllerStyle style_;
    std::vector<std::shared_ptr<AlertAction>> actions_;
    std::shared_ptr<AlertAction> preferred_;
    std::vector<std::shared_ptr<TextField>> textFields_;
    std::shared_ptr<Label> titleLabel_;
    std::shared_ptr<Label> messageLabel_;
};

}  // namespace platform::ui
