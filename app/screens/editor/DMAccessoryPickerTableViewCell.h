#pragma once

#include <memory>
#include <string>

#include "platform/home/DXAccessory.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/CollectionViewCell.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"

namespace vetrix {

// A table cell whose content is one collection view of accessory tiles, filling the content view
// at every layout.  Its user sets the collection view's delegate and data source and registers
// the tile class.
class DMAccessoryPickerTableViewCell : public platform::ui::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "DMAccessoryPickerTableViewCell";
    DMAccessoryPickerTableViewCell(platform::ui::TableViewCellStyle style, std::string reuseIdentifier);
    std::string className() const override { return "DMAccessoryPickerTableViewCell"; }
    void layoutSubviews() override;

    std::shared_ptr<platform::ui::CollectionView> accessoryPickerCollectionView;

    static platform::ui::Color backgroundColour() { return platform::ui::Color::groupTableViewBackgroundColor(); }
};

// One accessory as a tile: white, rounded (8 pt), an icon over the accessory's name; its
// accessibility identifier is "Nearby Accessory <name>".
class DMAccessoryCollectionViewCell : public platform::ui::CollectionViewCell {
public:
    static constexpr const char* kReuseIdentifier = "DMAccessoryCollectionViewCell";
    static constexpr double kCornerRadius = 8;
    explicit DMAccessoryCollectionViewCell(platform::ui::Rect frame = platform::ui::Rect(0, 0, 90, 90));
    std::string className() const override { return "DMAccessoryCollectionViewCell"; }

    const std::string& accessoryName() const { return accessoryName_; }
    void setAccessoryName(std::string name);
    // The accessory the tile shows (its name too); a tap picks this one.
    std::shared_ptr<platform::home::DXAccessory> accessory() const { return accessory_.lock(); }
    void setAccessory(const std::shared_ptr<platform::home::DXAccessory>& accessory);

    std::shared_ptr<platform::ui::ImageView> iconView;
    std::shared_ptr<platform::ui::Label> titleLabel;

private:
    std::string accessoryName_;
    std::weak_ptr<platform::home::DXAccessory> accessory_;
};

}  // namespace vetrix
