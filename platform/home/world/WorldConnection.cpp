/*
 * Carries framed messages over one socket with two threads: the reader feeds received bytes to a
 * FrameReader and hands each message to onMessage, while the writer drains the queue that send()
 * fills. The closed flag and the queue are guarded by m_. Whichever side ends first, closeLocked()
 * shuts the socket down and wakes both loops, and the reader alone then reports onClosed, once.
 */
#include "platform/home/world/WorldConnection.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/home/world/WorldFrame.h"

namespace platform::home {

// Each thread's lambda holds the connection, so dropping the outside references does not end it;
// both loops have to finish first, through stop() or a socket that ends or fails.
std::shared_ptr<WorldConnection> WorldConnection::start(int fd, Handlers handlers) {
    auto c = std::shared_ptr<WorldConnection>(new WorldConnection());
    c->fd_ = fd;
    c->handlers_ = std::move(handlers);
    c->reader_ = std::thread([c] { c->readLoop(); });
    c->writer_ = std::thread([c] { c->writeLoop(); });
    return c;
}

WorldConnection::~WorldConnection() {
    // The threads hold the connection while they run: by now both have ended.
    if (reader_.joinable()) reader_.detach();
    if (writer_.joinable()) writer_.detach();
    if (fd_ >= 0) ::close(fd_);
}

bool WorldConnection::open() const {
    std::lock_guard lock(m_);
    return !closed_;
}

bool WorldConnection::send(const foundation::Value& message) {
    std::string frame = WorldFrame::encode(message);
    std::lock_guard lock(m_);
    if (closed_) return false;
    outgoing_.push_back(std::move(frame));
    wake_.notify_all();
    return true;
}

void WorldConnection::closeLocked() {
    if (closed_) return;
    closed_ = true;
    ::shutdown(fd_, SHUT_RDWR);  // wakes the reader; the descriptor stays ours until the end
    wake_.notify_all();
}

// The lock is let go before the joins because both loops take it on their way out. When a handler
// calls this on the reader thread, that thread skips joining itself.
void WorldConnection::stop() {
    {
        std::lock_guard lock(m_);
        closeLocked();
    }
    const auto self = std::this_thread::get_id();
    if (reader_.joinable() && reader_.get_id() != self) reader_.join();
    if (writer_.joinable() && writer_.get_id() != self) writer_.join();
}

void WorldConnection::readLoop() {
    FrameReader reader;
    std::string why = "the other side closed the connection";
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n < 0) why = "the connection failed";
            else if (reader.midFrame()) why = "the connection ended in the middle of a frame";
            break;
        }
        auto messages = reader.feed(std::string_view(buffer, static_cast<std::size_t>(n)));
        if (!messages) {
            why = messages.error().localizedDescription();
            break;
        }
        for (const auto& m : *messages) {
            // Leaves only the inner loop; the recv that follows the shutdown ends the outer one.
            if (!open()) break;
            if (handlers_.onMessage) handlers_.onMessage(m);
        }
    }
    bool wasOpen;
    {
        std::lock_guard lock(m_);
        wasOpen = !closed_;
        closeLocked();
    }
    if (!wasOpen) why = "the connection was closed";
    if (handlers_.onClosed) handlers_.onClosed(why);
    // Let go of what the handlers hold (the host or the joined world) once nothing calls them.
    handlers_ = {};
}

void WorldConnection::writeLoop() {
    for (;;) {
        std::string frame;
        {
            std::unique_lock lock(m_);
            wake_.wait(lock, [this] { return closed_ || !outgoing_.empty(); });
            if (closed_) return;
            frame = std::move(outgoing_.front());
            outgoing_.pop_front();
        }
        std::size_t at = 0;
        while (at < frame.size()) {
            // One call may take only part of a frame: if 60 of 100 bytes go, the next starts at
            // 60. MSG_NOSIGNAL makes a vanished peer an error return instead of a SIGPIPE, which
            // by default ends the process.
            const ssize_t n = ::send(fd_, frame.data() + at, frame.size() - at, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                std::lock_guard lock(m_);
                closeLocked();
                return;
            }
            at += static_cast<std::size_t>(n);
        }
    }
}

}  // namespace platform::home
