/*
 * Runs the editing life of a search field: taking and giving up first-responder status, and the
 * user's typing, search and cancel actions. Where an event goes to both the delegate and an
 * observer, the delegate hears first. setText only stores the text and notifies nobody.
 */
#include "platform/ui/SearchBar.h"

#include "platform/ui/MainThread.h"

namespace platform::ui {

void SearchBar::setText(std::string text) {
    PLATFORM_UI_MAIN_ONLY("SearchBar::setText");
    text_ = std::move(text);
}

void SearchBar::setDelegate(const std::shared_ptr<SearchBarDelegate>& delegate) {
    PLATFORM_UI_MAIN_ONLY("SearchBar::setDelegate");
    delegate_ = delegate;
}

bool SearchBar::becomeFirstResponder() {
    PLATFORM_UI_MAIN_ONLY("SearchBar::becomeFirstResponder");
    if (isFirstResponder()) return true;
    // A delegate or observer may drop the last outside reference to the bar; this one keeps it
    // alive until the method returns.
    auto keep = shared_from_this();
    if (auto d = delegate(); d && !d->searchBarShouldBeginEditing(*this)) return false;
    if (!View::becomeFirstResponder()) return false;
    if (auto d = delegate()) d->searchBarTextDidBeginEditing(*this);
    if (editingObserver_) editingObserver_(true);
    return true;
}

bool SearchBar::resignFirstResponder() {
    PLATFORM_UI_MAIN_ONLY("SearchBar::resignFirstResponder");
    // A repeated call stops here, so the delegate is not told twice that editing ended.
    if (!isFirstResponder()) return true;
    auto keep = shared_from_this();
    View::resignFirstResponder();
    if (auto d = delegate()) d->searchBarTextDidEndEditing(*this);
    return true;
}

void SearchBar::typeText(const std::string& text) {
    PLATFORM_UI_MAIN_ONLY("SearchBar::typeText");
    auto keep = shared_from_this();
    becomeFirstResponder();
    // The new text replaces the whole field; it is not appended.
    text_ = text;
    if (auto d = delegate()) d->searchBarTextDidChange(*this, text_);
    if (observer_) observer_();
}

void SearchBar::pressSearch() {
    PLATFORM_UI_MAIN_ONLY("SearchBar::pressSearch");
    auto keep = shared_from_this();
    if (auto d = delegate()) d->searchBarSearchButtonClicked(*this);
}

void SearchBar::pressCancel() {
    PLATFORM_UI_MAIN_ONLY("SearchBar::pressCancel");
    auto keep = shared_from_this();
    // Called before the text is cleared, so the delegate can still read what was typed.
    if (auto d = delegate()) d->searchBarCancelButtonClicked(*this);
    text_.clear();
    resignFirstResponder();
    // Comes last, so the text is already empty when the search controller ends the search.
    if (editingObserver_) editingObserver_(false);
}

void SearchBar::describeProperties(Properties& out) const {
    out.emplace_back("text", text_);
    if (!placeholder_.empty()) out.emplace_back("placeholder", placeholder_);
    if (showsCancel_) out.emplace_back("cancel", "yes");
    View::describeProperties(out);
}

}  // namespace platform::ui
