// Program entry: starts the platform, runs the main run loop and exits cleanly on SIGINT or
// SIGTERM.
#include <csignal>
#include <cstdio>
#include <cstring>

#include <pthread.h>
#include <thread>

#include "app/engine/EngineOperations.h"
#include "framework/store/DataManager.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/Folders.h"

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

}  // namespace

int main() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // inherited by every thread started after this
    std::thread watcher = startSignalWatcher(signals);

    // The operations that stored tests call by name.
    vetrix::registerEngineOperations();

    // The application's main-queue context of the test database runs on the main queue.
    trelmo::DataManager::setMainContextUsesMainQueue(true);

    std::printf("vetrix: data in %s\n", platform::foundation::Folders::dataRoot().c_str());
    std::printf("vetrix: running; press Ctrl-C to stop\n");
    std::fflush(stdout);
    platform::dispatch::RunLoop::run();

    watcher.join();
    std::printf("vetrix: stopped\n");
    return 0;
}
