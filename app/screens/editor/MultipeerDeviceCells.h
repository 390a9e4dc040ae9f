#pragma once

#include <memory>
#include <optional>

#include "framework/peer/TMMultipeerDevice.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"

namespace vetrix {

// The peer-device browser's row for the linked device: its name, phone number and connection
// status, or only the no-device label when there is none.
class ConnectedMultipeerDeviceTableViewCell : public platform::ui::TableViewCell {
public:
    using platform::ui::TableViewCell::TableViewCell;
    std::string className() const override { return "ConnectedMultipeerDeviceTableViewCell"; }
    static constexpr const char* kDescriptionName = "ConnectedMultipeerDeviceTableViewCell";
    static constexpr const char* kReuseIdentifier = "ConnectedMultipeerDeviceTableViewCellID";

    void setupWithMultipeerDevice(const std::optional<trelmo::TMMultipeerDevice>& device);

    std::weak_ptr<platform::ui::Label> deviceNameLabel;
    std::weak_ptr<platform::ui::Label> devicePhoneNumberLabel;
    std::weak_ptr<platform::ui::Label> deviceConnectionStatusLabel;
    std::weak_ptr<platform::ui::Label> noDeviceLabel;
};

// The peer-device browser's row for a device found nearby: its name and phone number.  Without a
// device the labels are empty.
class MultipeerDeviceTableViewCell : public platform::ui::TableViewCell {
public:
    using platform::ui::TableViewCell::TableViewCell;
    std::string className() const override { return "MultipeerDeviceTableViewCell"; }
    static constexpr const char* kDescriptionName = "MultipeerDeviceTableViewCell";
    static constexpr const char* kReuseIdentifier = "MultipeerDeviceTableViewCellID";

    void setupWithMultipeerDevice(const std::optional<trelmo::TMMultipeerDevice>& device);

    std::weak_ptr<platform::ui::Label> deviceNameLabel;
    std::weak_ptr<platform::ui::Label> devicePhoneNumberLabel;
};

// Registers the two rows' interface descriptions under their class names.
void registerMultipeerDeviceCellDescriptions();

}  // namespace vetrix
