/*
 * Stores the bar's items and lists them in the view's description.
 */
#include "platform/ui/Toolbar.h"

#include "platform/ui/MainThread.h"

namespace platform::ui {

void Toolbar::setItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool) {
    PLATFORM_UI_MAIN_ONLY("Toolbar::setItems");
    items_ = std::move(items);
}

// Items with neither title nor image are left out, and the rest are joined by single spaces. Every
// pointer in the list must be non-null.
void Toolbar::describeProperties(Properties& out) const {
    std::string s;
    for (const auto& i : items_)
        if (!i->displayTitle().empty() || i->image()) {
            if (!s.empty()) s += ' ';
            s += i->description();
        }
    out.emplace_back("items", s);
    View::describeProperties(out);
}

}  // namespace platform::ui
