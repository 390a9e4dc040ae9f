#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/ble/Radio.h"
#include "platform/dispatch/Queue.h"

namespace platform::ble {

// The entries of an advertisement dictionary: the manufacturer data (data) and the local name
// (text), each present only when the peripheral sent it.
inline constexpr const char* kAdvertisementDataManufacturerDataKey = "AdvertisementManufacturerData";
inline constexpr const char* kAdvertisementDataLocalNameKey = "AdvertisementLocalName";

class CentralManagerDelegate {
public:
    virtual ~CentralManagerDelegate() = default;
    // The manager's state changed (also once after it was made).
    virtual void centralManagerDidUpdateState(const std::shared_ptr<CentralManager>& central) = 0;
};

// The phone's Bluetooth LE central: reads the radio's state.  A new manager is Unknown until its
// first state report, which its queue delivers after creation; every later switch of the radio
// is reported the same way.  Delegate calls run on the manager's queue.
class CentralManager : public std::enable_shared_from_this<CentralManager> {
public:
    // initWithDelegate:queue:.  The delegate is held weakly.
    static std::shared_ptr<CentralManager> make(std::weak_ptr<CentralManagerDelegate> delegate,
                                                std::shared_ptr<dispatch::Queue> queue);

    CentralManagerState state() const { return static_cast<CentralManagerState>(state_.load()); }
    std::shared_ptr<dispatch::Queue> queue() const { return queue_; }

    // Tests: whether the next managers can be made (false: make() gives none).  The test reset
    // allows them again.
    static void setCreationRefused(bool refused);

private:
    friend class Radio;
    CentralManager(std::weak_ptr<CentralManagerDelegate> delegate, std::shared_ptr<dispatch::Queue> queue)
        : delegate_(std::move(delegate)), queue_(std::move(queue)) {}
    // The radio's new state: taken on the manager's queue, then told to the delegate.
    void radioSwitched(CentralManagerState state);

    std::weak_ptr<CentralManagerDelegate> delegate_;
    std::shared_ptr<dispatch::Queue> queue_;
    std::atomic<std::int64_t> state_{static_cast<std::int64_t>(CentralManagerState::Unknown)};
};

}  // namespace platform::ble
