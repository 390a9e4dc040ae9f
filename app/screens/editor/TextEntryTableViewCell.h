#pragma once

#include <memory>

#include "platform/ui/Label.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TableViewCell.h"

namespace vetrix {

// A labelled entry; the stress screen builds it as a prototype cell of its own description.
class TextEntryTableViewCell : public platform::ui::TableViewCell {
public:
    using platform::ui::TableViewCell::TableViewCell;
    std::string className() const override { return "TextEntryTableViewCell"; }
    static constexpr const char* kReuseIdentifier = "TextEntryCell";

    std::weak_ptr<platform::ui::Label> nameLabel;
    std::weak_ptr<platform::ui::TextField> nameEntry;
};

}  // namespace vetrix
