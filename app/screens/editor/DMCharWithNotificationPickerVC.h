#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/screens/editor/DMCharClassForPickerViewData.h"
#include "platform/dispatch/Semaphore.h"
#include "platform/ui/PickerView.h"
#include "platform/ui/PickerViewDataSource.h"
#include "platform/ui/PickerViewDelegate.h"
#include "platform/ui/ViewController.h"

namespace vetrix {

// A modal picker of one characteristic for code that waits off the main queue: the caller fills
// `pickerViewData`, gives its semaphore and its row variable (holding the row it wants as the
// default), presents the screen (in a navigation container, for the Done item) and waits on the
// semaphore.  A settled row is written into the row variable on the main queue; Done signals the
// semaphore once and dismisses the screen.
//
// The semaphore and the row variable are shared objects: a caller that stopped waiting (it timed
// out, or went) leaves them to the screen, which never touches anything freed.
class DMCharWithNotificationPickerVC : public platform::ui::ViewController,
                                       public platform::ui::PickerViewDataSource,
                                       public platform::ui::PickerViewDelegate {
public:
    static constexpr const char* kDescriptionName = "DMCharWithNotificationPickerVC";
    using Row = std::shared_ptr<std::atomic<std::int64_t>>;

    DMCharWithNotificationPickerVC() : ViewController(kDescriptionName) {}
    std::string className() const override { return "DMCharWithNotificationPickerVC"; }

    void viewDidLoad() override;
    void doneButtonTapped();

    std::shared_ptr<platform::dispatch::Semaphore> semaphore;
    std::vector<std::shared_ptr<DMCharClassForPickerViewData>> pickerViewData;
    // Where the settled row goes; none: nowhere.
    Row selectedRow;
    std::weak_ptr<platform::ui::PickerView> charPickView;

    std::int64_t numberOfComponentsInPickerView(platform::ui::PickerView&) override { return 1; }
    std::int64_t pickerViewNumberOfRowsInComponent(platform::ui::PickerView&, std::int64_t component) override;
    std::optional<std::string> pickerViewTitleForRow(platform::ui::PickerView&, std::int64_t row,
                                                     std::int64_t component) override;
    void pickerViewDidSelectRow(platform::ui::PickerView&, std::int64_t row, std::int64_t component) override;
};

}  // namespace vetrix
