/*
 * Builds the picker's row in code: a shared factory makes three labels, lays them out from the
 * main screen's width and hands them to the cell through weak fields.
 */
#include "app/stress/StressAccessoryCell.h"

#include "platform/ui/Font.h"
#include "platform/ui/Screen.h"

namespace vetrix {

using namespace platform::ui;

std::shared_ptr<StressAccessoryCell> StressAccessoryCell::make(const std::string& reuseIdentifier) {
    auto cell = std::make_shared<StressAccessoryCell>(TableViewCellStyle::Default, reuseIdentifier);
    const double width = Screen::main().bounds().size.width;
    cell->setFrame(Rect(0, 0, width, kHeight));
    auto content = cell->contentView();
    content->setFrame(Rect(0, 0, width, kHeight));
    constexpr double kCountWidth = 64;
    constexpr double kMargin = 16;
    // Text width leaves room for the count and 24 points beside it: on a 320-point screen the name
    // spans 16 to 216 and the count 216 to 280.
    auto name = std::make_shared<Label>(Rect(kMargin, 8, width - 2 * kMargin - kCountWidth - 24, 24));
    name->setFont(Font::systemFont(17, FontWeight::Semibold));
    auto services = std::make_shared<Label>(Rect(kMargin, 34, width - 2 * kMargin - kCountWidth - 24, 20));
    services->setFont(Font::systemFont(13));
    services->setTextColor(Color::darkGrayColor());
    auto count = std::make_shared<Label>(Rect(width - kMargin - kCountWidth - 24, 20, kCountWidth, 24));
    count->setFont(Font::systemFont(15));
    count->setTextAlignment(TextAlignment::Right);
    for (const auto& label : {name, services, count}) content->addSubview(label);
    // These fields are weak, so the labels live on through the content view they were just added
    // to.
    cell->accessoryName = name;
    cell->serviceNames = services;
    cell->characteristicCount = count;
    return cell;
}

}  // namespace vetrix
