#pragma once

#include <any>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/stress/AccessoryStressController.h"
#include "app/stress/CameraStreamStressController.h"
#include "app/stress/PairingStressController.h"
#include "platform/home/DXHomeManager.h"
#include "platform/ui/TableViewController.h"

namespace vetrix {

// The first picker of the stress tester: the homes of the engine's home manager (at most ten
// rows, the last "Create new home" while there is room), each with a detail by test type.  A pick
// writes the home into the run controller of the test type and goes on to the accessory picker
// ("selectPaired") or, for pairing runs, the pairing target picker ("selectUnpaired").
//
// While it is on the navigation stack the screen is the home manager's delegate, so the list
// follows homes added and removed elsewhere.  It keeps the delegate it replaced (the engine) and
// gives it back when it leaves the stack, so that the engine hears of home changes again.
//
// Threads: the screen runs on the main queue; the manager's delegate calls and the completion of
// a home's creation arrive on the home framework's queue and hop to the main queue before they
// touch the list or the table.
class StressHomeSelector : public platform::ui::TableViewController, public platform::home::DXHomeManagerDelegate {
public:
    static constexpr const char* kSceneName = "StressHomeSelector";
    static constexpr const char* kCellIdentifier = "Cell";
    static constexpr std::int64_t kMaximumRows = 10;
    using HomeRef = std::shared_ptr<platform::home::DXHome>;

    StressHomeSelector();
    ~StressHomeSelector() override;
    std::string className() const override { return "StressHomeSelector"; }

    std::int32_t testMode() const { return testMode_; }
    void setTestMode(std::int32_t mode) { testMode_ = mode; }
    const std::vector<HomeRef>& homes() const { return homes_; }
    const std::shared_ptr<platform::home::DXHomeManager>& manager() const { return manager_; }

    void viewDidLoad() override;
    void willMoveToParentViewController(const std::shared_ptr<platform::ui::ViewController>& parent) override;
    void prepareForSegue(platform::ui::StoryboardSegue& segue, const std::any& sender) override;

    // Writes `home` into the test type's run controller, then moves on to the next picker.
    void selectHome(HomeRef home);  // by value: the refresh it runs replaces the list it may come from
    // The "Create Home" prompt; "Enter" creates a home with the trimmed name.
    void createHome();
    // Asks the home manager for a new home; its error shows in "Error creating Home", a new home
    // is picked at once.  Nothing without a home manager.
    void createHomeWithName(const std::string& name);
    // The detail of a home's row: accessories ("1 acc", "%d accs"), camera accessories
    // ("1 profile", "%d profiles") or, for pairing, nothing.
    std::string detailForHome(const HomeRef& home) const;
    // A new snapshot of the manager's homes, and the table reloaded.
    void getUpdatedHomes();
    // "Done": back to the main stress screen.
    void doneWithTargets();

    // Table.
    std::int64_t tableViewNumberOfRowsInSection(platform::ui::TableView&, std::int64_t section) override;
    std::shared_ptr<platform::ui::TableViewCell> tableViewCellForRowAtIndexPath(
        platform::ui::TableView& table, const platform::ui::IndexPath& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(platform::ui::TableView& table,
                                          const platform::ui::IndexPath& indexPath) override;
    bool tableViewCanEditRowAtIndexPath(platform::ui::TableView&, const platform::ui::IndexPath&) override {
        return false;
    }

    // Home manager delegate (framework queue).
    void homeManagerDidUpdateHomes(const std::shared_ptr<platform::home::DXHomeManager>& manager) override;
    void homeManagerDidAddHome(const std::shared_ptr<platform::home::DXHomeManager>& manager,
                               const HomeRef& home) override;
    void homeManagerDidRemoveHome(const std::shared_ptr<platform::home::DXHomeManager>& manager,
                                  const HomeRef& home) override;

private:
    std::shared_ptr<StressHomeSelector> self();
    // getUpdatedHomes on the main queue, if the screen is still there.
    void refreshOnMainQueue();
    // The home of the run controller of the test type.
    HomeRef chosenHome() const;
    // Gives the manager back the delegate this screen replaced (once).
    void giveBackHomeManager();

    std::shared_ptr<platform::home::DXHomeManager> manager_;
    std::vector<HomeRef> homes_;
    std::shared_ptr<PairingStressController> pairStress_;
    std::shared_ptr<AccessoryStressController> accStress_;
    std::shared_ptr<CameraStreamStressController> camStress_;
    std::int32_t testMode_ = 0;
    std::weak_ptr<platform::home::DXHomeManagerDelegate> replacedDelegate_;
    bool holdsManager_ = false;
};

}  // namespace vetrix
