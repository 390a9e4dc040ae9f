/*
 * Answers HTTP requests from a page that mirrors a window and drives it, the simulated accessories
 * and the camera. Connections hands over one complete request at a time to a worker, and
 * HttpRouter runs a handler once State::admit has accepted it. Window work is posted to the main
 * queue, and handlers that need its result wait for a bounded time. A render that changes
 * something raises the revision, wakes waiting requests and, after the first, queues a patch for
 * the open event streams. Token and routes must be ready before Connections opens, and stop wakes
 * the waiters before closing it.
 */
#include "platform/webui/WebServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <list>
#include <mutex>
#include <optional>
#include <thread>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/home/device/AccessorySimulator.h"
#include "platform/home/device/OperatorActions.h"
#include "platform/home/world/RemoteDeviceWorld.h"
#include "platform/foundation/Folders.h"
#include "platform/ui/ActivityViewController.h"
#include "platform/ui/Application.h"
#include "platform/ui/Image.h"
#include "platform/ui/Window.h"
#include "platform/webui/Accessories.h"
#include "platform/webui/Actions.h"
#include "platform/webui/Assets.h"
#include "platform/webui/Connections.h"
#include "platform/webui/RequestReader.h"
#include "platform/webui/ScreenModel.h"
#include "platform/webui/SharedFiles.h"

namespace platform::webui {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kDomain = "platform.webui";
constexpr std::size_t kMaxFrameBody = 4 * 1024 * 1024;  // RequestReader::Limits::maxLargeBody
constexpr std::size_t kMaxStreams = 8;
// Compared before an event is added, so a stream can hold this much plus one event before it is
// reset.
constexpr std::size_t kStreamBacklog = 4 * 1024 * 1024;  // then the page is told to fetch it all again
// How long a handler waits for its block on the main queue. After that postAct answers 202 while
// the action still runs later, and getSharedFile answers 503.
constexpr auto kActionWait = std::chrono::seconds(5);
// Bounds one wait for room on the socket, not a whole answer: a slow reader that keeps taking some
// bytes is not cut off.
constexpr auto kWriteTimeout = std::chrono::seconds(5);
// Threads that answer complete requests: one for each event stream and as many again for the rest.
constexpr std::size_t kWorkers = kMaxStreams + 8;
constexpr std::size_t kRequestsPerConnection = 5;
constexpr auto kKeepAlive = std::chrono::seconds(1);
// Upper bound on how long a waiting request may hold its worker, whatever it asks for: wait=60000
// is cut to 25 seconds.
constexpr auto kLongPollCap = std::chrono::seconds(25);
// How often a waiting request for the simulated accessories looks at them again.
constexpr auto kAccessoryLook = std::chrono::milliseconds(100);
constexpr const char* kCookie = "vetrix_token";

// Writes two lower-case digits per byte, high half first, so 0x3f gives "3f". The result needs no
// escaping in a cookie or a URL.
std::string hex(const unsigned char* bytes, std::size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

// Makes 32 random bytes into a token of 64 hex digits. getrandom may be interrupted or give fewer
// bytes than asked, so the loop goes on until the array is full; another failure is returned as an
// error and start gives up.
foundation::Result<std::string> newToken() {
    unsigned char bytes[32];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return foundation::Error::withDescription(kDomain, 1, "no random bytes for the token");
        }
        got += static_cast<std::size_t>(n);
    }
    return hex(bytes, sizeof bytes);
}

// Equal texts, in a time that depends only on the lengths.
bool sameToken(const std::string& given, const std::string& token) {
    if (given.size() != token.size()) return false;
    // Gathers the differing bits of all byte pairs and stays 0 only when they all match. An early
    // return at the first difference would make the time depend on how much of the token was
    // right.
    unsigned char diff = 0;
    for (std::size_t i = 0; i < token.size(); ++i)
        diff |= static_cast<unsigned char>(given[i]) ^ static_cast<unsigned char>(token[i]);
    return diff == 0;
}

// Splits the header at ';', drops leading spaces and wants the name followed directly by '='. For
// "a=1; t=2" and the name "t" it gives "2", while "tt=2" does not match. The first match wins, and
// no match gives an empty text, which sameToken refuses by its length.
std::string cookieValue(const std::string& header, const std::string& name) {
    std::size_t pos = 0;
    while (pos < header.size()) {
        std::size_t end = header.find(';', pos);
        if (end == std::string::npos) end = header.size();
        std::string part = header.substr(pos, end - pos);
        const auto first = part.find_first_not_of(' ');
        part = first == std::string::npos ? "" : part.substr(first);
        if (part.size() > name.size() && part.compare(0, name.size(), name) == 0 && part[name.size()] == '=')
            return part.substr(name.size() + 1);
        pos = end + 1;
    }
    return {};
}

// Invalid UTF-8 in a text is replaced by U+FFFD; with the default handler dump would throw, and
// one bad label would cost the whole answer.
void sendJson(httplib::Response& res, int status, const json& body) {
    res.status = status;
    res.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace), "application/json");
}

void refuse(httplib::Response& res, int status, const char* reason) { sendJson(res, status, {{"error", reason}}); }

