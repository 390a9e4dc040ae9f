#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "platform/ui/NavigationBarDelegate.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/View.h"

namespace platform::ui {

// The bar across the top of a navigation stack, or a standalone one with its own items.
class NavigationBar : public View {
public:
    std::string className() const override { return "NavigationBar"; }

    const std::vector<std::shared_ptr<NavigationItem>>& items() const { return items_; }
    void setItems(std::vector<std::shared_ptr<NavigationItem>> items, bool animated = false);
    void pushNavigationItem(std::shared_ptr<NavigationItem> item, bool animated = false);
    void popNavigationItem(bool animated = false);
    std::shared_ptr<NavigationItem> topItem() const { return items_.empty() ? nullptr : items_.back(); }
    std::shared_ptr<NavigationItem> backItem() const { return items_.size() < 2 ? nullptr : items_[items_.size() - 2]; }

    std::shared_ptr<NavigationBarDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<NavigationBarDelegate>& delegate) { delegate_ = delegate; }
    // The delegate's answer, else Any.
    BarPosition barPosition();
    std::optional<Color> barTintColor() const { return barTint_; }
    void setBarTintColor(std::optional<Color> color) { barTint_ = color; }
    bool isTranslucent() const { return translucent_; }
    void setTranslucent(bool on) { translucent_ = on; }

    Size sizeThatFits(Size size) const override { return Size{size.width, 44}; }
    // The title of the back item: the item below's back item, else its title, else "Back".
    std::string backTitle() const;
    void describeProperties(Properties& out) const override;

private:
    std::vector<std::shared_ptr<NavigationItem>> items_;
    std::weak_ptr<NavigationBarDelegate> delegate_;
    std::optional<Color> barTint_;
    bool translucent_ = true;
};

}  // namespace platform::ui
