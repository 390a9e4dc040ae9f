/*
 * Supplies a picker's row titles, with none by default, and hears of the user's picks but not of
 * selectRow.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform::ui {

class PickerView;

class PickerViewDelegate {
public:
    virtual ~PickerViewDelegate() = default;
    virtual std::optional<std::string> pickerViewTitleForRow(PickerView&, int64_t /*row*/, int64_t /*component*/) {
        return std::nullopt;
    }
    virtual void pickerViewDidSelectRow(PickerView&, int64_t /*row*/, int64_t /*component*/) {}
};

}  // namespace platform::ui
