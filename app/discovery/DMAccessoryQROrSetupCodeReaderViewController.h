#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/codereader/CameraReader.h"
#include "platform/foundation/Error.h"
#include "platform/ui/ViewController.h"

namespace platform::ui {
class Control;
class Label;
class View;
}  // namespace platform::ui

namespace vetrix {

// The camera reader screen: presented over the test screen, it shows the camera and hands the
// first usable code it reads (a QR code's text or a setup-code label's code, as configured), or
// the cancel or the reader's failure, to whoever waits: one second after the result it dismisses
// itself and then posts kDismissedNotification, the screen itself as sender, with
// kResultTextKey (the text read, "" when none) and kResultErrorKey (the error as its dictionary,
// or the null value when the read succeeded).  Main queue, but for the reader's calls.
class DMAccessoryQROrSetupCodeReaderViewController : public platform::ui::ViewController,
                                                     public platform::codereader::CameraReaderDelegate {
public:
    static constexpr const char* kDescriptionName = "DMAccessoryQROrSetupCodeReaderViewController";
    static constexpr const char* kDismissedNotification = "DMAccessoryQROrSetupCodeReaderViewControllerDismissed";
    static constexpr const char* kResultTextKey = "setupCodeOrPayloadURLStringValue";
    static constexpr const char* kResultErrorKey = "error";
    static constexpr const char* kCancelText = "User tapped cancel and dismissed QR Code Camera Reader";
    static constexpr const char* kQRTitle = "Use the QR Code";
    static constexpr const char* kQRUsage = "Please position the QR Code to scan in the frame.";

    DMAccessoryQROrSetupCodeReaderViewController() : ViewController(kDescriptionName) {}
    std::string className() const override { return "DMAccessoryQROrSetupCodeReaderViewController"; }

    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    // The cancel button's action.
    void cancelAndDismiss(const std::shared_ptr<platform::ui::Control>& sender);

    void cameraReaderDidRecognizeObjects(const std::shared_ptr<platform::codereader::CameraReader>& reader,
                                         const std::vector<platform::codereader::RecognizedObject>& objects) override;
    bool cameraReaderShouldReturnQRCode(const std::shared_ptr<platform::codereader::CameraReader>&,
                                        const std::string&) override {
        return true;
    }
    void cameraReaderDidFailWithError(const std::shared_ptr<platform::codereader::CameraReader>& reader,
                                      const platform::foundation::Error& error) override;

    // Outlets (set by the interface description) and the reader made at appearance.
    std::weak_ptr<platform::ui::View> cameraView;
    std::weak_ptr<platform::ui::Label> titleLabel;
    std::weak_ptr<platform::ui::Label> usageLabel;
    std::shared_ptr<platform::codereader::CameraReader> cameraReader;
    bool shouldScanQRCode = false;
    bool shouldScanSetupCode = false;

private:
    // One second later on the main queue: dismiss, then post the result.
    void finish(const std::string& text, const std::optional<platform::foundation::Error>& error);
};

// Registers the screen's interface description (its title, instruction, camera box and Cancel).
void registerCodeReaderInterfaceDescription();

}  // namespace vetrix
