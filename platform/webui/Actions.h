#pragma once

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

namespace platform::ui {
class Window;
}

namespace platform::webui {

// The outcome of one user action: an HTTP status (200, 400 malformed, 404 unknown target, 409 out
// of a finger's reach), whether it changed anything, and why not.
struct ActionResult {
    int status = 200;
    bool effect = false;
    std::string reason;
};

// Performs `request` ({"action", "target", ...}) on `window` (nullptr: the key window) as a finger
// would, through the UI driver.  Main queue only.
ActionResult performAction(const nlohmann::json& request, const std::shared_ptr<ui::Window>& window);

}  // namespace platform::webui
