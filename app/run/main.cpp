// Program entry: starts the platform, runs the main run loop and exits cleanly on SIGINT or
// SIGTERM.
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string_view>

#include <pthread.h>
#include <thread>

#include "app/screens/editor/EditorInterfaces.h"
#include "framework/store/DataManager.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/Folders.h"
#include "platform/webui/WebServer.h"

namespace {

// Signals are taken by a dedicated thread with sigwait, so nothing runs in a signal handler: it
// posts the stop to the main queue like any other event.
std::thread startSignalWatcher(sigset_t signals) {
    return std::thread([signals] {
        int received = 0;
        sigwait(&signals, &received);
        std::fprintf(stderr, "vetrix: %s received, stopping\n", strsignal(received));
        platform::dispatch::RunLoop::stop();
    });
}

// `--port N`: the web front end's port, 0 (any free port) when not given.
bool parsePort(int argc, char** argv, uint16_t& port) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg != "--port" || i + 1 >= argc) return false;
        const std::string_view value = argv[++i];
        auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), port);
        if (ec != std::errc() || end != value.data() + value.size()) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    uint16_t port = 0;
    if (!parsePort(argc, argv, port)) {
        std::fprintf(stderr, "usage: vetrix [--port N]\n");
        return 2;
    }

    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // inherited by every thread started after this
    std::thread watcher = startSignalWatcher(signals);

    // The application's main-queue context of the test database runs on the main queue.
    trelmo::DataManager::setMainContextUsesMainQueue(true);
    // Interface descriptions of the screen modules.
    vetrix::registerEditorInterfaceDescriptions();

    std::printf("vetrix: data in %s\n", platform::foundation::Folders::dataRoot().c_str());
    platform::webui::ServerOptions web;
    web.port = port;
    web.addressFile = platform::foundation::Folders::library() / "WebUI" / "address";
    web.linePrefix = "vetrix: open ";
    auto server = platform::webui::Server::start(web);
    if (!server) {
        std::fprintf(stderr, "vetrix: %s\n", server.error().localizedDescription().c_str());
        pthread_kill(watcher.native_handle(), SIGTERM);
        watcher.join();
        return 1;
    }
    std::printf("%s\n", server.value()->addressLine().c_str());
    std::printf("vetrix: running; press Ctrl-C to stop\n");
    std::fflush(stdout);
    platform::dispatch::RunLoop::run();
    server.value()->stop();

    watcher.join();
    std::printf("vetrix: stopped\n");
    return 0;
}