// A name as images are registered: letters, digits, '-', '_', '.', no "..".
// Letters, digits, "-", "_", "." and single spaces between other characters ("NFC - Filled"),
// no "..", not starting with ".".
bool plainImageName(const std::string& name) {
    if (name.empty() || name.size() > 128 || name.find("..") != std::string::npos || name[0] == '.') return false;
    if (name.front() == ' ' || name.back() == ' ' || name.find("  ") != std::string::npos) return false;
    // '/' is not among the allowed characters, so the name stays a single path component when
    // getImage looks for a stored file.
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
               c == '.' || c == ' ';
    });
}

// Used both as the router's default headers and as the headers given to Connections, so the two
// agree. The policy has no 'unsafe-inline', so browsers ignore inline scripts and style elements:
// page code and styles must come as files from this server.
const std::vector<std::pair<std::string, std::string>>& securityHeaders() {
    static const std::vector<std::pair<std::string, std::string>> headers = {
        {"Content-Security-Policy",
         "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data: blob:; "
         "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'"},
        {"X-Content-Type-Options", "nosniff"},
        {"X-Frame-Options", "DENY"},
        {"Referrer-Policy", "no-referrer"},
        {"Cache-Control", "no-store"},
    };
    return headers;
}

// A request already read, and the connection to answer on.
class ReadRequest final : public httplib::Stream {
public:
    ReadRequest(const std::string& request, int fd) : request_(request), fd_(fd) {}

