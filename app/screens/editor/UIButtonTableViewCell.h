/*
 * Gives editor tables a reusable row made of a label and a button, whose press the row does not
 * handle here.
 */
#pragma once

#include <memory>

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "app/screens/editor/EditorRowReuse.h"
#include "platform/ui/TableViewCell.h"

namespace vetrix {

// A labelled button: file, media and "Configure" rows.
class UIButtonTableViewCell : public platform::ui::TableViewCell {
public:
    using platform::ui::TableViewCell::TableViewCell;
    std::string className() const override { return "UIButtonTableViewCell"; }
    static constexpr const char* kDescriptionName = "UIButtonTableViewCell";
    static constexpr const char* kReuseIdentifier = "UIButtonTableViewCellID";
    void prepareForReuse() override {
        platform::ui::TableViewCell::prepareForReuse();
        resetEditorRowForReuse(*this);
    }

    // Both parts are held weakly, so code that fills a row has to lock each one and skip it if it
    // is gone.
    std::weak_ptr<platform::ui::Label> nameLabel;
    std::weak_ptr<platform::ui::Button> button;
};

}  // namespace vetrix
