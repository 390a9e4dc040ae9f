#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/screens/certification/DMModePickerTableViewController.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TableViewDataSource.h"
#include "platform/ui/TableViewDelegate.h"
#include "platform/ui/ViewController.h"

namespace vetrix {

// A row of the root menu: a round picture, a title and a description.
class CertificationTableViewCell : public platform::ui::TableViewCell {
public:
    static constexpr const char* kDescriptionName = "CertificationTableViewCell";
    static constexpr const char* kReuseIdentifier = "CertificationTableViewCellIdentifier";
    using TableViewCell::TableViewCell;

    void awakeFromNib() override;
    // The picture becomes a circle: corner radius half its width, clipped.
    void setup();

    std::weak_ptr<platform::ui::ImageView> customImageView;
    std::weak_ptr<platform::ui::Label> titleTextLabel, descriptionTextLabel;
};

// The program's first screen: a menu of two rows.  Row 0 opens a new service-test screen, row 1
// the stress tester.  Loading it puts the process into the service-test application type (2) and
// makes the accessory registry.  Its "Mode" button offers the mode picker, whose choice opens the
// service-test or the certification screen.  Main queue only.
class CertificationViewController : public platform::ui::ViewController,
                                    public platform::ui::TableViewDataSource,
                                    public platform::ui::TableViewDelegate,
                                    public DMModePickerTableViewControllerDelegate {
public:
    static constexpr const char* kDescriptionName = "CertificationViewController";
    static constexpr const char* kModeButtonTitle = "Mode";
    static constexpr const char* kModeButtonIdentifier = "menu.button.Mode";
    static constexpr double kRowHeight = 150;

    CertificationViewController() : ViewController(kDescriptionName) {}
    std::string className() const override { return "CertificationViewController"; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void addTableHeaderView();
    void registerNibs();

    std::int64_t tableViewNumberOfRowsInSection(platform::ui::TableView& table, std::int64_t section) override;
    std::shared_ptr<platform::ui::TableViewCell> tableViewCellForRowAtIndexPath(
        platform::ui::TableView& table, const platform::ui::IndexPath& indexPath) override;
    std::optional<double> tableViewHeightForRowAtIndexPath(platform::ui::TableView& table,
                                                           const platform::ui::IndexPath& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(platform::ui::TableView& table,
                                          const platform::ui::IndexPath& indexPath) override;

    // A new toolbox and service-test screen, handed to the engine and presented over the menu.
    void loadTestMode();
    // A new certification screen and toolbox, presented as the service-test screen is; the engine
    // keeps the screen it had until a run starts on the new one.
    void loadCertificationMode();
    // Presents a new mode picker with the menu as its delegate.
    void showDMModePicker();
    // 0 opens the service-test screen, 1 the certification screen; others nothing.
    void userSelectedMode(std::uint64_t mode) override;
    void shortCircuitToTestMode() { loadTestMode(); }
    // The stress tester's storyboard "StressTestController"; while it does not exist a tap
    // presents nothing and logs one line.
    void loadStressMode();
    // Presents `screen` in one spring animation and fades the menu's table out.
    void addTestViewControllerWithTableView(const std::shared_ptr<platform::ui::ViewController>& screen,
                                            const std::shared_ptr<platform::ui::TableView>& table);
    void configureTestModeForCell(CertificationTableViewCell& cell, const platform::ui::IndexPath& indexPath);

    std::weak_ptr<platform::ui::TableView> certificationTableView;

private:
    // The service-test screen last handed to the engine, which holds its screen weakly: kept
    // until the next opening replaces it, so a run that goes on after "Sign Out" still has its
    // console.
    std::shared_ptr<platform::ui::ViewController> lastServiceScreen_;
};

// The menu's, the cell's and the service-test screen's descriptions, and the menu's screen
// factory.  The program calls it once at start; tests in their set-up.
void registerCertificationInterfaceDescriptions();
// The settings, results and step-detail screens' descriptions (DMRunScreens.cpp).
void registerRunScreensInterfaceDescriptions();

}  // namespace vetrix