    bool is_readable() const override { return offset_ < request_.size(); }
    // Waits up to kWriteTimeout for room. A connection that reports an error or a hang-up counts
    // as not writable even though poll returned in time.
    bool is_writable() const override {
        pollfd p{fd_, POLLOUT, 0};
        return ::poll(&p, 1, static_cast<int>(std::chrono::milliseconds(kWriteTimeout).count())) > 0 &&
               (p.revents & (POLLERR | POLLHUP)) == 0;
    }
    // Reads from the text already received and does not touch the socket. Once the text is used up
    // it returns 0, the end of the stream.
    ssize_t read(char* ptr, size_t size) override {
        const std::size_t n = std::min(size, request_.size() - offset_);
        std::copy_n(request_.data() + offset_, n, ptr);
        offset_ += n;
        return static_cast<ssize_t>(n);
    }
    // May send fewer bytes than asked, as send does, and returns that count. When the socket is
    // full or the call is interrupted it waits for room and tries again. MSG_NOSIGNAL turns a
    // closed peer into an error return; otherwise SIGPIPE would by default end the process.
    ssize_t write(const char* ptr, size_t size) override {
        for (;;) {
            if (!is_writable()) return -1;
            const ssize_t n = ::send(fd_, ptr, size, MSG_NOSIGNAL);
            if (n >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return n;
        }
    }
    void get_remote_ip_and_port(std::string& ip, int& port) const override { address(::getpeername, ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { address(::getsockname, ip, port); }
    socket_t socket() const override { return fd_; }

private:
    // Shared by the remote and the local lookup, which differ only in the function passed in. On
    // failure, or for an address that is not IPv4, ip and port keep the values the caller gave
    // them.
    void address(int (*get)(int, sockaddr*, socklen_t*), std::string& ip, int& port) const {
        sockaddr_in a{};
        socklen_t length = sizeof a;
        char text[INET_ADDRSTRLEN] = {};
        if (get(fd_, reinterpret_cast<sockaddr*>(&a), &length) == 0 && a.sin_family == AF_INET &&
            ::inet_ntop(AF_INET, &a.sin_addr, text, sizeof text)) {
            ip = text;
            port = ntohs(a.sin_port);
        }
    }

    // Borrowed, like the descriptor: the request text must outlive this object, and the destructor
    // closes nothing. In start both live for the length of one call.
    const std::string& request_;
    std::size_t offset_ = 0;
    int fd_;
};

}  // namespace

// The routes and the answers: httplib's, for one request that Connections has read whole.
class HttpRouter final : public httplib::Server {
public:
    // Answers `stream`'s request; `closed` tells whether it asked to close the connection.
    bool answer(httplib::Stream& stream, bool last, bool& closed) {
        return process_request(stream, last, closed, nullptr);
    }
    // Event streams run while this is open.
    void setOpen(int marker) { svr_sock_ = marker; }
    // httplib's loops for streamed answers end once svr_sock_ is INVALID_SOCKET. The marker given
    // to setOpen only has to differ from that; it is not used here as a descriptor.
    void setClosed() { svr_sock_ = INVALID_SOCKET; }
};

// Owned through a shared_ptr because blocks on the main queue and the idle observer hold weak
// pointers and do nothing once it is gone. The route handlers, the request callback and the pacer
// hold plain pointers instead, so they must have ended before it is destroyed; stop closes
// Connections and joins the pacer for that.
struct Server::State : std::enable_shared_from_this<State> {
    // One open event stream: what is queued for it and how much.
    struct Stream {
        std::deque<std::string> events;
        std::size_t bytes = 0;
        // False until the stream has been given the whole screen, and false again after its
        // backlog overflowed. While it is false, the next event sent is the screen and not a
        // patch.
        bool greeted = false;
    };

    ServerOptions options;
    std::string token;
    uint16_t port = 0;
    HttpRouter http;
    std::unique_ptr<Connections> connections;
    std::thread pacer;
    uint64_t idleObserver = 0;

    // Guards the fields below down to renderAt. Waits on cv use it too, so a change to stopping,
    // revision or a stream's queue must be made while holding it, or a waiter could miss the
    // wake-up.
    std::mutex m;
    std::condition_variable cv;  // revisions, streams, the pacer and stopping
    ScreenModel::Snapshot current;
    // 0 means that nothing has been rendered yet; the first render makes it 1. It changes together
    // with current under the lock, so the number names exactly that snapshot.
    uint64_t revision = 0;
    bool stopping = false;
    bool stopped = false;
    std::list<std::shared_ptr<Stream>> streams;
    Clock::time_point lastRender{};
    bool renderScheduled = false;   // a deferred render is waiting in the pacer
    Clock::time_point renderAt{};

    // The simulated accessories: their last seen state and its revision.
    home::OperatorActions hands{home::AccessorySimulator::shared()};
    AccessoriesApi accessories{hands};
    // Guards the four fields below. It is apart from m, so making a long accessory list does not
    // hold up renders or event streams.
    std::mutex accessoriesM;
    std::string accessoriesSeen;
    std::string radioSeen;  // the phone's radio when last looked at
    uint64_t accessoriesRevision = 0;
    uint64_t accessoriesChanges = 0;  // the simulator's change count when last looked at

    // Asked again at each render, so without a fixed window in the options the page follows the
    // key window as it changes.
    std::shared_ptr<ui::Window> window() const {
        return options.window ? options.window : ui::Application::shared().keyWindow();
    }

    // Main queue.  Renders the window and pushes what changed.  Only the main queue writes
    // `current`, so it reads it here without the lock; the diff is made outside it.
    void renderNow() {
        ScreenModel::Snapshot next = ScreenModel::render(window());
        const bool first = revision == 0;
        // The patch is numbered before the lock is taken. That holds because revision is raised
        // only here, on the main queue: at revision 7 the patch says 8, and ++revision then makes
        // it 8.
        std::string patch = first ? std::string() : ScreenModel::patchJson(current, next, revision + 1);
        std::lock_guard lock(m);
        // Set even when nothing changed, so a render without a result also counts against the
        // coalescing interval.
        lastRender = Clock::now();
        if (stopping || (!first && patch.empty())) return;
        ++revision;
        current = std::move(next);
        if (!first) publishLocked("patch", patch);
        // The first render publishes no patch, so requests waiting for revision 1 depend on this
        // wake-up.
        cv.notify_all();
    }

    // Main queue: after a burst of work.  The first change after a quiet spell goes out at once;
    // closer ones wait for the pacer so that a flood costs one render per interval.
    void onIdle() {
        {
            std::lock_guard lock(m);
            if (stopping) return;
            // With a coalesce of 50 ms and the last render at 100, an idle pass at 120 books a
            // render for 150, and another at 130 finds it booked and adds nothing. A pass at 150
            // or later renders directly.
            if (Clock::now() - lastRender < options.coalesce) {
                if (!renderScheduled) {
                    renderScheduled = true;
                    renderAt = lastRender + options.coalesce;
                    cv.notify_all();
                }
                return;
            }
        }
        // Outside the block above because renderNow takes m itself, and the mutex is not
        // recursive.
        renderNow();
    }

    // Sleeps until a render is booked, then until its time, and posts it to the main queue, since
    // a window may not be read from this thread.
    void runPacer() {
        std::unique_lock lock(m);
        while (!stopping) {
            if (!renderScheduled) {
                cv.wait(lock, [&] { return stopping || renderScheduled; });
                continue;
            }
            // The predicate looks at stopping alone, so the many other notifications on cv do not
            // bring the render forward. A true result means stopping, a false one that renderAt
            // has come.
            if (cv.wait_until(lock, renderAt, [&] { return stopping; })) break;
            // Cleared before the render is posted, so a change that comes later can book its own.
            renderScheduled = false;
            std::weak_ptr<State> weak = weak_from_this();
            dispatch::Queue::main()->async([weak] {
                if (auto self = weak.lock()) self->renderNow();
            });
        }
    }

    // The caller holds m. The data goes out as a single "data:" line and the blank line ends the
    // event, so it must not contain a line break; compact JSON writes those as \n escapes.
    void publishLocked(const char* event, const std::string& data) {
        std::string text = std::string("event: ") + event + "\ndata: " + data + "\n\n";
        for (auto& s : streams) {
            if (s->bytes > kStreamBacklog) {
                // A reader that fell this far behind starts over from the whole screen.
                s->events.clear();
                s->bytes = 0;
                s->greeted = false;
                // The new event is not queued either. renderNow stores the new screen before it
                // publishes, so the whole screen sent next already includes this patch.
                continue;
            }
            s->bytes += text.size();
            s->events.push_back(text);
        }
        cv.notify_all();
    }

    // The caller holds m, so that the snapshot and the revision written into it belong together.
    std::string screenLocked() const { return ScreenModel::screenJson(current, revision); }

    // Wants the exact name and port: on port 8080, "localhost:8080" passes, while "localhost" and
    // "example.com:8080" do not. A foreign host name that resolves to this machine is therefore
    // refused before the token is looked at.
    bool hostIsOurs(const std::string& host) const {
        const std::string p = ":" + std::to_string(port);
        return host == "127.0.0.1" + p || host == "localhost" + p;
    }
    bool originIsOurs(const std::string& origin) const {
        const std::string p = ":" + std::to_string(port);
        return origin == "http://127.0.0.1" + p || origin == "http://localhost" + p;
    }

    // Before any handler: the Host, the token and, for changes, the Origin.  A refused request
    // reaches nothing.
    httplib::Server::HandlerResponse admit(const httplib::Request& req, httplib::Response& res) {
        if (!hostIsOurs(req.get_header_value("Host"))) {
            refuse(res, 403, "this server answers only to its own address");
            return httplib::Server::HandlerResponse::Handled;
        }
        if (req.method != "GET" && req.method != "POST") {
            refuse(res, 405, "method not allowed");
            return httplib::Server::HandlerResponse::Handled;
        }
        // The first visit carries the token in the URL. A right one is traded for a cookie and a
        // redirect to "/", so the page's own address no longer shows it and later requests are
        // known by the cookie. HttpOnly hides the cookie from scripts, and SameSite=Strict keeps
        // browsers from sending it with requests that other sites start.
        if (req.method == "GET" && req.path == "/" && req.has_param("token")) {
            if (!sameToken(req.get_param_value("token"), token)) {
                refuse(res, 401, "wrong token");
                return httplib::Server::HandlerResponse::Handled;
            }
            res.status = 303;
            res.set_header("Set-Cookie", std::string(kCookie) + "=" + token +
                                             "; Path=/; HttpOnly; SameSite=Strict");
            res.set_header("Location", "/");
            return httplib::Server::HandlerResponse::Handled;
        }
        std::string given = cookieValue(req.get_header_value("Cookie"), kCookie);
        const std::string auth = req.get_header_value("Authorization");
        // A bearer header takes the place of the cookie, so a wrong one is refused even if the
        // cookie is right. 7 is the length of "Bearer " with its space.
        if (auth.rfind("Bearer ", 0) == 0) given = auth.substr(7);
        if (!sameToken(given, token)) {
            refuse(res, 401, "the token is missing or wrong");
            return httplib::Server::HandlerResponse::Handled;
        }
        // Checked only when present: browsers send Origin with a POST, while command-line clients
        // usually do not and are admitted by the token alone.
        if (req.method == "POST" && req.has_header("Origin") && !originIsOurs(req.get_header_value("Origin"))) {
            refuse(res, 403, "changes come only from this server's page");
            return httplib::Server::HandlerResponse::Handled;
        }
        // Unhandled lets httplib go on to the routes; Handled, returned above, ends the request
        // with the answer already set.
        return httplib::Server::HandlerResponse::Unhandled;
    }

    void getScreen(const httplib::Request& req, httplib::Response& res) {
        uint64_t since = 0;
        long waitMs = 0;
        // A missing parameter keeps its default and is fine. A present one must be a number to its
        // last character, so "12x" and an empty text fail, as does "-1" for since, which is
        // unsigned. A negative wait does parse and is treated as 0 further down.
        auto number = [&](const char* key, auto& out) {
            if (!req.has_param(key)) return true;
            const std::string v = req.get_param_value(key);
            auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
            return ec == std::errc() && end == v.data() + v.size();
        };
        if (!number("since", since) || !number("wait", waitMs)) return refuse(res, 400, "since and wait are numbers");
        std::unique_lock lock(m);
        // There are two reasons to wait: nothing has been rendered yet, which is given at least
        // five seconds, or the caller named both since and a positive wait. Once there is a
        // screen, a wait without since is answered at once.
        if (revision == 0 || (req.has_param("since") && waitMs > 0)) {
            const auto limit = std::min<std::chrono::milliseconds>(std::chrono::milliseconds(std::max(waitMs, 0L)),
                                                                   kLongPollCap);
            cv.wait_for(lock, revision == 0 ? std::max<std::chrono::milliseconds>(limit, std::chrono::seconds(5)) : limit,
                        [&] { return stopping || (revision > 0 && revision > since); });
        }
        // Also reached when the time ran out. With since=7 the caller gets revision 8 as soon as
        // it exists, or revision 7 again after the wait, and tells the two apart by the number.
        res.set_content(screenLocked(), "application/json");
    }

    // Performs the action on the main queue and waits for its result. The same block renders
    // straight away, so the revision in the answer already covers what the action changed on the
    // screen.
    void postAct(const httplib::Request& req, httplib::Response& res) {
        auto read = readJsonObject(req.body);
        if (!read) return refuse(res, 400, read.error().localizedDescription().c_str());
        json request = std::move(read).value();
        struct Outcome {
            std::mutex m;
            std::condition_variable cv;
            bool finished = false;
            ActionResult result;
            uint64_t revision = 0;
        };
        // Shared between handler and block because either may finish last: after a timeout the
        // handler has returned, and the block still needs somewhere to write.
        auto outcome = std::make_shared<Outcome>();
        std::weak_ptr<State> weak = weak_from_this();
        dispatch::Queue::main()->async([weak, outcome, request] {
            auto self = weak.lock();
            if (!self) return;
            ActionResult r = performAction(request, self->options.window);
            self->renderNow();
            uint64_t rev = 0;
            {
                // renderNow has released m by now, so it is taken again just to read the number.
                // It is let go before outcome->m is locked, and the two are not held together.
                std::lock_guard lock(self->m);
                rev = self->revision;
            }
            std::lock_guard lock(outcome->m);
            outcome->result = std::move(r);
            outcome->revision = rev;
            outcome->finished = true;
            outcome->cv.notify_all();
        });
        std::unique_lock lock(outcome->m);
        // Running out of time does not cancel the action; 202 with "pending" says that it was
        // accepted and its effect will arrive through the screen.
        if (!outcome->cv.wait_for(lock, kActionWait, [&] { return outcome->finished; }))
            return sendJson(res, 202, {{"ok", true}, {"pending", true}});
        const auto& r = outcome->result;
        json body = {{"ok", r.status == 200}, {"effect", r.effect}, {"revision", outcome->revision}};
        if (!r.reason.empty()) body["reason"] = r.reason;
        sendJson(res, r.status, body);
    }

    // Answers at once, while the pong takes the long way: behind the work waiting on the main
    // queue, then through the event streams. The page can thus time the path its actions and
    // patches take. The pong goes to all open streams, and seq, 0 if not given, tells which ping
    // it belongs to.
    void postPing(const httplib::Request& req, httplib::Response& res) {
        auto read = readJsonObject(req.body);
        if (!read) return refuse(res, 400, read.error().localizedDescription().c_str());
        const json& request = read.value();
        json seq = request.value("seq", json(0));
        std::weak_ptr<State> weak = weak_from_this();
        dispatch::Queue::main()->async([weak, seq] {
            if (auto self = weak.lock()) {
                std::lock_guard lock(self->m);
                self->publishLocked("pong", json{{"seq", seq}}.dump());
            }
        });
        sendJson(res, 200, {{"ok", true}});
    }

    void getEvents(const httplib::Request&, httplib::Response& res) {
        auto stream = std::make_shared<Stream>();
        {
            std::lock_guard lock(m);
            if (stopping) return refuse(res, 503, "stopping");
            if (streams.size() >= kMaxStreams) return refuse(res, 503, "too many open event streams");
            // Added under the same lock as the limit check, so two requests arriving together
            // cannot both take the last place.
            streams.push_back(stream);
        }
        std::weak_ptr<State> weak = weak_from_this();
        res.set_header("Cache-Control", "no-store");
        res.set_chunked_content_provider(
            "text/event-stream",
            [weak, stream](std::size_t, httplib::DataSink& sink) {
                // httplib calls this again and again on the worker: false breaks the stream off,
                // true asks for the next call. The state is held only during a call, so an open
                // stream does not keep it alive in between.
                auto self = weak.lock();
                if (!self) return false;
                std::string out;
                {
                    std::unique_lock lock(self->m);
                    if (!stream->greeted) {
                        // The whole screen first, then every change after it, in order.
                        stream->greeted = true;
                        if (self->revision > 0) {
                            out = "event: screen\ndata: " + self->screenLocked() + "\n\n";
                        } else {
                            out = "event: screen\ndata: {\"revision\":0,\"root\":\"\",\"nodes\":[]}\n\n";
                        }
                        // Events queued up to now are already part of the screen taken under this
                        // same lock; sent after it, they would be applied twice.
                        stream->events.clear();
                        stream->bytes = 0;
                    } else {
                        self->cv.wait_for(lock, self->options.heartbeat,
                                          [&] { return self->stopping || !stream->events.empty() || !stream->greeted; });
                        // done writes the end of the chunked body to the socket, so the lock is
                        // released first.
                        if (self->stopping) {
                            lock.unlock();
                            sink.done();
                            return true;
                        }
                        // The backlog overflowed during the wait and the queue was emptied.
                        // Nothing is written in this call, and the next one finds greeted false
                        // and sends the whole screen.
                        if (!stream->greeted) return true;  // starts over on the next call
                        for (auto& e : stream->events) out += e;
                        stream->events.clear();
                        stream->bytes = 0;
                        // A line beginning with ':' is a comment in an event stream and the
                        // browser ignores it. Writing it on a quiet stream makes a vanished reader
                        // show up as a failed write.
                        if (out.empty()) out = ": heartbeat\n\n";
                    }
                }
                // Written without m: a slow reader may block here for seconds, and the main queue
                // needs that lock to publish.
                return sink.write(out.data(), out.size());
            },
            [weak, stream](bool) {
                // Runs when httplib is finished with the answer, whichever way the stream ended,
                // and gives its place under kMaxStreams back.
                if (auto self = weak.lock()) {
                    std::lock_guard lock(self->m);
                    self->streams.remove(stream);
                }
            });
    }

    // Looks at the simulated accessories and the phone's radio; a change is a new revision.  The
    // list is made again only when the simulator counted a change.  Returns the revision, the list
    // it names and the radio's state.
    struct AccessoriesSeen {
        uint64_t revision;
        std::string list;
        std::string radio;
    };
    AccessoriesSeen lookAtAccessories() {
        // A joined instance's page follows the host's devices.
        auto joined = std::dynamic_pointer_cast<home::RemoteDeviceWorld>(home::processDeviceWorld());
        // Read before the list is made. A change that falls in between leaves the stored count
        // behind the simulator's, so the next look makes the list again and does not miss it.
        const uint64_t changes = joined ? joined->changeCount() : home::AccessorySimulator::shared().changeCount();
        const std::string radio = AccessoriesApi::radio();
        {
            std::lock_guard lock(accessoriesM);
            if (accessoriesRevision > 0 && changes == accessoriesChanges && radio == radioSeen)
                return {accessoriesRevision, accessoriesSeen, radioSeen};
        }
        std::string now = accessories.list().dump(-1, ' ', false, json::error_handler_t::replace);
        std::lock_guard lock(accessoriesM);
        // A look that began later has already stored a newer list.
        if (accessoriesRevision > 0 && changes < accessoriesChanges) return {accessoriesRevision, accessoriesSeen, radioSeen};
        // A counted change need not alter the list. If the count goes from 4 to 5 and the text
        // stays the same, the revision stays too and only the count is stored, so waiting requests
        // are not woken for nothing.
        if (now != accessoriesSeen || radio != radioSeen || accessoriesRevision == 0) {
            ++accessoriesRevision;
            accessoriesSeen = std::move(now);
            radioSeen = radio;
        }
        accessoriesChanges = changes;
        return {accessoriesRevision, accessoriesSeen, radioSeen};
    }

    // GET /api/accessories[?since=R&wait=MS]: every simulated accessory, at once or once the
    // revision passes R (at most MS, at most 25 s).
    void getAccessories(const httplib::Request& req, httplib::Response& res) {
        uint64_t since = 0;
        long waitMs = 0;
        auto number = [&](const char* key, auto& out) {
            if (!req.has_param(key)) return true;
            const std::string v = req.get_param_value(key);
            auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
            return ec == std::errc() && end == v.data() + v.size();
        };
        if (!number("since", since) || !number("wait", waitMs)) return refuse(res, 400, "since and wait are numbers");
        const auto until =
            Clock::now() + std::min<std::chrono::milliseconds>(std::chrono::milliseconds(std::max(waitMs, 0L)), kLongPollCap);
        auto seen = lookAtAccessories();
        // Polls, because nothing signals cv when an accessory changes. Without since the first
        // look is the answer; with since=3 it goes on until the revision is 4 or the time is up.
        while (req.has_param("since") && seen.revision <= since && Clock::now() < until) {
            {
                std::unique_lock lock(m);
                // Sleeps on cv and not in a plain sleep, so stopping ends the wait at once. The
                // sleep is cut to the time left, and m is released before the next look.
                if (cv.wait_for(lock, std::min<Clock::duration>(kAccessoryLook, until - Clock::now()),
                                [&] { return stopping; }))
                    break;
            }
            seen = lookAtAccessories();
        }
        // The list is JSON text already and is pasted in as it is. The radio state goes between
        // quotes in the same way, so it must be a plain word that needs no escaping.
        res.set_content("{\"revision\":" + std::to_string(seen.revision) + ",\"radio\":\"" + seen.radio +
                            "\",\"accessories\":" + seen.list + "}",
                        "application/json");
    }

    void getAccessory(const httplib::Request& req, httplib::Response& res) {
        if (!req.has_param("name")) return refuse(res, 400, "name the accessory: ?name=");
        const AccessoryReply reply = accessories.state(req.get_param_value("name"));
        sendJson(res, reply.status, reply.body);
    }

    void postAccessoryAction(const httplib::Request& req, httplib::Response& res) {
        auto read = readJsonObject(req.body);
        if (!read) return refuse(res, 400, read.error().localizedDescription().c_str());
        AccessoryReply reply = accessories.perform(read.value());
        // Looked at after the action, so the caller can pass this number as since and wait for
        // what comes later.
        reply.body["revision"] = lookAtAccessories().revision;
        sendJson(res, reply.status, reply.body);
    }

    // GET /api/controller and POST /api/controller/act: the controller's own panel.
    void getController(const httplib::Request&, httplib::Response& res) { sendJson(res, 200, accessories.controller()); }
    void postControllerAction(const httplib::Request& req, httplib::Response& res) {
        auto read = readJsonObject(req.body);
        if (!read) return refuse(res, 400, read.error().localizedDescription().c_str());
        const AccessoryReply reply = accessories.performOnController(read.value());
        sendJson(res, reply.status, reply.body);
    }

    // POST /api/camera/frame: the body, a PNG or JPEG file, held up to the camera.
    void postCameraFrame(const httplib::Request& req, httplib::Response& res) {
        // Without a camera handler in the options the answer is 409 and the body is not looked at.
        const CameraReply shown =
            options.camera.showImage ? options.camera.showImage(req.body) : CameraReply{409, kNoCameraReason};
        if (shown.status != 200) return refuse(res, shown.status, shown.reason.c_str());
        sendJson(res, 200, {{"ok", true}});
    }

    // GET /api/share/file?item=N: the file behind item N of the share sheet shown now, as a
    // download ("Save to Files").  The request names no path: the sheet's own file URL does, and
    // only a regular file under the data root within the size bound is sent.
    void getSharedFile(const httplib::Request& req, httplib::Response& res) {
        std::size_t index = 0;
        const std::string given = req.get_param_value("item");
        auto [end, ec] = std::from_chars(given.data(), given.data() + given.size(), index);
        // The index counts from 0 and must be the whole text; a missing parameter arrives as an
        // empty text and is refused here too.
        if (given.empty() || ec != std::errc() || end != given.data() + given.size())
            return refuse(res, 400, "name the item: ?item=N");
        struct Found {
            std::mutex m;
            std::condition_variable cv;
            bool finished = false;
            std::optional<std::string> url;
            const char* reason = "no share sheet is shown";
        };
        auto found = std::make_shared<Found>();
        std::weak_ptr<State> weak = weak_from_this();
        dispatch::Queue::main()->async([weak, found, index] {
            // The sheet is looked up and read only on the main queue. What leaves it is a copy of
            // the URL's text, so the worker holds no view object.
            std::optional<std::string> url;
            const char* reason = "no share sheet is shown";
            if (auto self = weak.lock()) {
                const auto w = self->window();
                if (auto sheet = std::dynamic_pointer_cast<ui::ActivityViewController>(w ? w->visibleViewController() : nullptr)) {
                    const auto& items = sheet->activityItems();
                    if (index >= items.size()) reason = "the sheet has no such item";
                    else if (const auto* u = items[index].url()) url = u->text;
                    else reason = "the item is not a file";
                }
            }
            std::lock_guard lock(found->m);
            found->url = std::move(url);
            found->reason = reason;
            found->finished = true;
            found->cv.notify_all();
        });
        std::optional<std::string> url;
        {
            // The lock ends with this block. It covers the copy of the URL and not the reading of
            // the file.
            std::unique_lock lock(found->m);
            if (!found->cv.wait_for(lock, kActionWait, [&] { return found->finished; }))
                return refuse(res, 503, "the program is busy");
            if (!found->url) return refuse(res, 404, found->reason);
            url = found->url;
        }
        // Read on the worker, so a file of many megabytes does not hold up the main queue.
        const SharedFile file = readSharedFile(*url, foundation::Folders::dataRoot());
        if (file.status != 200) return refuse(res, file.status, file.reason.c_str());
        // The name can stand between quotes unescaped because readSharedFile leaves only letters,
        // digits, '.', '-' and '_' in it.
        res.set_header("Content-Disposition", "attachment; filename=\"" + file.name + "\"");
        res.set_content(file.bytes, "application/octet-stream");
    }

    // Tries three sources in turn: the stored file for an image without pixels, a JPEG made from
    // the pixels, and a grey SVG rectangle of the image's size. A source that fails falls through
    // to the next one that applies, so a known image still gets a picture.
    void getImage(const httplib::Request& req, httplib::Response& res) {
        const std::string name = req.matches[1];
        if (!plainImageName(name)) return refuse(res, 404, "not found");
        auto image = ui::Image::named(name);
        if (!image) return refuse(res, 404, "not found");
        if (!image->hasPixels()) {
            // A picture shipped with the program is sent as it is stored.
            if (auto file = ui::Image::resourceFile(name)) {
                std::ifstream in(*file, std::ios::binary);
                std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
                // A file that could not be opened has its fail bit set and is neither good nor at
                // its end, so control goes on to the placeholder.
                if (in.good() || in.eof()) {
                    res.set_content(bytes, file->extension() == ".png" ? "image/png" : "image/jpeg");
                    return;
                }
            }
        }
        if (image->hasPixels()) {
            if (auto jpeg = image->jpegData(0.8)) {
                res.set_content(std::string(jpeg->begin(), jpeg->end()), "image/jpeg");
                return;
            }
        }
        // A named image has no pixels here: a placeholder of its size.
        const auto size = image->size();
        const std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                                std::to_string(static_cast<int>(size.width)) + "\" height=\"" +
                                std::to_string(static_cast<int>(size.height)) +
                                "\"><rect width=\"100%\" height=\"100%\" rx=\"4\" fill=\"#c7c7cc\"/></svg>";
        res.set_content(svg, "image/svg+xml");
    }

    void routes() {
        // The handlers capture a plain this. The router is a member of this same object, so they
        // are destroyed with it.
        http.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
            return admit(req, res);
        });
        http.Get("/api/screen", [this](const httplib::Request& req, httplib::Response& res) { getScreen(req, res); });
        http.Get("/api/events", [this](const httplib::Request& req, httplib::Response& res) { getEvents(req, res); });
        http.Post("/api/act", [this](const httplib::Request& req, httplib::Response& res) { postAct(req, res); });
        http.Post("/api/ping", [this](const httplib::Request& req, httplib::Response& res) { postPing(req, res); });
        http.Get("/api/accessories",
                 [this](const httplib::Request& req, httplib::Response& res) { getAccessories(req, res); });
        http.Get("/api/accessory",
                 [this](const httplib::Request& req, httplib::Response& res) { getAccessory(req, res); });
        http.Post("/api/accessories/act",
                  [this](const httplib::Request& req, httplib::Response& res) { postAccessoryAction(req, res); });
        http.Get("/api/controller",
                 [this](const httplib::Request& req, httplib::Response& res) { getController(req, res); });
        http.Post("/api/controller/act",
                  [this](const httplib::Request& req, httplib::Response& res) { postControllerAction(req, res); });
        http.Post("/api/camera/frame",
                  [this](const httplib::Request& req, httplib::Response& res) { postCameraFrame(req, res); });
        http.Get("/api/share/file",
                 [this](const httplib::Request& req, httplib::Response& res) { getSharedFile(req, res); });
        http.Get("/img/([^/]+)", [this](const httplib::Request& req, httplib::Response& res) { getImage(req, res); });
        // httplib tries the patterns in the order they were added, so the two catch-all routes
        // must stay behind the others; a GET route added after this one would not be reached.
        http.Get(".*", [](const httplib::Request& req, httplib::Response& res) {
            const Asset* asset = assetFor(req.path);
            if (!asset) return refuse(res, 404, "not found");
            res.set_content(std::string(asset->body), std::string(asset->contentType).c_str());
        });
        http.Post(".*", [](const httplib::Request&, httplib::Response& res) { refuse(res, 404, "not found"); });
        http.set_error_handler([](const httplib::Request&, httplib::Response& res) {
            // Answers written by refuse already have a body and keep their own reason. Only bare
            // errors from httplib itself are filled in.
            if (res.body.empty()) {
                if (res.status == 413) refuse(res, 413, "the body is larger than 64 KiB");
                else if (res.status == 404) refuse(res, 404, "not found");
            }
        });
        http.set_default_headers(httplib::Headers(securityHeaders().begin(), securityHeaders().end()));
        // What reaches the router has been read whole within the request deadline (Connections).
        // Connections holds each request to its own bound first (64 KiB; a camera frame 4 MiB).
        http.set_payload_max_length(kMaxFrameBody);
        http.set_keep_alive_timeout(kKeepAlive.count());
        http.set_keep_alive_max_count(kRequestsPerConnection);
    }

