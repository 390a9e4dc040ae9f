#pragma once

#include <memory>
#include <string>

#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"

namespace vetrix {

// An accessory of a home in the home toolbox: its name, category, room and whether it is bridged.
class AccessoriesTableViewCell : public platform::ui::TableViewCell {
public:
    static constexpr const char* kDescriptionName = "AccessoriesTableViewCell";
    static constexpr const char* kReuseIdentifier = "AccessoriesTableViewCellID";
    using TableViewCell::TableViewCell;
    std::string className() const override { return "AccessoriesTableViewCell"; }

    std::weak_ptr<platform::ui::Label> accessoryNameLabel, accessoryCategoryLabel, accessoryRoomLabel,
        accessoryBridgedLabel;
};

}  // namespace vetrix
