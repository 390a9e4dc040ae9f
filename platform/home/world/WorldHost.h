#pragma once

#include <sys/types.h>

#include <filesystem>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/Result.h"
#include "platform/foundation/Value.h"
#include "platform/home/device/DeviceWorld.h"

namespace platform::home {

class AccessorySimulator;
class HomeCore;
class WorldConnection;

// Serves this instance's simulated world to other instances of the same user on one machine:
// a Unix-domain socket (0600, in the data folder's 0700 HomeData folder).  A joined instance
// reaches the devices through it (requests answered on this instance's framework queue and
// clock), hears every device event, and keeps a mirror of this instance's homes whose edits it
// sends here; every joined instance hears of each change.  A client of another user, by the
// socket's peer credentials, is refused with a log line; a malformed frame closes that client
// with a log line and the host goes on.  Setup codes travel only inside a pairing request and
// are never logged.
class WorldHost : public DeviceEvents, public std::enable_shared_from_this<WorldHost> {
public:
    struct Options {
        std::filesystem::path socketPath;  // empty: defaultSocketPath()
        // The user of the peer of an accepted socket (nothing: unknown, refused).  Empty: the
        // socket's peer credentials.  Tests inject another user.
        std::function<std::optional<uid_t>(int fd)> peerUser;
    };
    // Library/HomeData/world.sock in the data folder.
    static std::filesystem::path defaultSocketPath();

    // Serves the process's simulator and home store.
    [[nodiscard]] static foundation::Result<std::shared_ptr<WorldHost>> start(Options options);
    ~WorldHost() override;
    // Stops serving: the socket file goes, every client is closed.
    void stop();

    const std::filesystem::path& socketPath() const { return path_; }

    // What answers a joined instance's operator requests (its Simulated accessories page acts on
    // this instance's devices): `what` ("list", "state", "perform") and a JSON body, answered
    // with a status and a JSON body.  The web front end installs it; none: 503.
    using OperatorHandler = std::function<std::pair<int, std::string>(const std::string& what, const std::string& body)>;
    static void setOperatorHandler(OperatorHandler handler);
    std::size_t clientCount() const;

    // DeviceEvents: what the simulator tells its observer, passed on to every client.
    void deviceValueChangedLocked(const std::string& deviceId, std::int64_t iid, const foundation::Value& value,
                                  Delivery delivery) override;
    void deviceServicesChangedLocked(const std::string& deviceId) override;
    void deviceRemovedByAnotherControllerLocked(const std::string& deviceId) override;
    // Sent before the records that hold it: the joined instances know the device first.
    void deviceBridgedAccessoryAddedLocked(const std::string& bridgeId, const std::string& deviceId) override;
    void deviceEndedStreamsLocked(const std::string& deviceId, const std::optional<foundation::Error>& error) override;
    void incomingInvitation(std::int64_t state) override;
    void deviceWrittenByControllerLocked(const std::string& deviceId, std::int64_t iid,
                                         const foundation::Value& value) override;
    void devicesChangedLocked() override;

private:
    struct Client {
        std::uint64_t number = 0;
        std::shared_ptr<WorldConnection> connection;
        std::string account;
        bool welcomed = false;
        std::int64_t editsApplied = 0;  // the last of its edits the records hold
    };
    // The records as they are now, to every welcomed client with the last of its own edits they
    // hold (a client keeps its own view until the records hold its edits).
    void sendRecordsLocked(const std::vector<foundation::Value>& records);
    WorldHost() = default;
    void acceptLoop();
    void admit(int fd);
    void handle(std::uint64_t client, const foundation::Value& message);
    void closed(std::uint64_t client, const std::string& why);
    // Sends to every welcomed client but `except` (0: none).  Locked: the framework's lock held,
    // so that messages leave in the order of the changes.
    void broadcastLocked(const foundation::Value& message, std::uint64_t except = 0);
    void sendTo(std::uint64_t client, const foundation::Value& message);
    // What the joined instances keep of each device now: reachability, pairing, values.
    foundation::Value statesLocked();
    foundation::Value stateOfLocked(const std::string& deviceId);
    foundation::Value welcomeLocked(const std::string& account);
    void pushStates();

    std::filesystem::path path_;
    Options options_;
    int listenFd_ = -1;
    int wakePipe_[2] = {-1, -1};
    std::thread acceptor_, pusher_;
    std::shared_ptr<HomeCore> store_;
    AccessorySimulator* simulator_ = nullptr;

    mutable std::mutex m_;
    std::condition_variable pushWake_;
    bool stopping_ = false;
    bool statesDirty_ = false;
    std::uint64_t nextClient_ = 1;
    std::uint64_t origin_ = 0;  // the client whose request the framework's lock holder applies
    std::vector<Client> clients_;
};

}  // namespace platform::home
