#include "app/screens/editor/DMAccessoryPickerTableViewCell.h"

#include "platform/ui/CollectionViewFlowLayout.h"
#include "platform/ui/Image.h"

namespace vetrix {

using namespace platform::ui;

DMAccessoryPickerTableViewCell::DMAccessoryPickerTableViewCell(TableViewCellStyle style, std::string reuseIdentifier)
    : TableViewCell(style, std::move(reuseIdentifier)) {
    auto layout = std::make_shared<CollectionViewFlowLayout>();
    accessoryPickerCollectionView = std::make_shared<CollectionView>(contentView()->bounds(), layout);
    accessoryPickerCollectionView->setBackgroundColor(backgroundColour());
    contentView()->addSubview(accessoryPickerCollectionView);
}

void DMAccessoryPickerTableViewCell::layoutSubviews() {
    TableViewCell::layoutSubviews();
    accessoryPickerCollectionView->setFrame(contentView()->bounds());
}

DMAccessoryCollectionViewCell::DMAccessoryCollectionViewCell(Rect frame) : CollectionViewCell(frame) {
    setBackgroundColor(Color::whiteColor());
    mutableLayer().cornerRadius = kCornerRadius;
    contentView()->setBackgroundColor(Color::whiteColor());
    const double w = frame.size.width, h = frame.size.height;
    iconView = std::make_shared<ImageView>();
    iconView->setFrame(Rect(w / 2 - 20, 10, 40, 40));
    iconView->setImage(Image::named("tech_domora"));
    iconView->setContentMode(ContentMode::ScaleAspectFit);
    titleLabel = std::make_shared<Label>();
    titleLabel->setFrame(Rect(4, h - 36, w - 8, 32));
    titleLabel->setNumberOfLines(2);
    titleLabel->setTextAlignment(TextAlignment::Center);
    titleLabel->setFont(Font::systemFont(11));
    contentView()->addSubview(iconView);
    contentView()->addSubview(titleLabel);
}

void DMAccessoryCollectionViewCell::setAccessoryName(std::string name) {
    accessoryName_ = std::move(name);
    titleLabel->setText(accessoryName_);
    setAccessibilityIdentifier("Nearby Accessory " + accessoryName_);
}

}  // namespace vetrix

namespace vetrix {

void DMAccessoryCollectionViewCell::setAccessory(const std::shared_ptr<platform::home::DXAccessory>& accessory) {
    accessory_ = accessory;
    setAccessoryName(accessory ? accessory->name() : std::string());
}

}  // namespace vetrix
