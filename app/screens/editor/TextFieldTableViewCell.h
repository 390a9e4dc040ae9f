#pragma once

#include <memory>

#include "platform/ui/Label.h"
#include "platform/ui/TextField.h"

namespace trelmo {
class APIParameter;
class TestAPIParameter;
}  // namespace trelmo

#include "app/screens/editor/EditorRowReuse.h"
#include "platform/ui/TableViewCell.h"

namespace vetrix {

// A labelled text field: free-text and picker parameters, setting rows and the verification value.
class TextFieldTableViewCell : public platform::ui::TableViewCell {
public:
    using platform::ui::TableViewCell::TableViewCell;
    std::string className() const override { return "TextFieldTableViewCell"; }
    static constexpr const char* kDescriptionName = "TextFieldTableViewCell";
    static constexpr const char* kReuseIdentifier = "TextFieldCellID";
    void prepareForReuse() override {
        platform::ui::TableViewCell::prepareForReuse();
        resetEditorRowForReuse(*this);
    }

    std::weak_ptr<platform::ui::Label> nameLabel;
    std::weak_ptr<platform::ui::TextField> textField;

    // Shows one step parameter: the definition's display as the label, the value in the field,
    // and a red frame while a required value is still unset.  A missing value is stored as the
    // unset marker.
    void setupWithTestAPIParameter(const std::shared_ptr<trelmo::TestAPIParameter>& parameter,
                                   const std::shared_ptr<trelmo::APIParameter>& definition);
};

}  // namespace vetrix
