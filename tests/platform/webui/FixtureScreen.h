#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/ViewController.h"

namespace platform::ui {
class Button;
class Label;
class Switch;
class TableView;
class TextField;
class TextView;
class View;
}  // namespace platform::ui

namespace webuitest {

// A screen with one of each thing the front end must handle, laid out by frames and constraints,
// and a record of what the user did to it.  Used by the front end's tests and by the program the
// browser tests drive.  Main queue only, but for the counters.
class FixtureScreen : public platform::ui::ViewController {
public:
    static constexpr const char* kSecret = "hunter2-do-not-leak";
    static constexpr const char* kShared = "Lamp report: on since 07:00";
    static constexpr const char* kMarkupName = "<b>Lamp</b><img src=x onerror=alert(1)>";

    std::string className() const override { return "FixtureScreen"; }
    void viewDidLoad() override;

    std::atomic<int> taps{0};
    std::atomic<int> tapsOffMain{0};
    std::atomic<int> refusedTaps{0};  // hidden, disabled and covered buttons
    std::string alertChoice;
    std::vector<std::string> rowsSelected;

    std::shared_ptr<platform::ui::Label> countLabel;
    std::shared_ptr<platform::ui::Button> tapButton;
    std::shared_ptr<platform::ui::Button> hiddenButton;
    std::shared_ptr<platform::ui::Button> disabledButton;
    std::shared_ptr<platform::ui::Button> coveredButton;
    std::shared_ptr<platform::ui::View> cover;
    std::shared_ptr<platform::ui::TextField> digits;
    std::shared_ptr<platform::ui::TextField> secret;
    std::shared_ptr<platform::ui::Switch> power;
    std::shared_ptr<platform::ui::Label> powerLabel;
    std::shared_ptr<platform::ui::TextView> console;
    std::shared_ptr<platform::ui::TableView> table;
    std::shared_ptr<platform::ui::Label> tickLabel;

    // Appends lines to the console (main queue).
    void log(const std::string& line);
    // Presents the alert whose actions are "Keep" and "Remove".
    void askToRemove();

private:
    std::shared_ptr<void> keep_;  // the table's data source and delegate, the field's delegate
};

}  // namespace webuitest
