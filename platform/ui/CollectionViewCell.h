/*
 * Defines the view that stands for one item: a content view made on demand, a selected flag, and a
 * reuse identifier that friends may write.
 */
#pragma once

#include <memory>
#include <string>

#include "platform/ui/View.h"

namespace platform::ui {

class CollectionView;
template <class Cell>
class ReusableCells;

// An item of a collection view: a content view and the selection state.
class CollectionViewCell : public View {
public:
    explicit CollectionViewCell(Rect frame = Rect(0, 0, 50, 50)) { initialFrame(frame); }
    std::string className() const override { return "CollectionViewCell"; }
    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    std::shared_ptr<View> contentView();
    bool isSelected() const { return selected_; }
    // An override that changes the cell's look must still call this, or isSelected() goes stale.
    virtual void setSelected(bool selected) { selected_ = selected; }
    // Writes the flag directly, so an override of setSelected does not run.
    virtual void prepareForReuse() { selected_ = false; }
    void describeProperties(Properties& out) const override;

private:
    friend class CollectionView;
    template <class>
    friend class ReusableCells;
    std::string reuseIdentifier_;
    std::shared_ptr<View> contentView_;
    bool selected_ = false;
};

}  // namespace platform::ui
