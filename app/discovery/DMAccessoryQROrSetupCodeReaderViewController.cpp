/*
 * Shows the camera screen that reads a QR code or a setup-code label and reports the outcome by
 * notification. The interface description builds the views and fills the outlets, the text is
 * adapted before the screen appears, and the camera reader is made once it has appeared. A
 * recognised code, a reader failure and the Cancel button all end in the same finish step, which
 * waits, dismisses the screen and posts the result. The two scan flags must be set by the
 * presenter: both are false at first, and then no code is accepted. Work that touches the screen
 * after a read is moved to the main queue.
 */
#include "app/discovery/DMAccessoryQROrSetupCodeReaderViewController.h"

#include <chrono>

#include "app/engine/VTDDomora.h"
#include "platform/codereader/CameraView.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Control.h"
#include "platform/ui/Font.h"
#include "platform/ui/InterfaceDescription.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"

namespace vetrix {

using platform::codereader::CameraReader;
using platform::codereader::OutputType;
using platform::dispatch::Queue;
using namespace platform::ui;

namespace {

using Screen_ = DMAccessoryQROrSetupCodeReaderViewController;

// A result is handed on this long after it was read.
constexpr auto kFinishDelay = std::chrono::seconds(1);

// Lays the views out from the main screen's width. At a width of 390 the camera box is a square of
// 350 from y 170 to 520, and Cancel starts at 190 + 350 = 540, leaving a gap of 20.
std::vector<std::shared_ptr<View>> buildReader(const std::shared_ptr<Responder>& owner) {
    const auto bounds = platform::ui::Screen::main().bounds();
    const double width = bounds.size.width;
    auto root = std::make_shared<View>(bounds);
    root->setBackgroundColor(Color::whiteColor());
    auto title = std::make_shared<Label>();
    title->setFrame(Rect(20, 60, width - 40, 34));
    title->setFont(Font::systemFont(24, FontWeight::Semibold));
    title->setTextAlignment(TextAlignment::Center);
    title->setText("Scan the Setup Code");
    title->setAccessibilityIdentifier("codereader.title");
    auto usage = std::make_shared<Label>();
    usage->setFrame(Rect(20, 100, width - 40, 60));
    usage->setNumberOfLines(0);
    usage->setTextAlignment(TextAlignment::Center);
    usage->setText("Please position the QR Code or the setup code label to scan in the frame.");
    usage->setAccessibilityIdentifier("codereader.usage");
    auto camera = std::make_shared<View>(Rect(20, 170, width - 40, width - 40));
    camera->setBackgroundColor(Color::blackColor());
    camera->setAccessibilityIdentifier("codereader.camera");
    auto cancel = Button::withType(ButtonType::System);
    cancel->setFrame(Rect(20, 190 + width - 40, width - 40, 44));
    cancel->setTitle("Cancel", ControlState::Normal);
    cancel->setAccessibilityIdentifier("codereader.cancel");
    root->addSubview(title);
    root->addSubview(usage);
    root->addSubview(camera);
    root->addSubview(cancel);
    // The outlets are weak, so it is the root's list of subviews that keeps these views alive.
    // With an owner of another class the views are still built, but no outlet is set and Cancel
    // has no target.
    if (auto screen = std::dynamic_pointer_cast<Screen_>(owner)) {
        screen->titleLabel = title;
        screen->usageLabel = usage;
        screen->cameraView = camera;
        cancel->addTarget(screen, &Screen_::cancelAndDismiss, ControlEvent::TouchUpInside);
    }
    return {root};
}

}  // namespace

void registerCodeReaderInterfaceDescription() {
    InterfaceDescription::registerNamed(DMAccessoryQROrSetupCodeReaderViewController::kDescriptionName, buildReader);
}

void DMAccessoryQROrSetupCodeReaderViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    // The texts from the interface description already suit a setup code, so they are replaced
    // only when QR codes alone are wanted.
    if (!shouldScanQRCode || shouldScanSetupCode) return;
    if (auto title = titleLabel.lock()) title->setText(kQRTitle);
    if (auto usage = usageLabel.lock()) usage->setText(kQRUsage);
}

