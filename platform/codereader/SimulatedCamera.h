#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Result.h"

namespace platform::codereader {

class CameraReader;

// The one camera of the simulated device.  It sees only while a reader's view is on screen (in a
// window) and that reader's camera runs; a frame then goes to that reader.  A frame is a picture
// (PNG or JPEG, decoded and searched for QR codes by zbar) or an accessory's label held up to it:
// the label's QR code, drawn with libqrencode and read like any picture, and its printed setup
// code.  Any thread but the main queue's tasks (it looks at the screen on the main queue).
class SimulatedCamera {
public:
    static SimulatedCamera& shared();

    // Errors (codereader domain): kErrorNoCameraOn when no reader's camera is on screen,
    // kErrorBadFrame for a file that is no picture the camera can take.  A picture without a code
    // succeeds and reports nothing.
    foundation::Result<void> showImage(std::string_view bytes);
    // The label of the simulated accessory `accessoryIdentifier`: kErrorNoLabel when it has none
    // (unknown, bridged), kErrorNoCameraOn as above.
    foundation::Result<void> showLabel(const std::string& accessoryIdentifier);
    // Whether a reader's camera is on screen now.
    bool isOn();

    // Readers register when their camera starts.
    void addReader(const std::weak_ptr<CameraReader>& reader);

private:
    SimulatedCamera() = default;
    std::shared_ptr<CameraReader> readerOnScreen();
    foundation::Result<void> show(const std::vector<std::string>& qrCodes, const std::vector<std::string>& printed);

    std::mutex m_;
    std::vector<std::weak_ptr<CameraReader>> readers_;
};

}  // namespace platform::codereader
