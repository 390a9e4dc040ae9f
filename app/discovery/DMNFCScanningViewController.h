#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/ui/ViewController.h"

namespace platform::ui {
class Control;
}

namespace vetrix {

class DMNFCScanningContainerView;
class VTDDomora;

// The modal screen shown while the engine waits for an NFC tag: the instruction, the tag picture,
// the animated glyph and Cancel.  A cancel dismisses it, then releases the engine's waiting test
// through its timerFiredSemaphore; `userCancelled` is set before that signal, so the waiting test
// can tell a cancel from a tag.  Main queue, but for the flags, which the worker reads.
class DMNFCScanningViewController : public platform::ui::ViewController {
public:
    static constexpr const char* kDescriptionName = "DMNFCScanningViewController";
    static constexpr const char* kCancelTitle = "Cancel";

    explicit DMNFCScanningViewController(std::weak_ptr<VTDDomora> engine = {})
        : ViewController(kDescriptionName), engine_(std::move(engine)) {}
    std::string className() const override { return "DMNFCScanningViewController"; }

    // Marks the screen present and starts the content's scan, of the screen's type.
    void viewDidAppear(bool animated) override;
    // The cancel button's action.
    void cancelAndDismiss(const std::shared_ptr<platform::ui::Control>& sender);

    bool isPresent() const { return isPresent_.load(); }
    void setIsPresent(bool present) { isPresent_.store(present); }
    bool userCancelled() const { return userCancelled_.load(); }

    std::shared_ptr<DMNFCScanningContainerView> nfcScanningView;  // outlet
    std::uint64_t nfcScanType = 0;  // 0 scan, 1 write

private:
    std::weak_ptr<VTDDomora> engine_;
    std::atomic<bool> isPresent_{false};
    std::atomic<bool> userCancelled_{false};
};

// Registers the screen's interface description and its content's.
void registerNFCScanningInterfaceDescriptions();

}  // namespace vetrix
