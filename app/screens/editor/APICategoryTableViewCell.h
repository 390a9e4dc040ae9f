#pragma once

#include <memory>
#include <string>

#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"

namespace vetrix {

// An API category in the details screen: its name and the number of its APIs offered here.
class APICategoryTableViewCell : public platform::ui::TableViewCell {
public:
    static constexpr const char* kDescriptionName = "APICategoryTableViewCell";
    static constexpr const char* kReuseIdentifier = "APICategoryTableViewCellID";
    using TableViewCell::TableViewCell;
    std::string className() const override { return "APICategoryTableViewCell"; }

    std::weak_ptr<platform::ui::Label> categoryNameLabel, apiCountLabel;
};

}  // namespace vetrix
