/*
 * Holds the state a test run shares: the home manager, the accessory under test, semaphores that
 * waiting code blocks on, and the latest peer message. One engine serves the process, made on
 * first use and reached through sharedInstance() or sharedPointer(); makeForAccount() builds
 * separate ones. Callbacks from the home framework and the notification center store their results
 * first and then signal a semaphore through the main queue, so a woken thread finds the data in
 * place. An engine must be owned by a shared_ptr before it observes or becomes a delegate, since
 * both use weak references to it.
 */
#include "app/engine/VTDDomora.h"

#include <vector>

#include "app/engine/DMDcpTxtData.h"
#include "framework/peer/TMMultipeerManager.h"
#include "app/engine/TestScreen.h"
#include "framework/runtime/Logging.h"
#include "platform/foundation/Assert.h"
#include "platform/foundation/ProcessWide.h"
#include "platform/nfc/TPReaderSession.h"

namespace vetrix {

using platform::dispatch::Queue;
using platform::dispatch::Semaphore;
using platform::foundation::Value;
using platform::home::DXHome;
using platform::home::DXHomeManager;

namespace {

// The engine of the process, owned by a shared_ptr for the process's life.  Engines that tests
// discarded stay alive here too, so references still held stay valid.
struct EngineSlot {
    std::mutex m;
    // A copy of owner.get() that sharedInstance() can read without taking the mutex. It is written
    // only with m held, together with owner.
    std::atomic<VTDDomora*> current{nullptr};
    std::shared_ptr<VTDDomora> owner;
    std::vector<std::shared_ptr<VTDDomora>> retired;
    // Counts engines made by sharedPointer(). Discarding one does not lower it, and engines from
    // makeForAccount() are not counted.
    std::atomic<std::uint64_t> made{0};
};

EngineSlot& engineSlot() {
    // The callback ignores the slot it is given and goes through the discard function, so the
    // engine is detached and retired rather than destroyed.
    static platform::foundation::ProcessWide<EngineSlot> slot(
        "VTDDomora", [](EngineSlot&) { VTDDomora::discardSharedInstanceForTesting(); });
    return *slot;
}

void logGeneral(std::string_view message) {
    trelmo::logToFacilityZOV("GENERAL", platform::oslog::LogType::Debug, message);
}

std::string homeNames(const std::vector<std::shared_ptr<DXHome>>& homes) {
    platform::foundation::Array names;
    for (const auto& h : homes) names.emplace_back(h->name());
    return Value(std::move(names)).description();
}

}  // namespace

// --- Creation ----------------------------------------------------------------------------------

VTDDomora& VTDDomora::sharedInstance() {
    EngineSlot& slot = engineSlot();
    // The acquire load pairs with the release store in sharedPointer(): a thread that sees the
    // pointer also sees a fully built engine whose observer is registered.
    if (VTDDomora* engine = slot.current.load(std::memory_order_acquire)) return *engine;
    // The temporary shared_ptr dies at the end of this statement, but the reference stays valid
    // because the slot holds the engine, first as owner and later in the retired list.
    return *sharedPointer();
}

std::shared_ptr<VTDDomora> VTDDomora::sharedPointer() {
    EngineSlot& slot = engineSlot();
    // Threads that all found no current engine queue up here. The first one creates it and the
    // others find owner set, so only one engine is made.
    std::lock_guard lock(slot.m);
    if (!slot.owner) {
        slot.owner = std::shared_ptr<VTDDomora>(new VTDDomora());
        // Must follow the creation of the shared_ptr, because weak_from_this() is empty inside the
        // constructor. The pointer is published last, so the lock-free path cannot hand out an
        // engine that is not yet observing.
        slot.owner->startObserving();
        slot.made.fetch_add(1);
        slot.current.store(slot.owner.get(), std::memory_order_release);
    }
    return slot.owner;
}

// Does nothing when there is no engine. Otherwise the next call to sharedInstance() or
// sharedPointer() makes a fresh one, while code still holding the old reference keeps using the
// retired engine.
void VTDDomora::discardSharedInstanceForTesting() {
    EngineSlot& slot = engineSlot();
    std::shared_ptr<VTDDomora> old;
    {
        std::lock_guard lock(slot.m);
        // Cleared before the owner moves, so callers that find null fall through to the mutex and
        // wait until the swap is complete.
        slot.current.store(nullptr, std::memory_order_release);
        old = std::move(slot.owner);
        slot.owner = nullptr;
        if (old) slot.retired.push_back(old);
    }
    if (!old) return;
    // Detached: it hears no more notifications and lets go of the framework's objects.
    old->stopObserving();
    // These releases come after slot.m is unlocked, so any destructor they trigger does not run
    // while the slot is locked.
    old->setHomeManager(nullptr);
    old->setFoundAccessory(nullptr);
}

std::uint64_t VTDDomora::instancesMade() { return engineSlot().made.load(); }

// The caller owns this engine; it never enters the slot. It is not observing peer messages, since
// startObserving() is not called. The account makes setupHomeManager() create a manager for that
// account instead of the default one.
std::shared_ptr<VTDDomora> VTDDomora::makeForAccount(std::string account) {
    auto engine = std::shared_ptr<VTDDomora>(new VTDDomora());
    engine->account_ = std::move(account);
    return engine;
}

// The semaphores are made in the initialiser list so that they exist before any callback or waiter
// can reach the engine. pauseSemaphore_ and echowayEventSemaphore_ are not among them, so code
// that waits on those has to set them first.
VTDDomora::VTDDomora()
    // 1. The private semaphores.
    : updateHomeSemaphore_(Semaphore::make()),
      inviteStateSemaphore_(Semaphore::make()),
      cameraStreamDidStartSemaphore_(Semaphore::make()),
      cameraStreamDidStopSemaphore_(Semaphore::make()),
      cameraSnapshotTakenSemaphore_(Semaphore::make()),
      syncDidReceiveMessageSemaphore_(Semaphore::make()),
      // 2. The semaphore slots filled at initialisation.
      timerFiredSemaphore_(Semaphore::make()),
      centralManagerDidUpdateStateSemaphore_(Semaphore::make()),
      foundDeviceSemaphore_(Semaphore::make()),
      centralManagerDidDisconnectPeripheralSemaphore_(Semaphore::make()),
      globalVideoPlaySemaphore_(Semaphore::make()),
      removeAccessorySemaphore_(Semaphore::make()) {
    // 3. The peer-message observer needs the engine's shared_ptr: startObserving(), right after.
    // 4. Initial values.
    allInOneTest_.store(true);
    charType_.reset();
    charType2_.reset();
    accessoryName2UniqueID_.clear();
    skipCharTypeCheck_.store(false);
    // 5. The two serial queues.
    workQueue_ = Queue::serial(kWorkQueueLabel);
    // Each queue runs its own blocks one at a time, and a long block on one does not hold up the
    // other.
    wrenlogQueue_ = Queue::serial(kWrenlogQueueLabel);
    // 6. No state number, empty identifiers, no home manager: the home framework is not touched.
    stateNumber_ = Value();
    // Present but empty, not nullopt: a reader of deviceId() or accessoryPairingName() has to
    // check for empty text as well as for absence.
    deviceId_ = std::string();
    accessoryPairingName_ = std::string();
    homeManager_ = nullptr;
    supportedHeatingCoolingMode_.store(0);
}

VTDDomora::~VTDDomora() {
    // A timed video play still waiting ends now.
    if (auto play = globalVideoPlaySemaphore_) play->signal();
}

void VTDDomora::startObserving() {
    // A strong capture would let the notification center keep the engine alive through its own
    // observer. With a weak one, a message that arrives after the engine is gone is ignored, and
    // lock() keeps the engine alive for the length of the handler.
    std::weak_ptr<VTDDomora> weak = weak_from_this();
    auto& center = platform::foundation::NotificationCenter::defaultCenter();
    // The token holds the registration: resetting it in stopObserving() ends the delivery of peer
    // messages.
    peerMessageObserver_ = platform::foundation::ObserverToken(
        center,
        center.addObserver(kPeerMessageNotification, nullptr, [weak](const platform::foundation::Notification& n) {
            if (auto engine = weak.lock()) engine->didReceiveMessageFromPeer(n);
        }));
}

void VTDDomora::stopObserving() { peerMessageObserver_.reset(); }

// Throws std::bad_weak_ptr if no shared_ptr owns the engine.
std::shared_ptr<VTDDomora> VTDDomora::deviceTarget() { return shared_from_this(); }

// --- Home manager ------------------------------------------------------------------------------

bool VTDDomora::setupHomeManager() {
    {
        // Covers both the check and the creation, so concurrent callers make one manager. The
        // block ends before the wait, so a second caller is not held up by the first one's sync.
        std::lock_guard setup(homeManagerSetup_);
        // Returns without waiting for the sync, so true means that a manager exists, not that its
        // homes have arrived.
        if (homeManager()) return true;
        // The manager gets only a weak reference to the engine as delegate. The engine owns the
        // manager, and a strong reference back would keep both alive for good.
        setHomeManager(account_ ? DXHomeManager::makeForAccount(*account_, weak_from_this())
                                : DXHomeManager::make(weak_from_this()));
    }
    logGeneral("Waiting for Domora to sync home information");
    // The signal comes from homeManagerDidUpdateHomes() through the main queue, so this must not
    // run on the main queue: it would block the very signal it waits for until the limit ran out.
    // A timeout is only logged, and the result is still true.
    if (!updateHomeSemaphore_->waitFor(kHomeSyncLimit)) logGeneral("Failed to sync home information from Domora");
    return true;
}

void VTDDomora::homeManagerDidUpdateHomes(const std::shared_ptr<DXHomeManager>& manager) {
    logGeneral("Did update homes " + homeNames(manager->homes()));
    // The manager that reports becomes the one held, even if it is not the one set before. Storing
    // it ahead of the signal means that a thread woken in setupHomeManager() finds it in place.
    setHomeManager(manager);
    manager->setDelegate(weak_from_this());
    // Captures the semaphore and not the engine, so the queued block does not extend the engine's
    // life and still works after it is gone.
    Queue::main()->async([semaphore = updateHomeSemaphore_] { semaphore->signal(); });
}

void VTDDomora::homeManagerDidAddHome(const std::shared_ptr<DXHomeManager>& manager,
                                      const std::shared_ptr<DXHome>& home) {
    // Adding a home does not signal updateHomeSemaphore_, so it does not end a wait in
    // setupHomeManager().
    logGeneral("Domora Delegate: Successfully added home: " + home->name());
    setHomeManager(manager);
    manager->setDelegate(weak_from_this());
}

// --- Input resolution, waiting, error makers ---------------------------------------------------

std::optional<std::string> VTDDomora::stringInputToUseFromUserInput(const std::optional<std::string>& userInput,
                                                                    const std::optional<std::string>& globalInput) {
    // The global text wins whenever it is present, even if empty. The user's text counts only
    // without a global one, and then an empty text becomes nothing: user "" with no global gives
    // nullopt, user "A" gives "A".
    if (globalInput) return globalInput;
    if (userInput && userInput->empty()) return std::nullopt;
    return userInput;
}

Value VTDDomora::numberInputToUseFromUserInput(const Value& userInput, const Value& globalInput) {
    // Only null counts as missing, so a global 0 still wins over a user value of 5.
    return globalInput.isNull() ? userInput : globalInput;
}

// Blocks the calling thread with no time limit, so whoever signals must not depend on that thread.
// If execution gets past the assertion with a null semaphore, the wait is skipped and the response
// is the same as after a real wait.
trelmo::Response VTDDomora::waitForeverForSemaphore(const SemaphoreRef& semaphore) {
    PLATFORM_DEBUG_ASSERT(semaphore != nullptr, "waitForeverForSemaphore: no semaphore");
    if (semaphore) semaphore->wait();
    return Response(Value("semaphore return"));
}

// The message goes into the response twice, as its value and under "desc" in the error, so a
// reader of either one finds it.
trelmo::Response VTDDomora::errorResponseWithMessage(const std::string& message) {
    return Response(Value(message), Error(kErrorDomain, kErrorCodeFailed, {{"desc", Value(message)}}));
}

// Same shape as errorResponseWithMessage(); only the error code tells a test that does not apply
// from one that failed.
trelmo::Response VTDDomora::failWithNotApplicableErrorAndDescription(const std::string& description) {
    return Response(Value(description), Error(kErrorDomain, kErrorCodeNotApplicable, {{"desc", Value(description)}}));
}

// --- Peer messages -----------------------------------------------------------------------------

void VTDDomora::didReceiveMessageFromPeer(const platform::foundation::Notification& notification) {
    // The flag goes up before the response is stored, so it is the semaphore, signalled last, that
    // tells a waiter both are in place.
    setDidReceiveMsgFromPeer(true);
    auto it = notification.userInfo.find("response");
    // A message without "response" stores null, so an earlier reply is not mistaken for this one.
    setRespFromPeer(it == notification.userInfo.end() ? Value() : it->second);
    // Each message adds one signal but overwrites the stored response: after two messages two
    // waits succeed, and both find the second response.
    Queue::main()->async([semaphore = syncDidReceiveMessageSemaphore_] { semaphore->signal(); });
}

// --- Semaphore slots ---------------------------------------------------------------------------

VTDDomora::SemaphoreRef VTDDomora::pauseSemaphore() const { return read(pauseSemaphore_); }
// Replacing a semaphore does not wake a thread that waits on the previous one. Set the new one
// before starting the work that will signal it, so that waiter and signaller use the same object.
void VTDDomora::setPauseSemaphore(SemaphoreRef s) { keep(pauseSemaphore_, std::move(s)); }
VTDDomora::SemaphoreRef VTDDomora::timerFiredSemaphore() const { return read(timerFiredSemaphore_); }
void VTDDomora::setTimerFiredSemaphore(SemaphoreRef s) { keep(timerFiredSemaphore_, std::move(s)); }
VTDDomora::SemaphoreRef VTDDomora::centralManagerDidUpdateStateSemaphore() const {
    return read(centralManagerDidUpdateStateSemaphore_);
}
void VTDDomora::setCentralManagerDidUpdateStateSemaphore(SemaphoreRef s) {
    keep(centralManagerDidUpdateStateSemaphore_, std::move(s));
}
VTDDomora::SemaphoreRef VTDDomora::foundDeviceSemaphore() const { return read(foundDeviceSemaphore_); }
void VTDDomora::setFoundDeviceSemaphore(SemaphoreRef s) { keep(foundDeviceSemaphore_, std::move(s)); }
VTDDomora::SemaphoreRef VTDDomora::centralManagerDidDisconnectPeripheralSemaphore() const {
    return read(centralManagerDidDisconnectPeripheralSemaphore_);
}
void VTDDomora::setCentralManagerDidDisconnectPeripheralSemaphore(SemaphoreRef s) {
    keep(centralManagerDidDisconnectPeripheralSemaphore_, std::move(s));
}
VTDDomora::SemaphoreRef VTDDomora::globalVideoPlaySemaphore() const { return read(globalVideoPlaySemaphore_); }
void VTDDomora::setGlobalVideoPlaySemaphore(SemaphoreRef s) { keep(globalVideoPlaySemaphore_, std::move(s)); }
VTDDomora::SemaphoreRef VTDDomora::removeAccessorySemaphore() const { return read(removeAccessorySemaphore_); }
void VTDDomora::setRemoveAccessorySemaphore(SemaphoreRef s) { keep(removeAccessorySemaphore_, std::move(s)); }
VTDDomora::SemaphoreRef VTDDomora::echowayEventSemaphore() const { return read(echowayEventSemaphore_); }
void VTDDomora::setEchowayEventSemaphore(SemaphoreRef s) { keep(echowayEventSemaphore_, std::move(s)); }

// --- Home framework hold -----------------------------------------------------------------------

std::shared_ptr<DXHomeManager> VTDDomora::homeManager() const { return read(homeManager_); }
// Null is a valid argument: discardSharedInstanceForTesting() passes it to let go of the manager.
void VTDDomora::setHomeManager(std::shared_ptr<DXHomeManager> manager) { keep(homeManager_, std::move(manager)); }
std::shared_ptr<platform::home::DXAccessory> VTDDomora::foundAccessory() const { return read(foundAccessory_); }
void VTDDomora::setFoundAccessory(std::shared_ptr<platform::home::DXAccessory> accessory) {
    keep(foundAccessory_, std::move(accessory));
}

// Returns a copy. Changing it and writing it back would drop entries added in between, so use the
// single-entry methods below for one pairing.
std::map<std::string, std::string> VTDDomora::accessoryName2UniqueID() const { return read(accessoryName2UniqueID_); }
void VTDDomora::setAccessoryName2UniqueID(std::map<std::string, std::string> record) {
    keep(accessoryName2UniqueID_, std::move(record));
}

std::optional<std::string> VTDDomora::pairedUniqueIDForName(const std::string& name) const {
    // Searches the map in place under the lock, and the ID is copied out before the lock is
    // released.
    std::lock_guard lock(m_);
    auto it = accessoryName2UniqueID_.find(name);
    if (it == accessoryName2UniqueID_.end()) return std::nullopt;
    return it->second;
}

void VTDDomora::setPairedUniqueID(const std::string& name, const std::string& uniqueID) {
    std::lock_guard lock(m_);
    // Pairing again under a known name replaces the old ID.
    accessoryName2UniqueID_[name] = uniqueID;
}

void VTDDomora::removePairedUniqueID(const std::string& uniqueID) {
    std::lock_guard lock(m_);
    // Looks for the ID among the values, so every name that maps to it goes. Removing "A1" from
    // {Lamp: A1, Desk: A1, Fan: B2} leaves only Fan, and an unknown ID changes nothing.
    std::erase_if(accessoryName2UniqueID_, [&](const auto& entry) { return entry.second == uniqueID; });
}

std::optional<std::string> VTDDomora::accessoryDomoraName() const { return read(accessoryDomoraName_); }
void VTDDomora::setAccessoryDomoraName(std::optional<std::string> name) { keep(accessoryDomoraName_, std::move(name)); }

// --- Accessory under test ----------------------------------------------------------------------

std::optional<std::string> VTDDomora::accessoryName() const { return read(accessoryName_); }
void VTDDomora::setAccessoryName(std::optional<std::string> name) { keep(accessoryName_, std::move(name)); }
std::optional<std::string> VTDDomora::accessorySearchName() const { return read(accessorySearchName_); }
void VTDDomora::setAccessorySearchName(std::optional<std::string> name) { keep(accessorySearchName_, std::move(name)); }
std::optional<std::string> VTDDomora::accessoryManufacturer() const { return read(accessoryManufacturer_); }
void VTDDomora::setAccessoryManufacturer(std::optional<std::string> manufacturer) {
    keep(accessoryManufacturer_, std::move(manufacturer));
}
std::optional<std::string> VTDDomora::deviceId() const { return read(deviceId_); }
void VTDDomora::setDeviceId(std::optional<std::string> identifier) { keep(deviceId_, std::move(identifier)); }
std::optional<std::string> VTDDomora::setupID() const { return read(setupID_); }
void VTDDomora::setSetupID(std::optional<std::string> identifier) { keep(setupID_, std::move(identifier)); }
std::optional<platform::foundation::Url> VTDDomora::setupURL() const { return read(setupURL_); }
void VTDDomora::setSetupURL(std::optional<platform::foundation::Url> url) { keep(setupURL_, std::move(url)); }
std::shared_ptr<platform::nfc::TPSession> VTDDomora::overallSession() const { return read(overallSession_); }
void VTDDomora::setOverallSession(std::shared_ptr<platform::nfc::TPSession> session) {
    keep(overallSession_, std::move(session));
}
std::shared_ptr<platform::nfc::TPReaderSession> VTDDomora::taplineReaderSession() const {
    return read(taplineReaderSession_);
}
void VTDDomora::setTaplineReaderSession(std::shared_ptr<platform::nfc::TPReaderSession> session) {
    keep(taplineReaderSession_, std::move(session));
}
VTDDomora::QueueRef VTDDomora::sessionQueue() const { return read(sessionQueue_); }
void VTDDomora::setSessionQueue(QueueRef queue) { keep(sessionQueue_, std::move(queue)); }
std::shared_ptr<platform::nfc::TPReaderSessionDelegate> VTDDomora::readerSessionDelegate() const {
    return read(readerSessionDelegate_);
}
void VTDDomora::setReaderSessionDelegate(std::shared_ptr<platform::nfc::TPReaderSessionDelegate> delegate) {
    keep(readerSessionDelegate_, std::move(delegate));
}
// Null until a state number is set, because the constructor stores an empty Value.
Value VTDDomora::stateNumber() const { return read(stateNumber_); }
void VTDDomora::setStateNumber(Value number) { keep(stateNumber_, std::move(number)); }
std::shared_ptr<DMDcpTxtData> VTDDomora::dcpTXTData() const { return read(dcpTXTData_); }
void VTDDomora::setDcpTXTData(std::shared_ptr<DMDcpTxtData> record) { keep(dcpTXTData_, std::move(record)); }
std::optional<std::string> VTDDomora::accessoryPairingName() const { return read(accessoryPairingName_); }
void VTDDomora::setAccessoryPairingName(std::optional<std::string> name) {
    keep(accessoryPairingName_, std::move(name));
}

// --- Run coordination --------------------------------------------------------------------------

std::shared_ptr<TestScreen> VTDDomora::testVC() const {
    // A weak_ptr may not be read while another thread assigns it, so both the getter and the
    // setter take the lock.
    std::lock_guard lock(m_);
    // The engine does not keep the screen alive: this is null once the screen is gone, so callers
    // must check the result.
    return testVC_.lock();
}
void VTDDomora::setTestVC(const std::shared_ptr<TestScreen>& screen) {
    std::lock_guard lock(m_);
    testVC_ = screen;
}
std::optional<platform::foundation::Date> VTDDomora::removeAccessoryEndTime() const {
    return read(removeAccessoryEndTime_);
}
void VTDDomora::setRemoveAccessoryEndTime(std::optional<platform::foundation::Date> time) {
    keep(removeAccessoryEndTime_, std::move(time));
}
// Kept apart from errorFromDelegate_: setting or clearing one leaves the other as it was.
std::optional<VTDDomora::Error> VTDDomora::err() const { return read(err_); }
void VTDDomora::setErr(std::optional<Error> error) { keep(err_, std::move(error)); }

// --- Value-update counting ---------------------------------------------------------------------

std::optional<std::string> VTDDomora::charType() const { return read(charType_); }
// Changing the type does not clear charUpdateValue_, so a value stored for the previous type stays
// until it is overwritten. The second type and value behave the same way.
void VTDDomora::setCharType(std::optional<std::string> type) { keep(charType_, std::move(type)); }
std::optional<std::string> VTDDomora::charType2() const { return read(charType2_); }
void VTDDomora::setCharType2(std::optional<std::string> type) { keep(charType2_, std::move(type)); }
Value VTDDomora::charUpdateValue() const { return read(charUpdateValue_); }
void VTDDomora::setCharUpdateValue(Value value) { keep(charUpdateValue_, std::move(value)); }
Value VTDDomora::charUpdateValue2() const { return read(charUpdateValue2_); }
void VTDDomora::setCharUpdateValue2(Value value) { keep(charUpdateValue2_, std::move(value)); }

// --- Camera and peer link ----------------------------------------------------------------------

std::optional<VTDDomora::Error> VTDDomora::errorFromDelegate() const { return read(errorFromDelegate_); }
void VTDDomora::setErrorFromDelegate(std::optional<Error> error) { keep(errorFromDelegate_, std::move(error)); }
std::optional<std::string> VTDDomora::multipeerResponse() const { return read(multipeerResponse_); }
void VTDDomora::setMultipeerResponse(std::optional<std::string> text) { keep(multipeerResponse_, std::move(text)); }
// Copies the weak reference out and then locks the copy. The result is null when no manager was
// set or when it has been destroyed.
std::shared_ptr<trelmo::TMMultipeerManager> VTDDomora::multipeerManager() const { return read(multipeerManager_).lock(); }
void VTDDomora::setMultipeerManager(const std::shared_ptr<trelmo::TMMultipeerManager>& manager) {
    // Stored weakly, so the caller has to keep the manager alive. Passing null clears the
    // reference.
    keep(multipeerManager_, std::weak_ptr<trelmo::TMMultipeerManager>(manager));
}
// Null also when the latest message carried no response; the flag raised in
// didReceiveMessageFromPeer() tells that case from no message at all.
Value VTDDomora::respFromPeer() const { return read(respFromPeer_); }
void VTDDomora::setRespFromPeer(Value response) { keep(respFromPeer_, std::move(response)); }

}  // namespace vetrix
