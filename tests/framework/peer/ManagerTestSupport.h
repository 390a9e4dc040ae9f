/*
 * Lets a test watch a TMMultipeerManager from outside: one object takes the message, browser and
 * test delegate roles and turns each callback into a short text, and a helper turns a message
 * dictionary into the bytes a link carries. A test attaches the recorder, drives the manager, then
 * drains the texts and compares them. The three roles write to one list, so order is kept across
 * delegates. One mutex guards the calls and the alerts, so recording and draining may happen on
 * different threads.
 */
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "framework/peer/TMMultipeerManager.h"
#include "framework/store/TestHeader.h"
#include "platform/foundation/Archive.h"

namespace managertest {

using platform::foundation::Dictionary;
using platform::foundation::Value;
using trelmo::TMAlertDescription;

// Hears a manager as its three delegates do, one line per call, in order.
class Recorder : public trelmo::TMMultipeerMessageDelegate,
                 public trelmo::TMMultipeerBrowserDelegate,
                 public trelmo::TMTestDelegate {
public:
    void launchListenerMessageReceived(const Dictionary&) override { add("launchListener"); }
    void stopListenerMessageReceived(const Dictionary&) override { add("stopListener"); }
    void updateListenerLogWithMessage(const Dictionary&) override { add("listenerLog"); }
    // A missing number is written as "-", so name "Dim" without one gives "customInputs Dim -".
    void updateCustomInputsWithNumber(const std::optional<std::string>& number, const std::string& name) override {
        add("customInputs " + name + " " + number.value_or("-"));
    }
    void handleMultipeerResponseRequested(const Dictionary&) override { add("request"); }
    void handleMultipeerResponseResult(const Dictionary&) override { add("result"); }
    // Locks once for both lists instead of calling add(), which would lock the same non-recursive
    // mutex again. take() removes only the "alert" text; the description waits for takeAlerts().
    void presentAlert(const TMAlertDescription& alert) override {
        std::lock_guard lock(m_);
        alerts_.push_back(alert);
        calls_.push_back("alert");
    }
    void reloadData() override { add("reload"); }
    void connectedDeviceStateChanged() override { add("stateChanged"); }
    // The root must not be null; one without a name leaves "runTest " with its trailing space.
    void runTestWithRootTestHeader(const std::shared_ptr<trelmo::TestHeader>& root) override {
        add("runTest " + root->name().value_or(""));
    }

    // The calls since the last take, and forgets them.
    std::vector<std::string> take() {
        std::lock_guard lock(m_);
        return std::exchange(calls_, {});
    }
    std::vector<TMAlertDescription> takeAlerts() {
        std::lock_guard lock(m_);
        return std::exchange(alerts_, {});
    }

    // Makes this recorder all three delegates of `manager`.
    static std::shared_ptr<Recorder> attach(trelmo::TMMultipeerManager& manager) {
        auto recorder = std::make_shared<Recorder>();
        manager.setMessageDelegate(recorder);
        manager.setBrowserDelegate(recorder);
        manager.setTestDelegate(recorder);
        return recorder;
    }

private:
    void add(std::string call) {
        std::lock_guard lock(m_);
        calls_.push_back(std::move(call));
    }
    std::mutex m_;
    std::vector<std::string> calls_;
    std::vector<TMAlertDescription> alerts_;
};

inline platform::foundation::Data archived(const Dictionary& message) {
    const std::string bytes = platform::foundation::archive(Value(message));
    return {bytes.begin(), bytes.end()};
}

}  // namespace managertest
