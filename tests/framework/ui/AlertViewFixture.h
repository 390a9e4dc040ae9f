#pragma once

#include <memory>

#include "framework/ui/TMAlertView.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "tests/support/UiTestSupport.h"

// A key window with a plain screen for the overlays to show on.
class AlertViewTest : public uitest::UiTest {
protected:
    void SetUp() override {
        onMain([&] { window_ = show(std::make_shared<platform::ui::ViewController>()); });
    }
    void TearDown() override {
        uitest::UiTest::TearDown();
        onMain([&] { window_.reset(); });
    }
    std::shared_ptr<platform::ui::View> screenView() const { return window_->rootViewController()->view(); }
    // Shows a new overlay of `style` in `mode`, without automatic removal unless asked.
    std::shared_ptr<trelmo::TMAlertView> shown(std::uint64_t style, std::uint64_t mode, bool autoDismiss = false) {
        std::shared_ptr<trelmo::TMAlertView> overlay;
        onMain([&] {
            overlay = trelmo::TMAlertView::alertViewWithStyle(style, "Title", "Message", mode);
            overlay->showViewAndAutoDismiss(autoDismiss);
        });
        return overlay;
    }

    std::shared_ptr<platform::ui::Window> window_;
};
