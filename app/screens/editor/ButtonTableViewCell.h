#pragma once

#include <memory>

#include "platform/ui/Button.h"
#include "platform/ui/TableViewCell.h"

namespace vetrix {

// One button.
class ButtonTableViewCell : public platform::ui::TableViewCell {
public:
    using platform::ui::TableViewCell::TableViewCell;
    std::string className() const override { return "ButtonTableViewCell"; }
    static constexpr const char* kDescriptionName = "ButtonTableViewCell";
    static constexpr const char* kReuseIdentifier = "ButtonTableViewCellID";

    std::weak_ptr<platform::ui::Button> button;
};

}  // namespace vetrix
