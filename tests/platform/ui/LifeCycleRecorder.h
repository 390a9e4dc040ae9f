/*
 * Gives tests a view controller that turns its life-cycle callbacks into strings in a journal held
 * by shared pointer, so calls on several screens land in one list in the order they happened. The
 * overrides go through note(), which puts the screen's name in front. Segue preparation is logged
 * the same way, and the destination is kept too, so a test can compare it with the screen that
 * ends up on top.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/NavigationController.h"
#include "platform/ui/StoryboardSegue.h"
#include "platform/ui/ViewController.h"

namespace uitest {

// A screen that writes each life-cycle call, "<name>.<call>", into a shared journal.
class Recorder : public platform::ui::ViewController {
public:
    Recorder(std::string name, std::shared_ptr<std::vector<std::string>> journal)
        : name_(std::move(name)), journal_(std::move(journal)) {
        // Reads the member because the parameter has already been moved from.
        setTitleQuietly(name_);
    }
    std::string className() const override { return "Recorder"; }
    const std::string& name() const { return name_; }
    void viewDidLoad() override { note("load"); }
    void viewWillAppear(bool) override { note("willAppear"); }
    void viewDidAppear(bool) override { note("didAppear"); }
    void viewWillDisappear(bool) override { note("willDisappear"); }
    void viewDidDisappear(bool) override { note("didDisappear"); }
    void prepareForSegue(platform::ui::StoryboardSegue& segue, const std::any&) override {
        note("prepare:" + segue.identifier());
        prepared.push_back(segue.destinationViewController());
    }
    std::vector<std::shared_ptr<platform::ui::ViewController>> prepared;

    // The journal is dereferenced unchecked, so the constructor needs a non-null one.
    void note(const std::string& what) { journal_->push_back(name_ + "." + what); }

private:
    std::string name_;
    std::shared_ptr<std::vector<std::string>> journal_;
};

}  // namespace uitest
