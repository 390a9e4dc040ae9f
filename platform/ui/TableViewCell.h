#pragma once

#include <memory>
#include <string>

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

namespace platform::ui {

class TableView;
template <class Cell>
class ReusableCells;

enum class TableViewCellStyle { Default, Value1, Value2, Subtitle };
enum class TableViewCellAccessoryType { None, DisclosureIndicator, DetailDisclosureButton, Checkmark, DetailButton };
enum class TableViewCellSelectionStyle { None, Blue, Gray, Default };
enum class TableViewCellEditingStyle { None, Delete, Insert };

const char* accessoryTypeName(TableViewCellAccessoryType type);

// A row of a table: a content view holding a text label, a detail label (all styles but
// Default) and an image view, made on first use, plus the accessory and selection state.
// prepareForReuse runs when the table hands the cell out again; overrides call the base.
class TableViewCell : public View {
public:
    explicit TableViewCell(TableViewCellStyle style = TableViewCellStyle::Default, std::string reuseIdentifier = "");
    std::string className() const override { return "TableViewCell"; }

    TableViewCellStyle style() const { return style_; }
    const std::string& reuseIdentifier() const { return reuseIdentifier_; }

    std::shared_ptr<View> contentView();
    std::shared_ptr<Label> textLabel();
    // The standard labels and image if something made them; these never make them.
    std::shared_ptr<Label> textLabelIfMade() const { return textLabel_; }
    std::shared_ptr<Label> detailTextLabelIfMade() const { return detailTextLabel_; }
    std::shared_ptr<ImageView> imageViewIfMade() const { return imageView_; }
    // nullptr in the Default style.
    std::shared_ptr<Label> detailTextLabel();
    std::shared_ptr<ImageView> imageView();
    // Whether `view` is one of the standard labels or the image, without making any of them.
    bool isStandardContent(const std::shared_ptr<View>& view) const {
        return view && (view == textLabel_ || view == detailTextLabel_ || view == imageView_);
    }

    TableViewCellAccessoryType accessoryType() const { return accessoryType_; }
    void setAccessoryType(TableViewCellAccessoryType type);
    std::shared_ptr<View> accessoryView() const { return accessoryView_; }
    void setAccessoryView(std::shared_ptr<View> view);
    TableViewCellAccessoryType editingAccessoryType() const { return editingAccessoryType_; }
    void setEditingAccessoryType(TableViewCellAccessoryType type) { editingAccessoryType_ = type; }
    TableViewCellSelectionStyle selectionStyle() const { return selectionStyle_; }
    void setSelectionStyle(TableViewCellSelectionStyle style);
    EdgeInsets separatorInset() const { return separatorInset_; }
    void setSeparatorInset(EdgeInsets insets) { separatorInset_ = insets; }
    int64_t indentationLevel() const { return indentationLevel_; }
    void setIndentationLevel(int64_t level) { indentationLevel_ = level; }
    bool showsReorderControl() const { return showsReorderControl_; }
    void setShowsReorderControl(bool on) { showsReorderControl_ = on; }

    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected, bool animated);
    void setSelected(bool selected) { setSelected(selected, false); }
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool highlighted, bool animated);
    bool isEditing() const { return editing_; }
    virtual void setEditing(bool editing, bool animated);

    virtual void prepareForReuse();
    // The table that shows the cell now, if any.
    std::shared_ptr<TableView> tableView() const { return tableView_.lock(); }

    Size sizeThatFits(Size size) const override { return Size{size.width, 44}; }
    void describeProperties(Properties& out) const override;

private:
    friend class TableView;
    template <class>
    friend class ReusableCells;
    TableViewCellStyle style_;
    std::string reuseIdentifier_;
    std::shared_ptr<View> contentView_;
    std::shared_ptr<Label> textLabel_;
    std::shared_ptr<Label> detailTextLabel_;
    std::shared_ptr<ImageView> imageView_;
    TableViewCellAccessoryType accessoryType_ = TableViewCellAccessoryType::None;
    std::shared_ptr<View> accessoryView_;
    TableViewCellAccessoryType editingAccessoryType_ = TableViewCellAccessoryType::None;
    TableViewCellSelectionStyle selectionStyle_ = TableViewCellSelectionStyle::Default;
    EdgeInsets separatorInset_{0, 15, 0, 0};
    int64_t indentationLevel_ = 0;
    bool showsReorderControl_ = false;
    bool selected_ = false;
    bool highlighted_ = false;
    bool editing_ = false;
    std::weak_ptr<TableView> tableView_;
};

}  // namespace platform::ui
