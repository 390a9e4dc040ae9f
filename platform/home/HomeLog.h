#pragma once

#include <functional>
#include <string>

namespace platform::home {

// The home framework's own small log hook.  Lines go to the system log (subsystem
// "platform.home") unless a sink is installed; tests capture them that way.
class HomeLog {
public:
    using Sink = std::function<void(const std::string& line)>;
    // Installs `sink` (an empty function restores the system log) and returns the previous one.
    static Sink setSink(Sink sink);
    static void error(const std::string& line);
};

}  // namespace platform::home
