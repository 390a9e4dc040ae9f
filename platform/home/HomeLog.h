#pragma once

#include <functional>
#include <string>

namespace platform::home {

// The home framework's own small log hook.  Lines go to stderr unless a sink is installed
// (tests capture them; the application may route them to its system log).
class HomeLog {
public:
    using Sink = std::function<void(const std::string& line)>;
    // Installs `sink` (an empty function restores stderr) and returns the previous one.
    static Sink setSink(Sink sink);
    static void error(const std::string& line);
};

}  // namespace platform::home
