/*
 * Collects a server-sent event stream on a helper thread, and sets up a web server over a window
 * that lives on the main queue. The HTTP callbacks append to the event list under one mutex and
 * notify a condition variable on which a waiting test thread sleeps. SetUp brings up main queue,
 * window and server in that order; TearDown stops the server while the main queue still runs.
 */
#include "tests/platform/webui/WebUiTestSupport.h"

#include "platform/ui/Window.h"

namespace webuitest {

EventReader::EventReader(uint16_t port, std::string token) {
    thread_ = std::thread([this, port, token] {
        httplib::Client c("127.0.0.1", port);
        c.set_read_timeout(30, 0);
        auto res = c.Get(
            "/api/events", {{"Authorization", "Bearer " + token}},
            [this](const httplib::Response& r) {
                std::lock_guard lock(m_);
                status_ = r.status;
                cv_.notify_all();
                return true;
            },
            [this](const char* data, std::size_t n) {
                std::lock_guard lock(m_);
                raw_.append(data, n);
                buffer_.append(data, n);
                // A chunk may end in the middle of an event, so only text up to a blank line is
                // parsed and the rest waits in buffer_. From "event: a\ndata: 1\ndata: 2\n\n" come
                // the name "a" and the data "12": data lines are joined with nothing between them.
                for (std::size_t end; (end = buffer_.find("\n\n")) != std::string::npos;) {
                    std::string block = buffer_.substr(0, end);
                    buffer_.erase(0, end + 2);
                    Event e;
                    std::size_t pos = 0;
                    while (pos <= block.size()) {
                        std::size_t eol = block.find('\n', pos);
                        if (eol == std::string::npos) eol = block.size();
                        const std::string line = block.substr(pos, eol - pos);
                        if (line.rfind("event: ", 0) == 0) e.name = line.substr(7);
                        if (line.rfind("data: ", 0) == 0) e.data += line.substr(6);
                        pos = eol + 1;
                    }
                    // A block without an event name adds no entry, though raw_ keeps its text.
                    if (!e.name.empty()) events_.push_back(std::move(e));
                }
                cv_.notify_all();
                return !quit_;
            });
        std::lock_guard lock(m_);
        if (res && status_ == 0) status_ = res->status;
        finished_ = true;
        cv_.notify_all();
    });
}

EventReader::~EventReader() {
    {
        std::lock_guard lock(m_);
        // Looked at only when a chunk arrives, so the join below can last until the next one, the
        // end of the stream or the 30-second read timeout.
        quit_ = true;
    }
    thread_.join();
}

std::optional<Event> EventReader::waitFor(const std::function<bool(const Event&)>& match,
                                          std::chrono::milliseconds limit) {
    std::unique_lock lock(m_);
    std::optional<Event> found;
    // `match` runs with m_ held, so it must not call this reader's methods. Events are scanned
    // before finished_ is tested, so one that came just before the stream ended is still found.
    cv_.wait_for(lock, limit, [&] {
        for (const auto& e : events_)
            if (match(e)) {
                found = e;
                return true;
            }
        return finished_;
    });
    return found;
}

std::vector<Event> EventReader::events() const {
    std::lock_guard lock(m_);
    return events_;
}

std::string EventReader::raw() const {
    std::lock_guard lock(m_);
    return raw_;
}

int EventReader::status() const {
    std::lock_guard lock(m_);
    return status_;
}

bool EventReader::finished() const {
    std::lock_guard lock(m_);
    return finished_;
}

void WebUiTest::SetUp() {
    main_ = std::make_unique<testsupport::MainQueueThread>();
    onMain([&] {
        screen = std::make_shared<FixtureScreen>();
        window = std::make_shared<platform::ui::Window>();
        window->setRootViewController(screen);
        window->makeKeyAndVisible();
    });
    platform::webui::ServerOptions options;
    options.window = window;
    options.heartbeat = std::chrono::milliseconds(200);
    configure(options);
    auto started = platform::webui::Server::start(options);
    ASSERT_TRUE(started.ok()) << started.error().localizedDescription();
    server = std::move(started.value());
}

void WebUiTest::TearDown() {
    // Null when the assertion in SetUp failed.
    if (server) server->stop();
    onMain([&] {
        screen.reset();
        window.reset();
    });
    server.reset();
    main_.reset();
}

httplib::Client WebUiTest::client() const {
    httplib::Client c("127.0.0.1", server->port());
    c.set_read_timeout(10, 0);
    return c;
}

httplib::Result WebUiTest::act(const std::string& body) const {
    return client().Post("/api/act", bearer(), body, "application/json");
}

}  // namespace webuitest
