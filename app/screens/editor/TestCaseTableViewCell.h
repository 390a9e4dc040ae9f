#pragma once

#include <memory>
#include <string>

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"

namespace vetrix {

// A catalogue test case in the details screen: its shown name and usage (the icon stays empty).
class TestCaseTableViewCell : public platform::ui::TableViewCell {
public:
    static constexpr const char* kDescriptionName = "TestCaseTableViewCell";
    static constexpr const char* kReuseIdentifier = "TestCaseTableViewCell";
    using TableViewCell::TableViewCell;
    std::string className() const override { return "TestCaseTableViewCell"; }

    std::weak_ptr<platform::ui::Label> nameLabel, usageLabel;
    std::weak_ptr<platform::ui::ImageView> iconImageView;
};

}  // namespace vetrix
