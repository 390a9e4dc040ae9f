#pragma once

#include <memory>

#include "platform/ui/Label.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TableViewCell.h"

namespace vetrix {

// A labelled switch.
class UISwitchTableViewCell : public platform::ui::TableViewCell {
public:
    using platform::ui::TableViewCell::TableViewCell;
    std::string className() const override { return "UISwitchTableViewCell"; }
    static constexpr const char* kDescriptionName = "UISwitchTableViewCell";
    static constexpr const char* kReuseIdentifier = "SwitchCellID";

    std::weak_ptr<platform::ui::Label> nameLabel;
    std::weak_ptr<platform::ui::Switch> toggleSwitch;
};

}  // namespace vetrix
