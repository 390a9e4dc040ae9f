// Unpairing accessories from a home and renaming them.
#include <chrono>
#include <mutex>

#include "app/engine/EngineLog.h"
#include "app/engine/EngineNumbers.h"
#include "app/engine/EngineOperations.h"
#include "app/engine/VTDDomora.h"

namespace vetrix {

using platform::dispatch::Clock;
using platform::dispatch::Queue;
using platform::dispatch::Semaphore;
using platform::foundation::Date;
using platform::home::DXAccessory;
using platform::home::DXHome;

namespace {

// What a completion hands back to the operation waiting for it.  Held by shared_ptr: a completion
// that comes after the operation gave up writes here and nowhere else.
struct RemovalSlots {
    // Completions write while the waiting operation reads from another thread, so value, error and
    // answered are touched only with this held.
    std::mutex m;
    platform::foundation::Value value;
    std::optional<platform::foundation::Error> error;
    // Tells a success from silence: both leave value and error empty.
    bool answered = false;

    // An absent argument leaves what is stored in place, so set(nullopt, nullopt) records a plain
    // success.
    void set(std::optional<std::string> text, std::optional<platform::foundation::Error> e) {
        std::lock_guard lock(m);
        if (text) value = platform::foundation::Value(*text);
        if (e) error = std::move(e);
        answered = true;
    }
    trelmo::Response response() {
        // Text and error are read under one lock, so a completion arriving meanwhile cannot change
        // one between the two reads.
        std::lock_guard lock(m);
        return trelmo::Response(value, error);
    }
    bool hasAnswered() {
        std::lock_guard lock(m);
        return answered;
    }
};

std::string removalErrorText(const std::string& accessory, const std::string& home,
                             const platform::foundation::Error& error) {
    return "Domora: Error removing accessory with name: " + accessory + " from home: " + home +
           " with error: " + enginelog::describe(error);
}

platform::foundation::Error completionTimeoutError() {
    // Has its own domain and code, so a caller can tell a missing answer from an error the home
    // reported.
    return platform::foundation::Error::withDescription(
        VTDDomora::kCompletionTimeoutDomain, VTDDomora::kCompletionTimeoutCode, VTDDomora::kCompletionTimeoutText);
}

// Whether `accessory` is still among `current`, and whether it is a bridged accessory whose bridge
// is: the framework removes a bridge together with its bridged accessories, and refuses to remove
// a bridged one alone.
bool stillInHome(const std::vector<std::shared_ptr<DXAccessory>>& current, const DXAccessory& accessory) {
    for (const auto& a : current) {
        if (a->uniqueIdentifier() == accessory.uniqueIdentifier()) return true;
    }
    return false;
}

// Searches the other accessories' lists of bridged identifiers for this one. With bridge B
// carrying L1 and L2, L1 is skipped while B is present, B itself is asked for because it is not
// bridged, and L2 is later skipped once it has gone with B.
bool bridgeInHome(const std::vector<std::shared_ptr<DXAccessory>>& current, const DXAccessory& accessory) {
    if (!accessory.isBridged()) return false;
    for (const auto& a : current) {
        auto bridged = a->uniqueIdentifiersForBridgedAccessories();
        if (!bridged) continue;
        for (const auto& id : *bridged) {
            if (id == accessory.uniqueIdentifier()) return true;
        }
    }
    return false;
}

}  // namespace

trelmo::Response VTDDomora::removeAccessory(const std::shared_ptr<DXAccessory>& accessory,
                                            const std::shared_ptr<DXHome>& home) {
    // Two semaphores are at work: this one is published on the engine for the home's report, while
    // `answered` belongs to this call's completion alone. The completion's work runs on the main
    // queue, so the waiting belongs on another thread.
    const SemaphoreRef removal = Semaphore::make();
    // Published before the request goes out, so that a report arriving at once finds this
    // semaphore and not the one of an earlier removal.
    setRemoveAccessorySemaphore(removal);
    // Name and identifier are copied as texts now, so the completion needs no access to the
    // accessory after its removal.
    const std::string name = accessory ? accessory->name() : "(null)";
    const std::string uuid = accessory ? accessory->uniqueIdentifier() : std::string();
    if (!home) return errorResponseWithMessage("No home to remove accessory " + name + " from");
    const std::string homeName = home->name();

    auto slots = std::make_shared<RemovalSlots>();
    const SemaphoreRef answered = Semaphore::make();
    // A late completion must not keep the engine alive; without an engine it still fills the slots
    // and signals.
    std::weak_ptr<VTDDomora> weak = weak_from_this();
    home->removeAccessory(accessory, [weak, slots, answered, name, homeName, uuid](std::optional<Error> error) {
        Queue::main()->async([weak, slots, answered, name, homeName, uuid, error] {
            auto engine = weak.lock();
            if (error) {
                const std::string text = removalErrorText(name, homeName, *error);
                // Stored before either semaphore is signalled, so a waiter woken by the error
                // finds the answer and skips the second wait.
                slots->set(text, error);
                enginelog::general(text);
                // The removal current now, which may be a later one.
                if (engine) engine->removeAccessorySemaphore()->signal();
            } else {
                enginelog::general("Domora: Successfully removed accessory with name: " + name +
                                   " from home: " + homeName);
                // This bookkeeping happens even when the waiting operation has already given up.
                if (engine) {
                    engine->setRemoveAccessoryEndTime(Date::now());
                    engine->removePairedUniqueID(uuid);
                }
                slots->set(std::nullopt, std::nullopt);
            }
            answered->signal();
        });
    });

    // Up to 8 s for the home's report of the removal (an error answer ends it too); the completion
    // alone decides the result.  Once the home has reported it, the completion, which may be queued
    // behind other work on the main queue, gets kRemovalCompletionLimit rather than what is left
    // of the 8 s.
    const Clock::TimePoint deadline = platform::dispatch::clock().deadlineAfter(kRemovalSettleTime);
    const bool reported = removal->waitFor(kRemovalSettleTime);
    // An error answer is already in the slots here. After a report at 3 s without an answer, the
    // completion gets its own limit; without a report the first wait has used up the time, and
    // only a remainder the clock still shows is waited for.
    if (!slots->hasAnswered()) {
        if (reported) {
            (void)answered->waitFor(kRemovalCompletionLimit);
        } else if (const Clock::TimePoint now = platform::dispatch::clock().now(); now < deadline) {
            (void)answered->waitFor(deadline - now);
        }
    }
    // The slots decide, not the results of the waits: an answer that landed just as a wait ran out
    // still counts.
    if (!slots->hasAnswered()) return Response(Value(), completionTimeoutError());
    return slots->response();
}

trelmo::Response VTDDomora::removeAllAccessoryFromHome(const std::shared_ptr<DXHome>& home, const Value& timeout) {
    // One set of slots serves the whole run, and successes store nothing. If the second of three
    // removals fails and the third succeeds, the response still carries the second's error; a
    // later failure replaces an earlier one.
    auto slots = std::make_shared<RemovalSlots>();
    if (home) {
        const Clock::Duration wait = secondsDuration(integerValue(timeout));
        const std::string homeName = home->name();
        for (const auto& accessory : home->accessories()) {
            // Gone with its bridge, or to go with it: nothing to ask.
            const auto current = home->accessories();
            // Compared with a list fetched on this turn, because an earlier removal may have taken
            // this accessory along.
            if (!stillInHome(current, *accessory) || bridgeInHome(current, *accessory)) continue;
            // A new semaphore for each accessory: a late signal from a removal that timed out
            // cannot end the wait for the next one.
            const SemaphoreRef done = Semaphore::make();
            enginelog::general("Starting removal...");
            const std::string name = accessory->name();
            home->removeAccessory(accessory, [slots, done, name, homeName](std::optional<Error> error) {
                Queue::main()->async([slots, done, name, homeName, error] {
                    if (error) {
                        const std::string text = removalErrorText(name, homeName, *error);
                        slots->set(text, error);
                        enginelog::general(text);
                    } else {
                        enginelog::general("Domora: Successfully removed accessory with name: " + name +
                                           " from home: " + homeName);
                    }
                    done->signal();
                });
            });
            // Removals go one at a time, each with the full time-out. One that runs out records
            // its error and the loop moves on; text and `answered` stay as they were, since a
            // time-out is no answer.
            if (!done->waitFor(wait)) {
                std::lock_guard lock(slots->m);
                slots->error = completionTimeoutError();
            }
        }
    }
    const SemaphoreRef pause = Semaphore::make();
    // Published as the current removal, so a signal sent to the engine's removal semaphore ends
    // this settling pause early. The pause also takes place without a home.
    setRemoveAccessorySemaphore(pause);
    (void)pause->waitFor(kRemovalSettleTime);
    return slots->response();
}

std::optional<trelmo::Response> VTDDomora::renameAccessory(const std::shared_ptr<DXAccessory>& accessory,
                                                           const std::string& name, const std::string& tcName,
                                                           bool expectSuccess) {
    // The checkpoint opened here is closed in `finish` on success and after the wait on failure.
    // Success returns nothing; an error is returned even when it was expected, although its
    // checkpoint then passes.
    logCreateCheckpoint("Verifying renaming accessory", expectSuccess ? "SUCCESS" : "FAILURE");
    auto slots = std::make_shared<RemovalSlots>();
    const SemaphoreRef done = Semaphore::make();
    std::weak_ptr<VTDDomora> weak = weak_from_this();
    // Shared by the framework's callback and the path without an accessory, so both report alike.
    auto finish = [weak, slots, done, name, tcName, expectSuccess](std::optional<Error> error) {
        // Runs where the framework calls it.
        auto engine = weak.lock();
        if (error) {
            const std::string text = "Error renaming accessory";
            if (engine) engine->displayUserLog(error->localizedDescription(), kLogHeading);
            // The response carries this general text; the framework's own description goes only to
            // the user log.
            slots->set(text, errorResponseWithMessage(text).error());
            enginelog::general(text);
        } else {
            enginelog::general("Domora: Successfully renamed accessory to " + name);
            if (engine) engine->logPassCheckpoint(expectSuccess, "SUCCESS", !expectSuccess, tcName);
        }
        // Signalled last, so the slots are filled and a success checkpoint is logged before the
        // wait returns.
        done->signal();
    };
    if (accessory) {
        accessory->updateName(name, finish);
    } else {
        // Runs on the calling thread and signals before the wait below starts; the semaphore keeps
        // that signal, so the wait returns at once.
        finish(Error::withDescription(kErrorDomain, kErrorCodeFailed, "No accessory to rename."));
    }
    // No time limit: the operation lasts until `finish` has run.
    done->wait();
    Response outcome = slots->response();
    if (!outcome.error()) return std::nullopt;
    logPassCheckpoint(!expectSuccess, "FAILURE", expectSuccess, tcName);
    return outcome;
}

std::optional<trelmo::Response> VTDDomora::renameAccessory(const std::string& accessoryUUID, const std::string& name,
                                                           const std::string& homeUUID, const std::string& tcName,
                                                           bool expectSuccess) {
    // A failed lookup opens no checkpoint and disregards expectSuccess: it gives an ERROR verdict
    // and a failing response even where a failing rename was expected.
    std::string failure;
    if (auto home = findHomeWithUUID(homeUUID)) {
        if (auto accessory = findAccessoryWithUUID(accessoryUUID, home)) {
            return renameAccessory(accessory, name, tcName, expectSuccess);
        }
        failure = "Failed to find accessory";
    } else {
        failure = "Failed to find home.";
    }
    enginelog::general(failure);
    displayUserLog(failure, kLogHeading);
    displayUserLog(tcName + " ERROR", kLogVerdict);
    return errorResponseWithMessage(failure);
}

namespace {

// An argument that is no text becomes an empty string.
std::string textOf(const platform::foundation::Value& v) { return v.textOr(""); }

const EngineOperationRegistration removalOperations{
    {"renameAccessory:name:homeUUID:tcName:expectSuccess:",
     [](VTDDomora& engine, const EngineOperations::Arguments& a) -> std::optional<trelmo::Response> {
         // Arguments go by position, in the order of the labels in the registered name, with the
         // accessory's UUID first.
         return engine.renameAccessory(textOf(a[0]), textOf(a[1]), textOf(a[2]), textOf(a[3]), boolValue(a[4]));
     }},
};

}  // namespace

}  // namespace vetrix
