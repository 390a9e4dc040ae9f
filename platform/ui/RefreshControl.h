#pragma once

#include <string>

#include "platform/ui/Control.h"

namespace platform::ui {

// Pull-to-refresh for a table.  The user's pull starts refreshing and sends ValueChanged; the
// owner calls endRefreshing when done.  beginRefreshing in code sends nothing.
class RefreshControl : public Control {
public:
    std::string className() const override { return "RefreshControl"; }
    bool isRefreshing() const { return refreshing_; }
    void beginRefreshing();
    void endRefreshing();
    const std::string& title() const { return title_; }
    void setTitle(std::string title) { title_ = std::move(title); }
    // The user's pull: ignored while refreshing.  Returns whether it started a refresh.
    bool pull();
    void describeProperties(Properties& out) const override;

private:
    bool refreshing_ = false;
    std::string title_;
};

}  // namespace platform::ui
