#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"

namespace trelmo {

class TestHeader;

// An alert the peer link asks a screen to show.  The framework has no UI: the screen that gets
// one builds the alert itself, one default-style button per action title, none with a handler.
struct TMAlertDescription {
    std::string title;
    std::string message;
    std::vector<std::string> actions;

    // "Error" with the given message and one "Dismiss" button.
    static TMAlertDescription error(std::string message) { return {"Error", std::move(message), {"Dismiss"}}; }
    friend bool operator==(const TMAlertDescription&, const TMAlertDescription&) = default;
};

// The application's side of the messages: every call comes on the link's delivery queue and may
// keep it as long as it works (a requested operation runs there to its end).
class TMMultipeerMessageDelegate {
public:
    virtual ~TMMultipeerMessageDelegate() = default;
    virtual void launchListenerMessageReceived(const platform::foundation::Dictionary& message) = 0;
    virtual void stopListenerMessageReceived(const platform::foundation::Dictionary& message) = 0;
    virtual void updateListenerLogWithMessage(const platform::foundation::Dictionary& message) = 0;
    virtual void updateCustomInputsWithNumber(const std::optional<std::string>& phoneNumber,
                                              const std::string& name) = 0;
    virtual void handleMultipeerResponseRequested(const platform::foundation::Dictionary& request) = 0;
    virtual void handleMultipeerResponseResult(const platform::foundation::Dictionary& reply) = 0;
};

// The peer-device browser screen.  Both calls come from any thread: the link's delivery queue as
// well as the caller of an operation.
class TMMultipeerBrowserDelegate {
public:
    virtual ~TMMultipeerBrowserDelegate() = default;
    virtual void presentAlert(const TMAlertDescription& alert) = 0;
    // The found list or the linked device changed.
    virtual void reloadData() = 0;
};

// What the peer link asks of the current test screen (from any thread).  The screens' own
// delegate interface derives from this one.
class TMTestDelegate {
public:
    virtual ~TMTestDelegate() = default;
    virtual void connectedDeviceStateChanged() {}
    virtual void presentAlert(const TMAlertDescription& /*alert*/) {}
    // A request from the linked peer to run this stored root test.
    virtual void runTestWithRootTestHeader(const std::shared_ptr<TestHeader>& /*root*/) {}
};

}  // namespace trelmo
