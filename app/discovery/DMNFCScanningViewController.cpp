/*
 * Lays out the modal NFC scanning screen and links its Cancel button to the engine's waiting test.
 * Both interface descriptions have to be registered before the screen is built, because its
 * builder creates the container from a description of its own. Appearing starts the scan
 * animation; cancelling records the cancel, dismisses the screen if it is presented, and then
 * signals the engine's semaphore.
 */
#include "app/discovery/DMNFCScanningViewController.h"

#include "app/discovery/DMNFCScanningContainerView.h"
#include "app/engine/VTDDomora.h"
#include "platform/ui/Button.h"
#include "platform/ui/Control.h"
#include "platform/ui/InterfaceDescription.h"
#include "platform/ui/Screen.h"

namespace vetrix {

using namespace platform::ui;

namespace {

using Scanning = DMNFCScanningViewController;

std::vector<std::shared_ptr<View>> buildScanning(const std::shared_ptr<Responder>& owner) {
    const auto bounds = platform::ui::Screen::main().bounds();
    const double width = bounds.size.width;
    auto root = std::make_shared<View>(bounds);
    root->setBackgroundColor(Color::whiteColor());
    auto content = DMNFCScanningContainerView::initWithFrame(Rect(20, 120, width - 40, 260));
    content->setAccessibilityIdentifier("nfcscan.content");
    auto cancel = Button::withType(ButtonType::System);
    cancel->setFrame(Rect(20, 400, width - 40, 44));
    cancel->setTitle(Scanning::kCancelTitle, ControlState::Normal);
    cancel->setAccessibilityIdentifier("nfcscan.cancel");
    root->addSubview(content);
    root->addSubview(cancel);
    if (auto screen = std::dynamic_pointer_cast<Scanning>(owner)) {
        screen->nfcScanningView = content;
        cancel->addTarget(screen, &Scanning::cancelAndDismiss, ControlEvent::TouchUpInside);
    }
    return {root};
}

}  // namespace

void registerNFCScanningInterfaceDescriptions() {
    registerNFCScanningContainerDescription();
    InterfaceDescription::registerNamed(DMNFCScanningViewController::kDescriptionName, buildScanning);
}

void DMNFCScanningViewController::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    isPresent_.store(true);
    if (!nfcScanningView) return;
    // Applied on appearance, so an nfcScanType set after construction but before presentation
    // still selects the instruction.
    nfcScanningView->setType(nfcScanType);
    nfcScanningView->beginScan();
}

void DMNFCScanningViewController::cancelAndDismiss(const std::shared_ptr<Control>&) {
    // Recorded before the signal, so that the woken test finds it.
    userCancelled_.store(true);
    auto self = std::static_pointer_cast<DMNFCScanningViewController>(sharedController());
    // The strong capture keeps the screen alive until the completion has run. The present flag is
    // cleared before the signal, so the woken test already reads false.
    auto finish = [self] {
        self->isPresent_.store(false);
        auto engine = self->engine_.lock();
        // A screen made without an engine, or one whose engine is gone, signals the shared engine
        // instead.
        auto semaphore = engine ? engine->timerFiredSemaphore() : VTDDomora::sharedInstance().timerFiredSemaphore();
        if (semaphore) semaphore->signal();
    };
    // A screen no longer presented has nothing to dismiss: the test is released at once.
    if (presentingViewController()) dismissViewControllerAnimated(true, finish);
    else finish();
}

}  // namespace vetrix
