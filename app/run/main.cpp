// Program entry: starts the platform and the web front end, then runs the application with its
// delegate until SIGINT, SIGTERM or Application::exit; the front end's streams close before the
// program returns the application's exit status.
#include <atomic>
#include <charconv>
#include <csignal>
#include <filesystem>
#include <cstdio>
#include <cstring>
#include <string_view>

#include <pthread.h>
#include <thread>

#include "app/discovery/CameraFeedAdapter.h"
#include "app/discovery/DMAccessoryQROrSetupCodeReaderViewController.h"
#include "app/discovery/DMNFCScanningViewController.h"
#include "app/discovery/DiscoveryCases.h"
#include "app/run/AppDelegate.h"
#include "app/screens/certification/CertificationViewController.h"
#include "app/screens/editor/EditorInterfaces.h"
#include "app/stress/StressStoryboard.h"
#include "app/engine/EngineOperations.h"
#include "app/testcases/functional/Registration.h"
#include "app/testcases/protocol/Registration.h"
#include "framework/store/DataManager.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/UbiquityAccount.h"
#include "platform/home/ControllerRadios.h"
#include "platform/home/device/AccessorySimulator.h"
#include "platform/home/device/DeviceWorld.h"
#include "platform/home/world/RemoteDeviceWorld.h"
#include "platform/home/world/WorldHost.h"
#include "platform/net/SimulatedWiFiNetworkState.h"
#include "platform/netservice/EchowayBrowser.h"
#include "platform/ui/Application.h"
#include "platform/webui/WebServer.h"

