/*
 * Makes a cell's content view on first request and adds the cell's state to a dump.
 */
#include "platform/ui/CollectionViewCell.h"

namespace platform::ui {

std::shared_ptr<View> CollectionViewCell::contentView() {
    if (!contentView_) {
        contentView_ = std::make_shared<View>(bounds());
        // Index 0 puts it behind subviews the cell already has.
        insertSubview(contentView_, 0);
    }
    return contentView_;
}

void CollectionViewCell::describeProperties(Properties& out) const {
    if (selected_) out.emplace_back("selected", "yes");
    if (!reuseIdentifier_.empty()) out.emplace_back("reuse", reuseIdentifier_);
    View::describeProperties(out);
}

}  // namespace platform::ui
