#pragma once

#include <functional>
#include <memory>
#include <string>

namespace platform::ui {
class ViewController;
}

namespace vetrix {

// Screens by interface-description name.  Each screen module registers the screens it builds
// under their description names when the program starts (app/run/main.cpp); app/run makes them
// by name without depending on the modules above it.
class ScreenFactories {
public:
    using Factory = std::function<std::shared_ptr<platform::ui::ViewController>()>;

    // Replaces an earlier registration of the name.
    static void registerNamed(const std::string& descriptionName, Factory factory);
    // A new screen, or nullptr (and a log line) for a name nobody registered.
    static std::shared_ptr<platform::ui::ViewController> make(const std::string& descriptionName);
    static bool isRegistered(const std::string& descriptionName);
};

}  // namespace vetrix
