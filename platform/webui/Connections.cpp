/*
 * Serves HTTP connections on the loopback address with one reading thread and a set of workers.
 * The reading thread polls its sockets, feeds the bytes to each connection's RequestReader and
 * queues complete requests; a worker takes one, calls the serve function and either closes the
 * connection or hands it back for another request. A connection belongs to one side at a time, so
 * only the two hand-over queues and the closing flags need the mutex. An eventfd interrupts the
 * poll when a connection comes back or closing begins. open() starts the threads once the socket
 * listens, and close() joins them before it closes what is still queued.
 */
#include "platform/webui/Connections.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/foundation/Error.h"
#include "platform/webui/RequestReader.h"

namespace platform::webui {

namespace {

using SteadyClock = std::chrono::steady_clock;
constexpr const char* kConnectionsDomain = "platform.webui.connections";
// After a refusal, what the client still sends is read and dropped this long at most, so that
// it reads the answer rather than a reset.
constexpr auto kLinger = std::chrono::milliseconds(1000);
// When no descriptor is left for a new connection, accepting pauses this long.
constexpr auto kAcceptPause = std::chrono::milliseconds(100);

const char* phrase(int status) {
    switch (status) {
        case 400: return "Bad Request";
        case 408: return "Request Timeout";
        case 411: return "Length Required";
        case 413: return "Payload Too Large";
        case 431: return "Request Header Fields Too Large";
        case 503: return "Service Unavailable";
        default: return "Error";
    }
}

// Rounds up, so that poll does not wake just before a deadline and find nothing due: 250.2 ms
// gives 251. The upper bound of a minute keeps the value within int; a longer wait simply takes
// several rounds.
int milliseconds(SteadyClock::duration d) {
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(d).count();
    return static_cast<int>(std::clamp<long long>(ms, 0, 60 * 1000));
}

}  // namespace

struct Connections::Impl {
    // One connection while a request on it arrives.
    struct Arriving {
        // Nothing closes this on destruction. Whoever drops an Arriving must close the descriptor
        // first, unless the object was moved on to another owner.
        int fd = -1;
        RequestReader reader;
        // makeRoom() compares these to find the connection that has waited longest.
        SteadyClock::time_point since;     // began to wait for this request
        SteadyClock::time_point deadline;
        bool idle = false;       // kept alive, no byte of a new request yet
        bool lingering = false;  // answered and refused; reading what is left until the client closes
        bool continued = false;  // "100 Continue" sent
        // Compared with maxRequestsPerConnection by the worker; it survives the trips between the
        // threads.
        std::size_t served = 0;  // requests answered on it
    };

    Options options;
    Serve serve;
    int listenFd = -1;
    int wakeFd = -1;
    uint16_t port = 0;
    std::thread reader;
    std::vector<std::thread> workers;

    // Guards closing, closed, jobs and returned. The reading thread uses arriving without it.
    std::mutex m;
    std::condition_variable cv;  // jobs and closing
    bool closing = false;
    bool closed = false;
    std::deque<std::unique_ptr<Arriving>> jobs;       // complete requests
    std::vector<std::unique_ptr<Arriving>> returned;  // kept-alive connections back from workers

    // The reading thread's own.
    std::vector<std::unique_ptr<Arriving>> arriving;
    // The default value lies in the past, so accepting starts at once.
    SteadyClock::time_point acceptPausedUntil{};

    // After close() the listening descriptor is -1 and only the eventfd is left here. When open()
    // fails, this releases whichever of the two was made.
    ~Impl() {
        if (listenFd >= 0) ::close(listenFd);
        if (wakeFd >= 0) ::close(wakeFd);
    }

    // Adds one to the eventfd counter, which makes it readable. Several wakes before the next read
    // merge into one, which is enough because the reader takes the whole returned list.
    void wake() const {
        const uint64_t one = 1;
        [[maybe_unused]] const auto n = ::write(wakeFd, &one, sizeof one);
    }

