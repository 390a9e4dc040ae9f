#include "platform/ui/SearchController.h"

#include "platform/ui/MainThread.h"

namespace platform::ui {

SearchController::SearchController(std::shared_ptr<ViewController> searchResultsController)
    : results_(std::move(searchResultsController)) {}

std::shared_ptr<SearchBar> SearchController::searchBar() {
    if (!bar_) {
        bar_ = std::make_shared<SearchBar>();
        std::weak_ptr<SearchController> weak = std::static_pointer_cast<SearchController>(shared_from_this());
        bar_->setTextChangeObserver([weak] {
            auto self = weak.lock();
            if (!self) return;
            if (!self->active_) self->setActive(true);
            if (auto u = self->searchResultsUpdater()) u->updateSearchResultsForSearchController(*self);
        });
        bar_->setEditingObserver([weak](bool editing) {
            if (auto self = weak.lock()) self->setActive(editing);
        });
    }
    return bar_;
}

void SearchController::setActive(bool active) {
    PLATFORM_UI_MAIN_ONLY("SearchController::setActive");
    if (active == active_) return;
    auto keep = shared_from_this();
    auto d = delegate();
    if (active) {
        if (d) d->willPresentSearchController(*this);
        active_ = true;
        if (auto u = searchResultsUpdater()) u->updateSearchResultsForSearchController(*this);
        if (d) d->didPresentSearchController(*this);
    } else {
        if (d) d->willDismissSearchController(*this);
        active_ = false;
        if (bar_) bar_->resignFirstResponder();
        if (d) d->didDismissSearchController(*this);
    }
}

}  // namespace platform::ui
