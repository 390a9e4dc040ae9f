/*
 * Strips a table cell of what its last use left behind, by walking the direct subviews of its
 * content view and resetting each one by its runtime type. Views nested deeper are not visited.
 * Targets, delegates and recognisers are detached as well, so code that fills the row has to
 * attach its own after this call, not before.
 */
#include "app/screens/editor/EditorRowReuse.h"

#include "platform/ui/Control.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TextField.h"

namespace vetrix {

namespace ui = platform::ui;

void resetEditorRowForReuse(ui::TableViewCell& cell) {
    cell.setUserInteractionEnabled(true);
    for (const auto& view : cell.contentView()->subviews()) {
        view->setTag(0);
        view->setUserInteractionEnabled(true);
        if (auto label = std::dynamic_pointer_cast<ui::Label>(view)) {
            label->setEnabled(true);
            label->setTextColor(ui::Color::blackColor());
            label->setAccessibilityIdentifier("");
            // Loops over a copy, since removing a recogniser changes the label's own list during
            // the walk.
            for (const auto& recognizer : std::vector(label->gestureRecognizers()))
                label->removeGestureRecognizer(recognizer);
        }
        if (auto control = std::dynamic_pointer_cast<ui::Control>(view)) {
            control->setEnabled(true);
            control->removeAllTargets();
        }
        // The type checks are separate ifs, so a view that matches several types gets each
        // matching reset.
        if (auto field = std::dynamic_pointer_cast<ui::TextField>(view)) {
            field->setDelegate(nullptr);
            field->setSecureTextEntry(false);
            field->setKeyboardType(ui::KeyboardType::Default);
            field->setInputView(nullptr);
            field->setInputAccessoryView(nullptr);
            field->setTextColor(ui::Color::blackColor());
            auto& layer = field->mutableLayer();
            layer.borderColor = ui::Color::clearColor();
            layer.borderWidth = 0;
        }
    }
}

}  // namespace vetrix
