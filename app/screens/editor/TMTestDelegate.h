#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/peer/TMMultipeerDelegates.h"
#include "platform/foundation/Value.h"

namespace platform::ui {
class ViewController;
}
namespace trelmo {
class TestHeader;
}  // namespace trelmo

namespace vetrix {

// How the toolboxes, the peer link and other screens talk to the test tree screen.  Every
// operation is optional: the defaults answer as an absent implementation does (nothing, NO).
// The test tree screen implements the ones it owns; the others arrive with the screens that
// send them.  The peer link's calls (connectedDeviceStateChanged, presentAlert and
// runTestWithRootTestHeader) come from the framework's interface.
class TMTestDelegate : public trelmo::TMTestDelegate {
public:

    // A toolbox's add button: a step for the API of that identifier, built by the test tree screen.
    virtual void addTestAPIFromViewController(const std::shared_ptr<platform::ui::ViewController>& /*from*/,
                                              const std::string& /*apiIdentifier*/) {}
    // Steps for several APIs, in order (no screen of the program sends it).
    virtual void addTestAPISFromViewController(const std::shared_ptr<platform::ui::ViewController>& /*from*/,
                                               const std::vector<std::string>& /*identifiers*/) {}
    // The home toolbox's add button: a step for a characteristic of a home's accessory (its
    // localised description, its service's, accessory's and home's names; whether its value is
    // writable as text).
    virtual void addTestForDomoraCharacteristic(const std::string& /*characteristic*/, const std::string& /*service*/,
                                                const std::string& /*accessory*/, const std::string& /*home*/,
                                                bool /*isWritable*/) {}
    virtual void createNewTest() {}
    virtual void deleteTest() {}
    virtual void deleteTestWithConfirmation(bool /*confirm*/) {}
    virtual void duplicateTest() {}
    virtual void createNewEditableCopy() {}
    // Inserts a copy of the test of that root node into the open test.
    virtual void insertTestWithHeader(const std::shared_ptr<trelmo::TestHeader>& /*root*/) {}
    virtual void openTestWithIdentifier(const std::string& /*rootIdentifier*/) {}
    virtual std::optional<std::string> currentRootIdentifier() const { return std::nullopt; }
    virtual void closeHeaderWithIdentifier(const std::string& /*identifier*/, std::uint64_t /*index*/) {}
    virtual void expandHeaderWithIdentifier(const std::string& /*identifier*/, std::uint64_t /*index*/) {}
    virtual bool headerIsExpanded(const std::shared_ptr<trelmo::TestHeader>& /*header*/) const { return false; }
    virtual bool hasLinkedDevice() const { return false; }
    virtual void openMultipeerBrowser() {}
    // A run's progress and prompts, told to the screen that shows the test.
    virtual void updateTestStatus(std::int32_t /*status*/, const std::string& /*testIdentifier*/) {}
    virtual void alertUserWithInfo(const platform::foundation::Dictionary& /*info*/) {}
    virtual void notifyWaitForUserInput(const platform::foundation::Dictionary& /*info*/) {}
    virtual void showNotificationWithInfo(const platform::foundation::Dictionary& /*info*/) {}
    virtual void dismissViewController(const std::shared_ptr<platform::ui::ViewController>& /*controller*/,
                                       bool /*animated*/) {}
};

}  // namespace vetrix