    // A short answer written at once; an answer the socket has no room for is cut short.
    void answer(int fd, int status, const std::string& reason) const {
        const std::string body = nlohmann::json{{"error", reason}}.dump();
        std::string text = "HTTP/1.1 " + std::to_string(status) + " " + phrase(status) + "\r\n";
        for (const auto& [name, value] : options.headers) text += name + ": " + value + "\r\n";
        text += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                "\r\nConnection: close\r\n\r\n" + body;
        // MSG_DONTWAIT keeps a slow client from holding up the reading thread, and MSG_NOSIGNAL
        // turns a write to a closed connection into an error instead of SIGPIPE.
        [[maybe_unused]] const auto n = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }

    // Shuts down only the sending side, so the client sees the end of the answer while its
    // remaining bytes can still be read. The connection stays in the reader's list until the
    // client closes or the new deadline passes.
    void refuse(Arriving& c, int status, const std::string& reason, SteadyClock::time_point now) const {
        answer(c.fd, status, reason);
        ::shutdown(c.fd, SHUT_WR);
        c.lingering = true;
        c.deadline = now + kLinger;
    }

    // After bytes arrived: hands a complete request to the workers, answers a refused one.
    // Returns whether the connection stays with the reading thread.
    bool progress(std::unique_ptr<Arriving>& c, SteadyClock::time_point now) {
        switch (c->reader.state()) {
            case RequestReader::State::Complete: {
                std::lock_guard lock(m);
                // Leaves c empty: from here a worker owns the connection, and the caller must drop
                // its pointer without closing anything.
                jobs.push_back(std::move(c));
                cv.notify_one();
                return false;
            }
            case RequestReader::State::Refused:
                refuse(*c, c->reader.status(), c->reader.reason(), now);
                return true;
            case RequestReader::State::Reading:
                break;
        }
        if (c->idle && c->reader.started()) {
            c->idle = false;
            c->since = now;
            c->deadline = now + options.requestDeadline;
        }
        if (c->reader.awaitsContinue() && !c->continued) {
            c->continued = true;
            static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
            [[maybe_unused]] const auto n =
                ::send(c->fd, kContinue.data(), kContinue.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        }
        return true;
    }

    // Reads what is there.  Returns whether the connection stays with the reading thread.
    bool readFrom(std::unique_ptr<Arriving>& c, SteadyClock::time_point now) {
        char buffer[16 * 1024];
        // At most four reads of 16 KiB, 64 KiB in all, so one busy sender cannot starve the
        // others. Poll reports any bytes left in the socket again in the next round.
        for (int round = 0; round < 4; ++round) {
            const ssize_t n = ::recv(c->fd, buffer, sizeof buffer, 0);
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
            if (n < 0 && errno == EINTR) continue;
            // Zero means the client closed its side; other errors end the connection as well. The
            // descriptor is closed here, so the caller only drops the object.
            if (n <= 0) {
                ::close(c->fd);
                return false;
            }
            if (c->lingering) continue;
            c->reader.feed(std::string_view(buffer, static_cast<std::size_t>(n)));
            if (c->reader.state() != RequestReader::State::Reading) return progress(c, now);
        }
        return c->lingering || progress(c, now);
    }

    void accept(SteadyClock::time_point now) {
        for (;;) {
            const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                // The interrupted call, or a client that left before it was accepted, says nothing
                // about the next one in the queue.
                if (errno == EINTR || errno == ECONNABORTED) continue;
                // The waiting connection stays in the queue and keeps the listening socket
                // readable, so without a pause poll would return at once again and again.
                if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                    acceptPausedUntil = now + kAcceptPause;
                return;
            }
            const int on = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            makeRoom();
            auto c = std::make_unique<Arriving>();
            c->fd = fd;
            c->since = now;
            c->deadline = now + options.requestDeadline;
            arriving.push_back(std::move(c));
        }
    }