void DMAccessoryQROrSetupCodeReaderViewController::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    // Made anew at each appearance, replacing the screen's earlier reader. Output types and
    // delegate are set before the view is asked for, because that is what starts the camera.
    cameraReader = CameraReader::make();
    // Both types are requested whatever the flags say; the flags are applied when a result
    // arrives.
    cameraReader->setOutputObjectTypes({OutputType::DomoraCode, OutputType::QRCode});
    cameraReader->setDelegate(std::static_pointer_cast<Screen_>(sharedController()));
    if (auto box = cameraView.lock()) {
        auto picture = cameraReader->view();
        // The picture is a subview of the box, so it takes the box's bounds, in the box's own
        // coordinates, and not its frame.
        picture->setFrame(box->bounds());
        box->addSubview(picture);
        box->bringSubviewToFront(picture);
        box->setClipsToBounds(true);
    } else {
        (void)cameraReader->view();  // the camera starts with its view
    }
    // On a tablet the reader is switched to its other camera, after the view has been set up.
    if (Application::shared().userInterfaceIdiom() == UserInterfaceIdiom::Pad) cameraReader->toggleCamera();
}

void DMAccessoryQROrSetupCodeReaderViewController::cancelAndDismiss(const std::shared_ptr<Control>&) {
    // Cancel travels the same way as a failure: empty text and an error whose "desc" holds the
    // cancel text, so the waiting side needs no separate case for it.
    finish("", platform::foundation::Error(VTDDomora::kErrorDomain, VTDDomora::kErrorCodeFailed, {{"desc", kCancelText}}));
}

void DMAccessoryQROrSetupCodeReaderViewController::cameraReaderDidRecognizeObjects(
    const std::shared_ptr<CameraReader>&, const std::vector<platform::codereader::RecognizedObject>& objects) {
    auto self = std::static_pointer_cast<Screen_>(sharedController());
    // The reader may call from another queue, so the flags are read and the result handed on from
    // the main one. The block holds the screen and its own copy of the objects, which keeps both
    // valid until it runs.
    Queue::main()->async([self, objects] {
        for (const auto& object : objects) {
            // An object without text is skipped and the screen stays open for the next read.
            if (self->shouldScanSetupCode && object.type == OutputType::DomoraCode && object.stringValue)
                self->finish(*object.stringValue, std::nullopt);
            if (self->shouldScanQRCode && object.type == OutputType::QRCode && object.stringValue)
                self->finish(*object.stringValue, std::nullopt);
        }
    });
}

void DMAccessoryQROrSetupCodeReaderViewController::cameraReaderDidFailWithError(
    const std::shared_ptr<CameraReader>&, const platform::foundation::Error& error) {
    // The reader's error is passed on unchanged. No hop is needed here, since the finish step does
    // its work on the main queue.
    finish("", error);
}

void DMAccessoryQROrSetupCodeReaderViewController::finish(const std::string& text,
                                                          const std::optional<platform::foundation::Error>& error) {
    auto self = std::static_pointer_cast<Screen_>(sharedController());
    // The block owns a reference to the screen, so the screen outlives the delay even if it is
    // dismissed in the meantime. Text and error are captured as copies because the references
    // passed in may be gone by then.
    Queue::main()->after(kFinishDelay, [self, text, error] {
        platform::foundation::Dictionary result{{kResultTextKey, text},
                                                {kResultErrorKey, error ? error->toValue() : nullptr}};
        // Run as the completion of the dismissal, so that an observer which presents something
        // next does not meet this screen still in place. The captured reference also keeps the
        // sender pointer valid during the post.
        auto post = [self, result] {
            platform::foundation::NotificationCenter::defaultCenter().post(kDismissedNotification, self.get(), result);
        };
        // A later result of the same screen finds it gone: its notification is posted at once.
        if (self->presentingViewController()) {
            self->dismissViewControllerAnimated(true, post);
        } else {
            post();
        }
    });
}

}  // namespace vetrix
