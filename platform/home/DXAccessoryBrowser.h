#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/home/DXForward.h"
#include "platform/home/device/DeviceWorld.h"

namespace platform::home {

class DXAccessoryBrowserDelegate {
public:
    virtual ~DXAccessoryBrowserDelegate() = default;
    virtual void accessoryBrowserDidFindNewAccessory(const std::shared_ptr<DXAccessoryBrowser>& browser,
                                                     const std::shared_ptr<DXAccessory>& accessory) {
        (void)browser, (void)accessory;
    }
    // An accessory found earlier is no longer offered (it was paired, here or elsewhere).
    virtual void accessoryBrowserDidRemoveNewAccessory(const std::shared_ptr<DXAccessoryBrowser>& browser,
                                                       const std::shared_ptr<DXAccessory>& accessory) {
        (void)browser, (void)accessory;
    }
};

// Finds accessories that are not paired yet.
class DXAccessoryBrowser : public DeviceEvents, public std::enable_shared_from_this<DXAccessoryBrowser> {
public:
    // It browses `world` (empty: the process's world).
    static std::shared_ptr<DXAccessoryBrowser> make(std::shared_ptr<DeviceWorld> world = nullptr);

    std::shared_ptr<DXAccessoryBrowserDelegate> delegate() const;
    void setDelegate(std::weak_ptr<DXAccessoryBrowserDelegate> delegate);
    void startSearchingForNewAccessories();
    void stopSearchingForNewAccessories();
    // The accessories found since searching started.
    std::vector<std::shared_ptr<DXAccessory>> discoveredAccessories() const;

    // For tests: how many searches, of every browser there has been, were started and never
    // stopped with stopSearchingForNewAccessories() (a browser let go while searching counts).
    static std::int64_t searchesNotStopped();

    // DeviceEvents: a device that can be found now ...
    void deviceAvailableLocked(const std::string& deviceId) override;
    // ... and one that was paired and is no longer offered; the delegate hears of it.
    void deviceGoneLocked(const std::string& deviceId) override;

private:
    DXAccessoryBrowser() = default;
    std::weak_ptr<DXAccessoryBrowserDelegate> delegate_;
    bool searching_ = false;
    std::uint64_t session_ = 0;
    std::shared_ptr<DeviceWorld> world_;
    std::vector<std::shared_ptr<DXAccessory>> discovered_;
};

}  // namespace platform::home
