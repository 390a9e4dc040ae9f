#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/PickerView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TableViewController.h"
#include "platform/ui/ViewController.h"

namespace vetrix {

// Who hears the mode the user picked: 0 test mode, 1 certification mode.
class DMModePickerTableViewControllerDelegate {
public:
    virtual ~DMModePickerTableViewControllerDelegate() = default;
    virtual void userSelectedMode(std::uint64_t mode) = 0;
};

// A mode row: its picture, title and description.
class DMModePickerTableViewCell : public platform::ui::TableViewCell {
public:
    static constexpr const char* kDescriptionName = "DMModePickerTableViewCell";
    using TableViewCell::TableViewCell;
    std::string className() const override { return "DMModePickerTableViewCell"; }

    // The toolkit's wake-up, then the picture clips to its bounds.
    void awakeFromNib() override;

    std::weak_ptr<platform::ui::ImageView> dmImageView;
    std::weak_ptr<platform::ui::Label> titleLabel, descriptionLabel;
};

// Two large rows under "Select Mode": test mode and certification mode.  A tap closes the picker
// and tells the delegate, when the delegate is one (the delegate is held weakly and checked for the
// protocol's type).  Made anew each time it is shown.  Main queue only.
class DMModePickerTableViewController : public platform::ui::TableViewController {
public:
    static constexpr const char* kReuseIdentifier = "cell";
    static constexpr double kRowHeight = 150;
    static constexpr const char* kHeading = "Select Mode";

    struct Mode {
        std::uint64_t value;
        const char* title;
        const char* description;
        const char* image;
    };
    static const Mode kModes[2];

    DMModePickerTableViewController() = default;
    std::string className() const override { return "DMModePickerTableViewController"; }

    // Any object may be set; only one that adopts the protocol hears the choice.
    std::weak_ptr<void> delegate;
    template <typename T>
    void setDelegate(const std::shared_ptr<T>& object) {
        delegate = object;
        conforming_.reset();
        if constexpr (std::is_polymorphic_v<T>)
            conforming_ = std::dynamic_pointer_cast<DMModePickerTableViewControllerDelegate>(object);
    }

    void viewDidLoad() override;
    std::int64_t numberOfSectionsInTableView(platform::ui::TableView&) override { return 1; }
    std::int64_t tableViewNumberOfRowsInSection(platform::ui::TableView&, std::int64_t) override { return 2; }
    std::optional<double> tableViewHeightForRowAtIndexPath(platform::ui::TableView&,
                                                           const platform::ui::IndexPath&) override {
        return kRowHeight;
    }
    std::shared_ptr<platform::ui::TableViewCell> tableViewCellForRowAtIndexPath(
        platform::ui::TableView& table, const platform::ui::IndexPath& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(platform::ui::TableView& table,
                                          const platform::ui::IndexPath& indexPath) override;

private:
    void registerNibs();
    void setupTableView();
    void addTableHeaderView();
    void removeExtraSeparatorsFromTableView();

    // The delegate seen as the protocol, when it adopts it (expires with the delegate).
    std::weak_ptr<DMModePickerTableViewControllerDelegate> conforming_;
};

// A picker wheel and a Done button that closes the screen; nothing opens it and nothing reads
// its wheel.
class DMUserModePickerViewController : public platform::ui::ViewController {
public:
    static constexpr const char* kDescriptionName = "DMUserModePickerViewController";
    DMUserModePickerViewController() : ViewController(kDescriptionName) {}
    std::string className() const override { return "DMUserModePickerViewController"; }
    void done() { dismissViewControllerAnimated(true); }

    std::weak_ptr<platform::ui::PickerView> modePicker;
};

// The cell's and the user-mode screen's descriptions.
void registerModePickerInterfaceDescriptions();

}  // namespace vetrix
