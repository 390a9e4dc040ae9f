#pragma once

#include <memory>
#include <string>

#include "platform/ui/IndexPath.h"
#include "platform/ui/RunLoopTimer.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"

namespace vetrix {

// The add button of an API row: the row flashes selected, the screen's delegate adds the step,
// and the row takes no selection again `Screen::kFlashSeconds` later (through the screen's
// disableSelectionForCell while it lives).  On the main queue.
template <typename Screen>
void addAPIFromRow(Screen& screen, platform::ui::TableView& table, std::int64_t row, const std::string& apiIdentifier) {
    using platform::ui::TableViewCellSelectionStyle;
    const platform::ui::IndexPath path{0, row};
    auto cell = table.cellForRowAtIndexPath(path);
    if (cell) cell->setSelectionStyle(TableViewCellSelectionStyle::Blue);
    table.selectRowAtIndexPath(path, true, platform::ui::TableViewScrollPosition::None);
    if (auto receiver = screen.delegate())
        receiver->addTestAPIFromViewController(
            std::static_pointer_cast<platform::ui::ViewController>(screen.shared_from_this()), apiIdentifier);
    table.deselectRowAtIndexPath(path, true);
    if (!cell) return;
    // The run loop keeps the timer, and the timer the cell, until it has fired.
    std::weak_ptr<Screen> weak = std::static_pointer_cast<Screen>(screen.shared_from_this());
    platform::ui::RunLoopTimer::scheduledTimer(Screen::kFlashSeconds, false,
                                               [weak, cell](platform::ui::RunLoopTimer&) {
                                                   if (auto live = weak.lock())
                                                       live->disableSelectionForCell(cell);
                                                   else
                                                       cell->setSelectionStyle(TableViewCellSelectionStyle::None);
                                               });
}

}  // namespace vetrix
