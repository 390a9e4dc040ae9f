/*
 * Ties a search bar to a results screen. searchBar() creates the bar on first use and installs
 * observers that lead to setActive, which tells the delegate, switches the Cancel button, and
 * shows or removes the container with the results view. The updater is asked to refresh on
 * activation and again at each change of text by the user.
 */
#include "platform/ui/SearchController.h"

#include <algorithm>

#include "platform/ui/MainThread.h"

namespace platform::ui {

SearchController::SearchController(std::shared_ptr<ViewController> searchResultsController)
    : results_(std::move(searchResultsController)) {}

std::shared_ptr<SearchBar> SearchController::searchBar() {
    if (!bar_) {
        bar_ = std::make_shared<SearchBar>();
        // The controller owns the bar and the bar owns these observers, so a strong pointer would
        // form a cycle that is never freed. shared_from_this() also means the controller must
        // already be held by a shared_ptr.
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
    // Held for the whole change, so the same delegate gets both the will and the did call.
    auto d = delegate();
    if (active) {
        if (d) d->willPresentSearchController(*this);
        active_ = true;
        if (bar_) bar_->setShowsCancelButton(true);
        showResults();
        if (auto u = searchResultsUpdater()) u->updateSearchResultsForSearchController(*this);
        if (d) d->didPresentSearchController(*this);
    } else {
        if (d) d->willDismissSearchController(*this);
        active_ = false;
        if (bar_) bar_->setShowsCancelButton(false);
        hideResults();
        if (bar_) bar_->resignFirstResponder();
        if (d) d->didDismissSearchController(*this);
    }
}

void SearchController::showResults() {
    if (!results_ || !bar_ || container_) return;
    // The screen whose view holds the bar, then up to the one that defines the context.
    std::shared_ptr<ViewController> context;
    // Finds the nearest view above the bar that has a screen; a bar not yet placed in one leaves
    // context null, and no results are shown.
    for (auto v = bar_->superview(); v && !context; v = v->superview()) context = v->owningViewController();
    for (auto c = context; c; c = c->parentViewController())
        if (c->definesPresentationContext()) {
            context = c;
            break;
        }
    if (!context) return;
    auto host = context->view();
    // The bar's frame in the host's coordinates: the results start under it.
    Rect bar = bar_->frame();
    // Stops at the host, whose own frame is in its parent's coordinates. A bar 56 high at y 0, in
    // a view at y 100, gives top = 156; a host 844 high then leaves 688 for the results.
    for (auto v = bar_->superview(); v && v != host; v = v->superview()) {
        bar.origin.x += v->frame().origin.x;
        bar.origin.y += v->frame().origin.y;
    }
    const double top = bar.origin.y + bar.size.height;
    const double height = std::max(0.0, host->bounds().size.height - top);
    container_ = std::make_shared<View>(Rect(bar.origin.x, top, bar.size.width, height));
    container_->setBackgroundColor(Color::whiteColor());
    container_->setClipsToBounds(true);
    auto shown = results_->view();
    shown->setFrame(Rect(0, 0, bar.size.width, height));
    container_->addSubview(shown);
    host->addSubview(container_);
}

void SearchController::hideResults() {
    if (!container_) return;
    if (results_) results_->view()->removeFromSuperview();
    container_->removeFromSuperview();
    // showResults does nothing while a container exists, so it must be cleared for the next
    // search.
    container_.reset();
}

}  // namespace platform::ui
