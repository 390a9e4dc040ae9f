#pragma once

#include <memory>

namespace vetrix {

class TMTestDelegate;

// What the test tree screen asks of the screen it shows in its toolbox panel: to take the tree
// screen as its delegate.  The toolbox screens derive from it.
class ToolboxLink {
public:
    virtual ~ToolboxLink() = default;
    virtual void setDelegate(std::weak_ptr<TMTestDelegate> delegate) = 0;
};

// A toolbox screen with a search bar to put away when the panel closes.
class SearchBarDismissal {
public:
    virtual ~SearchBarDismissal() = default;
    virtual void dismissSearchBar() = 0;
};

}  // namespace vetrix
