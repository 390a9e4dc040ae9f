/*
 * Optional callbacks around a search's start and end: isActive() still has its old value in the
 * will calls.
 */
#pragma once

namespace platform::ui {

class SearchController;

class SearchControllerDelegate {
public:
    virtual ~SearchControllerDelegate() = default;
    virtual void willPresentSearchController(SearchController&) {}
    virtual void didPresentSearchController(SearchController&) {}
    virtual void willDismissSearchController(SearchController&) {}
    virtual void didDismissSearchController(SearchController&) {}
};

}  // namespace platform::ui
