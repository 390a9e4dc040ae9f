// The test tree screen: new tests (with or without the name prompt) and the toolboxes' requests
// to add API steps.

#include "app/screens/editor/TestViewController.h"

#include "framework/store/APIParameterEnum.h"
#include "framework/store/DataManager.h"
#include "framework/store/RecordValues.h"
#include "framework/store/Test.h"
#include "framework/store/TestHeader.h"
#include "framework/store/TestUtilities.h"
#include "platform/dispatch/Queue.h"
#include "platform/persistence/Predicate.h"
#include "platform/ui/AlertAction.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/RunLoopTimer.h"

namespace vetrix {

using namespace platform::ui;
using platform::foundation::Value;
using trelmo::DataManager;
using trelmo::TestHeader;
using trelmo::TestUtilities;

namespace {

constexpr std::int64_t kStatusNotScheduled = 2;

// The not-scheduled root test named `name` (the last by index), or nothing.
TestViewController::HeaderPtr notScheduledRootNamed(const std::optional<std::string>& name) {
    // The nil parent limits the search to root headers, and status 2 leaves out result copies of
    // the same name. An absent name is bound as an empty Value rather than as text.
    auto predicate = platform::persistence::Predicate::parse(
        "name = %@ AND parentid = nil AND test.result = %lu", {name ? Value(*name) : Value(), Value(kStatusNotScheduled)});
    if (!predicate) return nullptr;
    auto& store = DataManager::sharedInstance();
    auto found = store.addOrFetchEntity(TestHeader::kEntityName, predicate.value(), std::string(TestHeader::kIndex),
                                        nullptr, false, store.managedObjectContext());
    // A failed fetch and one without matches end alike, so the caller has a single null case to
    // handle.
    if (!found || found->empty()) return nullptr;
    return trelmo::record_values::as<TestHeader>(found->back());
}

}  // namespace

// Without the prompt the test is created before this returns, and `completion` is not called. With
// the prompt the method returns at once, and `completion` runs only after a test has been created
// under an accepted name; cancelling, an empty name or a duplicate leaves it uncalled.
void TestViewController::addNewRootTestHeaderWithTestNamePrompt(bool prompt, std::function<void()> completion) {
    if (!prompt) {
        rootIdentifier_ = TestUtilities::createNewRootTestHeaderWithName("");
        setupFetchedResultsController();
        return;
    }
    // The queued block and the button handler hold the screen weakly, so neither keeps it alive;
    // each locks it again and stops if it has gone.
    std::weak_ptr<TestViewController> weak = self();
    platform::dispatch::Queue::main()->async([weak, completion = std::move(completion)] {
        auto screen = weak.lock();
        if (!screen) return;
        auto alert = AlertController::make("New Test", "Please enter a name for this test.", AlertControllerStyle::Alert);
        alert->addTextField([](TextField& field) { field.setPlaceholder("Test Name"); });
        // The alert owns its action and the action owns this handler, so a strong reference to the
        // alert here would form a cycle that never frees it.
        std::weak_ptr<AlertController> weakAlert = alert;
        alert->addAction(AlertAction::make("Create", AlertActionStyle::Default, [weak, weakAlert, completion](const auto&) {
            auto screen = weak.lock();
            auto shown = weakAlert.lock();
            if (!screen || !shown || shown->textFields().empty()) return;
            const std::string name = shown->textFields().front()->text();
            if (name.empty()) return;
            // Checked before anything is created, so a refused name leaves the store and the open
            // test as they were.
            if (TestUtilities::doesTestExistWithName(name, false)) {
                auto refused = AlertController::make("Duplicate Name", "A test named \"" + name + "\" already exists.",
                                                     AlertControllerStyle::Alert);
                refused->addAction(AlertAction::make("Edit", AlertActionStyle::Cancel));
                screen->presentViewController(refused, true);
                return;
            }
            // The setup call takes no identifier, so the new root has to be stored before it.
            // Completion comes last, so that a step it adds finds the new test open.
            screen->rootIdentifier_ = TestUtilities::createNewRootTestHeaderWithName(name);
            screen->setupFetchedResultsController();
            if (completion) completion();
        }));
        alert->addAction(AlertAction::make("Cancel", AlertActionStyle::Cancel));
        screen->presentViewController(alert, true);
    });
}

void TestViewController::addTestAPIFromViewController(const std::shared_ptr<ViewController>&,
                                                      const std::string& apiIdentifier) {
    // An open test without nodes is no test to add to: it takes the prompt, as no test does.
    if (lastIndex() > 0) {
        addTestAPIWithIdentifier(apiIdentifier);
        return;
    }
    std::weak_ptr<TestViewController> weak = self();
    // The step waits in the completion until a name has been accepted. If the person cancels, it
    // is dropped together with the prompt.
    addNewRootTestHeaderWithTestNamePrompt(true, [weak, apiIdentifier] {
        if (auto screen = weak.lock()) screen->addTestAPIWithIdentifier(apiIdentifier);
    });
}

void TestViewController::addTestAPISFromViewController(const std::shared_ptr<ViewController>&,
                                                       const std::vector<std::string>& identifiers) {
    // The unprompted form is used because it finishes before returning: the loop below can add its
    // steps to the new test straight away, in the order given.
    if (lastIndex() == 0) addNewRootTestHeaderWithTestNamePrompt(false, nullptr);
    for (const auto& identifier : identifiers) addTestAPIWithIdentifier(identifier);
}

// Appends one step directly under the root of an editable test. If the open root has another
// status than not scheduled, the screen first switches to the not-scheduled test of the same name;
// when there is none, the request is logged and nothing changes.
void TestViewController::addTestAPIWithIdentifier(const std::string& apiIdentifier) {
    auto root = getRootTestHeader();
    if (!root) {
        log("No test is open: the step for the API \"" + apiIdentifier + "\" is not added");
        return;
    }
    if (statusOf(root) != kStatusNotScheduled) {
        // A result copy is shown: the step goes to the not-scheduled test of the same name.
        auto editable = notScheduledRootNamed(root->name());
        if (!editable || !editable->rootIdentifier()) {
            log("No not-scheduled test is named \"" + root->name().value_or("") + "\": the step for the API \"" +
                apiIdentifier + "\" is not added");
            return;
        }
        // The old list is dropped while the old root is still set, and the controller is set up
        // again once the new identifier is stored. `root` must follow too, since it supplies the
        // parent identifier below.
        dropTreeList();
        rootIdentifier_ = editable->rootIdentifier();
        setupFetchedResultsController();
        root = editable;
    }
    // Read after a possible switch, so that it counts the rows of the test that receives the step.
    // With rows 0 to 4 it is 5, which becomes the new node's index and puts it last.
    const auto index = lastIndex();
    // If no node could be created, the tree gains nothing, while the save and the delayed scroll
    // still run.
    if (auto node = TestUtilities::createNewTestHeaderForAPIWithIdentifier(apiIdentifier)) {
        node->setRootIdentifier(rootIdentifier_);
        node->setParentid(root->identifier());
        node->setIndex(index);
    }
    DataManager::sharedInstance().save();
    std::weak_ptr<TestViewController> weak = self();
    // A one-shot timer puts the scroll off until after this call has returned, instead of running
    // it against the table as it stands right after the save.
    RunLoopTimer::scheduledTimer(kScrollDelaySeconds, false, [weak](RunLoopTimer&) {
        if (auto screen = weak.lock()) screen->scrollToBottom();
    });
}

void TestViewController::scrollToBottom() {
    auto t = table();
    if (!t) return;
    const auto rows = t->numberOfRowsInSection(0);
    // The check keeps an empty table from being asked for row -1.
    if (rows > 0) t->scrollToRowAtIndexPath(IndexPath{0, rows - 1}, TableViewScrollPosition::Bottom, true);
}

std::shared_ptr<trelmo::APIParameterEnum> TestViewController::fetchAPIParameterEnumHavingName(
    const std::string& name) const {
    return TestUtilities::fetchAPIParameterEnumHavingName(name);
}

}  // namespace vetrix
