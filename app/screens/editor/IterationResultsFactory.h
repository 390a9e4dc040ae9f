#pragma once

#include <functional>
#include <memory>
#include <string>

namespace platform::ui {
class ViewController;
}
namespace trelmo {
class Test;
}

namespace vetrix {

// The one way the step editor makes the screen of a step's iteration results
// ("IterationResultsViewController" of the certification screens), which this module does not
// link: that module installs its maker when the program starts.  The maker answers nothing for
// an absent test.
class IterationResultsFactory {
public:
    using Maker = std::function<std::shared_ptr<platform::ui::ViewController>(
        const std::string& nibName, const std::shared_ptr<trelmo::Test>& test)>;

    // Replaces the installed maker; an empty one uninstalls it.
    static void install(Maker maker);
    static bool isInstalled();
    // The screen, or nothing (no maker installed, or the maker made none).
    static std::shared_ptr<platform::ui::ViewController> make(const std::string& nibName,
                                                              const std::shared_ptr<trelmo::Test>& test);
};

}  // namespace vetrix
