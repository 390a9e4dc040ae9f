#pragma once

#include <functional>
#include <string>

namespace platform::ui {

enum class CaptureMediaType { Video, Audio };
enum class CaptureAuthorizationStatus { NotDetermined, Restricted, Denied, Authorized };

// The device's permission to capture from its camera and microphone.  The first request for a
// media type asks the user; the answer is kept, and later requests answer with it without asking.
// The user's answer to that question is a property of the device here: tests and the front end
// set it (by default the user allows).  Handlers are called on a global queue, never on the
// caller's, as the platform promises nothing about the queue.
class CaptureDevice {
public:
    static CaptureAuthorizationStatus authorizationStatusForMediaType(CaptureMediaType mediaType);
    static void requestAccessForMediaType(CaptureMediaType mediaType, std::function<void(bool granted)> handler);

    // The device's side: what the user will answer, a status set outright (a restriction, a
    // change in the settings), how often the user was asked, and a fresh device.
    static void setUserAnswer(CaptureMediaType mediaType, bool grants);
    static void setAuthorizationStatus(CaptureMediaType mediaType, CaptureAuthorizationStatus status);
    static int timesUserWasAsked(CaptureMediaType mediaType);
    static void reset();
};

}  // namespace platform::ui
