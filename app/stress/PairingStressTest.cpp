/*
 * Runs one pairing iteration: finds an accessory by name, pairs it into a home, reads a value,
 * removes it and checks that it can be found again. The run is sequential and blocks its thread:
 * each asynchronous call gets a semaphore that its completion signals, and the run waits on it up
 * to a timeout. Completions and the run share the flags and the iteration's record behind m_.
 * Failures are reported from a copy of the record after the lock is released, and the reply goes
 * out last, whatever the outcome.
 */
#include "app/stress/PairingStressTest.h"

#include <algorithm>
#include <optional>

#include "app/stress/Model.h"
#include "app/stress/StressOperationName.h"
#include "app/stress/StressTestReporter.h"
#include "platform/foundation/Error.h"
#include "platform/home/DXAccessory.h"
#include "platform/home/DXCharacteristic.h"
#include "platform/home/DXConstants.h"
#include "platform/home/DXHome.h"
#include "platform/home/DXService.h"

namespace vetrix {

namespace op = StressOperationName;
using platform::dispatch::Semaphore;
using platform::foundation::Error;
using platform::foundation::Value;

namespace {

constexpr const char* kPairingNotFoundReason = "Could not find accessory to pair";
constexpr const char* kPairingPairErrorReason = "Received error when pairing";
constexpr const char* kPairingReadErrorReason = "Failed to read after pairing";
constexpr const char* kPairingUnpairErrorReason = "Received error when unpairing";
constexpr const char* kPairingNotFoundAgainReason = "Could not find accessory after unpairing";
constexpr const char* kPairingReadTimedOut = "Timed out verifying read after pairing";

// The first characteristic, services and characteristics in the framework's order, that can be read.
std::shared_ptr<platform::home::DXCharacteristic> firstReadableCharacteristic(
    const PairingStressTest::AccessoryRef& accessory) {
    // An accessory without a readable characteristic gives null, and readValueFromAccessory then
    // has nothing to send.
    for (const auto& service : accessory->services()) {
        for (const auto& c : service->characteristics()) {
            const auto& properties = c->properties();
            if (std::find(properties.begin(), properties.end(), platform::home::DXCharacteristicPropertyReadable) !=
                properties.end())
                return c;
        }
    }
    return nullptr;
}

}  // namespace

PairingStressTest::PairingStressTest() : StressTest({op::kUnpairAccessory, "unpairTime", "pairTime"}) {}

std::shared_ptr<PairingStressTest> PairingStressTest::make() {
    return std::shared_ptr<PairingStressTest>(new PairingStressTest());
}

PairingStressTest::AccessoryRef PairingStressTest::foundAccessory() const {
    std::lock_guard lock(m_);
    // Returns a shared_ptr copy, so the accessory stays valid even if the run clears the member
    // right afterwards.
    return foundAccessory_;
}

bool PairingStressTest::lookingForAccessory() const {
    std::lock_guard lock(m_);
    return lookingForAccessory_;
}

bool PairingStressTest::pairFailed() const {
    std::lock_guard lock(m_);
    return pairFailed_;
}

bool PairingStressTest::readFailed() const {
    std::lock_guard lock(m_);
    return readFailed_;
}

bool PairingStressTest::unpairFailed() const {
    std::lock_guard lock(m_);
    return unpairFailed_;
}

// Blocks until the iteration is over. The test must be owned by a shared_ptr, as make() arranges,
// because the browser and the completions are given pointers to it.
void PairingStressTest::runWithAccessoryName(const std::string& name, const HomeRef& home, const std::string& passcode,
                                             const Reply& reply) {
    browser_ = platform::home::DXAccessoryBrowser::make();
    browser_->setDelegate(selfAs<PairingStressTest>());
    {
        std::lock_guard lock(m_);
        // Must be set before the search, since the browser callback compares every find with it.
        targetName_ = name;
    }
    consoleLog("Running test#" + std::to_string(testCount()));
    beginRecord({{"accessoryName", Value(name)}}, {"accessoryName"});

    findAccessoryWithName(name);
    // A local reference that lasts for the whole iteration; the member is cleared after the
    // removal.
    const AccessoryRef accessory = foundAccessory();
    {
        std::lock_guard lock(m_);
        record_.write("targetAccessory", Value(accessory ? "Found" : "Cannot find accessory"));
    }

    if (accessory) {
        pairAccessory(accessory, home, passcode);
        // A failed pairing ends the iteration here: there is nothing to read or remove.
        if (!pairFailed()) {
            pause();
            readValueFromAccessory(accessory);
            pause();
            unpairAccessory(accessory, home);
            pause();
            {
                std::lock_guard lock(m_);
                // Cleared so that a non-null value after the next search proves a new find, not
                // the one left from before the pairing.
                foundAccessory_ = nullptr;
            }
            findAccessoryWithName(name);
            if (foundAccessory()) {
                std::lock_guard lock(m_);
                // Replaces the value that the removal's completion set. If the read failed but the
                // removal worked, success_ is true up to here and the record now gets "NO".
                success_ = !pairFailed_ && !readFailed_ && !unpairFailed_;
                record_.write("success", Value(success_ ? "YES" : "NO"));
            } else {
                // Counted against the removal, because an accessory that does not show up again
                // was not released properly as far as the run can tell.
                failIteration(kPairingNotFoundAgainReason, op::kUnpairAccessory);
            }
        }
    } else if (findAccessoryWithNameInHome(name, home)) {
        // Left in the home by an earlier run: remove it so that the next iteration finds it
        // unpaired.  The outcome is the removal's.
        unpairAccessory(foundAccessory(), home);
        pause();
        {
            std::lock_guard lock(m_);
            foundAccessory_ = nullptr;
        }
        // The result of this search is not examined and does not change the outcome.
        findAccessoryWithName(name);
    } else {
        failIteration(kPairingNotFoundReason, op::kPairAccessory);
    }

    replyWithRecord(reply);
}

void PairingStressTest::failIteration(const char* reason, const char* operation) {
    StressIterationRecord snapshot;
    {
        std::lock_guard lock(m_);
        success_ = false;
        record_.set("success", Value("NO"));
        record_.set("failureReason", Value(reason));
        record_.append("success");
        record_.append("failureReason");
        // The copy is taken under the lock and reported outside it, so m_ is not held while the
        // reporter runs.
        snapshot = record_;
    }
    reportFailure(snapshot, operation);
}

// Leaves its result in foundAccessory_. It does not clear an earlier result, so a caller that
// wants proof of a new find must do that first.
void PairingStressTest::findAccessoryWithName(const std::string& name) {
    auto signal = Semaphore::make();
    {
        std::lock_guard lock(m_);
        // The semaphore and the flag are in place before the search starts; a callback that came
        // earlier would be ignored.
        findAcc_ = signal;
        lookingForAccessory_ = true;
    }
    browser_->startSearchingForNewAccessories();
    // The browser may know the accessory already and not announce it again, so its present list is
    // checked before waiting.
    for (const auto& accessory : browser_->discoveredAccessories()) {
        if (accessory->name() != name) continue;
        {
            std::lock_guard lock(m_);
            foundAccessory_ = accessory;
            // Closes the search, so a callback for the same accessory that arrives now is dropped.
            lookingForAccessory_ = false;
        }
        browser_->stopSearchingForNewAccessories();
        return;
    }
    // Whether the wait ran out does not matter: foundAccessory() says whether the accessory came.
    // The search stays open (lookingForAccessory) so that a find already under way still lands.
    (void)waitForOperation(*signal);
    browser_->stopSearchingForNewAccessories();
}

void PairingStressTest::accessoryBrowserDidFindNewAccessory(
    const std::shared_ptr<platform::home::DXAccessoryBrowser>& browser, const AccessoryRef& accessory) {
    (void)browser;
    if (!accessory) return;
    const std::string name = accessory->name();  // asks the framework: before the test's lock
    std::shared_ptr<Semaphore> signal;
    {
        std::lock_guard lock(m_);
        // Testing and clearing the flag under the same lock lets just the first matching find
        // through; later ones and other names are ignored.
        if (!lookingForAccessory_ || name != targetName_) return;
        foundAccessory_ = accessory;
        lookingForAccessory_ = false;
        // Copied under the lock because the next search replaces the member. Signalling after the
        // lock is released means that the woken run does not have to wait for it.
        signal = findAcc_;
    }
    if (signal) signal->signal();
}

// Looks among the accessories already paired into the home and takes the first with this name. A
// null home counts as not found, and foundAccessory_ is then left alone.
bool PairingStressTest::findAccessoryWithNameInHome(const std::string& name, const HomeRef& home) {
    if (!home) return false;
    for (const auto& accessory : home->accessories()) {
        if (accessory->name() != name) continue;
        std::lock_guard lock(m_);
        foundAccessory_ = accessory;
        return true;
    }
    return false;
}

void PairingStressTest::pairAccessory(const AccessoryRef& accessory, const HomeRef& toHome,
                                      const std::string& withPasscode) {
    {
        std::lock_guard lock(m_);
        pairFailed_ = false;
    }
    auto signal = Semaphore::make();
    const auto start = startTime();
    // Holds the test and the semaphore by shared_ptr, so a completion that arrives after the
    // timeout still finds both alive.
    auto completion = [test = selfAs<PairingStressTest>(), start, signal](std::optional<Error> error) {
        const double interval = secondsSince(start);
        std::optional<StressIterationRecord> failure;
        bool addTime = false;
        {
            std::lock_guard lock(test->m_);
            // Kept for unpairAccessory, which adds its own time to it for the combined figure.
            test->pairInterval_ = interval;
            test->record_.write("pairTime", Value(interval));
            if (error) {
                test->pairFailed_ = true;
                test->record_.writeError("pairError", Model::translate(error), kPairingPairErrorReason);
                failure = test->record_;
            } else {
                // A success that comes after the timeout does not enter the time statistics, and
                // pairFailed_ stays as the timeout set it. The record still receives the measured
                // time.
                addTime = !test->pairTimedOut_;
            }
        }
        if (failure) test->reportFailure(*failure, op::kPairAccessory);
        if (addTime) StressTestReporter::shared().addTimeResult(interval, op::kPairAccessory);
        // Signalled last, so that the flags and the record are complete when the run wakes.
        signal->signal();
    };
    // Without a home no call goes out and nothing signals, so the wait below ends in its timeout
    // branch.
    if (toHome) {
        toHome->addAccessory(accessory, withPasscode, std::move(completion));
    }
    awaitOperation(*signal, op::kPairAccessory, [this] {
        // This flag is for the completion, should it still come; pairFailed_ below is what stops
        // the run from going on to read and remove.
        pairTimedOut_ = true;
        pairFailed_ = true;
    });
}

// A failed read does not stop the iteration: the removal still follows, and readFailed_ turns the
// final result to "NO".
void PairingStressTest::readValueFromAccessory(const AccessoryRef& accessory) {
    auto signal = Semaphore::make();
    if (const auto characteristic = accessory ? firstReadableCharacteristic(accessory) : nullptr) {
        characteristic->readValueWithCompletionHandler(
            [test = selfAs<PairingStressTest>(), signal](std::optional<Error> error) {
                std::optional<StressIterationRecord> failure;
                {
                    std::lock_guard lock(test->m_);
                    // Too late: the run has gone on without it and counted the read as failed.
                    if (!test->readTimedOut_ && error) {
                        test->readFailed_ = true;
                        test->record_.writeError("readError", Model::translate(error), kPairingReadErrorReason);
                        failure = test->record_;
                    }
                }
                if (failure) test->reportFailure(*failure, op::kReadValue);
                signal->signal();
            });
    }
    // True means that the completion has signalled and has already dealt with any error.
    if (waitForOperation(*signal)) return;
    StressIterationRecord snapshot;
    {
        std::lock_guard lock(m_);
        // Set under the lock that the completion takes before it tests the flag, so an error
        // arriving later cannot overwrite the timeout entry.
        readTimedOut_ = true;
        readFailed_ = true;
        record_.write("readError", Value(kPairingReadTimedOut));
        snapshot = record_;
    }
    reportFailure(snapshot, op::kReadValue);
}

// Serves both the normal iteration and the clean-up of an accessory left in the home. As with
// pairing, a null home sends no call and runs into the timeout.
void PairingStressTest::unpairAccessory(const AccessoryRef& accessory, const HomeRef& fromHome) {
    auto signal = Semaphore::make();
    const auto start = startTime();
    auto completion = [test = selfAs<PairingStressTest>(), start, signal](std::optional<Error> error) {
        const double t = secondsSince(start);
        std::optional<StressIterationRecord> failure;
        std::optional<double> combined;
        {
            std::lock_guard lock(test->m_);
            test->record_.write("unpairTime", Value(t));
            if (error) {
                test->unpairFailed_ = true;
                test->record_.writeError("unpairError", Model::translate(error), kPairingUnpairErrorReason);
                failure = test->record_;
            } else if (!test->unpairTimedOut_) {
                // Provisional in a normal iteration, where the run recomputes it after the last
                // search; in the clean-up case it stands.
                test->success_ = true;
                // Pairing plus removal time, without the read and the pauses: 2.5 s and 1.0 s give
                // 3.5 s.
                combined = test->pairInterval_ + t;
            }
        }
        if (failure) test->reportFailure(*failure, op::kUnpairAccessory);
        // Holds a value just when the removal succeeded in time, so both statistics get an entry
        // or neither does.
        if (combined) {
            StressTestReporter::shared().addTimeResult(t, op::kUnpairAccessory);
            StressTestReporter::shared().addTimeResult(*combined, op::kCombinedIterationTimes);
        }
        signal->signal();
    };
    if (fromHome) {
        fromHome->removeAccessory(accessory, std::move(completion));
    }
    awaitOperation(*signal, op::kUnpairAccessory, [this] {
        unpairTimedOut_ = true;
        unpairFailed_ = true;
    });
}

}  // namespace vetrix
