#pragma once

#include <memory>
#include <string>

#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"

namespace vetrix {

// An API row: the API's image, shown name, class and usage, a lock for an API offered only on
// an internal installation, and the add button (tagged with the row).
class APISTableViewCell : public platform::ui::TableViewCell {
public:
    static constexpr const char* kDescriptionName = "APISTableViewCell";
    static constexpr const char* kReuseIdentifier = "APITableViewCellID";
    using TableViewCell::TableViewCell;
    std::string className() const override { return "APISTableViewCell"; }

    std::weak_ptr<platform::ui::ImageView> APIImageView;
    std::weak_ptr<platform::ui::Label> APINameLabel, APIClassLabel, APIDescriptionLabel;
    std::weak_ptr<platform::ui::ImageView> lockImage;
    std::weak_ptr<platform::ui::Button> addAPIToTestButton;
};

}  // namespace vetrix
