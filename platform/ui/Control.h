#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/ui/TargetActions.h"
#include "platform/ui/View.h"

namespace platform::ui {

namespace ControlEvent {
inline constexpr uint32_t TouchDown = 1u << 0;
inline constexpr uint32_t TouchDownRepeat = 1u << 1;
inline constexpr uint32_t TouchDragInside = 1u << 2;
inline constexpr uint32_t TouchDragOutside = 1u << 3;
inline constexpr uint32_t TouchDragEnter = 1u << 4;
inline constexpr uint32_t TouchDragExit = 1u << 5;
inline constexpr uint32_t TouchUpInside = 1u << 6;
inline constexpr uint32_t TouchUpOutside = 1u << 7;
inline constexpr uint32_t TouchCancel = 1u << 8;
inline constexpr uint32_t ValueChanged = 1u << 12;
inline constexpr uint32_t PrimaryActionTriggered = 1u << 13;
inline constexpr uint32_t EditingDidBegin = 1u << 16;
inline constexpr uint32_t EditingChanged = 1u << 17;
inline constexpr uint32_t EditingDidEnd = 1u << 18;
inline constexpr uint32_t EditingDidEndOnExit = 1u << 19;
inline constexpr uint32_t AllTouchEvents = 0x00000FFFu;
inline constexpr uint32_t AllEditingEvents = 0x000F0000u;
inline constexpr uint32_t AllEvents = 0xFFFFFFFFu;
}  // namespace ControlEvent

namespace ControlState {
inline constexpr uint32_t Normal = 0;
inline constexpr uint32_t Highlighted = 1u << 0;
inline constexpr uint32_t Disabled = 1u << 1;
inline constexpr uint32_t Selected = 1u << 2;
}  // namespace ControlState

// A view that sends actions to targets for control events.  The same target and action added
// twice is one registration: an event fires it once.
class Control : public View {
public:
    std::string className() const override { return "Control"; }

    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);
    bool isSelected() const { return selected_; }
    void setSelected(bool selected);
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted);
    uint32_t state() const;

    // `action` is a member function of T taking the sender (const std::shared_ptr<Control>&) or
    // nothing.  The target is held weakly.
    template <class T, class A>
    void addTarget(const std::shared_ptr<T>& target, A action, uint32_t events) {
        checkMain();
        actions_.add(target, action, events);
    }
    // A block known by `name`; the same name again is the same registration.
    void addAction(const std::string& name, std::function<void(const std::shared_ptr<Control>&)> block,
                   uint32_t events);
    template <class T, class A>
    void removeTarget(const std::shared_ptr<T>& target, A action, uint32_t events) {
        checkMain();
        actions_.remove(target, action, events);
    }
    void removeAllTargets(uint32_t events = ControlEvent::AllEvents) { actions_.removeAll(nullptr, events); }
    // How many registrations answer `event`.
    std::size_t actionCount(uint32_t event) const { return actions_.countFor(event); }

    // Calls the actions registered for any of `events`, each once.
    void sendActionsForControlEvents(uint32_t events);

    void describeProperties(Properties& out) const override;

private:
    static void checkMain();
    TargetActions<Control> actions_;
    bool enabled_ = true;
    bool selected_ = false;
    bool highlighted_ = false;
};

}  // namespace platform::ui