    // Leaves the address, token included, where another program of the same user can find it. An
    // empty path means that no file is wanted and counts as success.
    foundation::Result<void> writeAddressFile() {
        if (options.addressFile.empty()) return {};
        std::error_code ec;
        const auto folder = options.addressFile.parent_path();
        std::filesystem::create_directories(folder, ec);
        if (ec) return foundation::Error::withDescription(kDomain, 2, "cannot make " + folder.string());
        ::chmod(folder.c_str(), 0700);
        // The mode given to open applies only when the file is created, so fchmod narrows one that
        // was already there. O_NOFOLLOW makes the open fail if the last component is a link.
        const int fd = ::open(options.addressFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) return foundation::Error::withDescription(kDomain, 3, "cannot write " + options.addressFile.string());
        ::fchmod(fd, 0600);
        const std::string line = options.linePrefix + address() + "\n";
        // A short write counts as a failure, since half a line would hold a broken token.
        const bool ok = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
        ::close(fd);
        if (!ok) return foundation::Error::withDescription(kDomain, 3, "cannot write " + options.addressFile.string());
        return {};
    }

    std::string address() const { return "http://127.0.0.1:" + std::to_string(port) + "/?token=" + token; }
};

foundation::Result<std::unique_ptr<Server>> Server::start(ServerOptions options) {
    auto state = std::make_shared<State>();
    state->options = std::move(options);
    state->accessories.setCameraFeed(state->options.camera);
    AccessoriesApi::serveJoinedInstances();
    state->token = TRY(newToken());
    // The routes and the token must be in place before Connections opens, since requests may come
    // in from then on.
    state->routes();
    Connections::Options transport;
    transport.port = state->options.port;
    transport.requestDeadline = state->options.requestDeadline;
    transport.keepAlive = kKeepAlive;
    transport.maxArriving = state->options.maxArriving;
    transport.workers = kWorkers;
    transport.maxRequestsPerConnection = kRequestsPerConnection;
    transport.headers = securityHeaders();
    State* raw = state.get();
    // Must come before open: while svr_sock_ is invalid, httplib takes the server to be shutting
    // down and ends event streams at once.
    state->http.setOpen(1);
    // Runs for one complete request. True keeps the connection for another; false, after a failed
    // answer or when the client asked to close, gives it up.
    auto connections = Connections::open(std::move(transport), [raw](const std::string& request, int fd, bool last) {
        ReadRequest stream(request, fd);
        bool closed = false;
        return raw->http.answer(stream, last, closed) && !closed;
    });
    if (!connections) return connections.error();
    state->connections = std::move(connections).value();
    state->port = state->connections->port();
    // No Server exists yet whose destructor would call stop, so what has been opened is closed by
    // hand here. The pacer and the observer are started only after this point and need no undoing.
    if (auto written = state->writeAddressFile(); !written) {
        state->http.setClosed();
        state->connections->close();
        return written.error();
    }
    state->pacer = std::thread([raw] { raw->runPacer(); });
    std::weak_ptr<State> weak = state;
    state->idleObserver = dispatch::RunLoop::addIdleObserver([weak] {
        if (auto self = weak.lock()) self->onIdle();
    });
    // Makes the first revision without waiting for an idle pass. A screen request that comes
    // earlier waits for it.
    dispatch::Queue::main()->async([weak] {
        if (auto self = weak.lock()) self->renderNow();
    });
    return std::unique_ptr<Server>(new Server(std::move(state)));
}

