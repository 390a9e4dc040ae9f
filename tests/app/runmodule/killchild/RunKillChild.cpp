// Runs one stored test tree through the test-run manager as the program does (appType 2: the walk
// on a worker, the SQLite file store, the main context on the main run loop) until it is killed.
//
//     run_kill_child <data root> <resources folder> <root identifier> <steps> <hanging step>
//
// The steps' operations are "killTC<nnnn>:" (nnnn = 0 .. steps - 1).  Each writes its number on a
// line of standard output before it answers; the hanging step's operation never answers (-1: none
// hangs).  "done" is written when the run completes.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <unistd.h>

#include "app/engine/EngineOperations.h"
#include "app/run/DMTestManager.h"
#include "app/run/DMTestManagerDelegate.h"
#include "framework/runtime/DMGlobalData.h"
#include "framework/store/DataManager.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/Folders.h"

namespace {

void say(const std::string& line) {
    const std::string text = line + "\n";
    if (::write(STDOUT_FILENO, text.data(), text.size()) < 0) std::_Exit(3);
}

class Completion : public vetrix::DMTestManagerDelegate {
public:
    void testCompletedWithResults(const platform::foundation::Array&) override {
        say("done");
        std::_Exit(0);
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) return 2;
    ::setenv("VETRIX_RESOURCES_DIR", argv[2], 1);
    platform::foundation::Folders::setDataRoot(argv[1]);
    trelmo::DataManager::setFreeSpaceProviderForTesting(
        [](const std::filesystem::path&) { return std::int64_t{1} << 40; });
    const std::string root = argv[3];
    const int steps = std::atoi(argv[4]);
    const int hanging = std::atoi(argv[5]);

    std::thread mainThread([] { platform::dispatch::RunLoop::run(); });
    while (!platform::dispatch::RunLoop::isRunning()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    trelmo::DataManager::setMainContextUsesMainQueue(true);
    trelmo::DMGlobalData::sharedInstance().setAppType(2);

    for (int i = 0; i < steps; ++i) {
        char selector[32];
        std::snprintf(selector, sizeof selector, "killTC%04d:", i);
        vetrix::EngineOperations::shared().add(
            selector, [i, hanging](vetrix::VTDDomora&, const vetrix::EngineOperations::Arguments&) {
                say(std::to_string(i));
                while (i == hanging) ::pause();
                return std::optional<trelmo::Response>(trelmo::Response());
            });
    }
    auto completion = std::make_shared<Completion>();
    auto manager = vetrix::DMTestManager::make(nullptr);
    manager->setDelegate(completion);
    manager->scheduleTestWithIdentifier(root, "");
    mainThread.join();  // the run ends the program, or the test kills it
    return 1;
}
