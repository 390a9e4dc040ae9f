/*
 * Interface for the object that refreshes search results, with one callback that must be
 * implemented.
 */
#pragma once

namespace platform::ui {

class SearchController;

class SearchResultsUpdating {
public:
    virtual ~SearchResultsUpdating() = default;
    virtual void updateSearchResultsForSearchController(SearchController&) = 0;
};

}  // namespace platform::ui
