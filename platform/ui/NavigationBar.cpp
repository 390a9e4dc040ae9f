/*
 * Keeps the stack of navigation items, last one on top, and derives from it what the bar shows.
 * The back button's title comes from the item below the top one, while the top item supplies the
 * title and side buttons and can hide the back button.
 */
#include "platform/ui/NavigationBar.h"

#include "platform/ui/MainThread.h"

namespace platform::ui {

void NavigationBar::setItems(std::vector<std::shared_ptr<NavigationItem>> items, bool) {
    PLATFORM_UI_MAIN_ONLY("NavigationBar::setItems");
    items_ = std::move(items);
}

void NavigationBar::pushNavigationItem(std::shared_ptr<NavigationItem> item, bool) {
    PLATFORM_UI_MAIN_ONLY("NavigationBar::pushNavigationItem");
    // A null item is ignored, as is a pop from an empty bar.
    if (item) items_.push_back(std::move(item));
}

void NavigationBar::popNavigationItem(bool) {
    PLATFORM_UI_MAIN_ONLY("NavigationBar::popNavigationItem");
    if (!items_.empty()) items_.pop_back();
}

BarPosition NavigationBar::barPosition() {
    auto d = delegate();
    return d ? d->positionForBar(*this) : BarPosition::Any;
}

std::string NavigationBar::backTitle() const {
    auto below = backItem();
    auto top = topItem();
    // Empty means that there is no back button to show.
    if (!below || (top && top->hidesBackButton())) return {};
    // The lower item's own back button wins, then its title, then "Back".
    if (auto back = below->backBarButtonItem()) return back->displayTitle();
    return below->title().empty() ? "Back" : below->title();
}

void NavigationBar::describeProperties(Properties& out) const {
    auto top = topItem();
    auto list = [](const std::vector<std::shared_ptr<BarButtonItem>>& items) {
        std::string s;
        for (const auto& i : items) {
            if (!s.empty()) s += ' ';
            s += i->description();
        }
        return s;
    };
    if (top && !top->title().empty()) out.emplace_back("title", top->title());
    // Left buttons on the top item take the place of the back button. Otherwise an untitled item
    // below gives "< Back".
    if (backItem() && !(top && top->hidesBackButton()) && (!top || top->leftBarButtonItems().empty()))
        out.emplace_back("back", "< " + backTitle());
    if (top && !top->leftBarButtonItems().empty()) out.emplace_back("left", list(top->leftBarButtonItems()));
    if (top && !top->rightBarButtonItems().empty()) out.emplace_back("right", list(top->rightBarButtonItems()));
    View::describeProperties(out);
}

}  // namespace platform::ui
