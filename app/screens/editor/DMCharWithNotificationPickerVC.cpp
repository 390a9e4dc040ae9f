/*
 * Shows a one-column picker over pickerViewData, stores the settled row in a value shared with the
 * caller, and signals the caller's semaphore on Done. The callbacks read the caller's fields
 * directly, so those have to be set before the screen is presented.
 */
#include "app/screens/editor/DMCharWithNotificationPickerVC.h"

#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationItem.h"

namespace vetrix {

using namespace platform::ui;

void DMCharWithNotificationPickerVC::viewDidLoad() {
    ViewController::viewDidLoad();
    auto self = std::static_pointer_cast<DMCharWithNotificationPickerVC>(shared_from_this());
    std::weak_ptr<DMCharWithNotificationPickerVC> weak = self;
    auto done = BarButtonItem::withSystemItem(BarButtonSystemItem::Done);
    done->setAccessibilityIdentifier("characteristic.picker.done");
    // A strong capture would keep the screen alive for as long as the button's action exists.
    done->setAction("doneButtonTapped", [weak](const auto&) {
        if (auto screen = weak.lock()) screen->doneButtonTapped();
    });
    navigationItem()->setLeftBarButtonItem(done, false);
    setTitle("Choose Characteristic");
    if (auto picker = charPickView.lock()) {
        picker->setDelegate(std::static_pointer_cast<PickerViewDelegate>(self));
        picker->setDataSource(std::static_pointer_cast<PickerViewDataSource>(self));
    }
}

void DMCharWithNotificationPickerVC::doneButtonTapped() {
    // The waiter is released before the dismissal starts, so it may already run on while the
    // screen is still visible.
    if (semaphore) semaphore->signal();
    dismissViewControllerAnimated(true);
}

std::int64_t DMCharWithNotificationPickerVC::pickerViewNumberOfRowsInComponent(PickerView&, std::int64_t) {
    return static_cast<std::int64_t>(pickerViewData.size());
}

std::optional<std::string> DMCharWithNotificationPickerVC::pickerViewTitleForRow(PickerView&, std::int64_t row,
                                                                                std::int64_t) {
    // With 3 entries, rows 0 to 2 can have a title; row -1, row 3 or a null entry gets none.
    if (row < 0 || static_cast<std::size_t>(row) >= pickerViewData.size() || !pickerViewData[row]) return std::nullopt;
    return pickerViewData[static_cast<std::size_t>(row)]->charName;
}

void DMCharWithNotificationPickerVC::pickerViewDidSelectRow(PickerView&, std::int64_t row, std::int64_t) {
    if (selectedRow) selectedRow->store(row);
}

}  // namespace vetrix
