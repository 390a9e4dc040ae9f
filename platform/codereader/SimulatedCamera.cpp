/*
 * Stands in for the device's camera by passing frames to the code reader now on screen. Readers
 * add themselves when their camera starts, and the list holds them weakly. A picture is decoded
 * and searched for QR codes, while a label is drawn as a QR code and searched the same way, with
 * its printed code alongside. Both end in show(), which hands the codes to the reader. The mutex
 * guards only the list of readers.
 */
#include "platform/codereader/SimulatedCamera.h"

#include "platform/codereader/CameraReader.h"
#include "platform/codereader/CameraView.h"
#include "platform/codereader/CodeReaderErrors.h"
#include "platform/codereader/GrayImage.h"
#include "platform/dispatch/Queue.h"
#include "platform/home/device/AccessorySimulator.h"

namespace platform::codereader {

namespace {
constexpr const char* kNoCameraText = "No camera is on: no code reader is on screen";
}

SimulatedCamera& SimulatedCamera::shared() {
    static SimulatedCamera camera;
    return camera;
}

void SimulatedCamera::addReader(const std::weak_ptr<CameraReader>& reader) {
    std::lock_guard lock(m_);
    std::erase_if(readers_, [](const auto& r) { return r.expired(); });
    readers_.push_back(reader);
}

// Takes strong references under the lock and looks at the views after releasing it. Holding m_
// while waiting for the main queue could deadlock, as a task there may itself be waiting for m_ in
// addReader.
std::shared_ptr<CameraReader> SimulatedCamera::readerOnScreen() {
    std::vector<std::shared_ptr<CameraReader>> readers;
    {
        std::lock_guard lock(m_);
        std::erase_if(readers_, [](const auto& r) { return r.expired(); });
        for (const auto& r : readers_)
            if (auto reader = r.lock()) readers.push_back(reader);
    }
    std::shared_ptr<CameraReader> found;
    // Windows and views are the main queue's; the latest reader on screen wins.
    auto look = [&] {
        for (const auto& reader : readers) {
            auto view = reader->viewIfMade();
            if (reader->isCapturing() && view && view->window()) found = reader;
        }
    };
    // A caller already on the main queue looks directly instead of waiting for the queue it
    // occupies.
    if (dispatch::Queue::isMainQueue()) {
        look();
    } else {
        dispatch::Queue::main()->sync(look);
    }
    return found;
}

bool SimulatedCamera::isOn() { return readerOnScreen() != nullptr; }

foundation::Result<void> SimulatedCamera::show(const std::vector<std::string>& qrCodes,
                                               const std::vector<std::string>& printed) {
    // Looks for the reader afresh, so a camera that went off after the caller's isOn() check still
    // gives kErrorNoCameraOn. Success means the frame was handed over, not that the delegate was
    // told of a code.
    auto reader = readerOnScreen();
    if (!reader) return codeReaderError(kErrorNoCameraOn, kNoCameraText);
    reader->deliverFrame(qrCodes, printed);
    return foundation::success();
}

foundation::Result<void> SimulatedCamera::showImage(std::string_view bytes) {
    // A camera that is off sees nothing: the frame is not even decoded.
    if (!isOn()) return codeReaderError(kErrorNoCameraOn, kNoCameraText);
    auto image = decodeFrameImage(bytes);
    if (!image) return image.error();
    return show(findQRCodes(image.value()), {});
}

foundation::Result<void> SimulatedCamera::showLabel(const std::string& accessoryIdentifier) {
    auto& world = home::AccessorySimulator::shared();
    auto payload = world.setupPayloadURI(accessoryIdentifier);
    auto description = world.description(accessoryIdentifier);
    // Tested before the camera, so an accessory without a label gives kErrorNoLabel even when no
    // camera is on.
    if (!payload || !description)
        return codeReaderError(kErrorNoLabel, "The accessory has no setup label to show");
    if (!isOn()) return codeReaderError(kErrorNoCameraOn, kNoCameraText);
    // The label's QR code is read from its picture like any frame's.
    // The code printed beside it is the label's own, which a faulty label gets wrong.
    return show(findQRCodes(drawQRCode(*payload)), {description->labelSetupCode.value_or(description->setupCode)});
}

}  // namespace platform::codereader
