/*
 * Gives editor tables a reusable row of two labels that shows a value and offers no control to
 * change it.
 */
#pragma once

#include <memory>

#include "platform/ui/Label.h"
#include "app/screens/editor/EditorRowReuse.h"
#include "platform/ui/TableViewCell.h"

namespace vetrix {

// A read-only name and value.
class ValueTableViewCell : public platform::ui::TableViewCell {
public:
    using platform::ui::TableViewCell::TableViewCell;
    std::string className() const override { return "ValueTableViewCell"; }
    static constexpr const char* kDescriptionName = "ValueTableViewCell";
    static constexpr const char* kReuseIdentifier = "ValueTableViewCellID";
    void prepareForReuse() override {
        platform::ui::TableViewCell::prepareForReuse();
        resetEditorRowForReuse(*this);
    }

    // The cell does not keep its labels alive: lock each one and test it before setting text.
    std::weak_ptr<platform::ui::Label> nameLabel;
    std::weak_ptr<platform::ui::Label> valueLabel;
};

}  // namespace vetrix
