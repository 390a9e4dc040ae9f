#pragma once

#include <memory>
#include <string>

#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"

namespace vetrix {

// A row of the stress accessory picker: the accessory's name, its service names below it and,
// for runs by characteristic, the count of its picked characteristics on the right.
class StressAccessoryCell : public platform::ui::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "AccessoryCell";
    static constexpr double kHeight = 64;

    // The cell with its three labels placed in its content.
    static std::shared_ptr<StressAccessoryCell> make(const std::string& reuseIdentifier = kReuseIdentifier);
    using platform::ui::TableViewCell::TableViewCell;
    std::string className() const override { return "StressAccessoryCell"; }

    std::weak_ptr<platform::ui::Label> accessoryName;
    std::weak_ptr<platform::ui::Label> serviceNames;
    std::weak_ptr<platform::ui::Label> characteristicCount;
};

}  // namespace vetrix