    // Keeps the requests arriving below the bound: the one arriving longest is refused.
    void makeRoom() {
        std::size_t count = 0;
        Arriving* oldest = nullptr;
        for (auto& c : arriving) {
            // Refused connections do not count and are not chosen: they have their answer and go
            // at their own short deadline.
            if (c->lingering) continue;
            ++count;
            if (!oldest || c->since < oldest->since) oldest = c.get();
        }
        // With maxArriving at 64 and 64 connections counted, the oldest goes before the new one is
        // added; with 63 nothing happens.
        if (count < options.maxArriving || !oldest) return;
        if (oldest->idle) {
            ::close(oldest->fd);
        } else {
            answer(oldest->fd, 503, "the server is busy: too many requests are arriving at once");
            ::close(oldest->fd);
        }
        std::erase_if(arriving, [&](const auto& c) { return c.get() == oldest; });
    }

    // Whole seconds read as seconds, the rest as milliseconds: 10000 gives "10 s", 1500 gives
    // "1500 ms".
    std::string deadlineText() const {
        const auto ms = options.requestDeadline.count();
        return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
    }

    // An unfinished request passes here twice. With a deadline of 10 s it gets a 408 at 10 s,
    // which sets a new deadline, and is closed at about 11 s.
    void atDeadlines(SteadyClock::time_point now) {
        for (auto it = arriving.begin(); it != arriving.end();) {
            Arriving& c = **it;
            if (c.deadline > now) {
                ++it;
                continue;
            }
            if (!c.lingering && c.reader.started()) {
                refuse(c, 408, "the request did not arrive within " + deadlineText(), now);
                ++it;
                continue;
            }
            ::close(c.fd);  // lingered enough, or no request began
            it = arriving.erase(it);
        }
    }

    void runReader() {
        std::vector<pollfd> fds;
        for (;;) {
            const auto now = SteadyClock::now();
            std::vector<std::unique_ptr<Arriving>> back;
            {
                std::lock_guard lock(m);
                if (closing) break;
                // Takes the whole list in one step, so workers wait for the lock only briefly and
                // the connections are handled without it.
                back.swap(returned);
            }
            for (auto& c : back) {
                c->idle = true;
                c->continued = false;
                c->since = now;
                c->deadline = now + options.keepAlive;
                // Part of the next request, or all of it, may have come with the last.
                if (progress(c, now)) arriving.push_back(std::move(c));
            }

            const bool accepting = now >= acceptPausedUntil;
            fds.clear();
            fds.push_back({wakeFd, POLLIN, 0});
            // Poll skips a negative descriptor. The entry stays during a pause so that the
            // listening socket keeps index 1 and connections start at index 2.
            fds.push_back({accepting ? listenFd : -1, POLLIN, 0});
            // During a pause its end counts as a deadline, so that poll returns in time to accept
            // again.
            auto next = accepting ? SteadyClock::time_point::max() : acceptPausedUntil;
            for (const auto& c : arriving) {
                fds.push_back({c->fd, POLLIN, 0});
                next = std::min(next, c->deadline);
            }
            // With no deadline at all, -1 waits until a descriptor is ready.
            const int timeout = next == SteadyClock::time_point::max() ? -1 : milliseconds(next - now) + 1;
            if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) break;

            const auto after = SteadyClock::now();
            if (fds[0].revents & POLLIN) {
                uint64_t count = 0;
                // Resets the counter to zero; otherwise the eventfd would stay readable and poll
                // would never wait. The returned list is taken after this, at the top of the loop,
                // so a connection pushed before its wake is not missed.
                [[maybe_unused]] const auto n = ::read(wakeFd, &count, sizeof count);
            }
            // The connections polled are the first fds.size() - 2 of `arriving`; accepted ones
            // come after them.
            std::vector<std::unique_ptr<Arriving>> kept;
            kept.reserve(arriving.size());
            for (std::size_t i = 0; i < arriving.size(); ++i) {
                auto& c = arriving[i];
                const short revents = i + 2 < fds.size() ? fds[i + 2].revents : 0;
                // Any event leads to a read, hang-ups and errors included, since the read then
                // reports the end. On false the connection was closed or queued, so it is left out
                // of kept.
                if (revents != 0 && !readFrom(c, after)) continue;
                kept.push_back(std::move(c));
            }
            arriving = std::move(kept);
            // Accepting comes after the reads because it changes arriving, whose positions must
            // match fds until then. Deadlines come last, so bytes that are already there are read
            // before their connection is judged late.
            if (fds[1].revents & POLLIN) accept(after);
            atDeadlines(after);
        }
        for (auto& c : arriving) ::close(c->fd);
        arriving.clear();
    }

