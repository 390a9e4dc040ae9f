#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace trelmo {

// An alert the test store asks the application to show.  The store does not link the UI toolkit:
// it describes the alert and hands it to the presenter the application installs at launch.
struct StoreAlert {
    // Where it goes: over the screen the window's root presents (nowhere when it presents
    // nothing), or over the screen on top.
    enum class Placement { PresentedByRoot, TopScreen };

    std::string title;
    std::string message;
    std::vector<std::string> buttons;  // default style, in order
    Placement placement = Placement::TopScreen;
    // Called with the index of the tapped button; may be empty.
    std::function<void(std::size_t)> handler;
};

using StoreAlertPresenter = std::function<void(const StoreAlert&)>;

// Installs the presenter (an empty function removes it).  Any thread; the presenter is called on
// the thread that raises the alert and moves itself to the main queue.
void setStoreAlertPresenter(StoreAlertPresenter presenter);

// Hands the alert to the installed presenter; with none it is written to the log only.
void presentStoreAlert(const StoreAlert& alert);

}  // namespace trelmo
