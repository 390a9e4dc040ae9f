/*
 * Implements the main-thread setters of a navigation item. The single-item and list setters write
 * the same left and right lists, so the latest call replaces whatever either kind stored. The
 * animated flags have no effect here.
 */
#include "platform/ui/NavigationItem.h"

#include "platform/ui/MainThread.h"

namespace platform::ui {

void NavigationItem::setLeftBarButtonItem(std::shared_ptr<BarButtonItem> item, bool) {
    PLATFORM_UI_MAIN_ONLY("NavigationItem::setLeftBarButtonItem");
    // Clearing first means a null item empties the side instead of storing a null entry.
    left_.clear();
    if (item) left_.push_back(std::move(item));
}

void NavigationItem::setRightBarButtonItem(std::shared_ptr<BarButtonItem> item, bool) {
    PLATFORM_UI_MAIN_ONLY("NavigationItem::setRightBarButtonItem");
    right_.clear();
    if (item) right_.push_back(std::move(item));
}

void NavigationItem::setLeftBarButtonItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool) {
    PLATFORM_UI_MAIN_ONLY("NavigationItem::setLeftBarButtonItems");
    left_ = std::move(items);
}

void NavigationItem::setRightBarButtonItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool) {
    PLATFORM_UI_MAIN_ONLY("NavigationItem::setRightBarButtonItems");
    right_ = std::move(items);
}

void NavigationItem::setHidesBackButton(bool hides, bool) {
    PLATFORM_UI_MAIN_ONLY("NavigationItem::setHidesBackButton");
    hidesBack_ = hides;
}

}  // namespace platform::ui
