// The NFC scan operations of DiscoveryOperations: the session start, and the scanning screen's
// making and closing.
#include <memory>
#include <mutex>
#include <optional>

#include "app/discovery/DMNFCScanningViewController.h"
#include "app/discovery/DiscoveryOperations.h"
#include "app/discovery/NFCTagReader.h"
#include "app/engine/EngineLog.h"
#include "framework/runtime/Logging.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/Semaphore.h"
#include "platform/foundation/Assert.h"
#include "platform/nfc/TPHardwareManager.h"
#include "platform/ui/InterfaceDescription.h"

namespace vetrix {

using platform::dispatch::Queue;

namespace {

// The start's answer, shared with the start handler, which may run after the start has returned.
struct NFCStartResult {
    // Guards both fields below, since the start handler and the returning start touch them from
    // different threads.
    std::mutex m;
    // Empty until a failure or the end of the start fills it; the first value stays.
    std::optional<trelmo::Response> response;
    // Set under the lock together with the final answer, so a later failure can't alter it.
    bool returned = false;
};

void logPlatformError(const platform::foundation::Error& error) {
    trelmo::logToFacilityZOV("GENERAL", platform::oslog::LogType::Error, enginelog::describe(error));
}

}  // namespace

// Answers without waiting for the handler: the started text means only that no failure had been
// recorded by the time the lock at the end was taken.
trelmo::Response DiscoveryOperations::startNFCScanSession() {
    VTDDomora& engine = engine_;
    auto queue = Queue::serial(kNFCSessionQueueLabel);
    engine.setSessionQueue(queue);
    auto reader = NFCTagReader::of(engine);
    // Held by shared pointer because the handler can outlive this stack frame.
    auto result = std::make_shared<NFCStartResult>();
    // A failure becomes the answer while the start has not returned; after, it is only logged.
    auto fail = [result](const std::string& message, const platform::foundation::Error& error) {
        // Logged ahead of the check, so a failure that comes too late for the answer still leaves
        // a trace.
        logPlatformError(error);
        std::lock_guard lock(result->m);
        if (!result->returned && !result->response) result->response = VTDDomora::errorResponseWithMessage(message);
    };
    std::weak_ptr<VTDDomora> weakEngine = engine.weak_from_this();
    auto overall = platform::nfc::TPHardwareManager::sharedHardwareManager().startReaderSession(
        [queue, reader, fail, weakEngine](const std::shared_ptr<platform::nfc::TPReaderSession>& session,
                                                   const std::optional<platform::foundation::Error>& error) {
            // The block captures the handler's parameters by reference, which holds only because
            // sync waits for it; async would leave them dangling.
            queue->sync([&] {
                // A missing session without an error also counts as a failure, with a default
                // error supplying the description.
                if (error || !session) {
                    const auto e = error.value_or(platform::foundation::Error());
                    fail("Failed to start session error = " + e.localizedDescription(), e);
                    return;
                }
                auto owner = weakEngine.lock();
                if (!owner) return;
                (void)owner->displayUserLog("Started session", VTDDomora::kLogHeading);
                // Session and delegate are both set before polling starts, so that a tag detected
                // at once finds a reader, and that reader finds the session it has to end.
                owner->setTaplineReaderSession(session);
                session->setDelegate(reader);
                if (auto polling = session->startPolling(); !polling)
                    fail("Failed to start polling: " + polling.error().localizedDescription(), polling.error());
            });
        });
    engine.setOverallSession(overall);
    // The lock is held through the return: a failure either got in before and is the answer, or
    // comes after and sees `returned` set.
    std::lock_guard lock(result->m);
    if (!result->response) result->response = trelmo::Response(platform::foundation::Value(kNFCStartedText));
    result->returned = true;
    return *result->response;
}

std::shared_ptr<DMNFCScanningViewController> DiscoveryOperations::createNFCScanVC() {
    std::shared_ptr<DMNFCScanningViewController> screen;
    const bool write = engine_.verifyWrite();
    std::weak_ptr<VTDDomora> weakEngine = engine_.weak_from_this();
    auto make = [&] {
        screen = std::make_shared<DMNFCScanningViewController>(weakEngine);
        screen->nfcScanType = write ? 1 : 0;
        // Loads the view now, while still on the main queue, rather than at first display.
        screen->loadViewIfNeeded();
    };
    // A sync onto the main queue from itself would deadlock, hence the direct call. The other path
    // must stay sync, as `make` fills the local `screen` by reference.
    if (Queue::isMainQueue()) make();
    else Queue::main()->sync(make);
    return screen;
}

void DiscoveryOperations::dismissNFCScanVC(const std::shared_ptr<DMNFCScanningViewController>& screen) {
    PLATFORM_DEBUG_ASSERT(!Queue::isMainQueue(), "_dismissNFCScanVC: waits for the main queue; call it on a worker");
    // Waiting here would block the very queue that has to run the dismissal, so the screen is left
    // as it is.
    if (Queue::isMainQueue()) return;
    if (!screen || !screen->isPresent()) return;
    auto done = platform::dispatch::Semaphore::make();
    Queue::main()->async([screen, done] {
        auto signal = [done] { done->signal(); };
        // A cancel may have closed it meanwhile: nothing is left to wait for.
        if (screen->presentingViewController()) screen->dismissViewControllerAnimated(true, signal);
        else signal();
    });
    // Has no time limit, so each path through the block above must signal, the animated one
    // through its completion.
    done->wait();
}

}  // namespace vetrix
