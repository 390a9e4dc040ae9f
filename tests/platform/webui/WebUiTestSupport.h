#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "platform/webui/WebServer.h"
#include "tests/platform/webui/FixtureScreen.h"
#include "tests/support/MainQueueFixture.h"

namespace webuitest {

struct Event {
    std::string name;
    std::string data;
};

// Reads /api/events on its own thread and keeps every event.
class EventReader {
public:
    EventReader(uint16_t port, std::string token);
    ~EventReader();
    // Waits (real time) until some event satisfies `match`; returns it.
    std::optional<Event> waitFor(const std::function<bool(const Event&)>& match,
                                 std::chrono::milliseconds limit = std::chrono::seconds(10));
    std::vector<Event> events() const;
    std::string raw() const;
    int status() const;
    bool finished() const;

private:
    mutable std::mutex m_;
    std::condition_variable cv_;
    std::string buffer_;
    std::string raw_;
    std::vector<Event> events_;
    int status_ = 0;
    bool finished_ = false;
    bool quit_ = false;
    std::thread thread_;
};

// The main queue on a helper thread, a key window showing a FixtureScreen, and a server on it.
class WebUiTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Changes the options of the server SetUp starts.
    virtual void configure(platform::webui::ServerOptions&) {}

    void onMain(const std::function<void()>& fn) { main_->runSync(fn); }
    httplib::Client client() const;
    httplib::Headers bearer() const { return {{"Authorization", "Bearer " + server->token()}}; }
    // POST /api/act with the bearer token.
    httplib::Result act(const std::string& body) const;

    std::unique_ptr<testsupport::MainQueueThread> main_;
    std::shared_ptr<platform::ui::Window> window;
    std::shared_ptr<FixtureScreen> screen;
    std::unique_ptr<platform::webui::Server> server;
};

}  // namespace webuitest
