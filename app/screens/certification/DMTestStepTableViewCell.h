#pragma once

#include <memory>
#include <string>

#include "app/screens/editor/TMTableViewCell.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

namespace vetrix {

// The service-test table's cell for every row that is not a catalogue step; the table shows it
// hidden.
class DMTestStepTableViewCell : public TMTableViewCell {
public:
    using TMTableViewCell::TMTableViewCell;
    std::string className() const override { return "DMTestStepTableViewCell"; }
    static std::string cellIdentifier() { return "DMTestStepTableViewCell"; }

    // After the base cell's own: the result button's look.
    void awakeFromNib() override;

    std::weak_ptr<platform::ui::Button> resultButton;
    std::weak_ptr<platform::ui::Label> titleLabel;
    std::weak_ptr<platform::ui::Label> descriptionLabel;
    std::weak_ptr<platform::ui::View> sideColorView;
};

}  // namespace vetrix
