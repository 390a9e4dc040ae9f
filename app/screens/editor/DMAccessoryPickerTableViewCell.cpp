#include "app/screens/editor/DMAccessoryPickerTableViewCell.h"

#include "app/engine/Utilities.h"
#include "platform/ui/CollectionViewFlowLayout.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/LayoutGuide.h"

namespace vetrix {

using namespace platform::ui;

AccessoryPickerCollectionView::AccessoryPickerCollectionView(Rect frame, std::shared_ptr<CollectionViewFlowLayout> layout)
    : CollectionView(frame, std::move(layout)) {
    setBackgroundColor(athensGray());
}

DMAccessoryPickerTableViewCell::DMAccessoryPickerTableViewCell(TableViewCellStyle style, std::string reuseIdentifier)
    : TableViewCell(style, std::move(reuseIdentifier)) {
    auto layout = std::make_shared<CollectionViewFlowLayout>();
    accessoryPickerCollectionView = std::make_shared<AccessoryPickerCollectionView>(Rect{}, layout);
    accessoryPickerCollectionView->setTranslatesAutoresizingMaskIntoConstraints(false);
    auto content = contentView();
    content->addSubview(accessoryPickerCollectionView);
    auto& collection = *accessoryPickerCollectionView;
    content->addConstraints({
        collection.leftAnchor().constraintEqualToAnchor(content->leftAnchor()),
        collection.rightAnchor().constraintEqualToAnchor(content->rightAnchor()),
        collection.topAnchor().constraintEqualToAnchor(content->topAnchor()),
        collection.bottomAnchor().constraintEqualToAnchor(content->bottomAnchor()),
    });
    collection.setFrame(content->bounds());
}

void DMAccessoryPickerTableViewCell::layoutSubviews() {
    TableViewCell::layoutSubviews();
    accessoryPickerCollectionView->setFrame(contentView()->bounds());
}

DMAccessoryCollectionViewCell::DMAccessoryCollectionViewCell(Rect frame) : CollectionViewCell(frame) {
    setupBackgroundView();
    setupIconView();
    setupTitleView();
    layoutSubviews();
}

std::shared_ptr<DMAccessoryCollectionViewCell> DMAccessoryCollectionViewCell::initWithName(const std::string& name) {
    auto tile = std::make_shared<DMAccessoryCollectionViewCell>();
    tile->setAccessoryName(name);
    return tile;
}

void DMAccessoryCollectionViewCell::setupBackgroundView() {
    auto content = contentView();
    accessoryBackgroundView_ = std::make_shared<View>();
    accessoryBackgroundView_->setBackgroundColor(Color::whiteColor());
    accessoryBackgroundView_->mutableLayer().cornerRadius = kCornerRadius;
    accessoryBackgroundView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    content->addSubview(accessoryBackgroundView_);
    auto margins = content->layoutMarginsGuide();
    auto& card = *accessoryBackgroundView_;
    content->addConstraints({
        card.leftAnchor().constraintEqualToAnchor(margins->leftAnchor()),
        card.rightAnchor().constraintEqualToAnchor(margins->rightAnchor()),
        card.bottomAnchor().constraintEqualToAnchor(margins->bottomAnchor()),
        card.topAnchor().constraintEqualToAnchor(margins->topAnchor()),
    });
}

void DMAccessoryCollectionViewCell::setupIconView() {
    accessoryIconImageView_ = std::make_shared<ImageView>();
    accessoryIconImageView_->setImage(Image::named("home_accessory_icon"));
    accessoryIconImageView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    accessoryBackgroundView_->addSubview(accessoryIconImageView_);
    // A sixth of the tile's height as it is made: a tile made without a frame has no icon to show.
    iconSide_ = frame().size.height / 6;
    auto margins = accessoryBackgroundView_->layoutMarginsGuide();
    auto& icon = *accessoryIconImageView_;
    accessoryBackgroundView_->addConstraints({
        icon.leftAnchor().constraintEqualToAnchor(margins->leftAnchor()),
        icon.topAnchor().constraintEqualToAnchor(margins->topAnchor()),
        icon.heightAnchor().constraintEqualToConstant(iconSide_),
        icon.widthAnchor().constraintEqualToAnchor(icon.heightAnchor()),
    });
}

void DMAccessoryCollectionViewCell::setupTitleView() {
    accessoryNameLabel_ = std::make_shared<Label>();
    accessoryNameLabel_->setFont(Font::boldSystemFont(12));
    accessoryNameLabel_->setNumberOfLines(0);
    accessoryNameLabel_->setTranslatesAutoresizingMaskIntoConstraints(false);
    accessoryBackgroundView_->addSubview(accessoryNameLabel_);
    auto& card = *accessoryBackgroundView_;
    auto& title = *accessoryNameLabel_;
    card.addConstraints({
        title.centerXAnchor().constraintEqualToAnchor(card.centerXAnchor()),
        title.topAnchor().constraintEqualToAnchor(accessoryIconImageView_->bottomAnchor()),
        title.leftAnchor().constraintEqualToAnchor(card.leftAnchor(), kTitleInset),
        title.rightAnchor().constraintEqualToAnchor(card.rightAnchor(), -kTitleInset),
        title.bottomAnchor().constraintEqualToAnchor(card.bottomAnchor(), -kTitleInset),
    });
}

// Nothing solves constraints: the frames are what the constraints above ask for.
void DMAccessoryCollectionViewCell::layoutSubviews() {
    CollectionViewCell::layoutSubviews();
    auto content = contentView();
    const auto bounds = content->bounds();
    const auto m = content->layoutMargins();
    const double cardWidth = std::max(0.0, bounds.size.width - m.left - m.right);
    const double cardHeight = std::max(0.0, bounds.size.height - m.top - m.bottom);
    accessoryBackgroundView_->setFrame(Rect(m.left, m.top, cardWidth, cardHeight));
    const auto inner = accessoryBackgroundView_->layoutMargins();
    accessoryIconImageView_->setFrame(Rect(inner.left, inner.top, iconSide_, iconSide_));
    const double titleTop = inner.top + iconSide_;
    accessoryNameLabel_->setFrame(Rect(kTitleInset, titleTop, std::max(0.0, cardWidth - 2 * kTitleInset),
                                       std::max(0.0, cardHeight - kTitleInset - titleTop)));
}

void DMAccessoryCollectionViewCell::setAccessoryName(std::string name) {
    accessoryName_ = std::move(name);
    accessoryNameLabel_->setText(accessoryName_);
    setAccessibilityIdentifier("Nearby Accessory " + accessoryName_);
}

void DMAccessoryCollectionViewCell::setAccessory(const std::shared_ptr<platform::home::DXAccessory>& accessory) {
    accessory_ = accessory;
    setAccessoryName(accessory ? accessory->name() : std::string());
}

}  // namespace vetrix
