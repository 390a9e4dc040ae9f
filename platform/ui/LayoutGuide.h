#pragma once

#include <memory>
#include <string>

#include "platform/ui/LayoutItem.h"

namespace platform::ui {

// A rectangle of a view that constraints can refer to (the layout-margins guide, the safe area).
class LayoutGuide : public LayoutItem, public std::enable_shared_from_this<LayoutGuide> {
public:
    LayoutGuide(std::weak_ptr<View> owner, std::string identifier) : owner_(std::move(owner)), identifier_(std::move(identifier)) {}
    std::shared_ptr<View> owningView() const override { return owner_.lock(); }
    std::string layoutItemName() const override;
    const std::string& identifier() const { return identifier_; }

protected:
    std::weak_ptr<LayoutItem> weakLayoutItem() override { return std::weak_ptr<LayoutItem>(shared_from_this()); }

private:
    std::weak_ptr<View> owner_;
    std::string identifier_;
};

}  // namespace platform::ui
