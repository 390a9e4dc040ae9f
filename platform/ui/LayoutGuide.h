#pragma once

#include <memory>
#include <string>

#include "platform/ui/LayoutItem.h"

namespace platform::ui {

// A rectangle of a view that constraints can refer to (the layout-margins guide, the safe area).
class LayoutGuide : public LayoutItem, public std::enable_shared_from_this<LayoutGuide> {
public:
    LayoutGuide(View* owner, std::weak_ptr<char> ownerLife, std::string identifier)
        : owner_(owner), ownerLife_(std::move(ownerLife)), identifier_(std::move(identifier)) {}
    View* owningViewPointer() const override { return ownerLife_.expired() ? nullptr : owner_; }
    std::string layoutItemName() const override;
    std::shared_ptr<LayoutItem> sharedLayoutItem() override { return shared_from_this(); }
    const std::string& identifier() const { return identifier_; }

private:
    View* owner_;
    std::weak_ptr<char> ownerLife_;
    std::string identifier_;
};

}  // namespace platform::ui
