#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/runtime/Response.h"
#include "platform/ble/CentralManager.h"
#include "platform/ble/NQDomora.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/Semaphore.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Value.h"
#include "platform/home/DXAccessory.h"
#include "platform/home/DXAccessoryBrowser.h"
#include "platform/home/DXCameraSnapshotControl.h"
#include "platform/home/DXCameraStreamControl.h"
#include "platform/home/DXCharacteristicMetadata.h"
#include "platform/home/DXHome.h"
#include "platform/home/DXHomeManager.h"
#include "platform/home/DXLocationEvent.h"
#include "platform/home/DXTriggerPredicate.h"
#include "platform/home/DXForward.h"

namespace platform::home {
class DXCharacteristicWriteAction;
class DXTimerTrigger;
}  // namespace platform::home
namespace platform::ui {
class ViewController;
}  // namespace platform::ui
namespace platform::nfc {
class TPReaderSession;
class TPReaderSessionDelegate;
class TPSession;
}  // namespace platform::nfc

namespace trelmo {
class TMMultipeerManager;
}  // namespace trelmo

namespace vetrix {

class DMDcpTxtData;
class TestScreen;

// The test engine: the one object through which every test case reaches the home framework.  It
// holds the engine's home manager, what is known of the accessory under test, the semaphores on
// which test steps block while the framework, the radio stacks or the user answer, and two serial
// queues.  Test cases are functions over it, called by name through EngineOperations.
//
// Threads.  Test steps run on the test-run worker and block there; the framework's callbacks
// arrive on its own queue; screens and prompt handlers write from the main queue; peer replies
// arrive on the peer link's thread.  So the engine's state is shared:
//   - objects, texts, the pairing record and the replaceable semaphores sit behind one engine
//     mutex; getters return copies (a semaphore getter a shared_ptr that stays valid when the
//     slot is replaced), and the mutex is never held while the engine calls out or waits;
//   - flags and counters are atomics.
//
// The engine is owned by a shared_ptr for the whole process (the framework holds its delegates
// weakly); tests start from a fresh one after each test (the old one stays alive, detached).
//
// Not kept: a service dictionary, password, home name and time-out copies, an error message and a
// service-check text, which nothing sets or reads.  The Bluetooth LE members come with discovery.
class VTDDomora : public platform::home::DXHomeManagerDelegate,
                  public platform::home::DXAccessoryBrowserDelegate,
                  public platform::home::DXHomeDelegate,
                  public platform::home::DXAccessoryDelegate,
                  public platform::home::DXCameraSnapshotControlDelegate,
                  public platform::home::DXCameraStreamControlDelegate,
                  public platform::ble::CentralManagerDelegate,
                  public platform::ble::NQDomoraDelegate,
                  public std::enable_shared_from_this<VTDDomora> {
public:
    using Value = platform::foundation::Value;
    using Error = platform::foundation::Error;
    using Response = trelmo::Response;
    using SemaphoreRef = std::shared_ptr<platform::dispatch::Semaphore>;
    using QueueRef = std::shared_ptr<platform::dispatch::Queue>;

    // Domain and codes of the test-case errors.
    static constexpr const char* kErrorDomain = "DomoraCert";
    static constexpr std::int64_t kErrorCodeFailed = 1;
    static constexpr std::int64_t kErrorCodeNotApplicable = 106;
    // The notification whose observer is the engine's receiving end for peer messages.
    static constexpr const char* kPeerMessageNotification = "DMCNotificationGetPeerMsg";
    // Labels of the two serial queues.
    static constexpr const char* kWorkQueueLabel = "com.norvale.DCPAccessoryBrowser";
    static constexpr const char* kWrenlogQueueLabel = "com.norvale.DomoraCert.wrenlog.queue";
    // How long setupHomeManager waits for the new manager's first home list.
    static constexpr platform::dispatch::Clock::Duration kHomeSyncLimit = std::chrono::seconds(240);

    // The one engine, made on first use from any thread.
    static VTDDomora& sharedInstance();
    static std::shared_ptr<VTDDomora> sharedPointer();
    // Tests: the next sharedInstance() makes a new engine.  The old one stops observing
    // notifications and stays alive, so references still held stay valid.
    static void discardSharedInstanceForTesting();
    // How many engines this process has made (tests check that concurrent first use makes one).
    static std::uint64_t instancesMade();
    // A second controller in this process: an engine of its own (not the shared one, hearing no
    // peer messages) whose home manager is signed in to `account`.
    static std::shared_ptr<VTDDomora> makeForAccount(std::string account);

    ~VTDDomora() override;
    VTDDomora(const VTDDomora&) = delete;
    VTDDomora& operator=(const VTDDomora&) = delete;

    // The object on which the test-run manager invokes test steps: the engine itself.
    std::shared_ptr<VTDDomora> deviceTarget();

    // Makes the engine's home manager when there is none and waits up to 240 s of platform time
    // for its first home list.  Always true.  Call it on a worker: the list's signal goes through
    // the main queue (a debug build refuses the wait on the main queue).
    bool setupHomeManager();

    // The global default wins when present, even when empty; else the user's text, an empty one
    // becoming absent.
    static std::optional<std::string> stringInputToUseFromUserInput(const std::optional<std::string>& userInput,
                                                                    const std::optional<std::string>& globalInput);
    // The global number when present (not null), else the user's (null = absent).
    static Value numberInputToUseFromUserInput(const Value& userInput, const Value& globalInput);

    // Blocks the caller on `semaphore` without a time limit; "semaphore return", passing.
    Response waitForeverForSemaphore(const SemaphoreRef& semaphore);

    // Failed Response: value `message`, error DomoraCert 1 {"desc": message}.
    static Response errorResponseWithMessage(const std::string& message);
    // Not-applicable Response: value `description`, error DomoraCert 106 {"desc": description}.
    static Response failWithNotApplicableErrorAndDescription(const std::string& description);

    // --- Verdicts and failures of test cases (TestCaseVerdicts.cpp) ------------------------------
    // The verdict line (log type 1): the test name and " PASS" when the case answered no Response
    // or one without error, " N/A" for error code 106, " FAIL" for any other error.
    void displayEndTestMessage(const std::optional<Response>& response, std::string_view tcName);
    // The failed Response of a message (value and "desc" the message, DomoraCert 1); logs nothing.
    static Response handleVerificationFailure(const std::string& message);
    // _handleSemaphoreTimeoutWithMessage:, after a Bluetooth LE wait that ran out: stops the
    // proximity scanner's scans of types 0 and 1 (when the engine has a scanner; one that only
    // answers the single stop is stopped with that), writes the message to the system log only
    // and answers its failed Response.
    Response handleSemaphoreTimeoutWithMessage(const std::string& message);

    // --- Bluetooth LE radio (BluetoothRadio.cpp) --------------------------------------------------
    // The central manager and the proximity scanner (`nqDomora`), made by accessory discovery's
    // power-on with the engine as their delegate and workQueue as their queue; none until then.
    using CentralManagerRef = std::shared_ptr<platform::ble::CentralManager>;
    using ScannerRef = std::shared_ptr<platform::ble::NQDomora>;
    CentralManagerRef centralManager() const;
    void setCentralManager(CentralManagerRef manager);
    ScannerRef nqDomora() const;
    void setNqDomora(ScannerRef scanner);
    // centralManagerDidUpdateState:: when the engine's central manager now reports powered on, the
    // calling manager becomes the engine's and centralManagerDidUpdateStateSemaphore is signalled;
    // other states are ignored.
    void centralManagerDidUpdateState(const CentralManagerRef& central) override;
    // domora:foundDevice:withData:: handed to the advertisement handler accessory discovery gave
    // the engine (nothing without one).  Runs on workQueue.
    void domoraFoundDevice(const ScannerRef& scanner, const std::string& device, const Value& advertisementData) override;
    using AdvertisementHandler = std::function<void(VTDDomora&, const std::string&, const Value&)>;
    void setAdvertisementHandler(AdvertisementHandler handler);

    // --- User log and checkpoints ---------------------------------------------------------------
    // Log types: 0 title, 1 final verdict, 2 heading/progress/failure, 3 detail, 4 and 5 start and
    // end of a diagnostic capture.
    enum LogType : std::int64_t {
        kLogTitle = 0,
        kLogVerdict = 1,
        kLogHeading = 2,
        kLogDetail = 3,
        kLogCaptureStart = 4,
        kLogCaptureEnd = 5
    };
    // The line of a log type, or nothing for a type outside 0 to 5.
    static std::optional<std::string> formatUserLogLine(std::string_view text, std::int64_t logType);
    // Formats the line, writes it to the system log (debug, the variant's GENERAL handle) and to
    // the test screen's console; returns it.  A type outside 0 to 5 writes nothing anywhere and
    // returns nothing.  (Both selector spellings, with and without the leading underscore.)
    std::optional<std::string> displayUserLog(std::string_view text, std::int64_t logType);
    // The same with the type as a number object (its integer value, truncated and saturated).
    void displayUserLogNumberType(std::string_view text, const Value& logType);
    // Hands the text to the test screen's header on the calling thread; nothing without a screen.
    void displayHeaderView(const std::optional<std::string>& text, bool isCameraView);
    // The checkpoint name, then "Expected: <expected>", both type 3.
    void logCreateCheckpoint(std::string_view name, std::string_view expected);
    // "Actual: <actual>" and "PASS"/"FAIL" (type 3); at the end of a test also
    // "<tcName> PASS"/"<tcName> FAIL" (type 1).
    void logPassCheckpoint(bool passed, std::string_view actual, bool shouldEndTheTest, std::string_view tcName);

    // --- Peer messages ---------------------------------------------------------------------------
    // Observer of kPeerMessageNotification: records that a message came and its "response" entry,
    // then signals syncDidReceiveMessageSemaphore through the main queue.
    void didReceiveMessageFromPeer(const platform::foundation::Notification& notification);

    // --- Requests to the second controller (PeerRequests.cpp) -----------------------------------
    // The one reply slot and semaphore serve one request at a time.  Before a request leaves, the
    // semaphore is drained and the operation it asks for recorded (expectPeerReply); a reply then
    // releases the wait only when its "responseResult" names that operation, so a reply that
    // comes after its own wait ran out, or one to another request, never answers the next one.
    static constexpr const char* kNoSecondControllerText = "No secondary Kelvos Controller Connected";
    static constexpr const char* kPeerTimeoutLogText = "Timeout waiting for response";
    static constexpr const char* kPeerTimeoutText =
        "Timeout occurred while waiting for response from secondary controller.";
    static constexpr const char* kStreamSyncTestName = "9. Stream To Two Controllers";
    static constexpr const char* kStreamSyncText = "Stream sync successful.";
    // setupPeer:accessoryName:password:toHome:withTimeout:: sends the five-key request to the
    // linked peer and waits for its reply; nothing when it came in time (its outcome is then in
    // multipeerResponse).  Without a linked device: kNoSecondControllerText, nothing sent.  The
    // setup code travels over the authenticated link only and is never logged.
    std::optional<Response> setupPeer(const std::string& operation, const std::string& accessoryName,
                                      const std::string& password, const std::string& homeName, const Value& timeout);
    // Drains the reply semaphore (making it when there is none) and records the operation whose
    // reply the next wait takes.  Every sender of a request calls it before sending.
    void expectPeerReply(std::string operation);
    // The operation a reply would now answer, if any.
    std::optional<std::string> expectedPeerReply() const;
    // waitForMultipeerResponseWithTimeout:: waits twice the time-out's whole seconds on the
    // platform clock; nothing when a reply released it, else the time-out failure.
    std::optional<Response> waitForMultipeerResponseWithTimeout(const Value& timeout);
    // multipeerReceivedResponse:: a reply of the second controller (peer link thread).  One that
    // names the awaited operation ("readInformationService" is answered as
    // "funcTCB047-ReadInformationService") stores `error` in multipeerResponse and then, under the
    // engine mutex, signals the wait.  With no request awaited the text is stored and nothing is
    // signalled; a reply to another operation is logged and dropped.
    void multipeerReceivedResponse(const std::optional<std::string>& error,
                                   const std::optional<std::string>& responseResult);
    // Whether a reply naming `responseResult` answers a request for `operation`.
    static bool peerReplyAnswers(const std::string& operation, const std::string& responseResult);
    // multipeerConnectControllers: with isSendController on, asks the peer to start its stored
    // test kStreamSyncTestName; passes with kStreamSyncText either way, waiting for nothing.
    Response multipeerConnectControllers();

    // --- The second controller's operations (SecondController.cpp) -----------------------------
    // Both make sure of the home manager and the home (added unless it exists, `timeout` seconds),
    // then act on the accessory of that name in that home.  The setup code is not used.  They run
    // on the thread that delivers the peer request.
    static constexpr const char* kWriteReplyOperation = "funcTCF031";
    static constexpr const char* kIdentifyNotFoundText = "Write Identify Error: Accessory not found";
    // writeToCharacteristicOnAccessory:withPassword:inHome:withUUID:withTimeout:: writes 0 when
    // the characteristic's cached value is 1, else 1, and returns at once; the completion sends
    // the reply {"responseResult": "funcTCF031", "error": "" or "Error writing to characteristic:
    // <error>"} through this engine's peer link manager.  No accessory or no characteristic of
    // that unique identifier: nothing written, no reply.
    void writeToCharacteristicOnAccessory(const std::optional<std::string>& accessoryName, const std::optional<std::string>& password,
                                          const std::optional<std::string>& homeName, const std::optional<std::string>& characteristicUUID,
                                          const Value& timeout);
    // writeIdentifyToAccessory:withPassword:inHome:withTimeout:: asks the accessory to identify and
    // waits without limit; nothing on success, else "Write Identify Error: <error>", or
    // kIdentifyNotFoundText when there is no such accessory.
    std::optional<std::string> writeIdentifyToAccessory(const std::optional<std::string>& accessoryName, const std::optional<std::string>& password,
                                                        const std::optional<std::string>& homeName, const Value& timeout);

    // --- Home framework callbacks that setupHomeManager needs -----------------------------------
    void homeManagerDidUpdateHomes(const std::shared_ptr<platform::home::DXHomeManager>& manager) override;
    void homeManagerDidAddHome(const std::shared_ptr<platform::home::DXHomeManager>& manager,
                               const std::shared_ptr<platform::home::DXHome>& home) override;

    // --- Finders (Finders.cpp) -------------------------------------------------------------------
    // Each answers the object found or nothing; an absent argument gives nothing.  Collections are
    // walked in the framework's order and the first match wins.  Names and the UUID texts of
    // services and characteristics compare ignoring case (letter case only); the UUID texts of
    // homes and accessories compare exactly.  Not-found lines go to the system log only.
    using HomeRef = std::shared_ptr<platform::home::DXHome>;
    using AccessoryRef = std::shared_ptr<platform::home::DXAccessory>;
    using ServiceRef = std::shared_ptr<platform::home::DXService>;
    using CharacteristicRef = std::shared_ptr<platform::home::DXCharacteristic>;
    using OptionalText = std::optional<std::string>;

    // "Home: %@ not found." when nothing matches.
    HomeRef findHomeWithName(const OptionalText& name) const;
    // "HomeUUID: %@ not found." when nothing matches.
    HomeRef findHomeWithUUID(const OptionalText& uuid) const;
    bool homeExists(const OptionalText& name) const;
    // The pairing record decides first, and its answer is final; otherwise the exact name.
    // "Accessory: %@ not found in home: %@." when nothing matches (not for a recorded name).
    AccessoryRef findAccessoryWithName(const OptionalText& name, const HomeRef& home) const;
    // findAccessoryWithName:homeName: and _findAccessoryWithName:inHomeWithName:.
    AccessoryRef findAccessoryWithNameHomeName(const OptionalText& name, const OptionalText& homeName) const;
    AccessoryRef findAccessoryWithUUID(const OptionalText& uuid, const HomeRef& home) const;
    std::shared_ptr<platform::home::DXRoom> findRoomWithName(const OptionalText& name, const HomeRef& home) const;
    std::shared_ptr<platform::home::DXZone> findZoneWithName(const OptionalText& name, const HomeRef& home) const;
    std::shared_ptr<platform::home::DXActionSet> findActionSetWithName(const OptionalText& name,
                                                                       const HomeRef& home) const;
    std::shared_ptr<platform::home::DXServiceGroup> findServiceGroupWithName(const OptionalText& name,
                                                                             const HomeRef& home) const;
    std::shared_ptr<platform::home::DXTrigger> findTriggerWithName(const OptionalText& name, const HomeRef& home) const;
    // The trigger of that name when it is a timer trigger.
    std::shared_ptr<platform::home::DXTimerTrigger> findTimerTriggerWithName(const OptionalText& name,
                                                                             const HomeRef& home) const;
    // By userID among the home's users, then the home's current user.
    std::shared_ptr<platform::home::DXUser> findUserWithName(const OptionalText& userID, const HomeRef& home) const;
    // findServiceWithName:inAccessory: and findServiceWithName:InAccessory:.
    ServiceRef findServiceWithName(const OptionalText& name, const AccessoryRef& accessory) const;
    ServiceRef findServiceWithNameInServiceGroup(const OptionalText& name,
                                                 const std::shared_ptr<platform::home::DXServiceGroup>& group) const;
    // _findServiceWithType:inAccessory: (type ignoring case).
    ServiceRef findServiceWithTypeIgnoringCase(const OptionalText& type, const AccessoryRef& accessory) const;
    // findServiceWithType:inAccessory: (type exactly).
    ServiceRef findServiceWithType(const OptionalText& type, const AccessoryRef& accessory) const;
    ServiceRef findServiceWithUUID(const OptionalText& uuid, const AccessoryRef& accessory) const;
    CharacteristicRef findCharacteristicWithType(const OptionalText& type, const ServiceRef& service) const;
    CharacteristicRef findCharacteristicWithUUID(const OptionalText& uuid, const ServiceRef& service) const;
    // The first service of exactly that type, then its characteristic of that type (ignoring case).
    CharacteristicRef findCharacteristicWithTypeServiceType(const OptionalText& characteristicType,
                                                            const OptionalText& serviceType,
                                                            const AccessoryRef& accessory) const;
    // _findCharacteristicWriteActionForChacteristic:inActionSet: (sic): the first write action
    // whose characteristic is this very object.
    std::shared_ptr<platform::home::DXCharacteristicWriteAction> findCharacteristicWriteActionForChacteristic(
        const CharacteristicRef& characteristic, const std::shared_ptr<platform::home::DXActionSet>& actionSet) const;

    // --- Home dump and accessory layout (HomeDump.cpp) --------------------------------------------
    // What the framework has cached, read on the calling thread: no request to an accessory, no
    // log line, no engine lock held while walking.  A missing home, accessory or pairing-record
    // entry gives "", an empty list or false; an absent object gives "".
    // Every home of the engine's home manager, in the manager's order; "" without a manager.
    std::string dumpAll() const;
    static std::string dumpHome(const HomeRef& home);
    static std::string dumpServiceGroup(const std::shared_ptr<platform::home::DXServiceGroup>& group);
    static std::string dumpAccessory(const AccessoryRef& accessory);
    static std::string dumpService(const ServiceRef& service);
    static std::string dumpCharacteristic(const CharacteristicRef& characteristic);
    // An absent metadata dumps as metadata with no item: "[ (MD) ]\n".
    static std::string dumpCharacteristicMetadata(const std::optional<platform::home::DXCharacteristicMetadata>& metadata);
    static std::string dumpActionSet(const std::shared_ptr<platform::home::DXActionSet>& actionSet);
    // A write action's line; an action of another kind shows its characteristic's fields as absent.
    static std::string dumpAction(const std::shared_ptr<platform::home::DXAction>& action);
    static std::string dumpTrigger(const std::shared_ptr<platform::home::DXTrigger>& trigger);
    static std::string dumpTimerTrigger(const std::shared_ptr<platform::home::DXTimerTrigger>& trigger);
    // One dictionary per accessory of the home named so (ignoring case): "name", "acc_mfg",
    // "acc_model", "acc_serial" and "services" (each with "uuid", "service_type", "name",
    // "localized_description" and "characteristics": "uuid", "char_type",
    // "localized_description", "properties", "constraints").  Absent values leave their key out.
    platform::foundation::Array accessoryLayoutForHome(const OptionalText& homeName) const;
    // Both answer only for an accessory of the pairing record (by the name the user entered).
    bool isAccessoryBridged(const OptionalText& accessoryName, const OptionalText& homeName) const;
    // The name of the bridge that lists the accessory among its bridged ones, or "".
    std::string bridgeForAccessory(const OptionalText& accessoryName, const OptionalText& homeName) const;

    // --- Trigger conditions (TriggerConditions.cpp) ----------------------------------------------
    // Location descriptions (dictionaries of "kLocationType", "kLocationName", "kLatitude",
    // "kLongitude", "kRadius", "kBeaconUUID", "kBeaconMajor", "kTriggerOnEntry",
    // "kTriggerOnExit") to location events, in order.  A description with too few entries, a
    // beacon UUID that is not a UUID text or a circle whose centre or radius is no place is
    // logged as improperly formatted and left out.  Anything but a list gives none.
    static std::vector<std::shared_ptr<platform::home::DXLocationEvent>> parseLocationEventCollection(
        const Value& descriptions);
    // A phrase of blank-separated words ("after sunset -a before 23:00") to an event trigger's
    // condition: the first condition it builds, or none.  A phrase longer than
    // kMaxPredicatePhraseLength bytes is logged and gives none.
    static constexpr std::size_t kMaxPredicatePhraseLength = 1024;
    static std::optional<platform::home::DXTriggerPredicate> parsePredicateFromString(const OptionalText& phrase);

    // --- Home administration (HomeAdministration.cpp) ---------------------------------------------
    // Time-outs are whole seconds of the platform clock (the number's 32-bit integer value,
    // truncated and saturated); 0 or less does not wait.  Call these on a worker.
    // Adds the home unless one of that name (ignoring case) exists; the new home gets the engine
    // as its delegate whenever the framework completes, also after the wait is over.
    void addHome(const OptionalText& name, const Value& timeout);
    // Removes the home of that name; no framework call when there is none.
    void removeHome(const OptionalText& name, const Value& timeout);
    // Waits without limit; true when the framework confirmed the change.  False at once when the
    // home has no access control for the user (a user no longer in the home).
    bool updateAdministratorAccess(const std::shared_ptr<platform::home::DXUser>& user, const HomeRef& home,
                                   const Value& isAdministrator);
    // False for a missing home or user.
    bool hasRemoteAccess(const OptionalText& userID, const OptionalText& homeName);

    // --- Characteristic read, write and notify (Characteristics.cpp) ------------------------------
    // Every wait is without limit, on the calling worker.  Reads are judged on the framework's
    // queue; the write and the notification switch on the main queue, so never call those two
    // on the main queue.
    // Reads with a checkpoint; the Response goes to `withResponse` when given.  Nothing when the
    // read failed.
    Value readCharacteristic(const CharacteristicRef& characteristic, bool expectSuccess, std::string_view tcName,
                             Response* withResponse);
    // Writes with a checkpoint.
    Response writeValue(const Value& value, const CharacteristicRef& characteristic, bool expectSuccess,
                        std::string_view tcName);
    // _readCharacteristic:: a plain read, system-log lines only; nothing when it failed.
    Value readCharacteristic(const CharacteristicRef& characteristic);
    // Switches notifications by the number's truth value; true when the framework reported no error.
    bool enableNotification(const Value& enable, const CharacteristicRef& characteristic);
    // The characteristic's own flag; no request, no wait.
    static bool isNotificationEnabled(const CharacteristicRef& characteristic);

    // --- Home framework callbacks (Callbacks.cpp) --------------------------------------------------
    void homeManagerDidRemoveHome(const std::shared_ptr<platform::home::DXHomeManager>& manager,
                                  const std::shared_ptr<platform::home::DXHome>& home) override;
    void homeManagerDidUpdateStateForIncomingInvitations(const std::shared_ptr<platform::home::DXHomeManager>& manager,
                                                         std::int64_t state) override;
    void homeDidAddRoom(const HomeRef& home, const std::shared_ptr<platform::home::DXRoom>& room) override;
    void homeDidAddZone(const HomeRef& home, const std::shared_ptr<platform::home::DXZone>& zone) override;
    void homeDidAddAccessory(const HomeRef& home, const AccessoryRef& accessory) override;
    void homeDidRemoveAccessory(const HomeRef& home, const AccessoryRef& accessory) override;
    void homeDidUpdateAccessControlForUser(const HomeRef& home,
                                           const std::shared_ptr<platform::home::DXUser>& user) override;
    void accessoryBrowserDidFindNewAccessory(const std::shared_ptr<platform::home::DXAccessoryBrowser>& browser,
                                             const AccessoryRef& accessory) override;
    void accessoryServiceDidUpdateValueForCharacteristic(const AccessoryRef& accessory, const ServiceRef& service,
                                                         const CharacteristicRef& characteristic) override;
    void accessoryDidUpdateServices(const AccessoryRef& accessory) override;
    void cameraStreamControlDidStartStream(
        const std::shared_ptr<platform::home::DXCameraStreamControl>& control) override;
    void cameraStreamControlDidStopStreamWithError(
        const std::shared_ptr<platform::home::DXCameraStreamControl>& control,
        std::optional<Error> error) override;
    void cameraSnapshotControlDidTakeSnapshot(const std::shared_ptr<platform::home::DXCameraSnapshotControl>& control,
                                              const std::shared_ptr<platform::home::DXCameraSnapshot>& snapshot,
                                              std::optional<Error> error) override;

    // --- Attribute and range checks (AttributeChecks.cpp) -----------------------------------------
    // A characteristic description: the dictionary of CharacteristicDescriptions::load().
    using Description = platform::foundation::Dictionary;
    // Verifies a characteristic against its description: reads it, makes a new value, writes it
    // and reads it back.  Nothing counts as a pass: an Identify characteristic answers with its
    // write, other outcomes as their steps say.
    std::optional<Response> verifyAttribute(const Description& description, const CharacteristicRef& characteristic,
                                            bool expectSuccess, std::string_view tcName);
    // Writes 1 to an Identify characteristic and answers that write; nothing for any other type.
    std::optional<Response> verifySpecialCharacteristics(const OptionalText& type,
                                                         const CharacteristicRef& characteristic, bool expectSuccess,
                                                         std::string_view tcName);
    std::optional<Response> verifySpecialCharacteristics(const CharacteristicRef& characteristic, bool expectSuccess,
                                                         std::string_view tcName);
    // The new value for a characteristic that was read, by the description's "Format", bounds and
    // "Step" (null: none).  An out-of-range old value gives none and stores the range failure
    // through `withResponse`.  Bounds and step are compared as signed 64-bit integers (truncated,
    // saturating); an absent bound is not checked.  An old value that has no integer value (data)
    // is given back.
    static Value verifyRangeAndGenerateNewValue(const Description& description, const Value& oldValue,
                                                Response* withResponse);
    // The value for a characteristic that cannot be read (null: none); `withResponse` is never written.
    static Value verifyRangeAndGenerateNewValue(const Description& description, Response* withResponse);

    // --- Characteristic collection and lookup (Collection.cpp) -------------------------------------
    // A property set: DXCharacteristicProperty... texts; a characteristic has it when every member
    // is among its properties.  Only platform-defined characteristics (their type contains the
    // platform's base-identifier tail) are collected, and never those of the Information service.
    using PropertySet = std::vector<std::string>;
    using CharacteristicList = std::vector<CharacteristicRef>;
    static constexpr const char* kPlatformTypeTail = "-0000-1000-8000-00D4A7C35E19";
    static bool isPlatformDefined(const std::string& characteristicType);
    // Appends to `charList` (never clears it); fails (code 1) only when the list is empty after.
    std::optional<Response> collectCharacteristicWithProperties(const PropertySet& properties,
                                                                const AccessoryRef& accessory,
                                                                CharacteristicList& charList);
    std::optional<Response> collectCharacteristicWithoutProperties(const PropertySet& properties,
                                                                   const AccessoryRef& accessory,
                                                                   CharacteristicList& charList);
    // collectCharacteristicWithProperties:accessory:inHome:charList: by the accessory's paired name
    // and the home's name; nothing, the list untouched, when either is not found.
    std::optional<Response> collectCharacteristicWithPropertiesInHome(const PropertySet& properties,
                                                                      const OptionalText& accessoryName,
                                                                      const OptionalText& homeName,
                                                                      CharacteristicList& charList);
    CharacteristicRef findFirstCharacteristicWithProperties(const PropertySet& properties,
                                                            const AccessoryRef& accessory) const;
    // Every service, the Information service too; the type exactly.
    CharacteristicRef findACharacteristicsByCharType(const OptionalText& type, const AccessoryRef& accessory) const;
    // findServiceWithType:accessoryName:homeName:.
    ServiceRef findServiceWithTypeAccessoryNameHomeName(const OptionalText& type, const OptionalText& accessoryName,
                                                        const OptionalText& homeName) const;
    // A target characteristic, the type of its current-state partner and its new value.
    struct TargetEntry {
        std::string currentType;
        Value targetNewValue;
        std::string serviceType;
        CharacteristicRef target;
    };
    // Reads each target characteristic (position, door state, lock state) and makes its new value
    // from its description.  A target whose read fails, or that gets no new value, has no entry.
    // `response` is never written.
    std::vector<TargetEntry> findTargetCurrentCharacteristicsInAccessory(const AccessoryRef& accessory,
                                                                         Response* response);

    // --- Read-all, Information service and transport checks (ReadAllChecks.cpp) -------------------
    // The write verification of the protocol test cases (verifyWrite:valueFromRead:inSpec:
    // expectSuccess:tcName:), which the program installs: characteristic, the value read (null:
    // none), whether a description of its type exists, the expected outcome, the test-case name.
    // Only whether the answer carries an error counts.
    using VerifyWriteHook = std::function<Response(VTDDomora& engine, const CharacteristicRef& characteristic,
                                                   const Value& valueFromRead, bool inSpec, bool expectSuccess,
                                                   std::string_view tcName)>;
    // Process-wide; an empty function uninstalls it.
    static void setVerifyWriteHook(VerifyWriteHook hook);
    static bool hasVerifyWriteHook();
    // The failure text of the read-all check when no write verification is installed.
    static constexpr const char* kNoVerifyWriteText = "Write verification is not available: no verifier is installed";
    // Reads the Name characteristic of the Information service.
    Response verifyReadInfoSvcInAccessory(const AccessoryRef& accessory, std::string_view tcName, bool expectSuccess);
    Response verifyReadInfoSvcWithAccessoryUUID(const OptionalText& accessoryUUID, const OptionalText& homeUUID,
                                                std::string_view tcName, bool expectSuccess);
    // _verifyReadAllAndWriteAll:tcName:: the Information service, then every readable
    // characteristic read, then the readable ones read again and every writable one among the
    // readable and the writable write-verified (one that is not readable with no value read);
    // read-only ones are never written.  Stops at the first failure.
    Response verifyReadAllAndWriteAll(const AccessoryRef& accessory, std::string_view tcName);
    // The accessory's transport mask compared whole with `type`; a mismatch is not applicable (106).
    Response verifyAccessoryTransport(const AccessoryRef& accessory, std::uint64_t type, std::string_view tcName);

    // --- Semaphores ------------------------------------------------------------------------------
    // Made at initialisation and never replaced.
    SemaphoreRef updateHomeSemaphore() const { return updateHomeSemaphore_; }
    SemaphoreRef inviteStateSemaphore() const { return inviteStateSemaphore_; }
    SemaphoreRef cameraStreamDidStartSemaphore() const { return cameraStreamDidStartSemaphore_; }
    SemaphoreRef cameraStreamDidStopSemaphore() const { return cameraStreamDidStopSemaphore_; }
    SemaphoreRef cameraSnapshotTakenSemaphore() const { return cameraSnapshotTakenSemaphore_; }
    SemaphoreRef syncDidReceiveMessageSemaphore() const { return syncDidReceiveMessageSemaphore_; }
    // Slots that operations fill or replace; a handler signals what the slot holds when it runs.
    SemaphoreRef pauseSemaphore() const;  // made by the first wait for a peer reply
    void setPauseSemaphore(SemaphoreRef s);
    SemaphoreRef timerFiredSemaphore() const;
    void setTimerFiredSemaphore(SemaphoreRef s);
    SemaphoreRef centralManagerDidUpdateStateSemaphore() const;
    void setCentralManagerDidUpdateStateSemaphore(SemaphoreRef s);
    SemaphoreRef foundDeviceSemaphore() const;
    void setFoundDeviceSemaphore(SemaphoreRef s);
    SemaphoreRef centralManagerDidDisconnectPeripheralSemaphore() const;
    void setCentralManagerDidDisconnectPeripheralSemaphore(SemaphoreRef s);
    SemaphoreRef globalVideoPlaySemaphore() const;
    void setGlobalVideoPlaySemaphore(SemaphoreRef s);
    SemaphoreRef removeAccessorySemaphore() const;
    void setRemoveAccessorySemaphore(SemaphoreRef s);
    SemaphoreRef echowayEventSemaphore() const;  // made by network service discovery
    void setEchowayEventSemaphore(SemaphoreRef s);

    // --- Queues ----------------------------------------------------------------------------------
    // Delegate queue of the radio scanners of discovery.
    const QueueRef& workQueue() const { return workQueue_; }
    // Where the diagnostic-capture activity runs its capture.
    const QueueRef& wrenlogQueue() const { return wrenlogQueue_; }

    // --- Home framework hold ---------------------------------------------------------------------
    std::shared_ptr<platform::home::DXHomeManager> homeManager() const;
    void setHomeManager(std::shared_ptr<platform::home::DXHomeManager> manager);
    std::shared_ptr<platform::home::DXAccessory> foundAccessory() const;
    void setFoundAccessory(std::shared_ptr<platform::home::DXAccessory> accessory);
    // The pairing record: user-entered accessory name → the paired accessory's identifier text.
    std::map<std::string, std::string> accessoryName2UniqueID() const;
    void setAccessoryName2UniqueID(std::map<std::string, std::string> record);
    std::optional<std::string> pairedUniqueIDForName(const std::string& name) const;
    void setPairedUniqueID(const std::string& name, const std::string& uniqueID);
    // Drops every name that maps to `uniqueID`.
    void removePairedUniqueID(const std::string& uniqueID);
    std::optional<std::string> accessoryDomoraName() const;
    void setAccessoryDomoraName(std::optional<std::string> name);

    // --- Accessory under test --------------------------------------------------------------------
    std::optional<std::string> accessoryName() const;
    void setAccessoryName(std::optional<std::string> name);
    std::optional<std::string> accessorySearchName() const;
    void setAccessorySearchName(std::optional<std::string> name);
    std::optional<std::string> accessoryManufacturer() const;
    void setAccessoryManufacturer(std::optional<std::string> manufacturer);
    std::optional<std::string> deviceId() const;
    void setDeviceId(std::optional<std::string> identifier);
    std::optional<std::string> setupID() const;
    void setSetupID(std::optional<std::string> identifier);
    std::optional<platform::foundation::Url> setupURL() const;
    void setSetupURL(std::optional<platform::foundation::Url> url);
    // A number, or null when absent.
    Value stateNumber() const;
    void setStateNumber(Value number);
    std::int64_t configNumber() const { return configNumber_.load(); }
    void setConfigNumber(std::int64_t n) { configNumber_.store(n); }
    std::int64_t sfflag() const { return sfflag_.load(); }
    void setSfflag(std::int64_t n) { sfflag_.store(n); }
    std::shared_ptr<DMDcpTxtData> dcpTXTData() const;
    void setDcpTXTData(std::shared_ptr<DMDcpTxtData> record);
    std::optional<std::string> accessoryPairingName() const;
    void setAccessoryPairingName(std::optional<std::string> name);
    std::int64_t supportedHeatingCoolingMode() const { return supportedHeatingCoolingMode_.load(); }
    void setSupportedHeatingCoolingMode(std::int64_t modes) { supportedHeatingCoolingMode_.store(modes); }

    // --- Near-field reading (its operations are accessory discovery's) ---------------------------
    // Whether the tag read last can be written; whether the next scan checks writing.
    bool isWritable() const { return isWritable_.load(); }
    void setIsWritable(bool writable) { isWritable_.store(writable); }
    bool verifyWrite() const { return verifyWrite_.load(); }
    void setVerifyWrite(bool verify) { verifyWrite_.store(verify); }
    // The sessions of the latest scan start and its serial queue, kept after the sessions end
    // until the next start replaces them.
    std::shared_ptr<platform::nfc::TPSession> overallSession() const;
    void setOverallSession(std::shared_ptr<platform::nfc::TPSession> session);
    std::shared_ptr<platform::nfc::TPReaderSession> taplineReaderSession() const;
    void setTaplineReaderSession(std::shared_ptr<platform::nfc::TPReaderSession> session);
    QueueRef sessionQueue() const;
    void setSessionQueue(QueueRef queue);
    // The engine's part as the reader session's delegate (reader sessions hold it weakly): made by
    // accessory discovery, which reads the tags, and kept here for the engine's life.
    std::shared_ptr<platform::nfc::TPReaderSessionDelegate> readerSessionDelegate() const;
    void setReaderSessionDelegate(std::shared_ptr<platform::nfc::TPReaderSessionDelegate> delegate);

    // --- Run coordination ------------------------------------------------------------------------
    // The test screen last handed over (by the service-test screen and every test-run manager).
    std::shared_ptr<TestScreen> testVC() const;
    void setTestVC(const std::shared_ptr<TestScreen>& screen);
    bool isFirstParing() const { return isFirstParing_.load(); }
    void setIsFirstParing(bool first) { isFirstParing_.store(first); }
    bool addAccessorySuccess() const { return addAccessorySuccess_.load(); }
    void setAddAccessorySuccess(bool success) { addAccessorySuccess_.store(success); }
    std::optional<platform::foundation::Date> removeAccessoryEndTime() const;
    void setRemoveAccessoryEndTime(std::optional<platform::foundation::Date> time);
    bool skipCharTypeCheck() const { return skipCharTypeCheck_.load(); }
    void setSkipCharTypeCheck(bool skip) { skipCharTypeCheck_.store(skip); }
    std::optional<Error> err() const;
    void setErr(std::optional<Error> error);
    bool allInOneTest() const { return allInOneTest_.load(); }
    void setAllInOneTest(bool on) { allInOneTest_.store(on); }

    // --- Value-update counting -------------------------------------------------------------------
    std::optional<std::string> charType() const;
    void setCharType(std::optional<std::string> type);
    std::optional<std::string> charType2() const;
    void setCharType2(std::optional<std::string> type);
    std::int64_t charUpdateCount() const { return charUpdateCount_.load(); }
    void setCharUpdateCount(std::int64_t n) { charUpdateCount_.store(n); }
    std::int64_t charUpdateCount2() const { return charUpdateCount2_.load(); }
    void setCharUpdateCount2(std::int64_t n) { charUpdateCount2_.store(n); }
    Value charUpdateValue() const;
    void setCharUpdateValue(Value value);
    Value charUpdateValue2() const;
    void setCharUpdateValue2(Value value);

    // --- Camera ----------------------------------------------------------------------------------
    bool videoStartSuccess() const { return videoStartSuccess_.load(); }
    void setVideoStartSuccess(bool on) { videoStartSuccess_.store(on); }
    bool videoStopSuccess() const { return videoStopSuccess_.load(); }
    void setVideoStopSuccess(bool on) { videoStopSuccess_.store(on); }
    bool snapShotSuccess() const { return snapShotSuccess_.load(); }
    void setSnapShotSuccess(bool on) { snapShotSuccess_.store(on); }
    // Whole seconds from the last stream start request to its confirmation.
    std::int64_t videoStartTime() const { return videoStartTime_.load(); }
    void setVideoStartTime(std::int64_t seconds) { videoStartTime_.store(seconds); }
    std::optional<Error> errorFromDelegate() const;
    void setErrorFromDelegate(std::optional<Error> error);

    // --- Camera stream and snapshot (Camera.cpp) ----------------------------------------------------
    // Every operation works on the accessory's first camera profile and blocks the calling worker
    // on the platform clock.  The stream, stop and snapshot semaphores are the engine's only ones:
    // two camera operations must not wait at the same time.  Each request clears its flag (and
    // what goes with it) and drains its semaphore before it is sent, so a quick confirmation
    // counts and one that came after an earlier wait had given up ends no later wait.
    // How long a start, stop or snapshot waits for its confirmation; how long a play lasts by default.
    static constexpr platform::dispatch::Clock::Duration kCameraWaitLimit = std::chrono::seconds(240);
    static constexpr std::int64_t kDefaultPlaySeconds = 10;
    // The state names of a stream control's numbers: 1 "Starting", 2 "Streaming", 3 "Stopping",
    // 4 "NotStreaming", any other "Error".
    static std::string streamStateName(std::int64_t state);
    // getStreamState:, for the engine's video play and the camera cases alike: the first profile's
    // stream state by name, shown in the header as "Camera Status <state>" (camera view); nothing
    // without a camera profile (the header then reads "Camera Status (null)").  No request, no wait.
    OptionalText getStreamState(const AccessoryRef& accessory);
    // Starts the stream and waits up to `limit` for the confirmation: true when it came, with
    // videoStartTime the whole seconds it took.  False at once without a camera profile.
    bool startCameraStream(const AccessoryRef& accessory, platform::dispatch::Clock::Duration limit = kCameraWaitLimit);
    // Stops the stream and waits up to 240 s: true when confirmed.  A stop the camera reports with
    // an error releases nothing, so it waits the whole time.  Without a camera profile: the user-log
    // line "No camera profiles found." and false.
    bool stopCameraStream(const AccessoryRef& accessory);
    // Takes a snapshot and waits up to 240 s.  Passing Response of "Successfully took snapshot.";
    // else "Snapshot returned with error = <callback error>" with a DomoraCert 1 error.  Both texts
    // go to the console.  Without a camera profile: a passing Response with no value.
    Response takeSnapshot(const AccessoryRef& accessory);
    // _startVideo:playTime:: starts the stream, requires "Streaming", then plays for `playTime`
    // whole seconds (10 when null) on a fresh globalVideoPlaySemaphore, which a signal ends early.
    // The stream keeps running.
    Response startVideo(const AccessoryRef& accessory, const Value& playTime);
    // _isAccessoryIPCamera:tcName:: passes with "Accessory is an IP Camera."; without a camera
    // profile writes "Test case not applicable" (2) and "<tcName> SKIP" (1) and answers 106.
    Response isAccessoryIPCamera(const AccessoryRef& accessory, std::string_view tcName);

    // --- Peer link -------------------------------------------------------------------------------
    // The "error" text of the last reply of the second controller ("" = it succeeded).
    std::optional<std::string> multipeerResponse() const;
    // The application's peer link manager, held weakly (the application delegate owns it).
    std::shared_ptr<trelmo::TMMultipeerManager> multipeerManager() const;
    void setMultipeerManager(const std::shared_ptr<trelmo::TMMultipeerManager>& manager);
    void setMultipeerResponse(std::optional<std::string> text);
    // The "response" entry of the last peer-message notification, as posted.
    Value respFromPeer() const;
    void setRespFromPeer(Value response);
    bool didReceiveMsgFromPeer() const { return didReceiveMsgFromPeer_.load(); }
    void setDidReceiveMsgFromPeer(bool received) { didReceiveMsgFromPeer_.store(received); }

    // --- Prompts ---------------------------------------------------------------------------------
    // _presentAlertViewInMainThread: (AlertPresentation.cpp): presents `alert` modally and
    // animated, without completion, over the test screen: at once when called on the main queue,
    // else from a task queued there, returning without waiting for the user.  With no test screen
    // nothing is presented.  `notShown`, when given, runs on the main queue when the alert was not
    // shown: no test screen, or the screen did not present it (it already presents another), so
    // that a caller waiting for a button is released instead of waiting forever.
    void presentAlertViewInMainThread(const std::shared_ptr<platform::ui::ViewController>& alert,
                                      std::function<void()> notShown = nullptr);
    bool hasKVRPopup() const { return hasKVRPopup_.load(); }
    void setHasKVRPopup(bool found) { hasKVRPopup_.store(found); }
    std::int64_t popUpDispatchCounter() const { return popUpDispatchCounter_.load(); }
    void setPopUpDispatchCounter(std::int64_t n) { popUpDispatchCounter_.store(n); }

    // --- Prompts with a skip choice, the alert poll, notification tests --------------------------
    // (Prompts.cpp, Notifications.cpp)
    // A caller's semaphore slot: the variable that holds the semaphore a prompt releases.  A
    // button reads it when its queued signal runs, so the caller may refill it after the prompt
    // is shown.  The caller and the prompt's buttons share it, so a late tap touches nothing freed.
    class SemaphoreSlot {
    public:
        explicit SemaphoreSlot(SemaphoreRef semaphore = nullptr) : semaphore_(std::move(semaphore)) {}
        SemaphoreRef get() const {
            std::lock_guard lock(m_);
            return semaphore_;
        }
        void set(SemaphoreRef semaphore) {
            std::lock_guard lock(m_);
            semaphore_ = std::move(semaphore);
        }
        // Signals the semaphore the slot holds now; nothing when it is empty.
        void signal() const {
            if (auto s = get()) s->signal();
        }

    private:
        mutable std::mutex m_;
        SemaphoreRef semaphore_;
    };
    using SemaphoreSlotRef = std::shared_ptr<SemaphoreSlot>;
    // The caller's skip flag: "SKIP" sets it, nothing clears it.
    using SkipFlagRef = std::shared_ptr<std::atomic<bool>>;
    // What a prompt tells its caller once the caller's wait has returned.
    class PromptOutcome {
    public:
        // False when no test screen showed the prompt and the caller was released without an answer.
        bool shown() const { return shown_.load(); }
        void setNotShown() { shown_.store(false); }

    private:
        std::atomic<bool> shown_{true};
    };
    using PromptOutcomeRef = std::shared_ptr<const PromptOutcome>;
    // The failure of a notification check whose manual-change prompt no screen showed.
    static constexpr const char* kUserNotAskedText = "The user could not be asked: no test screen showed the prompt";
    // Whether `response` is that failure (DomoraCert 1 with kUserNotAskedText).
    static bool isUserNotAsked(const Response& response);

    // An alert with "OK" and "SKIP", presented with presentAlertViewInMainThread; returns at once
    // (after the presentation when called on the main queue).  Each button queues its work on the
    // main queue, so the caller is released after the button's handler returned: "OK" signals the
    // slot, "SKIP" sets the flag and then signals the slot.  A prompt that is not shown sets the
    // flag, marks the outcome not shown and signals the slot at once, on the main queue.
    PromptOutcomeRef showPopupWithSkipOption(const std::string& title, const std::string& message,
                                             SkipFlagRef isToSkip, SemaphoreSlotRef semaphore);
    // showPopup:andMessage:andSemaphore: and _showPopup:andMessage:andSemaphore:: the same with one
    // button "OK"; a prompt that is not shown is marked so and signals the slot at once.
    PromptOutcomeRef showPopup(const std::string& title, const std::string& message, SemaphoreSlotRef semaphore);
    // _verifyPopUp: looks along the key window's chain of presented controllers, from the root,
    // for an alert (hasKVRPopup), adds 2 to popUpDispatchCounter and, while no alert was found and
    // the counter is at most 240, runs again 2 s later on the platform clock.  Runs on the main
    // queue (called elsewhere, it queues its run there) and never blocks.
    void verifyPopUp();

    // Switches the characteristic's notifications on `enableNotificationCount` times, then off
    // `disableNotificationCount` times (1 s after each switch, its state must be what was asked),
    // then counts value updates for 5 s, with the user's one change by hand when
    // `manualChangeRequired` (at least `receivedNotificationCount` of them, or exactly that many
    // with `exactMatch`), else exactly `receivedNotificationCount`.  Nothing on success; a
    // Response on failure, or code 106 when the user skipped the change.  A switch error fails the
    // check at its end even when the state was right, and a skip does not make it not applicable.
    // With `onlyEnable` it passes at the first enable that took effect.  Waits without limit for
    // switches and the user; call it on a worker.
    std::optional<Response> notificationVerification(const CharacteristicRef& characteristic,
                                                     std::int64_t enableNotificationCount,
                                                     std::int64_t disableNotificationCount,
                                                     std::int64_t receivedNotificationCount, bool manualChangeRequired,
                                                     bool exactMatch, bool onlyEnable = false);
    // Pairs the accessory (beginPairSetup) and runs notificationVerification on every platform
    // characteristic that supports notifications: a skipped one counts as neither verified nor
    // failed, the first failure ends the test, and none verified is not applicable (106).  A
    // manual-change prompt that no screen showed ends it with that check's own failure.
    Response basicDCPTestWithNotification(std::optional<std::string> accessoryName,
                                          std::optional<std::string> password, std::optional<std::string> homeName,
                                          Value timeout, std::int64_t enableNotificationCount,
                                          std::int64_t disableNotificationCount,
                                          std::int64_t receivedNotificationCount, bool manualChangeRequired,
                                          bool exactMatch, const std::string& testCaseName);

    // --- Accessory browser (AccessoryBrowser.cpp) --------------------------------------------------
    // A new browser whose delegate is the engine, not yet searching; the caller owns it.
    std::shared_ptr<platform::home::DXAccessoryBrowser> createAccessoryBrowser();
    // Starts the browser and looks for an unpaired accessory named exactly `name` among those it
    // already found (stopping the browser on a match); otherwise waits until the browser callback
    // matches the name ignoring case or `timeout` whole seconds of platform time pass, then one more
    // second, and looks again.  Nothing for an absent name (the browser is not started).
    std::shared_ptr<platform::home::DXAccessory> startSearchingForNewAccessories(
        const std::shared_ptr<platform::home::DXAccessoryBrowser>& browser, const std::optional<std::string>& name,
        const Value& timeout);
    // Browses for `browseTime` seconds (fractions kept), then picks the first accessory found whose
    // name equals `name` ignoring case.
    std::shared_ptr<platform::home::DXAccessory> startBrowsingForNewAccessories(
        const std::shared_ptr<platform::home::DXAccessoryBrowser>& browser, const std::optional<std::string>& name,
        const Value& browseTime);
    void stopAndReleaseAccessoryBrowser(const std::shared_ptr<platform::home::DXAccessoryBrowser>& browser);

    // --- Accessory removal and renaming (AccessoryRemoval.cpp) -----------------------------------
    // Error of a removal whose completion did not come in time.
    static constexpr const char* kCompletionTimeoutDomain = "com.norvale.domoracert";
    static constexpr std::int64_t kCompletionTimeoutCode = 0;
    static constexpr const char* kCompletionTimeoutText = "Timed out waiting for completion handler";
    // How long a removal waits for the home's report of the removed accessory.
    static constexpr platform::dispatch::Clock::Duration kRemovalSettleTime = std::chrono::seconds(8);
    // How long a removal the home has reported waits for its completion: the engine's longest
    // bounded wait for the framework (the camera's and the home list's).
    static constexpr platform::dispatch::Clock::Duration kRemovalCompletionLimit = kHomeSyncLimit;
    // Unpairs the accessory and waits up to 8 s for the home to report it.  Passes only when the
    // framework confirmed the removal: within those 8 s, or, once the home has reported it, within
    // kRemovalCompletionLimit however long the main queue keeps the completion waiting; its error
    // as it gave it; no answer in time gives the completion time-out error.  A confirmed removal drops every pairing-record name of
    // the accessory and sets removeAccessoryEndTime (a late confirmation too).
    Response removeAccessory(const std::shared_ptr<platform::home::DXAccessory>& accessory,
                             const std::shared_ptr<platform::home::DXHome>& home);
    // Unpairs every accessory of the home in turn, waiting up to `timeout` whole seconds for each
    // answer, then pauses up to 8 s.  Accessories that left with their bridge are passed over.
    Response removeAllAccessoryFromHome(const std::shared_ptr<platform::home::DXHome>& home, const Value& timeout);
    // Renames the accessory and judges the outcome against `expectSuccess` in the checkpoint
    // "Verifying renaming accessory".  A Response only when the renaming failed.
    std::optional<Response> renameAccessory(const std::shared_ptr<platform::home::DXAccessory>& accessory,
                                            const std::string& name, const std::string& tcName, bool expectSuccess);
    // The same for the accessory and home given by identifier texts; a failure Response when either
    // is not found.
    std::optional<Response> renameAccessory(const std::string& accessoryUUID, const std::string& name,
                                            const std::string& homeUUID, const std::string& tcName,
                                            bool expectSuccess);

    // --- Pair setup (PairSetup.cpp) ----------------------------------------------------------------
    // Makes sure the home exists and the accessory is paired into it and reachable: reuses one
    // paired in this run, otherwise finds it with a browser and adds it with the setup code.  The
    // setup code is handed to the framework only; it is never logged or shown.  The time-out is in
    // whole seconds (null: 0).
    Response pairSetup(std::optional<std::string> accessoryName, std::optional<std::string> password,
                       std::optional<std::string> homeName, Value timeout,
                       std::shared_ptr<platform::home::DXHome>& home,
                       std::shared_ptr<platform::home::DXAccessory>& accessory, bool removeAccessory);
    // What test cases call: pairSetup in the checkpoint "Pair with accessory", any failure becoming
    // "Failed to pair with accessory"; a 3-s pause after a pairing.  The four inputs are in/out.
    Response beginPairSetup(std::optional<std::string>& accessoryName, std::optional<std::string>& password,
                            std::optional<std::string>& homeName, Value& timeout,
                            std::shared_ptr<platform::home::DXHome>& home,
                            std::shared_ptr<platform::home::DXAccessory>& accessory, const std::string& testCaseName);
    // beginPairSetup, and once more with what the first call wrote back when it passed.
    Response pairUnpairRepair(std::optional<std::string> accessoryName, std::optional<std::string> password,
                              std::optional<std::string> homeName, Value timeout, const std::string& tcName);
    // Whether the home holds the accessory paired under `name` (by the pairing record's identifier
    // when it has one, else by name).
    bool accessoryExists(const std::optional<std::string>& name, const std::shared_ptr<platform::home::DXHome>& home);
    // Records the accessory's identifier under the user-entered name.
    void addAccessoryUUIDToAccessoryDictionary(const std::shared_ptr<platform::home::DXAccessory>& accessory,
                                               const std::string& userEnteredName);

protected:
    VTDDomora();

private:
    std::optional<std::string> account_;  // a second controller's account; none: the process's
    // Runs once the engine is held by its shared_ptr: registers the peer-message observer.
    void startObserving();
    void stopObserving();

    template <typename T>
    T read(const T& field) const {
        std::lock_guard lock(m_);
        return field;
    }
    template <typename T>
    void keep(T& field, T value) {
        std::lock_guard lock(m_);
        field = std::move(value);
    }

    // The engine mutex: every object, text, the pairing record and the semaphore slots.
    mutable std::mutex m_;
    // Serialises the check-and-make of the home manager (never held while waiting).
    std::mutex homeManagerSetup_;

    // Made at initialisation, never replaced.
    const SemaphoreRef updateHomeSemaphore_;
    const SemaphoreRef inviteStateSemaphore_;
    const SemaphoreRef cameraStreamDidStartSemaphore_;
    const SemaphoreRef cameraStreamDidStopSemaphore_;
    const SemaphoreRef cameraSnapshotTakenSemaphore_;
    const SemaphoreRef syncDidReceiveMessageSemaphore_;
    SemaphoreRef pauseSemaphore_;
    SemaphoreRef timerFiredSemaphore_;
    SemaphoreRef centralManagerDidUpdateStateSemaphore_;
    SemaphoreRef foundDeviceSemaphore_;
    SemaphoreRef centralManagerDidDisconnectPeripheralSemaphore_;
    SemaphoreRef globalVideoPlaySemaphore_;
    SemaphoreRef removeAccessorySemaphore_;
    SemaphoreRef echowayEventSemaphore_;

    platform::foundation::ObserverToken peerMessageObserver_;
    QueueRef workQueue_;
    QueueRef wrenlogQueue_;

    std::shared_ptr<platform::home::DXHomeManager> homeManager_;
    std::shared_ptr<platform::home::DXAccessory> foundAccessory_;
    std::map<std::string, std::string> accessoryName2UniqueID_;
    std::optional<std::string> accessoryDomoraName_;

    std::optional<std::string> accessoryName_;
    std::optional<std::string> accessorySearchName_;
    std::optional<std::string> accessoryManufacturer_;
    std::optional<std::string> deviceId_;
    std::optional<std::string> setupID_;
    std::optional<platform::foundation::Url> setupURL_;
    Value stateNumber_;
    std::atomic<std::int64_t> configNumber_{0};
    std::atomic<std::int64_t> sfflag_{0};
    std::shared_ptr<DMDcpTxtData> dcpTXTData_;
    CentralManagerRef centralManager_;
    ScannerRef nqDomora_;
    AdvertisementHandler advertisementHandler_;
    std::optional<std::string> accessoryPairingName_;
    std::atomic<std::int64_t> supportedHeatingCoolingMode_{0};

    std::atomic<bool> isWritable_{false};
    std::atomic<bool> verifyWrite_{false};
    std::shared_ptr<platform::nfc::TPSession> overallSession_;
    std::shared_ptr<platform::nfc::TPReaderSession> taplineReaderSession_;
    QueueRef sessionQueue_;
    std::shared_ptr<platform::nfc::TPReaderSessionDelegate> readerSessionDelegate_;

    std::weak_ptr<TestScreen> testVC_;
    std::atomic<bool> isFirstParing_{false};
    std::atomic<bool> addAccessorySuccess_{false};
    std::optional<platform::foundation::Date> removeAccessoryEndTime_;
    std::atomic<bool> skipCharTypeCheck_{false};
    std::optional<Error> err_;
    std::atomic<bool> allInOneTest_{false};

    std::optional<std::string> charType_;
    std::optional<std::string> charType2_;
    std::atomic<std::int64_t> charUpdateCount_{0};
    std::atomic<std::int64_t> charUpdateCount2_{0};
    Value charUpdateValue_;
    Value charUpdateValue2_;

    std::atomic<bool> videoStartSuccess_{false};
    std::atomic<bool> videoStopSuccess_{false};
    std::atomic<bool> snapShotSuccess_{false};
    std::atomic<std::int64_t> videoStartTime_{0};
    std::optional<Error> errorFromDelegate_;

    std::optional<std::string> multipeerResponse_;
    std::optional<std::string> expectedPeerReply_;  // the operation a reply now answers
    std::weak_ptr<trelmo::TMMultipeerManager> multipeerManager_;
    Value respFromPeer_;
    std::atomic<bool> didReceiveMsgFromPeer_{false};

    std::atomic<bool> hasKVRPopup_{false};
    std::atomic<std::int64_t> popUpDispatchCounter_{0};
};

}  // namespace vetrix
