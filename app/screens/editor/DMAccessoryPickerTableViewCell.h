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

// The collection view of the accessory picker: athens grey behind the tiles.  It keeps the
// toolkit's class name, so the front end draws and taps it as the collection view it is.
class AccessoryPickerCollectionView : public platform::ui::CollectionView {
public:
    explicit AccessoryPickerCollectionView(platform::ui::Rect frame = platform::ui::Rect{},
                                           std::shared_ptr<platform::ui::CollectionViewFlowLayout> layout = nullptr);
};

// A table cell whose content is one collection view of accessory tiles, pinned to the content
// view's edges and filling it at every layout.  Its user sets the collection view's delegate and
// data source and registers the tile class.
class DMAccessoryPickerTableViewCell : public platform::ui::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "DMAccessoryPickerTableViewCell";
    DMAccessoryPickerTableViewCell(platform::ui::TableViewCellStyle style, std::string reuseIdentifier);
    std::string className() const override { return "DMAccessoryPickerTableViewCell"; }
    void layoutSubviews() override;

    std::shared_ptr<AccessoryPickerCollectionView> accessoryPickerCollectionView;
};

// One accessory as a tile: a white card (corner radius 8 pt) inside the content view's margins,
// the accessory icon at its top left (a sixth of the tile's height at creation, square), and the
// name in bold 12 pt under it, wrapping between 8-pt insets.  Its accessibility identifier is
// "Nearby Accessory <name>".
class DMAccessoryCollectionViewCell : public platform::ui::CollectionViewCell {
public:
    static constexpr const char* kReuseIdentifier = "DMAccessoryCollectionViewCell";
    static constexpr double kCornerRadius = 8;
    static constexpr double kTitleInset = 8;
    // init (a zero frame) and initWithFrame:.
    explicit DMAccessoryCollectionViewCell(platform::ui::Rect frame = platform::ui::Rect{});
    // initWithName:: a plain tile named `name`.
    static std::shared_ptr<DMAccessoryCollectionViewCell> initWithName(const std::string& name);
    std::string className() const override { return "DMAccessoryCollectionViewCell"; }
    void layoutSubviews() override;

    const std::string& accessoryName() const { return accessoryName_; }
    void setAccessoryName(std::string name);
    // The accessory the tile shows (its name too); a tap picks this one.
    std::shared_ptr<platform::home::DXAccessory> accessory() const { return accessory_.lock(); }
    void setAccessory(const std::shared_ptr<platform::home::DXAccessory>& accessory);

    const std::shared_ptr<platform::ui::ImageView>& accessoryIconImageView() const { return accessoryIconImageView_; }
    const std::shared_ptr<platform::ui::Label>& accessoryNameLabel() const { return accessoryNameLabel_; }
    const std::shared_ptr<platform::ui::View>& accessoryBackgroundView() const { return accessoryBackgroundView_; }
    // The icon's side, fixed when the tile was made.
    double iconSide() const { return iconSide_; }

private:
    void setupBackgroundView();
    void setupIconView();
    void setupTitleView();

    std::string accessoryName_;
    std::shared_ptr<platform::ui::ImageView> accessoryIconImageView_;
    std::shared_ptr<platform::ui::Label> accessoryNameLabel_;
    std::shared_ptr<platform::ui::View> accessoryBackgroundView_;
    double iconSide_ = 0;
    std::weak_ptr<platform::home::DXAccessory> accessory_;
};

}  // namespace vetrix
