/*
 * Declares the button model that an alert lists and runs: a title, a style, a handler and an
 * enabled flag. Title, style and handler are fixed at construction, while the enabled flag can
 * change later.
 */
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace platform::ui {

enum class AlertActionStyle { Default, Cancel, Destructive };

const char* alertActionStyleName(AlertActionStyle style);

// A button of an alert or action sheet.  Its handler runs on the main queue after the alert is
// dismissed.
class AlertAction : public std::enable_shared_from_this<AlertAction> {
public:
    using Handler = std::function<void(const std::shared_ptr<AlertAction>&)>;

    AlertAction(std::string title, AlertActionStyle style, Handler handler);
    // Gives the action shared ownership, which its handler's shared_ptr parameter calls for.
    static std::shared_ptr<AlertAction> make(std::string title, AlertActionStyle style, Handler handler = nullptr) {
        return std::make_shared<AlertAction>(std::move(title), style, std::move(handler));
    }

    uint64_t identity() const { return identity_; }
    const std::string& title() const { return title_; }
    AlertActionStyle style() const { return style_; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }
    // May be empty, as make defaults it to null; test it before calling.
    const Handler& handler() const { return handler_; }

private:
    uint64_t identity_;
    std::string title_;
    AlertActionStyle style_;
    Handler handler_;
    bool enabled_ = true;
};

}  // namespace platform::ui
