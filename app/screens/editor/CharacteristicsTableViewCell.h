#pragma once

#include <memory>
#include <string>

#include "platform/home/DXCharacteristic.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"

namespace vetrix {

// A characteristic of a service in the home toolbox: its description, type, notification state
// and value (a spinner while it is read), and the button that adds it to the open test.
class CharacteristicsTableViewCell : public platform::ui::TableViewCell {
public:
    static constexpr const char* kDescriptionName = "CharacteristicsTableViewCell";
    static constexpr const char* kReuseIdentifier = "CharacteristicsTableViewCellID";
    using TableViewCell::TableViewCell;
    std::string className() const override { return "CharacteristicsTableViewCell"; }

    std::weak_ptr<platform::ui::ActivityIndicatorView> characteristicLoadingView;
    std::weak_ptr<platform::ui::Button> addCharacteristicToTestButton;
    std::weak_ptr<platform::ui::Label> characteristicDescriptionLabel, characteristicTypeLabel,
        characteristicNotificationEnabledLabel, characteristicValueLabel;

    // The characteristic the row shows now: a read's completion writes the row only while it
    // still shows the characteristic that was read.
    std::weak_ptr<platform::home::DXCharacteristic> shownCharacteristic;
};

}  // namespace vetrix
