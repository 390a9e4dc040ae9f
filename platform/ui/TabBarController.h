#pragma once

#include <memory>
#include <vector>

#include "platform/ui/ViewController.h"

namespace platform::ui {

// Screens side by side behind tabs; the selected one is on screen.
class TabBarController : public ViewController {
public:
    std::string className() const override { return "TabBarController"; }
    const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return childViewControllers(); }
    void setViewControllers(const std::vector<std::shared_ptr<ViewController>>& controllers);
    int64_t selectedIndex() const { return selected_; }
    void setSelectedIndex(int64_t index);
    std::shared_ptr<ViewController> selectedViewController() const;

    void loadView() override;
    std::vector<std::shared_ptr<ViewController>> appearanceChildren() const override;

private:
    void showSelected();
    // Shows the selected child in place of `old`, with their appearance calls when on screen.
    void switchFrom(const std::shared_ptr<ViewController>& old, bool onScreen);
    int64_t selected_ = 0;
};

}  // namespace platform::ui
