/*
 * Fills and lays out the two rows of the peer-device browser. The registered builders create each
 * cell with its labels and connect the weak outlets; the setup methods then write a device, or its
 * absence, into those labels. Since rows are reused, each setup call has to undo what the previous
 * one showed.
 */
#include "app/screens/editor/MultipeerDeviceCells.h"

#include "platform/ui/Font.h"
#include "platform/ui/InterfaceDescription.h"
#include "platform/ui/Screen.h"

namespace vetrix {

using namespace platform::ui;

void ConnectedMultipeerDeviceTableViewCell::setupWithMultipeerDevice(
    const std::optional<trelmo::TMMultipeerDevice>& device) {
    auto name = deviceNameLabel.lock(), phone = devicePhoneNumberLabel.lock(),
         status = deviceConnectionStatusLabel.lock(), none = noDeviceLabel.lock();
    // Visibility is set both ways on every call, so a row reused after a disconnect or a new link
    // does not keep its old state.
    for (const auto& label : {name, phone, status})
        if (label) label->setHidden(!device);
    if (none) none->setHidden(device.has_value());
    if (!device) return;
    const auto number = device->displayPhoneNumber();
    if (name) name->setText(device->displayName());
    // A missing number and an empty one both give the fallback text.
    if (phone) phone->setText(number && !number->empty() ? *number : "No Phone Number");
    if (status) status->setText(device->status().value_or(""));
}

// Both labels are written even without a device, which clears the text of the row's previous use.
void MultipeerDeviceTableViewCell::setupWithMultipeerDevice(const std::optional<trelmo::TMMultipeerDevice>& device) {
    if (auto name = deviceNameLabel.lock()) name->setText(device ? device->displayName() : "");
    if (auto phone = devicePhoneNumberLabel.lock())
        phone->setText(device ? device->displayPhoneNumber().value_or("") : "");
}

namespace {

using Views = std::vector<std::shared_ptr<View>>;

std::shared_ptr<Label> addLabel(TableViewCell& cell, Rect frame, double size, FontWeight weight) {
    auto label = std::make_shared<Label>();
    label->setFrame(frame);
    label->setFont(Font::systemFont(size, weight));
    cell.contentView()->addSubview(label);
    return label;
}

template <typename Cell>
std::shared_ptr<Cell> makeCell(double height) {
    auto cell = std::make_shared<Cell>(TableViewCellStyle::Default, Cell::kReuseIdentifier);
    cell->setFrame(Rect(0, 0, Screen::main().bounds().size.width, height));
    return cell;
}

}  // namespace

void registerMultipeerDeviceCellDescriptions() {
    InterfaceDescription::registerNamed(ConnectedMultipeerDeviceTableViewCell::kDescriptionName, [](const auto&) {
        // The height equals the browser's kConnectedRowHeight, and the 56 used below equals its
        // kDeviceRowHeight; change them together.
        auto cell = makeCell<ConnectedMultipeerDeviceTableViewCell>(76);
        const double w = cell->frame().size.width;
        cell->deviceNameLabel = addLabel(*cell, Rect(15, 8, w - 140, 24), 17, FontWeight::Semibold);
        cell->devicePhoneNumberLabel = addLabel(*cell, Rect(15, 40, w - 140, 24), 14, FontWeight::Regular);
        // On a screen 390 wide the name and number end at 265, and the status runs from 270 to
        // 375.
        cell->deviceConnectionStatusLabel = addLabel(*cell, Rect(w - 120, 26, 105, 24), 14, FontWeight::Regular);
        // Overlaps the other labels on purpose of layout: setupWithMultipeerDevice shows either
        // this one or those three.
        auto none = addLabel(*cell, Rect(15, 26, w - 30, 24), 17, FontWeight::Regular);
        none->setText("No Connected Device");
        cell->noDeviceLabel = none;
        return Views{cell};
    });
    InterfaceDescription::registerNamed(MultipeerDeviceTableViewCell::kDescriptionName, [](const auto&) {
        auto cell = makeCell<MultipeerDeviceTableViewCell>(56);
        const double w = cell->frame().size.width;
        cell->deviceNameLabel = addLabel(*cell, Rect(15, 6, w - 30, 22), 17, FontWeight::Regular);
        cell->devicePhoneNumberLabel = addLabel(*cell, Rect(15, 30, w - 30, 20), 14, FontWeight::Regular);
        return Views{cell};
    });
}

}  // namespace vetrix
