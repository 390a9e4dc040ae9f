#pragma once

#include <memory>

#include "platform/ui/Label.h"
#include "platform/ui/Stepper.h"
#include "platform/ui/TextField.h"
#include "app/screens/editor/EditorRowReuse.h"
#include "platform/ui/TableViewCell.h"

namespace vetrix {

// What a screen that owns stepper rows answers when a stepper's value changes (the sender is the
// stepper); the cell never sends it itself: the screen connects its steppers' value-changed event
// to it.
class StepperCellProtocol {
public:
    virtual ~StepperCellProtocol() = default;
    virtual void handleStepperValueChangeToggle(const std::shared_ptr<platform::ui::Control>& stepper) = 0;
};

// A labelled number with a stepper.
class StepperTableViewCell : public platform::ui::TableViewCell {
public:
    using platform::ui::TableViewCell::TableViewCell;
    std::string className() const override { return "StepperTableViewCell"; }
    static constexpr const char* kDescriptionName = "StepperTableViewCell";
    static constexpr const char* kReuseIdentifier = "StepperCellID";
    void prepareForReuse() override {
        platform::ui::TableViewCell::prepareForReuse();
        resetEditorRowForReuse(*this);
    }

    std::weak_ptr<platform::ui::Label> nameLabel;
    std::weak_ptr<platform::ui::TextField> textField;
    std::weak_ptr<platform::ui::Stepper> stepper;
};

}  // namespace vetrix
