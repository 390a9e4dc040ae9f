#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/foundation/Result.h"
#include "platform/webui/CameraFeed.h"

namespace platform::ui {
class Window;
}

namespace platform::webui {

struct ServerOptions {
    // 0: any free port.  The server listens on 127.0.0.1 only.
    uint16_t port = 0;
    // The window shown; nullptr: the application's key window at each render.
    std::shared_ptr<ui::Window> window;
    // When set, the address line is written there (mode 0600) and removed at stop.
    std::filesystem::path addressFile;
    // Put before the address in the address line.
    std::string linePrefix = "open ";
    // Renders closer together than this are merged into one; the first change after a quiet
    // spell is sent at once.
    std::chrono::milliseconds coalesce{15};
    // A comment line on every open event stream this often, so that a closed tab frees its thread.
    std::chrono::milliseconds heartbeat{15000};
    // A request's head and body arrive within this as a whole, or it is answered 408.
    std::chrono::milliseconds requestDeadline{5000};
    // Requests arriving at once, at most: beyond it the one arriving longest is answered 503.
    std::size_t maxArriving = 128;
    // The device's camera, for POST /api/camera/frame and the accessories' "showLabel".
    CameraFeed camera;
};

// The web front end: the window as a page on 127.0.0.1 and the same as JSON for scripts.  Every
// request needs the launch token (a cookie the page gets from the address, or a bearer header),
// a Host naming this server, and, for changes, no Origin but this server's.  The user's actions
// run on the main queue through the UI driver; every change to the window is pushed to the open
// event streams after the main queue goes idle.  Every JSON body is read with the foundation's
// nesting bound; slow or malformed requests are dealt with before they take a thread (see
// Connections).  docs/webui.md has the interface.
class Server {
public:
    // Starts listening; the first render is posted to the main queue.  Any thread.
    static foundation::Result<std::unique_ptr<Server>> start(ServerOptions options);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    uint16_t port() const;
    // "http://127.0.0.1:<port>/?token=<token>".  Holds the token: not for logs.
    std::string address() const;
    // The prefix, then the address: what the program prints and the address file holds.
    std::string addressLine() const;
    const std::string& token() const;
    // Wakes every stream, stops listening and removes the address file.  Idempotent; any thread
    // but a server thread.
    void stop();

    struct State;

private:
    explicit Server(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
};

}  // namespace platform::webui
