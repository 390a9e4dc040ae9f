#pragma once

#include <memory>
#include <string>

#include "app/screens/editor/TMTableViewCell.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"

namespace vetrix {

// The look every result button of the test table starts with: grey, round (11 pt corners,
// clipped), white "..." in the 10-pt semibold system font, hidden.
void styleResultButton(platform::ui::Button& button);

// The row of a catalogue step in the service-test table: the test case's name and usage and the
// step's result button.
class DMTestCaseHeaderTableViewCell : public TMTableViewCell {
public:
    static constexpr const char* kResultButtonIdentifier = "testStep.cell.result.button";
    using TMTableViewCell::TMTableViewCell;
    std::string className() const override { return "DMTestCaseHeaderTableViewCell"; }
    static std::string cellIdentifier() { return "DMTestCaseHeaderTableViewCell"; }

    // After the base cell's own: the result button's look and identifier.
    void awakeFromNib() override;

    std::weak_ptr<platform::ui::Label> titleLabel;
    std::weak_ptr<platform::ui::Button> resultButton;
    std::weak_ptr<platform::ui::Label> descriptionLabel;
};

// Registers the description "DMTestCaseHeaderTableViewCell" and "DMTestStepTableViewCell".
void registerTestTableCellDescriptions();

}  // namespace vetrix
