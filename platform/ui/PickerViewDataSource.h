/*
 * Supplies the component and row counts that a picker caches; the picker treats negative counts as
 * 0.
 */
#pragma once

#include <cstdint>

namespace platform::ui {

class PickerView;

class PickerViewDataSource {
public:
    virtual ~PickerViewDataSource() = default;
    virtual int64_t numberOfComponentsInPickerView(PickerView&) = 0;
    virtual int64_t pickerViewNumberOfRowsInComponent(PickerView&, int64_t component) = 0;
};

}  // namespace platform::ui
