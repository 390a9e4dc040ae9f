#pragma once

#include <memory>

#include "platform/ui/Label.h"
#include "platform/ui/Switch.h"
#include "app/screens/editor/EditorRowReuse.h"
#include "platform/ui/TableViewCell.h"

namespace vetrix {

// What a screen that owns switch rows answers when a switch is toggled (the sender is the switch);
// the cell never sends it itself: the screen connects its switches' value-changed event to it.
class UISwitchTableViewCellProtocol {
public:
    virtual ~UISwitchTableViewCellProtocol() = default;
    virtual void handleSettingSwitchToggle(const std::shared_ptr<platform::ui::Control>& toggle) = 0;
};

// A labelled switch.
class UISwitchTableViewCell : public platform::ui::TableViewCell {
public:
    using platform::ui::TableViewCell::TableViewCell;
    std::string className() const override { return "UISwitchTableViewCell"; }
    static constexpr const char* kDescriptionName = "UISwitchTableViewCell";
    static constexpr const char* kReuseIdentifier = "SwitchCellID";
    void prepareForReuse() override {
        platform::ui::TableViewCell::prepareForReuse();
        resetEditorRowForReuse(*this);
    }

    std::weak_ptr<platform::ui::Label> nameLabel;
    std::weak_ptr<platform::ui::Switch> toggleSwitch;
};

}  // namespace vetrix
