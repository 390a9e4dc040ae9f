/*
 * Helpers that run or pump the main queue, wait with a real-time limit, and swap process-wide
 * settings for an object's lifetime. A wait that times out records a test failure and returns, so
 * a posted task may still run afterwards; the flag it sets is shared for that reason. The data
 * root and the assertion handler are saved on construction and put back on destruction, so nested
 * objects must end in reverse order.
 */
#include "tests/support/MainQueueFixture.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/dispatch/Semaphore.h"
#include "platform/foundation/Assert.h"
#include "platform/foundation/Folders.h"
#include "tests/support/Outcome.h"

namespace testsupport {

namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;

MainQueueThread::MainQueueThread() {
    // Shared with the posted task, which may run after a constructor that gave up has returned.
    auto started = std::make_shared<std::atomic<bool>>(false);
    thread_ = std::thread([started] {
        platform::dispatch::Queue::main()->async([started] { *started = true; });
        platform::dispatch::RunLoop::run();
    });
    waitUntil([started] { return started->load(); }, "the main run loop to start on its helper thread");
}

MainQueueThread::~MainQueueThread() {
    platform::dispatch::RunLoop::stop();
    thread_.join();
}

void MainQueueThread::runSync(const std::function<void()>& fn) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    // `fn` is copied for a late run, but whatever it captured by reference must still exist then.
    // Called on the main queue itself, this would wait for a task that cannot start until it
    // returns.
    platform::dispatch::Queue::main()->async([fn, done] {
        fn();
        *done = true;
    });
    waitUntil([done] { return done->load(); }, "a task on the main queue");
}

bool pumpMainUntil(const std::function<bool()>& condition, const std::string& what, std::chrono::milliseconds limit) {
    const auto deadline = Steady::now() + limit;
    // The condition is tested before the deadline, so one that already holds passes without
    // pumping, even with a limit of 0.
    while (!condition()) {
        if (Steady::now() >= deadline) {
            ADD_FAILURE() << "gave up after " << limit.count() << " ms waiting for " << what;
            return false;
        }
        platform::dispatch::RunLoop::runOnce(std::chrono::milliseconds(2));
    }
    return true;
}

bool waitUntil(const std::function<bool()>& condition, const std::string& what, std::chrono::milliseconds limit) {
    if (waitFor(condition, limit)) return true;
    ADD_FAILURE() << "gave up after " << limit.count() << " ms waiting for " << what;
    return false;
}

TempDataRoot::TempDataRoot() {
    std::string pattern = (fs::temp_directory_path() / "vetrix-test-XXXXXX").string();
    // mkdtemp replaces the X's in `pattern` itself, which afterwards holds the folder's real name.
    if (!::mkdtemp(pattern.data())) {
        ADD_FAILURE() << "cannot create a temporary data root";
    }
    root_ = pattern;
    previous_ = platform::foundation::Folders::setDataRoot(root_);
}

TempDataRoot::~TempDataRoot() {
    platform::foundation::Folders::setDataRoot(previous_);
    // With an error code, a failed removal does not throw out of the destructor.
    std::error_code ec;
    fs::remove_all(root_, ec);
}

struct AssertionCapture::State {
    mutable std::mutex m;
    std::vector<std::string> messages;
    platform::foundation::AssertionHandler previous;
};

AssertionCapture::AssertionCapture() : state_(std::make_shared<State>()) {
    // The handler shares the state and does not refer to this object.
    auto state = state_;
    state_->previous = platform::foundation::setAssertionHandler([state](const std::string& message, const char*, int) {
        std::lock_guard lock(state->m);
        state->messages.push_back(message);
    });
}

AssertionCapture::~AssertionCapture() { platform::foundation::setAssertionHandler(std::move(state_->previous)); }

std::vector<std::string> AssertionCapture::messages() const {
    std::lock_guard lock(state_->m);
    return state_->messages;
}

}  // namespace testsupport