namespace {

// Set once the program ends for another reason, so that the watcher's wake-up is not reported.
std::atomic<bool> endingWithoutSignal{false};

// Signals are taken by a dedicated thread with sigwait, so nothing runs in a signal handler: it
// posts the stop to the main queue like any other event.
std::thread startSignalWatcher(sigset_t signals) {
    return std::thread([signals] {
        int received = 0;
        sigwait(&signals, &received);
        if (endingWithoutSignal.load()) return;
        std::fprintf(stderr, "vetrix: %s received, stopping\n", strsignal(received));
        platform::dispatch::RunLoop::stop();
    });
}

// The command line: `--port N`, the web front end's port (0, any free port, when not given), and
// `--netservice simulated|avahi`, the network that service discovery browses (the simulated
// accessories of this process when not given; avahi, the real network through the Avahi daemon).
// `--home-world <socket>` joins the simulated world another instance serves (its
// Library/HomeData/world.sock) instead of serving this one's own, signed in to `--account <name>`
// (the host's controller account when not given).
struct Options {
    uint16_t port = 0;
    platform::netservice::BrowseBackendKind netservice = platform::netservice::BrowseBackendKind::Simulated;
    std::string homeWorld;
    std::string account;
};

bool parseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (i + 1 >= argc) return false;
        const std::string_view value = argv[++i];
        if (arg == "--port") {
            auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), options.port);
            if (ec != std::errc() || end != value.data() + value.size()) return false;
        } else if (arg == "--netservice" && value == "simulated") {
            options.netservice = platform::netservice::BrowseBackendKind::Simulated;
        } else if (arg == "--netservice" && value == "avahi") {
            options.netservice = platform::netservice::BrowseBackendKind::Avahi;
        } else if (arg == "--home-world" && !value.empty()) {
            options.homeWorld = value;
        } else if (arg == "--account" && !value.empty()) {
            options.account = value;
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parseOptions(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: vetrix [--port N] [--netservice simulated|avahi] [--home-world SOCKET] [--account NAME]\n");
        return 2;
    }
    if (options.netservice == platform::netservice::BrowseBackendKind::Avahi && !platform::netservice::hasAvahiBackend()) {
        std::fprintf(stderr, "vetrix: this build has no Avahi backend (libavahi-client was not found)\n");
        return 2;
    }
    platform::netservice::setBrowseBackend(options.netservice);
    // The phone's Wi-Fi is the simulated controller's switch (the accessories page's controller panel).
    platform::net::setNetworkStateSource(std::make_shared<platform::net::SimulatedWiFiNetworkState>(
        [] { return platform::home::ControllerRadios::wifiOn(); }));
    if (!options.account.empty() && options.homeWorld.empty()) {
        std::fprintf(stderr, "vetrix: --account signs a joining instance in: it needs --home-world\n");
        return 2;
    }

    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // inherited by every thread started after this
    std::thread watcher = startSignalWatcher(signals);

    // The operations that stored tests call by name.
    vetrix::registerEngineOperations();
    vetrix::registerProtocolTestCases();
    vetrix::registerFunctionalTestCases();
    vetrix::registerDiscoveryTestCases();

    // The application's main-queue context of the test database runs on the main queue.
    trelmo::DataManager::setMainContextUsesMainQueue(true);
    // Interface descriptions of the screen modules.
    vetrix::registerEditorInterfaceDescriptions();
    vetrix::registerCertificationInterfaceDescriptions();
    vetrix::registerCodeReaderInterfaceDescription();
    vetrix::registerNFCScanningInterfaceDescriptions();
    vetrix::registerStressStoryboard();

    std::printf("vetrix: data in %s\n", platform::foundation::Folders::dataRoot().c_str());
    // The simulated home: this instance's own world, served to other instances, or another's joined.
    std::shared_ptr<platform::home::WorldHost> worldHost;
    std::shared_ptr<platform::home::RemoteDeviceWorld> joinedWorld;
    if (!options.homeWorld.empty()) {
        platform::home::RemoteDeviceWorld::Options join;
        join.socketPath = options.homeWorld;
        join.account = options.account;
        join.live = true;
        auto joined = platform::home::RemoteDeviceWorld::join(join);
        if (!joined) {
            std::fprintf(stderr, "vetrix: %s\n", joined.error().localizedDescription().c_str());
            endingWithoutSignal = true;
            pthread_kill(watcher.native_handle(), SIGTERM);
            watcher.join();
            return 1;
        }
        joinedWorld = *joined;
        platform::home::installDeviceWorld(joinedWorld);
        // This instance loads no accessory files of its own: its devices are the host's.
        const auto none = platform::foundation::Folders::library() / "HomeData" / "joined-world";
        std::error_code ec;
        std::filesystem::create_directories(none, ec);
        platform::home::AccessorySimulator::shared().reset(none);
        platform::foundation::UbiquityAccount::setAccount(joinedWorld->account());
        std::printf("vetrix: joined the home world at %s as %s\n", options.homeWorld.c_str(),
                    joinedWorld->account().c_str());
    } else if (auto served = platform::home::WorldHost::start({})) {
        worldHost = *served;
        std::printf("vetrix: home world at %s\n", worldHost->socketPath().c_str());
    } else {
        std::fprintf(stderr, "vetrix: not serving the home world: %s\n", served.error().localizedDescription().c_str());
    }
    platform::webui::ServerOptions web;
    web.port = options.port;
    web.addressFile = platform::foundation::Folders::library() / "WebUI" / "address";
    web.linePrefix = "vetrix: open ";
    web.camera = vetrix::simulatedCameraFeed();
    auto server = platform::webui::Server::start(web);
    if (!server) {
        std::fprintf(stderr, "vetrix: %s\n", server.error().localizedDescription().c_str());
        endingWithoutSignal = true;
        pthread_kill(watcher.native_handle(), SIGTERM);
        watcher.join();
        return 1;
    }
    std::printf("%s\n", server.value()->addressLine().c_str());
    std::printf("vetrix: running; press Ctrl-C to stop\n");
    std::fflush(stdout);
    // A signal stops the run loop (status 0); Application::exit stops it with its status.
    const int status = platform::ui::Application::shared().runMain(std::make_shared<vetrix::AppDelegate>());
    server.value()->stop();
    if (worldHost) worldHost->stop();
    if (joinedWorld) joinedWorld->leave();
    // A clean exit leaves the store in one file, its journal empty.
    trelmo::DataManager::sharedInstance().checkpointStore();

    endingWithoutSignal = true;
    pthread_kill(watcher.native_handle(), SIGTERM);  // wakes the watcher if no signal came
    watcher.join();
    std::printf("vetrix: stopped\n");
    return status;
}
