/*
 * Turns the inherited service-test screen into the certification one by extending its load and
 * overriding the row editing style. Loading switches the header layout, fills the list from the
 * catalogue and then turns row selection off. The two upload button calls share one helper that
 * queues the header change on the main queue, while the other methods touch the interface on the
 * calling thread.
 */
#include "app/screens/certification/DMCertificationViewController.h"

#include "app/run/DMCertUtilities.h"
#include "platform/dispatch/Queue.h"
#include "platform/ui/AlertAction.h"
#include "platform/ui/TableView.h"

namespace vetrix {

using namespace platform::ui;

// The inherited load runs first, because the later steps change the header and table the base
// class holds.
void DMCertificationViewController::viewDidLoad() {
    DMTestViewController::viewDidLoad();
    if (headerView) headerView->showCertificationMode();
    preloadAllDMTestCases();
    lockTableView();
}

void DMCertificationViewController::preloadAllDMTestCases() {
    for (const auto& testCase : DMCertUtilities::sharedInstance().grabAllDMTestCases())
        addTMTestCase(testCase, nullptr);
}

void DMCertificationViewController::lockTableView() {
    if (auto table = testTableView.lock()) table->setAllowsSelection(false);
}

// None offers no delete control, which completes what lockTableView begins.
std::optional<TableViewCellEditingStyle> DMCertificationViewController::tableViewEditingStyleForRowAtIndexPath(
    TableView&, const IndexPath&) {
    return TableViewCellEditingStyle::None;
}

void DMCertificationViewController::presentAlertWithTitleAndMessage(const std::string& title,
                                                                    const std::string& message) {
    auto alert = AlertController::make(title, message, AlertControllerStyle::Alert);
    alert->addAction(AlertAction::make(kDismissTitle, AlertActionStyle::Default, nullptr));
    presentViewController(alert, true, nullptr);
}

namespace {

// The weak pointer lets the screen go away while the block waits in the queue. The header is
// looked up when the block runs, not when it is queued.
void onMainWithHeader(const std::weak_ptr<DMTestViewController>& weak, void (DMTableHeaderView::*change)()) {
    platform::dispatch::Queue::main()->async([weak, change] {
        auto screen = weak.lock();
        if (screen && screen->headerView) ((*screen->headerView).*change)();
    });
}

}  // namespace

void DMCertificationViewController::enableUploadButton() {
    onMainWithHeader(std::dynamic_pointer_cast<DMTestViewController>(shared_from_this()),
                     &DMTableHeaderView::enableUploadButton);
}

void DMCertificationViewController::disableUploadButton() {
    onMainWithHeader(std::dynamic_pointer_cast<DMTestViewController>(shared_from_this()),
                     &DMTableHeaderView::disableUploadButton);
}

}  // namespace vetrix
