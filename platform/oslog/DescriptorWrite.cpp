/*
 * Loops over write() until no bytes are left; empty input makes no call and succeeds.
 */
#include "platform/oslog/DescriptorWrite.h"

#include <cerrno>

#include <unistd.h>

namespace platform::oslog {

bool writeFully(int fd, std::string_view bytes) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            // A signal arrived before any byte was taken, so the same range is tried again.
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace platform::oslog
