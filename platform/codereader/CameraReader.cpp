/*
 * Carries what the simulated camera sees to a delegate. The first call of view() makes the view
 * and starts the camera, which settles the permission and then either registers the reader with
 * SimulatedCamera or reports an error. Frames come back through deliverFrame, which keeps only the
 * wanted kinds. One mutex guards the types, the delegate and the view; the position and the
 * capturing flag are atomic. Delegate calls run on one serial queue, whatever thread caused them.
 */
#include "platform/codereader/CameraReader.h"

#include <algorithm>

#include "platform/codereader/CameraView.h"
#include "platform/codereader/CodeReaderErrors.h"
#include "platform/codereader/SimulatedCamera.h"
#include "platform/ui/CaptureDevice.h"

namespace platform::codereader {

using ui::CaptureAuthorizationStatus;
using ui::CaptureDevice;
using ui::CaptureMediaType;

namespace {
constexpr const char* kNotAllowedText = "The camera cannot be used: access to it has not been allowed";
}

std::shared_ptr<CameraReader> CameraReader::make() { return std::shared_ptr<CameraReader>(new CameraReader()); }

CameraReader::~CameraReader() = default;

// One static queue serves every reader, so a delegate that is slow to return holds up the calls of
// the other readers too.
std::shared_ptr<dispatch::Queue> CameraReader::delegateQueue() {
    static const auto queue = dispatch::Queue::serial("platform.codereader.delegate");
    return queue;
}

void CameraReader::setOutputObjectTypes(std::vector<OutputType> types) {
    std::lock_guard lock(m_);
    types_ = std::move(types);
}

std::vector<OutputType> CameraReader::outputObjectTypes() const {
    std::lock_guard lock(m_);
    return types_;
}

void CameraReader::setDelegate(std::weak_ptr<CameraReaderDelegate> delegate) {
    std::lock_guard lock(m_);
    delegate_ = std::move(delegate);
}

std::shared_ptr<CameraReaderDelegate> CameraReader::delegate() const {
    std::lock_guard lock(m_);
    return delegate_.lock();
}

std::shared_ptr<CameraView> CameraReader::viewIfMade() const {
    std::lock_guard lock(m_);
    return view_;
}

std::shared_ptr<CameraView> CameraReader::view() {
    std::shared_ptr<CameraView> made;
    {
        std::lock_guard lock(m_);
        if (view_) return view_;
        view_ = std::make_shared<CameraView>(weak_from_this());
        made = view_;
    }
    // Only the call that made the view gets here, so a refused camera is not asked for again by a
    // later view(). The lock is released first because m_ is not recursive and start() calls out
    // to other classes.
    start();
    return made;
}

void CameraReader::toggleCamera() {
    // The load and the store are two separate steps, so calls must come one at a time, as they do
    // on the main queue.
    position_.store(position_.load() == CameraPosition::Back ? CameraPosition::Front : CameraPosition::Back);
}

void CameraReader::start() {
    std::weak_ptr<CameraReader> weak = weak_from_this();
    // Holds the reader weakly: if it is gone by the time the user answers, the answer is dropped.
    auto begin = [weak](bool allowed) {
        auto self = weak.lock();
        if (!self) return;
        if (!allowed) return self->fail(codeReaderError(kErrorCameraNotAllowed, kNotAllowedText));
        // Set before registering, so a reader the camera finds in its list is already capturing.
        self->capturing_.store(true);
        SimulatedCamera::shared().addReader(self);
    };
    switch (CaptureDevice::authorizationStatusForMediaType(CaptureMediaType::Video)) {
        case CaptureAuthorizationStatus::Authorized:
            return begin(true);
        case CaptureAuthorizationStatus::NotDetermined:
            return CaptureDevice::requestAccessForMediaType(CaptureMediaType::Video, begin);
        default:
            return begin(false);
    }
}

void CameraReader::fail(const foundation::Error& error) {
    delegateQueue()->async([self = shared_from_this(), error] {
        if (auto d = self->delegate()) d->cameraReaderDidFailWithError(self, error);
    });
}

void CameraReader::deliverFrame(const std::vector<std::string>& qrCodes, const std::vector<std::string>& printedCodes) {
    // The delegate and the types are read when the task runs, not when the frame arrives, so a
    // change made in between applies to this frame. The captured pointer keeps the reader alive
    // until then.
    delegateQueue()->async([self = shared_from_this(), qrCodes, printedCodes] {
        auto d = self->delegate();
        if (!d) return;
        const auto types = self->outputObjectTypes();
        auto wants = [&](OutputType t) { return std::find(types.begin(), types.end(), t) != types.end(); };
        std::vector<RecognizedObject> objects;
        // The delegate is asked about QR codes only when that kind is wanted. With only DomoraCode
        // set, a frame of one QR code and one printed code reports just the printed one.
        if (wants(OutputType::QRCode)) {
            for (const auto& code : qrCodes)
                if (d->cameraReaderShouldReturnQRCode(self, code)) objects.push_back({OutputType::QRCode, code});
        }
        if (wants(OutputType::DomoraCode)) {
            for (const auto& code : printedCodes) objects.push_back({OutputType::DomoraCode, code});
        }
        if (!objects.empty()) d->cameraReaderDidRecognizeObjects(self, objects);
    });
}

}  // namespace platform::codereader
