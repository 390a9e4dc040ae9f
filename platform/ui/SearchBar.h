/*
 * Declares a search field with two kinds of listener: a delegate, and a pair of observer functions
 * meant for the owning search controller. The user actions notify them, while the plain setters
 * change state silently.
 */
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/SearchBarDelegate.h"
#include "platform/ui/View.h"

namespace platform::ui {

// A search field.  typeText, pressSearch and pressCancel are what the user does.
class SearchBar : public View {
public:
    std::string className() const override { return "SearchBar"; }

    const std::string& text() const { return text_; }
    void setText(std::string text);
    const std::string& placeholder() const { return placeholder_; }
    void setPlaceholder(std::string placeholder) { placeholder_ = std::move(placeholder); }
    bool showsCancelButton() const { return showsCancel_; }
    void setShowsCancelButton(bool on) { showsCancel_ = on; }
    // Null when no delegate was set or it has since been destroyed, so test the result at each
    // use.
    std::shared_ptr<SearchBarDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<SearchBarDelegate>& delegate);

    bool canBecomeFirstResponder() const override { return true; }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;

    void typeText(const std::string& text);
    void pressSearch();
    void pressCancel();

    // For the search controller that owns the bar: told of every change of text by the user.
    void setTextChangeObserver(std::function<void()> observer) { observer_ = std::move(observer); }
    // Called with true once editing has begun and with false on cancel, but not when the bar
    // merely resigns. Setting an observer replaces the one before.
    void setEditingObserver(std::function<void(bool)> observer) { editingObserver_ = std::move(observer); }

    // Takes the full width offered and a fixed height: 320 by 480 gives 320 by 56.
    Size sizeThatFits(Size size) const override { return Size{size.width, 56}; }
    void describeProperties(Properties& out) const override;

private:
    std::string text_;
    std::string placeholder_;
    bool showsCancel_ = false;
    // Weak, so someone else must keep the delegate alive.
    std::weak_ptr<SearchBarDelegate> delegate_;
    std::function<void()> observer_;
    std::function<void(bool)> editingObserver_;
};

}  // namespace platform::ui
