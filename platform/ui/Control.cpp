/*
 * Keeps a control's enabled, selected and highlighted flags and passes events on to the registered
 * actions. The flags do not gate sending: a disabled control still fires when asked, so the caller
 * checks isEnabled() first.
 */
#include "platform/ui/Control.h"

#include "platform/ui/MainThread.h"

namespace platform::ui {

void Control::checkMain() { PLATFORM_UI_MAIN_ONLY("Control target-action"); }

void Control::setEnabled(bool enabled) {
    PLATFORM_UI_MAIN_ONLY("Control::setEnabled");
    enabled_ = enabled;
}

void Control::setSelected(bool selected) {
    PLATFORM_UI_MAIN_ONLY("Control::setSelected");
    selected_ = selected;
}

void Control::setHighlighted(bool highlighted) {
    PLATFORM_UI_MAIN_ONLY("Control::setHighlighted");
    highlighted_ = highlighted;
}

uint32_t Control::state() const {
    // The bits combine: disabled and selected gives 2 | 4 = 6, and no flag leaves Normal, 0.
    uint32_t s = ControlState::Normal;
    if (highlighted_) s |= ControlState::Highlighted;
    if (!enabled_) s |= ControlState::Disabled;
    if (selected_) s |= ControlState::Selected;
    return s;
}

void Control::addAction(const std::string& name, std::function<void(const std::shared_ptr<Control>&)> block,
                        uint32_t events) {
    PLATFORM_UI_MAIN_ONLY("Control::addAction");
    actions_.add(name, std::move(block), events);
}

void Control::sendActionsForControlEvents(uint32_t events) {
    PLATFORM_UI_MAIN_ONLY("Control::sendActionsForControlEvents");
    // Holds the control alive while its actions run, even if one of them drops the last other
    // reference.
    auto self = std::static_pointer_cast<Control>(shared_from_this());
    actions_.send(events, self);
}

void Control::describeProperties(Properties& out) const {
    View::describeProperties(out);
    if (!enabled_) out.emplace_back("enabled", "no");
    if (selected_) out.emplace_back("selected", "yes");
}

}  // namespace platform::ui
