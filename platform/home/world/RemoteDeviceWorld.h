#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Result.h"
#include "platform/foundation/Value.h"
#include "platform/home/HomeCore.h"
#include "platform/home/device/DeviceWorld.h"

namespace platform::home {

class WorldConnection;

// The world of another instance, joined through its socket (see WorldHost): the devices are the
// host's, reached by requests that carry identifiers and answered on this instance's framework
// queue, once each; the host's device events reach this instance's home store and browsers.
// What the DX types ask "locked" (reachability, pairing, values) is answered from what the host
// last told, so that no request waits on the socket with the framework's lock held.
//
// The joined home store (store()) mirrors the host's homes and sends its own edits there.
//
// When the host goes, every pending request fails at once as unreachable, every accessory reads
// unreachable, and one log line says so; the instance keeps running (hostGone()).
class RemoteDeviceWorld : public DeviceWorld, public HomeStoreLink, public std::enable_shared_from_this<RemoteDeviceWorld> {
public:
    struct Options {
        std::filesystem::path socketPath;
        std::string account;  // empty: the host's controller account
        // The joined store becomes the data folder's (what DXHomeManager::make finds); the
        // program's case.  Tests make a store beside the process's own.
        bool live = false;
        // How long to wait for the host's welcome, in real time: a host that accepted the
        // connection but never answers.  A live host answers within a second or two; a loaded
        // machine under the sanitizers takes several times that.
        std::chrono::milliseconds welcomeLimit{60000};
    };
    [[nodiscard]] static foundation::Result<std::shared_ptr<RemoteDeviceWorld>> join(Options options);
    ~RemoteDeviceWorld() override;

    // The mirrored home store of this instance.
    std::shared_ptr<HomeCore> store() const { return store_; }
    const std::string& account() const { return account_; }
    const std::string& hostAccount() const { return hostAccount_; }
    bool hostGone() const;
    // An operator request answered by the host (see WorldHost::setOperatorHandler): its status
    // and JSON body, or nothing when the host is gone or did not answer within `limit`.  Never
    // on the framework's queue.
    std::optional<std::pair<int, std::string>> operatorRequest(const std::string& what, const std::string& body,
                                                               std::chrono::milliseconds limit = std::chrono::seconds(10));
    // Grows with every report of the host's devices (states, values), and when the host goes.
    std::uint64_t changeCount() const;
    // Leaves the world (as when this instance ends).
    void leave();

    // DeviceWorld.
    std::vector<std::string> deviceIdentifiers() const override;
    std::optional<AccessoryDescription> description(const std::string& deviceId) const override;
    bool discoverableLocked(const std::string& deviceId) override;
    std::optional<std::string> discoverableWithSetupID(const std::string& setupID) override;
    bool answersLocked(const std::string& deviceId) override;
    bool pairedHereLocked(const std::string& deviceId) override;
    SimManageUsers manageUsersAction() const override;
    void perform(const std::string& deviceId, SimOperation operation, SimNeeds needs,
                 std::function<foundation::Result<void>()> work, DXErrorCompletion done) override;
    void pair(const std::string& deviceId, const std::optional<std::string>& setupCode, std::function<void()> onPaired,
              DXErrorCompletion done) override;
    void unpairLocked(const std::string& deviceId) override;
    void forgetSilentlyLocked(const std::string& deviceId) override;
    foundation::Value readValueLocked(const std::string& deviceId, std::int64_t iid) override;
    void writeValueLocked(const std::string& deviceId, std::int64_t iid, const foundation::Value& value) override;
    void identifyLocked(const std::string& deviceId) override;
    void notificationsSwitchedLocked(const std::string& deviceId, std::int64_t iid, bool enabled) override;
    std::string advertisedIdentifierLocked(const std::string& deviceId) override;
    void setController(std::weak_ptr<DeviceEvents> controller) override;
    void addBrowser(std::weak_ptr<DeviceEvents> browser) override;
    std::optional<SimScript> takeHomeListScript() override { return std::nullopt; }

    // HomeStoreLink.
    void sendEditsLocked(std::vector<foundation::Value> changed, std::vector<std::string> removed) override;

private:
    struct Device {
        AccessoryDescription description;
        bool answers = false;
        bool pairedHere = false;
        bool discoverable = false;
        std::string advertised;
        std::map<std::int64_t, foundation::Value> values;
    };
    struct Pending {
        std::function<foundation::Result<void>()> work;  // a request's work, run when it succeeded
        std::function<void()> onPaired;  // a pairing's
        DXErrorCompletion done;
    };
    RemoteDeviceWorld() = default;
    void receive(const foundation::Value& message);
    void lost(const std::string& why);
    std::uint64_t request(foundation::Value message, Pending pending);
    // A request's answer: its state taken and its work run (locked); what completes it, to run
    // once the lock is let go.
    std::function<void()> finishLocked(const foundation::Value& message);
    // Locked: what the host tells of one device's state, and of all.
    void takeStateLocked(const foundation::Value& state);
    void takeStatesLocked(const foundation::Value& states);
    void send(const foundation::Value& message);

    std::shared_ptr<WorldConnection> connection() const;
    mutable std::mutex connectionM_;
    std::shared_ptr<WorldConnection> connection_;
    std::shared_ptr<HomeCore> store_;
    std::string account_, hostAccount_;

    // Guarded by frameworkMutex().
    std::map<std::string, Device> devices_;
    std::vector<std::string> order_;
    std::weak_ptr<DeviceEvents> controller_;
    std::vector<std::weak_ptr<DeviceEvents>> browsers_;
    SimManageUsers manageUsers_ = SimManageUsers::InviteUser;
    std::map<std::uint64_t, Pending> pending_;
    std::uint64_t nextRequest_ = 1;
    bool gone_ = false;
    bool live_ = false;
    bool leaving_ = false;  // this instance leaves: its own going is no news
    std::int64_t editsSent_ = 0;  // numbers this store's edits; the host's records say which they hold
    std::uint64_t changes_ = 0;

    // Operator requests waiting for their answer.
    struct OperatorWait {
        bool answered = false;
        std::pair<int, std::string> reply;
    };
    mutable std::mutex operatorM_;
    std::condition_variable operatorCv_;
    std::map<std::uint64_t, OperatorWait> operatorWaits_;
    std::uint64_t nextOperator_ = 1;
    bool operatorGone_ = false;

    // The welcome, awaited by join().
    std::mutex welcomeM_;
    std::condition_variable welcomeCv_;
    std::optional<foundation::Value> welcome_;
    bool closedBeforeWelcome_ = false;
};

}  // namespace platform::home
