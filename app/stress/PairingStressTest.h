#pragma once

#include <memory>
#include <string>

#include "app/stress/StressTest.h"
#include "platform/dispatch/Semaphore.h"
#include "platform/home/DXAccessoryBrowser.h"
#include "platform/home/DXForward.h"

namespace vetrix {

// One iteration of a pairing stress run: finds the named accessory among the unpaired ones the
// accessory browser offers, adds it to the home with its setup code, reads one value from it,
// removes it and checks that the browser offers it again.  The pairing and the removal are timed,
// checked against the thresholds and added to the result store ("Pair Accessory", "Unpair
// Accessory", their sum under "Combined Iteration Times").
//
// An accessory that is not offered but already in the home is removed, and the iteration ends
// there: the next one starts from the unpaired state.
//
// The setup code goes to the home's addAccessory and nowhere else: no record, report, log line or
// console line holds it.
//
//     auto test = PairingStressTest::make();
//     test->setTimeout(30); test->setDelegate(controller); test->setThresholds(thresholds);
//     test->runWithAccessoryName("Lamp", home, code, [](const StressIterationRecord& r, int32_t n, bool ok) {...});
class PairingStressTest : public StressTest, public platform::home::DXAccessoryBrowserDelegate {
public:
    using AccessoryRef = std::shared_ptr<platform::home::DXAccessory>;
    using HomeRef = std::shared_ptr<platform::home::DXHome>;

    static std::shared_ptr<PairingStressTest> make();

    // The iteration, on the run's worker; calls the reply once, as its last step.
    virtual void runWithAccessoryName(const std::string& name, const HomeRef& home, const std::string& passcode,
                              const Reply& reply);

    // Searches the browser for an accessory called exactly `name` (the first in the browser's
    // order), waiting up to the time-out for one to be found; the result is foundAccessory().
    void findAccessoryWithName(const std::string& name);
    // True, and foundAccessory() set, when `home` holds an accessory called exactly `name`.
    bool findAccessoryWithNameInHome(const std::string& name, const HomeRef& home);
    // Adds `accessory` to `toHome` and waits; a failure or time-out sets pairFailed().
    void pairAccessory(const AccessoryRef& accessory, const HomeRef& toHome, const std::string& withPasscode);
    // Reads the first readable characteristic (services and characteristics in the framework's
    // order) and waits; without one nothing is requested and the wait runs out.
    void readValueFromAccessory(const AccessoryRef& accessory);
    // Removes `accessory` from `fromHome` and waits.
    void unpairAccessory(const AccessoryRef& accessory, const HomeRef& fromHome);

    // The browser's find, on the framework's queue: the accessory looked for ends the search.  A
    // find after the search's wait ran out still lands, as the search stays open until one does.
    void accessoryBrowserDidFindNewAccessory(const std::shared_ptr<platform::home::DXAccessoryBrowser>& browser,
                                             const AccessoryRef& accessory) override;

    AccessoryRef foundAccessory() const;
    bool lookingForAccessory() const;
    bool pairFailed() const;
    bool readFailed() const;
    bool unpairFailed() const;

protected:
    // Tests make iterations of their own that reply late or never.
    PairingStressTest();

private:
    // Writes "success" and "failureReason" and reports the failure under `operation`.
    void failIteration(const char* reason, const char* operation);

    std::shared_ptr<platform::home::DXAccessoryBrowser> browser_;
    // Behind m_:
    std::string targetName_;
    AccessoryRef foundAccessory_;
    bool lookingForAccessory_ = false;
    std::shared_ptr<platform::dispatch::Semaphore> findAcc_;
    bool pairFailed_ = false;
    bool readFailed_ = false;
    bool unpairFailed_ = false;
    bool pairTimedOut_ = false;
    bool readTimedOut_ = false;
    bool unpairTimedOut_ = false;
    double pairInterval_ = 0;
};

}  // namespace vetrix