Server::Server(std::shared_ptr<State> state) : state_(std::move(state)) {}

Server::~Server() { stop(); }

uint16_t Server::port() const { return state_->port; }
std::string Server::address() const { return state_->address(); }
std::string Server::addressLine() const { return state_->options.linePrefix + state_->address(); }
const std::string& Server::token() const { return state_->token; }

void Server::stop() {
    {
        std::lock_guard lock(state_->m);
        // The destructor calls stop as well, so after an explicit call the second one ends here.
        if (state_->stopped) return;
        state_->stopped = true;
        state_->stopping = true;
        // Wakes the pacer, the event streams and the long polls; their predicates test stopping,
        // so the workers come free before Connections is closed.
        state_->cv.notify_all();
    }
    dispatch::RunLoop::removeIdleObserver(state_->idleObserver);
    state_->http.setClosed();
    if (state_->connections) state_->connections->close();
    // Joined without holding m, which the pacer must take again to leave its wait.
    if (state_->pacer.joinable()) state_->pacer.join();
    if (!state_->options.addressFile.empty()) {
        std::error_code ec;
        // The token in the file is of no use once the server has stopped. A failure to remove it
        // is ignored, as stop also runs from the destructor and has nobody to report to.
        std::filesystem::remove(state_->options.addressFile, ec);
    }
}

}  // namespace platform::webui
