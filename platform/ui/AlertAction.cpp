/*
 * Builds alert actions, giving each an identity from nextIdentity, and maps styles to the
 * lowercase names used in descriptions.
 */
#include "platform/ui/AlertAction.h"

#include "platform/ui/Identity.h"

namespace platform::ui {

const char* alertActionStyleName(AlertActionStyle style) {
    switch (style) {
        case AlertActionStyle::Default:
            return "default";
        case AlertActionStyle::Cancel:
            return "cancel";
        case AlertActionStyle::Destructive:
            return "destructive";
    }
    // Reached only by a value outside the enumeration, since each named style returns above.
    return "?";
}

AlertAction::AlertAction(std::string title, AlertActionStyle style, Handler handler)
    : identity_(nextIdentity()), title_(std::move(title)), style_(style), handler_(std::move(handler)) {}

}  // namespace platform::ui
