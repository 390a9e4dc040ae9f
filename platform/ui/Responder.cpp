/*
 * Tracks which responder has first-responder status through one shared weak reference, and counts
 * the scopes that force resignation. To take the status, an object must be willing and the present
 * holder must agree to resign; only then is the slot overwritten.
 */
#include "platform/ui/Responder.h"

#include "platform/ui/Identity.h"
#include "platform/ui/MainThread.h"

namespace platform::ui {

namespace {
// Weak, so the status keeps no responder alive: once the holder is destroyed, lock() gives null
// and there is no first responder.
std::weak_ptr<Responder>& firstResponder() {
    static std::weak_ptr<Responder> current;
    return current;
}
// Main queue only, like the first responder itself.
int forcedResignations = 0;
}  // namespace

Responder::Responder() : identity_(nextIdentity()) {}
Responder::~Responder() = default;

bool Responder::becomeFirstResponder() {
    PLATFORM_UI_MAIN_ONLY("becomeFirstResponder");
    if (!canBecomeFirstResponder()) return false;
    auto current = firstResponder().lock();
    if (current.get() == this) return true;
    if (current && !current->resignFirstResponder()) return false;
    setFirstResponderSlot(true);
    return true;
}

bool Responder::resignFirstResponder() {
    PLATFORM_UI_MAIN_ONLY("resignFirstResponder");
    if (isFirstResponder()) setFirstResponderSlot(false);
    return true;
}

bool Responder::isFirstResponder() const { return firstResponder().lock().get() == this; }

std::shared_ptr<Responder> Responder::currentFirstResponder() { return firstResponder().lock(); }

// A count rather than a flag, so scopes can nest: when an inner one ends, 2 falls to 1 and
// resignation is still forced.
Responder::ForcedResignationScope::ForcedResignationScope() { ++forcedResignations; }
Responder::ForcedResignationScope::~ForcedResignationScope() { --forcedResignations; }
bool Responder::isResignationForced() { return forcedResignations > 0; }

// Turning the status off checks the holder first, so a late call cannot clear a slot that another
// responder has taken.
void Responder::setFirstResponderSlot(bool on) {
    if (on)
        firstResponder() = weak_from_this();
    else if (isFirstResponder())
        firstResponder().reset();
}

}  // namespace platform::ui
