#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/dispatch/Queue.h"
#include "platform/foundation/Error.h"

namespace platform::codereader {

class CameraReader;
class CameraView;

// The kinds of object a reader reports: a printed setup-code label and a QR code.
enum class OutputType { DomoraCode, QRCode };

// One object the reader recognised in a frame.
struct RecognizedObject {
    OutputType type = OutputType::QRCode;
    std::optional<std::string> stringValue;
};

// Every call comes on the layer's serial queue (CameraReader::delegateQueue()).
class CameraReaderDelegate {
public:
    virtual ~CameraReaderDelegate() = default;
    virtual void cameraReaderDidRecognizeObjects(const std::shared_ptr<CameraReader>& reader,
                                                 const std::vector<RecognizedObject>& objects) = 0;
    // Whether a QR code found in a frame is reported; asked before it is.  By default yes.
    virtual bool cameraReaderShouldReturnQRCode(const std::shared_ptr<CameraReader>&, const std::string&) {
        return true;
    }
    virtual void cameraReaderDidFailWithError(const std::shared_ptr<CameraReader>& reader,
                                              const foundation::Error& error) = 0;
};

enum class CameraPosition { Back, Front };

// A camera code reader.  Its camera starts when its view is first asked for: without the user's
// permission to use the camera (ui::CaptureDevice, asked for when not yet decided) the reader
// fails with a codereader error.  It then sees what the simulated camera sees while its view is
// in a window, and reports the objects of the kinds it is given.  The delegate is held weakly.
// view() and toggleCamera() are main-queue calls; the rest any thread.
class CameraReader : public std::enable_shared_from_this<CameraReader> {
public:
    static std::shared_ptr<CameraReader> make();
    ~CameraReader();

    void setOutputObjectTypes(std::vector<OutputType> types);
    std::vector<OutputType> outputObjectTypes() const;
    void setDelegate(std::weak_ptr<CameraReaderDelegate> delegate);
    std::shared_ptr<CameraReaderDelegate> delegate() const;

    // The camera's picture, made (and the camera started) on first use.
    std::shared_ptr<CameraView> view();
    // Switches between the back and the front camera.
    void toggleCamera();
    CameraPosition cameraPosition() const { return position_.load(); }
    // Whether the camera runs: allowed and started.
    bool isCapturing() const { return capturing_.load(); }
    // The view when view() has made it, else nullptr; never makes it.
    std::shared_ptr<CameraView> viewIfMade() const;

    // The serial queue of every delegate call.
    static std::shared_ptr<dispatch::Queue> delegateQueue();

    // From the simulated camera: the objects of a frame, QR texts first as zbar found them, then
    // the printed codes.  Only the kinds asked for reach the delegate; nothing when none is left.
    void deliverFrame(const std::vector<std::string>& qrCodes, const std::vector<std::string>& printedCodes);

private:
    CameraReader() = default;
    void start();
    void fail(const foundation::Error& error);

    mutable std::mutex m_;
    std::vector<OutputType> types_;
    std::weak_ptr<CameraReaderDelegate> delegate_;
    std::shared_ptr<CameraView> view_;
    std::atomic<CameraPosition> position_{CameraPosition::Back};
    std::atomic<bool> capturing_{false};
};

}  // namespace platform::codereader
