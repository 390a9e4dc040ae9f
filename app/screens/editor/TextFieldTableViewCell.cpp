/*
 * Fills a text-field cell from a step's parameter and its definition, with the placeholder value
 * as the mark for "not set": it is stored in the record but shown as an empty field. The frame is
 * cleared first, then drawn again only for an unset value that is required.
 */
#include "app/screens/editor/TextFieldTableViewCell.h"

#include "framework/store/APIParameter.h"
#include "framework/store/TestAPIParameter.h"
#include "framework/store/TestUtilities.h"

namespace vetrix {

using namespace platform::ui;

void TextFieldTableViewCell::setupWithTestAPIParameter(const std::shared_ptr<trelmo::TestAPIParameter>& parameter,
                                                       const std::shared_ptr<trelmo::APIParameter>& definition) {
    const std::string unset = trelmo::TestUtilities::kPlaceholderValue;
    auto label = nameLabel.lock();
    auto field = textField.lock();
    if (label) label->setText(definition ? definition->display().value_or("") : "");
    if (parameter && !parameter->value()) parameter->setValue(unset);
    const std::string value = parameter ? parameter->argumentValue().value_or(unset) : unset;
    if (!field) return;
    field->setText(value);
    field->setTextAlignment(TextAlignment::Left);
    // A reused cell starts without the frame an earlier parameter may have left.
    auto& layer = field->mutableLayer();
    layer.borderColor = Color::clearColor();
    layer.borderWidth = 0;
    if (value != unset) return;
    field->setText("");
    // A missing definition, or one that does not say, counts as required and gets the red frame.
    if (!(definition && definition->optional().value_or(false))) {
        layer.borderColor = Color::redColor();
        layer.borderWidth = 2;
    }
}

}  // namespace vetrix
