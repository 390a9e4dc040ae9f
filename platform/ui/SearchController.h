#pragma once

#include <memory>

#include "platform/ui/SearchBar.h"
#include "platform/ui/SearchControllerDelegate.h"
#include "platform/ui/SearchResultsUpdating.h"
#include "platform/ui/ViewController.h"

namespace platform::ui {

// Search over a screen's content through its search bar (usually a table's header).  Typing in
// the bar activates the search and asks the updater to refresh the results; cancelling ends it.
// While active, the results screen's view is shown below the bar, over the rest of the screen that
// defines the presentation context (the nearest such screen above the bar's, else the bar's own
// screen), and taken away when the search ends; the bar shows its Cancel button meanwhile.
class SearchController : public ViewController {
public:
    explicit SearchController(std::shared_ptr<ViewController> searchResultsController = nullptr);
    std::string className() const override { return "SearchController"; }

    std::shared_ptr<ViewController> searchResultsController() const { return results_; }
    std::shared_ptr<SearchBar> searchBar();
    std::shared_ptr<SearchResultsUpdating> searchResultsUpdater() const { return updater_.lock(); }
    void setSearchResultsUpdater(const std::shared_ptr<SearchResultsUpdating>& updater) { updater_ = updater; }
    std::shared_ptr<SearchControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<SearchControllerDelegate>& delegate) { delegate_ = delegate; }
    bool isActive() const { return active_; }
    void setActive(bool active);
    bool dimsBackgroundDuringPresentation() const { return dims_; }
    void setDimsBackgroundDuringPresentation(bool on) { dims_ = on; }
    bool obscuresBackgroundDuringPresentation() const { return dims_; }
    void setObscuresBackgroundDuringPresentation(bool on) { dims_ = on; }
    bool hidesNavigationBarDuringPresentation() const { return hidesBar_; }
    void setHidesNavigationBarDuringPresentation(bool on) { hidesBar_ = on; }
    // The view holding the results screen's view while the search is active, else nothing.
    std::shared_ptr<View> resultsContainer() const { return container_; }

private:
    void showResults();
    void hideResults();

    std::shared_ptr<ViewController> results_;
    std::shared_ptr<View> container_;
    std::shared_ptr<SearchBar> bar_;
    std::weak_ptr<SearchResultsUpdating> updater_;
    std::weak_ptr<SearchControllerDelegate> delegate_;
    bool active_ = false;
    bool dims_ = true;
    bool hidesBar_ = true;
};

}  // namespace platform::ui
