/*
 * Builds the parts of a table row on demand and keeps its accessory, selection and editing state.
 * The labels and the image view are made on the first call of their getter and placed in the
 * content view, which is itself made on first need, whereas an accessory view hangs directly on
 * the cell. The state setters here only store values, and describeProperties reports what exists
 * without creating anything.
 */
#include "platform/ui/TableViewCell.h"

#include "platform/ui/MainThread.h"

namespace platform::ui {

const char* accessoryTypeName(TableViewCellAccessoryType type) {
    switch (type) {
        case TableViewCellAccessoryType::None:
            return "none";
        case TableViewCellAccessoryType::DisclosureIndicator:
            return "disclosure";
        case TableViewCellAccessoryType::DetailDisclosureButton:
            return "detailDisclosure";
        case TableViewCellAccessoryType::Checkmark:
            return "checkmark";
        case TableViewCellAccessoryType::DetailButton:
            return "detail";
    }
    // Reached only by a value that is none of the enumerators, such as one cast from an integer.
    return "?";
}

TableViewCell::TableViewCell(TableViewCellStyle style, std::string reuseIdentifier)
    : style_(style), reuseIdentifier_(std::move(reuseIdentifier)) {
    initialFrame(Rect(0, 0, 320, 44));
}

std::shared_ptr<View> TableViewCell::contentView() {
    if (!contentView_) {
        // Takes the bounds of the moment, so a cell resized before the first call gets a content
        // view of the new size. Index 0 puts it ahead of an accessory view added earlier.
        contentView_ = std::make_shared<View>(bounds());
        insertSubview(contentView_, 0);
    }
    return contentView_;
}

std::shared_ptr<Label> TableViewCell::textLabel() {
    if (!textLabel_) {
        textLabel_ = std::make_shared<Label>();
        contentView()->addSubview(textLabel_);
    }
    return textLabel_;
}

std::shared_ptr<Label> TableViewCell::detailTextLabel() {
    // Callers must expect null for this style, and no label is made.
    if (style_ == TableViewCellStyle::Default) return nullptr;
    if (!detailTextLabel_) {
        detailTextLabel_ = std::make_shared<Label>();
        // Subtitle gets black; Value1 and Value2 get gray.
        detailTextLabel_->setTextColor(style_ == TableViewCellStyle::Subtitle ? Color::blackColor()
                                                                              : Color::grayColor());
        contentView()->addSubview(detailTextLabel_);
    }
    return detailTextLabel_;
}

std::shared_ptr<ImageView> TableViewCell::imageView() {
    if (!imageView_) {
        imageView_ = std::make_shared<ImageView>();
        contentView()->insertSubview(imageView_, 0);
    }
    return imageView_;
}

void TableViewCell::setAccessoryType(TableViewCellAccessoryType type) {
    PLATFORM_UI_MAIN_ONLY("TableViewCell::setAccessoryType");
    accessoryType_ = type;
}

void TableViewCell::setAccessoryView(std::shared_ptr<View> view) {
    PLATFORM_UI_MAIN_ONLY("TableViewCell::setAccessoryView");
    // The old view leaves before the new one is stored, so at most one accessory view is attached;
    // passing null just removes it.
    if (accessoryView_) accessoryView_->removeFromSuperview();
    accessoryView_ = std::move(view);
    if (accessoryView_) addSubview(accessoryView_);
}

void TableViewCell::setSelectionStyle(TableViewCellSelectionStyle style) {
    PLATFORM_UI_MAIN_ONLY("TableViewCell::setSelectionStyle");
    selectionStyle_ = style;
}

void TableViewCell::setSelected(bool selected, bool) {
    PLATFORM_UI_MAIN_ONLY("TableViewCell::setSelected");
    selected_ = selected;
}

void TableViewCell::setHighlighted(bool highlighted, bool) {
    PLATFORM_UI_MAIN_ONLY("TableViewCell::setHighlighted");
    highlighted_ = highlighted;
}

void TableViewCell::setEditing(bool editing, bool) {
    PLATFORM_UI_MAIN_ONLY("TableViewCell::setEditing");
    editing_ = editing;
}

void TableViewCell::prepareForReuse() {
    PLATFORM_UI_MAIN_ONLY("TableViewCell::prepareForReuse");
    // Written directly, so overridden setters don't run. Text, image, accessory and editing state
    // survive reuse and must be set again by whoever refills the cell.
    selected_ = false;
    highlighted_ = false;
}

void TableViewCell::describeProperties(Properties& out) const {
    // Reads the field, since textLabel() would create the label.
    if (textLabel_ && !textLabel_->text().empty()) out.emplace_back("text", textLabel_->text());
    if (detailTextLabel_ && !detailTextLabel_->text().empty()) out.emplace_back("detail", detailTextLabel_->text());
    if (imageView_ && imageView_->image()) out.emplace_back("image", imageView_->image()->name());
    if (accessoryType_ != TableViewCellAccessoryType::None)
        out.emplace_back("accessory", accessoryTypeName(accessoryType_));
    if (selected_) out.emplace_back("selected", "yes");
    if (!reuseIdentifier_.empty()) out.emplace_back("reuse", reuseIdentifier_);
    View::describeProperties(out);
}

}  // namespace platform::ui
