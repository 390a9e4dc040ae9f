// The engine's home framework callbacks.  They arrive on the framework's queue; most only write a
// system-log line.  Those that release a waiting step record the outcome and queue the signal on
// the main queue, except the two at-once signals (incoming invitations, accessory removal); every
// call into the test screen goes through the main queue as well.
#include "app/engine/EngineLog.h"
#include "app/engine/TestScreen.h"
#include "app/engine/VTDDomora.h"
#include "platform/foundation/Text.h"
#include "platform/home/DXAccessory.h"
#include "platform/home/DXCameraSnapshot.h"
#include "platform/home/DXCameraStream.h"
#include "platform/home/DXCharacteristic.h"
#include "platform/home/DXHome.h"
#include "platform/home/DXRoom.h"
#include "platform/home/DXUser.h"
#include "platform/home/DXZone.h"

namespace vetrix {

using platform::dispatch::Queue;
using namespace platform::home;

namespace {

// A missing accessory yields the null text, so the log lines built from this never need their own
// check.
std::string nameOf(const std::shared_ptr<DXAccessory>& accessory) {
    return accessory ? accessory->name() : enginelog::kNull;
}

}  // namespace

// --- Home manager ------------------------------------------------------------------------------

void VTDDomora::homeManagerDidRemoveHome(const std::shared_ptr<DXHomeManager>&, const std::shared_ptr<DXHome>& home) {
    enginelog::general("Domora Delegate: Successfully removed home: " + (home ? home->name() : enginelog::kNull));
}

void VTDDomora::homeManagerDidUpdateStateForIncomingInvitations(const std::shared_ptr<DXHomeManager>&, std::int64_t) {
    enginelog::general("Domora Delegate: Incoming Invites updated for home");
    // Signalled directly on the framework's queue and with no result recorded: whoever waits
    // learns only that an update arrived, not what it contained.
    inviteStateSemaphore_->signal();
}

// --- Homes -------------------------------------------------------------------------------------

void VTDDomora::homeDidAddRoom(const HomeRef&, const std::shared_ptr<DXRoom>& room) {
    enginelog::general("Domora Delegate: Successfully added room: " + (room ? room->name() : enginelog::kNull));
}

void VTDDomora::homeDidAddZone(const HomeRef&, const std::shared_ptr<DXZone>& zone) {
    enginelog::general("Domora Delegate: Successfully added zone: " + (zone ? zone->name() : enginelog::kNull));
}

void VTDDomora::homeDidAddAccessory(const HomeRef&, const AccessoryRef& accessory) {
    // Only the flag is recorded. Nothing is signalled here, so this callback by itself wakes no
    // waiting step.
    setAddAccessorySuccess(true);
    enginelog::general("Domora Delegate: Successfully added accessory: " + nameOf(accessory));
}

void VTDDomora::homeDidRemoveAccessory(const HomeRef&, const AccessoryRef& accessory) {
    // The semaphore in the slot now: a removal in progress replaced it before it waited.
    if (auto semaphore = removeAccessorySemaphore()) semaphore->signal();
    // The signal has already been given, so the waiting step may resume before this line is
    // written.
    enginelog::general("Domora Delegate: Successfully removed accessory: " + nameOf(accessory));
}

void VTDDomora::homeDidUpdateAccessControlForUser(const HomeRef& home, const std::shared_ptr<DXUser>& user) {
    enginelog::general("Did update access control for user " + (user ? user->userID() : enginelog::kNull) +
                       " in home " + (home ? home->name() : enginelog::kNull));
}

// --- Accessory browser -------------------------------------------------------------------------

void VTDDomora::accessoryBrowserDidFindNewAccessory(const std::shared_ptr<DXAccessoryBrowser>&,
                                                    const AccessoryRef& accessory) {
    enginelog::general("Domora Delegate: Found accessory while browsing: '" + nameOf(accessory) + "'");
    // One copy of the name serves the whole callback, so the check for a name and the comparison
    // below see the same text even if the search changes meanwhile.
    const auto searched = accessorySearchName();
    // With no search under way the find is only logged; it is neither stored nor signalled.
    if (!searched || !accessory) return;
    const std::string name = accessory->name();
    // The whole name has to match apart from case: a search for "lamp" accepts "LAMP" but not
    // "Lamp 2".
    if (!platform::foundation::text::equalsIgnoringCase(name, *searched)) return;
    enginelog::general("Domora Delegate: Found accessory we were searching for '" + name + "'");
    // Stored before the signal is queued, so the step that wakes finds the accessory in place.
    setFoundAccessory(accessory);
    // The semaphore is fetched here, not when the block runs. If another search replaces the slot
    // in between, this find still signals the one that was current when it arrived.
    Queue::main()->async([semaphore = foundDeviceSemaphore()] {
        if (semaphore) semaphore->signal();
    });
}

// --- Accessories -------------------------------------------------------------------------------

void VTDDomora::accessoryServiceDidUpdateValueForCharacteristic(const AccessoryRef&, const ServiceRef&,
                                                                const CharacteristicRef& characteristic) {
    if (!characteristic) return;
    const std::string& type = characteristic->characteristicType();
    const auto updated = characteristic->valueUpdatedTime();
    // Written for every update that has a characteristic, whether or not one of the counters below
    // takes it. A characteristic that was never updated shows the null text as its time.
    enginelog::general("valueUpdatedTime = " + (updated ? enginelog::describe(Value(*updated)) : enginelog::kNull) +
                       " Domora Delegate: Did update value for characteristic with no errors charType = " + type);
    const auto watched = charType();
    // With the type check skipped, an update of any type counts, even when no type is being
    // watched. Otherwise the type must equal the watched one exactly, including case.
    if (skipCharTypeCheck() || (watched && *watched == type)) {
        enginelog::general("charUpdateCount increased!, self.charType = " + enginelog::textOrNull(watched));
        charUpdateCount_.fetch_add(1);
        setCharUpdateValue(characteristic->value());
    }
    // Independent of the first: one update can count for both.
    const auto watched2 = charType2();
    // The skip flag has no effect here. With the check skipped and the second type set to A, an
    // update of type B raises only the first counter, while one of type A raises both.
    if (watched2 && *watched2 == type) {
        charUpdateCount2_.fetch_add(1);
        setCharUpdateValue2(characteristic->value());
    }
}

void VTDDomora::accessoryDidUpdateServices(const AccessoryRef& accessory) {
    enginelog::general("Service updated for accessory " + nameOf(accessory));
}

// --- Camera ------------------------------------------------------------------------------------

void VTDDomora::cameraStreamControlDidStartStream(const std::shared_ptr<DXCameraStreamControl>& control) {
    enginelog::general("Domora Delegate: Camera Stream was started");
    // Set before the signal is queued, because startCameraStream judges the start by this flag
    // once its wait ends, not by the wait's own result.
    setVideoStartSuccess(true);
    // The stream is taken from the control now and held by the queued block, so it stays alive
    // until the screen has received it. Without a control the screen gets no source.
    std::shared_ptr<DXCameraSource> stream = control ? control->cameraStream() : nullptr;
    // The semaphore is captured by itself and the engine only weakly: the waiter is released even
    // if the engine is gone by then, and a queued block does not prolong the engine's life.
    Queue::main()->async([weak = weak_from_this(), semaphore = cameraStreamDidStartSemaphore_, stream] {
        // Signalled ahead of the screen update, so the waiting step is not held up by the screen.
        semaphore->signal();
        if (auto engine = weak.lock()) {
            if (auto screen = engine->testVC()) screen->updateCameraSource(stream);
        }
    });
}

void VTDDomora::cameraStreamControlDidStopStreamWithError(const std::shared_ptr<DXCameraStreamControl>&,
                                                          std::optional<Error> error) {
    // A stream that stopped with an error releases nothing: the stop operation runs into its limit.
    if (error) return;
    // Reached only by a stop without error; stopCameraStream returns this flag after its wait.
    setVideoStopSuccess(true);
    Queue::main()->async([weak = weak_from_this(), semaphore = cameraStreamDidStopSemaphore_] {
        semaphore->signal();
        if (auto engine = weak.lock()) {
            // A null source tells the screen that there is no longer a stream to show.
            if (auto screen = engine->testVC()) screen->updateCameraSource(nullptr);
        }
    });
}

void VTDDomora::cameraSnapshotControlDidTakeSnapshot(const std::shared_ptr<DXCameraSnapshotControl>&,
                                                     const std::shared_ptr<DXCameraSnapshot>& snapshot,
                                                     std::optional<Error> error) {
    enginelog::general("Domora Delegate: Camera Snapshot was taken");
    // Worked out before the error is moved into its slot on the next line.
    const bool taken = !error;
    // Stored for failure and success alike, so a success also overwrites an earlier error. Both
    // slots are filled before the signal is queued, since takeSnapshot reads both after waking.
    setErrorFromDelegate(std::move(error));
    setSnapShotSuccess(taken);
    std::shared_ptr<DXCameraSource> source = snapshot;
    // Unlike a failed stop, a failed snapshot releases its waiter too, so takeSnapshot can report
    // the error without running into its limit. The source is handed on as it came, even if it is
    // null.
    Queue::main()->async([weak = weak_from_this(), semaphore = cameraSnapshotTakenSemaphore_, source] {
        semaphore->signal();
        if (auto engine = weak.lock()) {
            if (auto screen = engine->testVC()) screen->updateCameraSource(source);
        }
    });
}

}  // namespace vetrix
