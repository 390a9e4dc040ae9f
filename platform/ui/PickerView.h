#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/PickerViewDataSource.h"
#include "platform/ui/PickerViewDelegate.h"
#include "platform/ui/View.h"

namespace platform::ui {

// Spinning wheels of rows, one selected row per component (-1 when a component has no rows).
// selectRow in code tells nobody; pick is the user's choice and tells the delegate.
class PickerView : public View {
public:
    std::string className() const override { return "PickerView"; }

    std::shared_ptr<PickerViewDataSource> dataSource() const { return dataSource_.lock(); }
    void setDataSource(const std::shared_ptr<PickerViewDataSource>& dataSource);
    std::shared_ptr<PickerViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<PickerViewDelegate>& delegate);

    int64_t numberOfComponents();
    int64_t numberOfRowsInComponent(int64_t component);
    std::optional<std::string> titleForRow(int64_t row, int64_t component);
    void selectRow(int64_t row, int64_t component, bool animated = false);
    int64_t selectedRowInComponent(int64_t component);
    void reloadAllComponents();
    void reloadComponent(int64_t component);

    bool pick(int64_t row, int64_t component);

    Size sizeThatFits(Size size) const override { return Size{size.width, 216}; }
    void describeProperties(Properties& out) const override;

private:
    void load();
    std::weak_ptr<PickerViewDataSource> dataSource_;
    std::weak_ptr<PickerViewDelegate> delegate_;
    bool loaded_ = false;
    std::vector<int64_t> rows_;
    std::vector<int64_t> selected_;
};

}  // namespace platform::ui
