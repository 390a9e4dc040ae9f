// Pair setup: from an unpaired accessory to "Accessory is paired and reachable.".  The setup code
// goes to the framework only: no log line, console line or error text holds it.
#include <chrono>
#include <mutex>

#include "app/engine/EngineLog.h"
#include "app/engine/EngineNumbers.h"
#include "app/engine/EngineOperations.h"
#include "app/engine/VTDDomora.h"
#include "framework/runtime/DMGlobalData.h"

namespace vetrix {

using platform::dispatch::Queue;
using platform::dispatch::Semaphore;
using platform::home::DXAccessory;
using platform::home::DXAccessoryBrowser;
using platform::home::DXHome;

namespace {

// The "%@" text of an optional text.
std::string shown(const std::optional<std::string>& text) { return enginelog::textOrNull(text); }

// The add completion's failure text, read after the wait; by shared_ptr, so a completion that
// comes after the wait gave up writes here and nowhere else.
struct AddSlots {
    // Held by the completion block while it writes and by pairSetup while it reads, because a wait
    // that timed out can overlap a completion still running.
    std::mutex m;
    // Filled just for an add made with a setup code; otherwise it stays empty and the failed
    // Response carries a null value.
    std::optional<std::string> value;
    std::optional<platform::foundation::Error> error;
};

// A framework error code the pairing answers with its own text.
constexpr std::int64_t kOperationCancelledCode = 23;
constexpr std::chrono::seconds kPauseAfterPairing{3};

}  // namespace

// Records the accessory's identifier under the name the user typed, which may differ from the
// accessory's own name. accessoryExists and steps 6 and 7 of pairSetup look it up by that same
// name, so both sides must use the same spelling.
void VTDDomora::addAccessoryUUIDToAccessoryDictionary(const std::shared_ptr<DXAccessory>& accessory,
                                                      const std::string& userEnteredName) {
    if (!accessory) return;
    setPairedUniqueID(userEnteredName, accessory->uniqueIdentifier());
}

// A recorded identifier decides alone: if it is not in the home the answer is false, even when
// another accessory there has the same name. The lookup by name serves names without a record. An
// absent name or a null home gives false, which is what lets step 6 of pairSetup dereference the
// name after this call.
bool VTDDomora::accessoryExists(const std::optional<std::string>& name, const std::shared_ptr<DXHome>& home) {
    if (!name || !home) return false;
    if (auto uuid = pairedUniqueIDForName(*name)) return findAccessoryWithUUID(*uuid, home) != nullptr;
    return findAccessoryWithName(*name, home) != nullptr;
}

// Works on its own copies of the four inputs, while home and accessory are handed back through
// references. accessory is also an input: step 9 may keep what the caller passed in. The call
// blocks its thread during the add, for up to the timeout.
trelmo::Response VTDDomora::pairSetup(std::optional<std::string> accessoryName, std::optional<std::string> password,
                                      std::optional<std::string> homeName, Value timeout, std::shared_ptr<DXHome>& home,
                                      std::shared_ptr<DXAccessory>& accessory, bool removeAccessory) {
    // 1. The defaults replace the step's own inputs while the switch is on.
    auto& globals = trelmo::DMGlobalData::sharedInstance();
    if (globals.globalSettingsEnabled()) {
        accessoryName = stringInputToUseFromUserInput(accessoryName, globals.globalAccessory());
        password = stringInputToUseFromUserInput(password, globals.globalPassword());
        homeName = stringInputToUseFromUserInput(homeName, globals.globalHomeName());
        timeout = numberInputToUseFromUserInput(timeout, globals.globalTimeout());
    }
    // Display forms for logs and error texts. Lookups go on using the optionals, so an absent name
    // is never searched for by its placeholder text.
    const std::string name = shown(accessoryName);
    const std::string homeShown = shown(homeName);

    // 2-4. The home.
    setAccessoryName(accessoryName);
    (void)setupHomeManager();
    (void)addHome(homeName, timeout);
    setSkipCharTypeCheck(false);

    // 5.
    home = homeName ? findHomeWithName(*homeName) : nullptr;
    // The result of addHome is dropped above, so this lookup is what decides whether there is a
    // home to work with. An absent home name ends here too.
    if (!home) {
        const std::string text = "Home not found: " + homeShown;
        displayUserLog(text, kLogHeading);
        return errorResponseWithMessage(text);
    }

    // 6. An accessory of that name that this run did not pair: the home is emptied.
    if (removeAccessory && accessoryExists(accessoryName, home) && !pairedUniqueIDForName(*accessoryName)) {
        (void)removeAllAccessoryFromHome(home, timeout);
        // The records go along with the accessories they pointed to. A leftover one would make
        // accessoryExists judge by an identifier that was removed from the home.
        setAccessoryName2UniqueID({});
    }

    // 7. The accessory this run paired under the name.
    std::shared_ptr<DXAccessory> known;
    if (accessoryName) {
        if (auto uuid = pairedUniqueIDForName(*accessoryName)) {
            known = findAccessoryWithUUID(*uuid, home);
            // A match by name alone matters to step 8, which can remove it. It does not lead into
            // step 9, since accessoryExists goes by the recorded identifier and answers false
            // there.
            if (!known) known = findAccessoryWithName(*accessoryName, home);
        }
    }

    // 8. The first pairing of a run starts from an unpaired accessory.
    if (isFirstParing()) {
        // Cleared before the removal is tried and also when nothing is known, so the removal is
        // attempted at most once per setting of the flag. A call that ended earlier, for example
        // with no home, leaves it set.
        setIsFirstParing(false);
        if (known) {
            known->setDelegate(weak_from_this());
            // The bool parameter removeAccessory hides the method of that name, so the call needs
            // "this->".
            Response removed = this->removeAccessory(known, home);
            if (removed.didFail()) return removed;
            known = nullptr;  // it left the home
        }
    }

    // 9. Already paired into the home.
    if (accessoryExists(accessoryName, home)) {
        displayUserLog("Accessory '" + name + "' exists in home '" + homeShown + "'", kLogHeading);
        // known can be null here, when the name matched an accessory that has no recorded
        // identifier. The caller's accessory is then kept, and the step fails only if that is
        // empty as well.
        if (known) accessory = known;
        if (!accessory) {
            const std::string text = "Could not find accessory with name: '" + name + "'.";
            enginelog::general(text);
            displayUserLog("Unable to find accessory '" + name + "'", kLogHeading);
            return errorResponseWithMessage(text);
        }
        accessory->setDelegate(weak_from_this());
    } else {
        // 10. Find it and add it.  The browser stops on every way out: left running, its finds
        // would signal the semaphore that discovery's radio scans wait on.
        const std::shared_ptr<DXAccessoryBrowser> browser = createAccessoryBrowser();
        accessory = startSearchingForNewAccessories(browser, accessoryName, timeout);
        if (!accessory) {
            stopAndReleaseAccessoryBrowser(browser);
            const std::string text = "Could not find accessory with name: " + name;
            enginelog::general(text);
            displayUserLog("Unable to find accessory '" + name + "'", kLogHeading);
            return errorResponseWithMessage(text);
        }
        accessory->setDelegate(weak_from_this());
        auto slots = std::make_shared<AddSlots>();
        // Made afresh for each add and captured by value, so a completion arriving after the
        // timeout signals a semaphore that no later add waits on.
        const SemaphoreRef added = Semaphore::make();
        // Must be reset before the add starts: after the wait this flag is the sole sign of
        // success, and a value left from an earlier add would hide a failure or a timeout.
        setAddAccessorySuccess(false);

        // Presence counts, not content: an empty but present password still takes the path with a
        // code.
        const bool withCode = password.has_value();
        // The completion can outlive this call, so it holds the engine weakly and does not prolong
        // its life.
        std::weak_ptr<VTDDomora> weak = weak_from_this();
        // The key for the identifier record. An absent name becomes the empty string here, whereas
        // the log lines show its placeholder.
        const std::string userName = accessoryName.value_or("");
        auto completion = [weak, slots, added, accessory, name, userName, homeShown,
                           withCode](std::optional<Error> error) {
            // Engine state is changed on the main queue. pairSetup must therefore not wait on the
            // thread that serves this queue, or the signal could not arrive before the timeout.
            Queue::main()->async([weak, slots, added, accessory, name, userName, homeShown, withCode, error] {
                auto engine = weak.lock();
                if (error) {
                    const std::string described = enginelog::describe(error);
                    enginelog::general("Domora: Error adding accessory with name: " + name + " to home: " + homeShown +
                                       " with error: " + described);
                    std::optional<std::string> text;
                    if (withCode) {
                        // With code 23 and the name Lamp the text starts "ErrorCode 23 return from
                        // pair accessory for Lamp"; any other code gives the general "Error adding
                        // accessory" text.
                        text = error->code == kOperationCancelledCode
                                   ? "ErrorCode " + std::to_string(error->code) + " return from pair accessory for " +
                                         name + " error = " + described +
                                         ". Please check that the accessory is in compliance with the spec."
                                   : "Error adding accessory with name: " + name + " to home: " + homeShown +
                                         " with error: " + described;
                        enginelog::general(*text);
                    }
                    {
                        // The inner scope frees the lock before the user log is written and the
                        // semaphore is signalled, so the waiter does not run into a held lock.
                        std::lock_guard lock(slots->m);
                        slots->error = error;
                        if (text) slots->value = text;
                    }
                    if (engine)
                        engine->displayUserLog("ERROR adding accessory '" + name + "' to home '" + homeShown + "'",
                                               kLogHeading);
                } else if (engine) {
                    engine->setAddAccessorySuccess(true);
                    if (withCode) engine->setAccessoryDomoraName(accessory->name());
                    accessory->setDelegate(weak);
                    enginelog::general("Domora: Successfully added accessory with name: " + name +
                                       " to home: " + homeShown);
                    engine->addAccessoryUUIDToAccessoryDictionary(accessory, userName);
                    engine->displayUserLog("Accessory '" + name + "' added to home '" + homeShown + "'", kLogHeading);
                }
                // Comes last and on every path, even when the engine is gone: the flag and the
                // slots have to be written before the waiter reads them.
                added->signal();
            });
        };
        // The code selects the overload of addAccessory. On this path the engine also becomes the
        // home's delegate, and that has to be in place before the add begins.
        if (withCode) {
            home->setDelegate(weak_from_this());
            home->addAccessory(accessory, *password, completion);
        } else {
            home->addAccessory(accessory, completion);
        }
        (void)added->waitFor(secondsDuration(integerValue(timeout)));
        // Covers a reported error and a timeout alike. Both return the "timeout waiting" error;
        // they differ in the value, which holds the completion's text after an error with a code
        // and is null after a timeout.
        if (!addAccessorySuccess()) {
            stopAndReleaseAccessoryBrowser(browser);
            std::lock_guard lock(slots->m);
            return Response(slots->value ? Value(*slots->value) : Value(),
                            Error(kErrorDomain, kErrorCodeFailed, {{"desc", Value("timeout waiting")}}));
        }
        stopAndReleaseAccessoryBrowser(browser);
    }

    // 11-12.
    setAccessoryManufacturer(accessory->manufacturer());
    // Being paired is not enough for success. An unreachable accessory gives a failure, yet
    // nothing here takes it out of the home or drops its record.
    if (accessory->isReachable()) return Response(Value("Accessory is paired and reachable."));
    displayUserLog("Accessory '" + name + "' not reachable", kLogHeading);
    return errorResponseWithMessage("Accessory " + name + " is not reachable. Please make sure it is in a good state.");
}

// Wraps pairSetup in a checkpoint and a settling pause. The inputs are references, so defaults
// taken here also replace the caller's variables and are what the caller uses afterwards.
trelmo::Response VTDDomora::beginPairSetup(std::optional<std::string>& accessoryName,
                                           std::optional<std::string>& password, std::optional<std::string>& homeName,
                                           Value& timeout, std::shared_ptr<DXHome>& home,
                                           std::shared_ptr<DXAccessory>& accessory, const std::string& testCaseName) {
    // The defaults as they are, absent ones included (no resolution rule here).
    auto& globals = trelmo::DMGlobalData::sharedInstance();
    if (globals.globalSettingsEnabled()) {
        accessoryName = globals.globalAccessory();
        password = globals.globalPassword();
        homeName = globals.globalHomeName();
        timeout = globals.globalTimeout();
    }
    setRemoveAccessoryEndTime(std::nullopt);
    logCreateCheckpoint("Pair with accessory", "SUCCESS");
    // The final true allows step 6 to empty the home when it holds an accessory of this name that
    // has no record.
    const Response paired = pairSetup(accessoryName, password, homeName, timeout, home, accessory, true);
    if (paired.didFail()) {
        // Callers get this short text; the detailed response of pairSetup is not passed on.
        Response failure = errorResponseWithMessage("Failed to pair with accessory");
        enginelog::general("Failed to pair with accessory. Error: " + enginelog::describe(failure.error()));
        logPassCheckpoint(false, "FAILURE", true, testCaseName);
        return failure;
    }
    // Nothing signals it: the accessory settles for 3 s.
    (void)Semaphore::make()->waitFor(kPauseAfterPairing);
    logPassCheckpoint(true, "SUCCESS", false, testCaseName);
    return Response();
}

// Runs the pairing twice on the same variables, the second time only if the first did not fail.
// The second round starts with the first-pairing flag already cleared, so step 8 is passed over,
// and an accessory still found in the home goes through step 9 without a new add.
trelmo::Response VTDDomora::pairUnpairRepair(std::optional<std::string> accessoryName,
                                             std::optional<std::string> password, std::optional<std::string> homeName,
                                             Value timeout, const std::string& tcName) {
    std::shared_ptr<DXHome> home;
    std::shared_ptr<DXAccessory> accessory;
    Response first = beginPairSetup(accessoryName, password, homeName, timeout, home, accessory, tcName);
    if (first.didFail()) return first;
    return beginPairSetup(accessoryName, password, homeName, timeout, home, accessory, tcName);
}

namespace {

// The handler relies on argument order: name, password, home, timeout, test case name. The timeout
// is passed on as an unconverted Value, and a test case name without text becomes an empty string.
const EngineOperationRegistration pairingOperations{
    {"pairUnpairRepair:password:toHome:withTimeout:tcName:",
     [](VTDDomora& engine, const EngineOperations::Arguments& a) -> std::optional<trelmo::Response> {
         return engine.pairUnpairRepair(optionalText(a[0]), optionalText(a[1]), optionalText(a[2]), a[3],
                                        a[4].textOr(""));
     }},
};

}  // namespace

}  // namespace vetrix
