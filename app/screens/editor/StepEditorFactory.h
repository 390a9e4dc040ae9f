#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::ui {
class ViewController;
}
namespace trelmo {
class APIParameterEnum;
}

namespace vetrix {

// What the test tree screen hands the step editor when a step is opened.
struct StepEditorRequest {
    std::string nibName;  // the editor's interface description
    std::string testHeaderIdentifier;
    std::vector<std::shared_ptr<trelmo::APIParameterEnum>> testEnums;
    bool isTestCompleteOrNotScheduled = false;
    bool isTestReadOnly = false;
};

// The one way the tree screen makes a step editor.  The editor's module installs its maker when
// the program starts; until one is installed a request makes nothing (and says so in the log).
class StepEditorFactory {
public:
    using Maker = std::function<std::shared_ptr<platform::ui::ViewController>(const StepEditorRequest&)>;
    static constexpr const char* kDescriptionName = "TestDetailsTableViewController";

    // Replaces the installed maker; an empty one uninstalls it.
    static void install(Maker maker);
    static std::shared_ptr<platform::ui::ViewController> make(const StepEditorRequest& request);
};

}  // namespace vetrix
