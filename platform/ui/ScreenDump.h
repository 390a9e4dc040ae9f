#pragma once

#include <memory>
#include <string>

namespace platform::ui {

class View;
class Window;

// A text picture of what is on screen, for tests and logs: one line per visible view, indented
// by depth, "Kind#identity key=value ...", with a screen's line before its root view, a table's
// sections and shown rows, and presented screens after the root in presentation order.  Hidden
// and transparent views, and rows of zero height, are left out; frames are left out.
class ScreenDump {
public:
    static std::string describeWindow(const std::shared_ptr<Window>& window);
    static std::string describeView(const std::shared_ptr<View>& view);
};

}  // namespace platform::ui
