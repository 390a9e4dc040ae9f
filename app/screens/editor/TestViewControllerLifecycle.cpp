// The test tree screen: closing the open test, copying it under a new name, and inserting another
// stored test into it.

#include "app/screens/editor/TestViewController.h"
#include "framework/store/DataManager.h"
#include "framework/store/RecordValues.h"
#include "framework/store/Test.h"
#include "framework/store/TestHeader.h"
#include "framework/store/TestUtilities.h"
#include "platform/dispatch/Queue.h"
#include "platform/ui/AlertAction.h"
#include "platform/ui/AlertController.h"

namespace vetrix {

using namespace platform::ui;
using trelmo::DataManager;
using trelmo::TestUtilities;

namespace {

constexpr std::int64_t kCopyStatusNotScheduled = 2;

}  // namespace

void TestViewController::createNewTest() {
    dropTreeList();
    rootIdentifier_.reset();
    reloadTable();
    showTrelmoMenu(nullptr);
}

void TestViewController::createNewEditableCopy() {
    presentCopyNamePrompt("Test is Read-Only. Creating a Editable Copy.", "Ok");
}

void TestViewController::duplicateTest() { presentCopyNamePrompt("Duplicate Test", "Duplicate"); }

// The name prompt of both copies, on the next turn of the main queue; its handler holds the screen
// weakly and copies under the first field's text when there is one.
void TestViewController::presentCopyNamePrompt(const std::string& title, const std::string& actionTitle) {
    std::weak_ptr<TestViewController> weak = self();
    platform::dispatch::Queue::main()->async([weak, title, actionTitle] {
        auto screen = weak.lock();
        if (!screen) return;
        auto alert = AlertController::make(title, std::nullopt, AlertControllerStyle::Alert);
        alert->addTextField([](TextField& field) { field.setPlaceholder("New Test Name"); });
        std::weak_ptr<AlertController> weakAlert = alert;
        alert->addAction(AlertAction::make(actionTitle, AlertActionStyle::Default, [weak, weakAlert](const auto&) {
            auto screen = weak.lock();
            auto shown = weakAlert.lock();
            if (!screen || !shown || shown->textFields().empty()) return;
            const std::string name = shown->textFields().front()->text();
            if (!name.empty()) screen->createNewEditableCopyWithName(name);
        }));
        alert->addAction(AlertAction::make("Cancel", AlertActionStyle::Cancel));
        screen->presentViewController(alert, true);
    });
}

// An alert with one action that only closes it, presented on the next turn of the main queue.
void TestViewController::presentAlertLater(const std::string& title, const std::string& message,
                                           const std::string& actionTitle, bool cancelStyle) {
    std::weak_ptr<TestViewController> weak = self();
    platform::dispatch::Queue::main()->async([weak, title, message, actionTitle, cancelStyle] {
        auto screen = weak.lock();
        if (!screen) return;
        auto alert = AlertController::make(title, message, AlertControllerStyle::Alert);
        alert->addAction(
            AlertAction::make(actionTitle, cancelStyle ? AlertActionStyle::Cancel : AlertActionStyle::Default));
        screen->presentViewController(alert, true);
    });
}

void TestViewController::createNewEditableCopyWithName(const std::string& name) {
    if (TestUtilities::doesTestExistWithName(name, false)) {
        presentAlertLater("Error", "A test named \"" + name + "\" already exists.", "Dismiss", true);
        return;
    }
    // Every node of the open test, root first in index order; a run's result copy gives a new
    // not-scheduled test with the same steps and settings and none of the results.
    auto copy = TestUtilities::newTestFromTestHeaders(listedHeaders());
    if (!copy) {
        log("No test is open, or it could not be copied: no copy named \"" + name + "\" is made");
        return;
    }
    rootIdentifier_ = copy;
    testEditingMode_ = kModeDefault;
    // The default mode does not edit rows: a table left editing would keep the earlier mode's
    // selection and handles.
    if (auto t = table(); t && t->isEditing()) leaveTableEditing(false);
    setupFetchedResultsControllerWithRootIdentifier(rootIdentifier_);
    if (auto root = getRootTestHeader()) {
        root->setReadOnly(false);
        root->setFailCount(0);
        if (auto test = root->test()) {
            test->setResult(kCopyStatusNotScheduled);
            test->setResults({});
        }
        root->setName(name);
    }
    reloadTable();
    DataManager::sharedInstance().save();
}

void TestViewController::insertTestWithHeader(const HeaderPtr& header) {
    if (!header) return;
    auto root = getRootTestHeader();
    if (!root) {
        std::weak_ptr<TestViewController> weak = self();
        addNewRootTestHeaderWithTestNamePrompt(true, [weak, header] {
            if (auto screen = weak.lock()) screen->cloneAndAddTestWithHeader(header);
        });
        return;
    }
    if (TestUtilities::testHeaderCanBeEdited(root)) {
        cloneAndAddTestWithHeader(header);
        return;
    }
    presentAlertLater("Error", "This is not allowed on read-only test", "Dismiss", false);
}

void TestViewController::cloneAndAddTestWithHeader(const HeaderPtr& header) {
    const auto source = header ? header->identifier() : std::nullopt;
    if (!source || !rootIdentifier_) {
        log("Nothing to insert, or no test to insert it into");
        return;
    }
    // The list as it stands before the insertion: its nodes move behind the inserted ones.  The
    // screen stops hearing the list meanwhile, so the table sees one rebuilt list at the end.
    const auto before = listedHeaders();
    if (frc_) frc_->setDelegate({});
    const auto inserted = TestUtilities::cloneAndAddTestWithIdentifier(*source, *rootIdentifier_);
    for (std::size_t i = 1; i < before.size(); ++i)
        if (before[i]) before[i]->setIndex(inserted + static_cast<std::int64_t>(i));
    DataManager::sharedInstance().save();
    setupFetchedResultsControllerWithRootIdentifier(rootIdentifier_);
}

}  // namespace vetrix
