#pragma once

#include <memory>
#include <string>

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"

namespace vetrix {

// A row of the homes screen: the home's name, "Primary" for the primary home, and a picture.
class HomeTableViewCell : public platform::ui::TableViewCell {
public:
    static constexpr const char* kDescriptionName = "HomeTableViewCell";
    static constexpr const char* kReuseIdentifier = "HomeTableViewCellID";
    using TableViewCell::TableViewCell;
    std::string className() const override { return "HomeTableViewCell"; }

    std::weak_ptr<platform::ui::Label> homeNameLabel, homePrimaryOrSharedLabel;
    std::weak_ptr<platform::ui::ImageView> homeImageView;
};

}  // namespace vetrix
