/*
 * Caches the row counts from the data source and keeps one selected row per component. Queries go
 * through load, which asks the data source just once until setDataSource or a reload clears
 * loaded_. Selections survive a reload as far as the new row counts allow.
 */
#include "platform/ui/PickerView.h"

#include <algorithm>

#include "platform/ui/MainThread.h"

namespace platform::ui {

void PickerView::setDataSource(const std::shared_ptr<PickerViewDataSource>& dataSource) {
    PLATFORM_UI_MAIN_ONLY("PickerView::setDataSource");
    dataSource_ = dataSource;
    loaded_ = false;
}

void PickerView::setDelegate(const std::shared_ptr<PickerViewDelegate>& delegate) {
    PLATFORM_UI_MAIN_ONLY("PickerView::setDelegate");
    delegate_ = delegate;
}

void PickerView::load() {
    if (loaded_) return;
    // Set before the data source is asked, so a data source that queries the picker from its
    // callbacks does not start load again.
    loaded_ = true;
    auto ds = dataSource();
    const int64_t components = ds ? std::max<int64_t>(0, ds->numberOfComponentsInPickerView(*this)) : 0;
    rows_.assign(static_cast<std::size_t>(components), 0);
    // Keeps existing selections; added components start at row 0.
    selected_.resize(static_cast<std::size_t>(components), 0);
    for (int64_t c = 0; c < components; ++c) {
        auto i = static_cast<std::size_t>(c);
        rows_[i] = std::max<int64_t>(0, ds->pickerViewNumberOfRowsInComponent(*this, c));
        // Row 7 becomes 4 when only 5 rows remain, and -1 when none do. The zero case is split off
        // because clamp needs a valid range.
        selected_[i] = rows_[i] == 0 ? -1 : std::clamp<int64_t>(selected_[i], 0, rows_[i] - 1);
    }
}

int64_t PickerView::numberOfComponents() {
    load();
    return static_cast<int64_t>(rows_.size());
}

int64_t PickerView::numberOfRowsInComponent(int64_t component) {
    load();
    if (component < 0 || component >= static_cast<int64_t>(rows_.size())) return 0;
    return rows_[static_cast<std::size_t>(component)];
}

std::optional<std::string> PickerView::titleForRow(int64_t row, int64_t component) {
    auto d = delegate();
    if (!d || row < 0 || row >= numberOfRowsInComponent(component)) return std::nullopt;
    return d->pickerViewTitleForRow(*this, row, component);
}

void PickerView::selectRow(int64_t row, int64_t component, bool) {
    PLATFORM_UI_MAIN_ONLY("PickerView::selectRow");
    const int64_t rows = numberOfRowsInComponent(component);
    // Also covers a component out of range, which reports 0 rows, so the index below is valid.
    if (rows == 0) return;
    selected_[static_cast<std::size_t>(component)] = std::clamp<int64_t>(row, 0, rows - 1);
}

int64_t PickerView::selectedRowInComponent(int64_t component) {
    load();
    if (component < 0 || component >= static_cast<int64_t>(selected_.size())) return -1;
    return selected_[static_cast<std::size_t>(component)];
}

void PickerView::reloadAllComponents() {
    PLATFORM_UI_MAIN_ONLY("PickerView::reloadAllComponents");
    loaded_ = false;
    load();
}

void PickerView::reloadComponent(int64_t) { reloadAllComponents(); }

// Unlike selectRow, this rejects a row out of range instead of clamping it. Picking the row
// already selected still tells the delegate.
bool PickerView::pick(int64_t row, int64_t component) {
    PLATFORM_UI_MAIN_ONLY("PickerView::pick");
    if (row < 0 || row >= numberOfRowsInComponent(component)) return false;
    selected_[static_cast<std::size_t>(component)] = row;
    // Keeps the picker alive while the delegate runs.
    auto keep = shared_from_this();
    if (auto d = delegate()) d->pickerViewDidSelectRow(*this, row, component);
    return true;
}

// Does not trigger load, so it shows the selections as last stored, such as "2,0" for two
// components.
void PickerView::describeProperties(Properties& out) const {
    std::string sel;
    for (std::size_t i = 0; i < selected_.size(); ++i) {
        if (i) sel += ',';
        sel += std::to_string(selected_[i]);
    }
    out.emplace_back("selected", sel);
    View::describeProperties(out);
}

}  // namespace platform::ui
