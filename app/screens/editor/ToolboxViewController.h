#pragma once

#include <memory>
#include <string>

#include "app/screens/editor/TMTestDelegate.h"
#include "app/screens/editor/ToolboxLink.h"
#include "platform/ui/ViewController.h"

namespace vetrix {

// Base of the toolbox screens: a screen that holds, weakly, the screen receiving its additions
// (the service-test screen) and hands it to every screen it opens.
class ToolboxViewController : public platform::ui::ViewController, public ToolboxLink {
public:
    using platform::ui::ViewController::ViewController;
    std::string className() const override { return "ToolboxViewController"; }

    std::shared_ptr<TMTestDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<TMTestDelegate> delegate) override { delegate_ = std::move(delegate); }

private:
    std::weak_ptr<TMTestDelegate> delegate_;
};

}  // namespace vetrix
