/*
 * Pairs a button's title, style and optional color with the handler to run for a row. An action
 * has to live in a shared_ptr, as make() arranges, because perform() hands the handler an owning
 * pointer to it.
 */
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Color.h"
#include "platform/ui/IndexPath.h"

namespace platform::ui {

// Default is the destructive (red) style.
enum class TableViewRowActionStyle { Default = 0, Destructive = 0, Normal = 1 };

// A button revealed by swiping a row.
class TableViewRowAction : public std::enable_shared_from_this<TableViewRowAction> {
public:
    using Handler = std::function<void(const std::shared_ptr<TableViewRowAction>&, const IndexPath&)>;

    TableViewRowAction(TableViewRowActionStyle style, std::string title, Handler handler)
        : style_(style), title_(std::move(title)), handler_(std::move(handler)) {}
    static std::shared_ptr<TableViewRowAction> make(TableViewRowActionStyle style, std::string title, Handler handler) {
        return std::make_shared<TableViewRowAction>(style, std::move(title), std::move(handler));
    }

    // Default and Destructive are both 0, so they compare equal and a switch can't have a case for
    // each.
    TableViewRowActionStyle style() const { return style_; }
    const std::string& title() const { return title_; }
    void setTitle(std::string title) { title_ = std::move(title); }
    std::optional<Color> backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(std::optional<Color> color) { backgroundColor_ = color; }
    void perform(const IndexPath& indexPath) {
        // An empty handler makes this a no-op. The pointer passed keeps the action alive during
        // the call.
        if (handler_) handler_(shared_from_this(), indexPath);
    }

private:
    TableViewRowActionStyle style_;
    std::string title_;
    Handler handler_;
    // Empty until set; setting std::nullopt empties it again.
    std::optional<Color> backgroundColor_;
};

}  // namespace platform::ui
