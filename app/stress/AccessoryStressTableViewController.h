#pragma once

#include <any>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/stress/AccessoryStressController.h"
#include "app/stress/CameraStreamStressController.h"
#include "app/stress/PairingStressController.h"
#include "app/stress/StressRunController.h"
#include "platform/ui/RunLoopTimer.h"
#include "platform/ui/TableViewController.h"

namespace vetrix {

// The test type of a stress run.
enum StressTestType : std::int32_t {
    kStressReadWriteByAccessory = 0,
    kStressReadWriteByCharacteristic = 1,
    kStressCameraStream = 2,
    kStressPairing = 3,
};

// The main screen of the stress tester, the root of the storyboard "StressTestController"'s
// navigation stack: the pickers and the result list are pushed over it with its segues.  Here it
// holds its fields and hands each pushed screen what it needs (prepareForSegue); "Close" stops
// and resets the three run controllers and closes the stack.
class AccessoryStressTableViewController : public platform::ui::TableViewController {
public:
    static constexpr const char* kSceneName = "AccessoryStressTableViewController";
    // The run state.
    enum State : std::int32_t { kIdle = 0, kInitializing = 1, kRunning = 2, kPaused = 3, kCompleted = 4 };

    AccessoryStressTableViewController();
    std::string className() const override { return "AccessoryStressTableViewController"; }

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    // Hands the pushed screen its data: "results" the sender (a StressResultController::Results),
    // "selectPaired" the test type and the sender (the home), "selectHome" the test type,
    // "selectUnpaired" nothing.
    void prepareForSegue(platform::ui::StoryboardSegue& segue, const std::any& sender) override;
    // "Close": each controller paused, then reset; the refresh timer stopped; the stack dismissed.
    void dismissView();

    std::int32_t testType() const { return testType_; }
    void setTestType(std::int32_t type) { testType_ = type; }

    // Queues a reload of the whole table on the main queue; callable from any thread.
    void reloadTableView();

    // The screen's state, in the order the screen declares it.
    std::int32_t state = kIdle;
    std::vector<double> thresholds;
    std::shared_ptr<CameraStreamStressController> camStress;
    std::shared_ptr<AccessoryStressController> accStress;
    std::shared_ptr<PairingStressController> pairStress;
    bool hasDeletedLogs = false;
    StressRunStatus currentStatus;
    std::shared_ptr<platform::ui::RunLoopTimer> refreshTimer;

private:
    std::int32_t testType_ = kStressReadWriteByAccessory;
};

}  // namespace vetrix