    void runWorker() {
        for (;;) {
            std::unique_ptr<Arriving> job;
            {
                std::unique_lock lock(m);
                // Closing is tested first, so a worker leaves even while requests are queued.
                cv.wait(lock, [&] { return closing || !jobs.empty(); });
                if (closing) return;  // the queued ones are closed by close()
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            // With a limit of 100, the request that finds served at 99 is the last. The serve
            // function is told beforehand, and the connection closes afterwards whatever it
            // returns.
            const bool last = job->served + 1 >= options.maxRequestsPerConnection;
            // Runs without the lock, so workers serve in parallel. The socket is non-blocking, so
            // the serve function has to cope with a full send buffer itself.
            const bool again = serve(job->reader.request(), job->fd, last) && !last;
            ++job->served;
            if (!again) {
                ::close(job->fd);
                continue;
            }
            job->reader = job->reader.next();
            std::lock_guard lock(m);
            if (closing) {
                ::close(job->fd);
                continue;
            }
            // Pushed before the wake, so that the reading thread finds the connection when it
            // looks.
            returned.push_back(std::move(job));
            wake();
        }
    }
};

foundation::Result<std::unique_ptr<Connections>> Connections::open(Options options, Serve serve) {
    auto impl = std::make_unique<Impl>();
    impl->options = std::move(options);
    impl->serve = std::move(serve);
    impl->listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    impl->wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    const auto cannot = [&] {
        return foundation::Error::withDescription(kConnectionsDomain, 1,
                                                  "cannot listen on 127.0.0.1:" + std::to_string(impl->options.port));
    };
    if (impl->listenFd < 0 || impl->wakeFd < 0) return cannot();
    const int on = 1;
    ::setsockopt(impl->listenFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(impl->options.port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(impl->listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(impl->listenFd, SOMAXCONN) != 0)
        return cannot();
    socklen_t length = sizeof address;
    // With port 0 the system picks a free port; this reads back the one in use, which port()
    // reports.
    if (::getsockname(impl->listenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return cannot();
    impl->port = ntohs(address.sin_port);

    // The threads keep this plain pointer. It stays valid because only the owning unique_ptr
    // moves, not the Impl, and close() joins the threads before the Impl goes.
    Impl* raw = impl.get();
    impl->reader = std::thread([raw] { raw->runReader(); });
    // At least one worker runs even when the option is 0, since queued requests would otherwise
    // never be served.
    for (std::size_t i = 0; i < std::max<std::size_t>(impl->options.workers, 1); ++i)
        impl->workers.emplace_back([raw] { raw->runWorker(); });
    return std::unique_ptr<Connections>(new Connections(std::move(impl)));
}

Connections::Connections(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Connections::~Connections() { close(); }

uint16_t Connections::port() const { return impl_->port; }

// Waits for requests being served to finish, but closes queued ones unserved. A later call, such
// as the destructor's, returns at once.
void Connections::close() {
    {
        std::lock_guard lock(impl_->m);
        if (impl_->closed) return;
        impl_->closed = true;
        impl_->closing = true;
        impl_->cv.notify_all();
    }
    // The condition variable reaches only the workers; the reading thread sits in poll and needs
    // the eventfd to notice closing.
    impl_->wake();
    if (impl_->reader.joinable()) impl_->reader.join();
    for (auto& w : impl_->workers)
        if (w.joinable()) w.join();
    std::lock_guard lock(impl_->m);
    // All threads have ended, so nothing can add to these lists any more. The reading thread has
    // closed its own connections on its way out.
    for (auto& c : impl_->jobs) ::close(c->fd);
    for (auto& c : impl_->returned) ::close(c->fd);
    impl_->jobs.clear();
    impl_->returned.clear();
    ::close(impl_->listenFd);
    // Keeps the destructor from closing the same number again, which might by then belong to
    // another descriptor.
    impl_->listenFd = -1;
}

}  // namespace platform::webui
