#pragma once

#include <string_view>

namespace platform::oslog {

// Writes all of `bytes` to the open file descriptor `fd`, going on after short writes and
// interrupted calls.  False when a write fails (errno tells why).  Shared by the log file and
// the private files of the layers above.
bool writeFully(int fd, std::string_view bytes);

}  // namespace platform::oslog
