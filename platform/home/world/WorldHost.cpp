/*
 * Lets other instances join this one over a socket and relays between them, the device simulator
 * and the home store. start() binds the socket and starts two threads: acceptLoop() admits clients
 * and pushStates() sends device states. A client's messages reach handle(), which applies them to
 * the simulator or the store, and the observers set in start() send the resulting changes to the
 * welcomed clients. The framework's lock guards devices, records and origin_, while m_ guards
 * clients_, stopping_ and statesDirty_. Where both are held, the framework's lock is taken first;
 * the opposite order could deadlock.
 */
#include "platform/home/world/WorldHost.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/foundation/Folders.h"
#include "platform/home/HomeCore.h"
#include "platform/home/HomeLog.h"
#include "platform/home/device/AccessorySimulator.h"
#include "platform/home/world/WorldCodec.h"
#include "platform/home/world/WorldConnection.h"
#include "platform/home/world/WorldFrame.h"

namespace platform::home {
using foundation::Array;
using foundation::Error;
using foundation::Value;
namespace fs = std::filesystem;

namespace {

Error worldHostError(WorldFrame::Code code, const std::string& text) {
    return Error::withDescription(WorldFrame::kErrorDomain, code, text);
}

// The kernel records these credentials when the peer connects, so they do not depend on anything
// the client sends. No value means they could not be read, and admit() then refuses the client.
std::optional<uid_t> socketPeerUser(int fd) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return std::nullopt;
    return credentials.uid;
}

const char* deliveryName(DeviceEvents::Delivery delivery) {
    return delivery == DeviceEvents::Delivery::AfterUnsubscribe ? "afterUnsubscribe" : "subscribed";
}

}  // namespace

namespace {
// The handler has its own mutex because it is set for the whole process, independently of a host,
// and may be replaced while a client's request is reading it.
struct WorldOperatorHandler {
    std::mutex m;
    WorldHost::OperatorHandler handler;
};
WorldOperatorHandler& worldOperatorHandler() {
    static auto* h = new WorldOperatorHandler();  // lives for the process: late requests still find it
    return *h;
}
}  // namespace

void WorldHost::setOperatorHandler(OperatorHandler handler) {
    auto& h = worldOperatorHandler();
    std::lock_guard lock(h.m);
    h.handler = std::move(handler);
}

fs::path WorldHost::defaultSocketPath() { return foundation::Folders::library() / "HomeData" / "world.sock"; }

// The order matters: the socket listens before the observers are set, and the threads start last,
// when the members they use are filled in. On an early return the half-built host is destroyed,
// and stop() copes with that by checking each descriptor, thread and store_ before using it.
foundation::Result<std::shared_ptr<WorldHost>> WorldHost::start(Options options) {
    auto host = std::shared_ptr<WorldHost>(new WorldHost());
    host->path_ = options.socketPath.empty() ? defaultSocketPath() : options.socketPath;
    if (!options.peerUser) options.peerUser = socketPeerUser;
    host->options_ = std::move(options);
    const std::string path = host->path_.string();
    sockaddr_un address{};
    // The terminating zero must fit too, hence >=. With the 108 bytes Linux gives sun_path, a path
    // of 107 characters passes and one of 108 is refused.
    if (path.size() >= sizeof address.sun_path)
        return worldHostError(WorldFrame::kNotConnected, "the world's socket path is too long: " + path);
    std::error_code ec;
    fs::create_directories(host->path_.parent_path(), ec);
    ::chmod(host->path_.parent_path().c_str(), 0700);
    fs::remove(host->path_, ec);  // left by an instance that ended without stopping; the folder is ours
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return worldHostError(WorldFrame::kNotConnected, std::string("no socket: ") + std::strerror(errno));
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    // The mask gives the socket file mode 0600 from the moment bind creates it (0777 without
    // 0177), so it is never open to others, even before the chmod below. The mask belongs to the
    // whole process, so it is put back right after the bind.
    const mode_t previous = ::umask(0177);
    const int bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::umask(previous);
    if (bound != 0 || ::chmod(path.c_str(), 0600) != 0 || ::listen(fd, 16) != 0) {
        // Taken before close(), which may overwrite errno.
        const std::string why = std::strerror(errno);
        ::close(fd);
        return worldHostError(WorldFrame::kNotConnected, "cannot serve the world at " + path + ": " + why);
    }
    if (::pipe2(host->wakePipe_, O_CLOEXEC) != 0) {
        ::close(fd);
        return worldHostError(WorldFrame::kNotConnected, "no wake-up pipe");
    }
    // The host owns the descriptor only from here on; the failures above close it themselves, so
    // it is not closed twice.
    host->listenFd_ = fd;
    host->simulator_ = &AccessorySimulator::shared();
    host->store_ = HomeCore::acquire();
    {
        std::lock_guard lock(frameworkMutex());
        // The observer holds the host weakly, so that being registered with the store does not
        // keep the host alive.
        std::weak_ptr<WorldHost> weak = host;
        host->store_->setRecordsObserverLocked([weak](const std::vector<Value>& records) {
            if (auto h = weak.lock()) h->sendRecordsLocked(records);
        });
        host->simulator_->setObserver(host);
    }
    // The threads get a plain pointer. A shared one would keep the host alive through its own
    // threads, and the destructor that ends them would never run. The pointer stays valid because
    // stop() joins both threads before the members go.
    host->acceptor_ = std::thread([raw = host.get()] { raw->acceptLoop(); });
    host->pusher_ = std::thread([raw = host.get()] { raw->pushStates(); });
    return host;
}

WorldHost::~WorldHost() { stop(); }

// Must not be called with the framework's lock held: the pusher may be waiting for that lock while
// this waits for the pusher. A later call returns at once, even if the first has not finished.
void WorldHost::stop() {
    std::vector<Client> clients;
    {
        std::lock_guard lock(m_);
        if (stopping_) return;
        stopping_ = true;
        // With the list emptied here, closed() finds no entry for these clients and returns
        // without logging that they left.
        clients.swap(clients_);
        pushWake_.notify_all();
    }
    // poll() in acceptLoop() waits without a timeout, so a byte in the pipe is what wakes it. The
    // condition variable wakes only the pusher.
    if (wakePipe_[1] >= 0) {
        const char byte = 1;
        (void)!::write(wakePipe_[1], &byte, 1);
    }
    if (acceptor_.joinable()) acceptor_.join();
    if (pusher_.joinable()) pusher_.join();
    // Done without m_, because stopping a connection waits for its threads and its reader may be
    // in closed() or handle(), which take m_.
    for (auto& c : clients) c.connection->stop();
    if (store_) {
        std::lock_guard lock(frameworkMutex());
        store_->setRecordsObserverLocked(nullptr);
    }
    // Closed only after the acceptor has been joined, since it polls these descriptors. Closing
    // them earlier could let their numbers be reused while it still waits on them.
    if (listenFd_ >= 0) ::close(listenFd_);
    for (int& fd : wakePipe_) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    listenFd_ = -1;
    std::error_code ec;
    fs::remove(path_, ec);
}

// Counts admitted clients, including those that have not yet sent "hello".
std::size_t WorldHost::clientCount() const {
    std::lock_guard lock(m_);
    return clients_.size();
}

void WorldHost::acceptLoop() {
    for (;;) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            HomeLog::error(std::string("world host: poll failed: ") + std::strerror(errno));
            return;
        }
        // The wake-up pipe is looked at first, so a stop wins over a client that connects at the
        // same moment. The byte need not be read, as the loop ends here.
        if (fds[1].revents) return;
        if (!(fds[0].revents & POLLIN)) continue;
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        admit(fd);
    }
}

// Takes ownership of `fd`: it is either closed here or handed to the new connection.
void WorldHost::admit(int fd) {
    const auto user = options_.peerUser(fd);
    if (!user || *user != ::geteuid()) {
        HomeLog::error("world host: refused a client of another user (uid " +
                       (user ? std::to_string(*user) : std::string("unknown")) + ")");
        ::close(fd);
        return;
    }
    std::lock_guard lock(m_);
    // stop() may have emptied clients_ between the accept and this lock. A client added now would
    // be missing from the list that stop() closes.
    if (stopping_) {
        ::close(fd);
        return;
    }
    // Numbers start at 1 and are not reused, so a late answer to a client that left cannot reach a
    // newer one, and 0 is free to mean no client.
    const std::uint64_t number = nextClient_++;
    // The host owns the connection and the connection owns these handlers, so a shared pointer in
    // them would form a cycle that keeps both alive.
    std::weak_ptr<WorldHost> weak = weak_from_this();
    WorldConnection::Handlers handlers;
    handlers.onMessage = [weak, number](const Value& message) {
        if (auto h = weak.lock()) h->handle(number, message);
    };
    handlers.onClosed = [weak, number](const std::string& why) {
        if (auto h = weak.lock()) h->closed(number, why);
    };
    Client client;
    client.number = number;
    // Started with m_ held: if the peer goes at once, closed() waits for the lock and then finds
    // the entry added below.
    client.connection = WorldConnection::start(fd, std::move(handlers));
    clients_.push_back(std::move(client));
}

void WorldHost::closed(std::uint64_t number, const std::string& why) {
    // Keeps the connection alive past the erase, so that its last reference is not dropped while
    // m_ is held.
    std::shared_ptr<WorldConnection> connection;
    {
        std::lock_guard lock(m_);
        auto it = std::find_if(clients_.begin(), clients_.end(), [&](const Client& c) { return c.number == number; });
        if (it == clients_.end()) return;
        connection = it->connection;
        clients_.erase(it);
    }
    // Its requests still pending are answered to no one; its invitations stay in the homes.
    HomeLog::error("world host: a joined instance left: " + why);
}

// Looks the client up by number at the time of sending; a message to one that has left is dropped.
void WorldHost::sendTo(std::uint64_t number, const Value& message) {
    std::shared_ptr<WorldConnection> connection;
    {
        std::lock_guard lock(m_);
        for (const auto& c : clients_)
            if (c.number == number) connection = c.connection;
    }
    if (connection) connection->send(message);
}

void WorldHost::sendRecordsLocked(const std::vector<Value>& records) {
    // The list is built once for all clients; only "acked" differs between them, as it counts the
    // receiver's own edits.
    const Value list = Value(Array(records));
    std::lock_guard lock(m_);
    for (const auto& c : clients_)
        if (c.welcomed)
            c.connection->send(Value::dictionary({{"type", "homes"}, {"records", list}, {"acked", c.editsApplied}}));
}

void WorldHost::broadcastLocked(const Value& message, std::uint64_t except) {
    std::lock_guard lock(m_);
    for (const auto& c : clients_)
        if (c.welcomed && c.number != except) c.connection->send(message);
}

// "values" holds pairs of instance id and value and leaves out null ones: with 9 reading true and
// 10 reading null it is [[9, true]]. For a device the simulator does not know, the list is empty.
// The framework's lock must be held.
Value WorldHost::stateOfLocked(const std::string& id) {
    auto& sim = *simulator_;
    Array values;
    if (auto* device = sim.deviceLocked(id)) {
        for (const auto& s : device->description.services)
            for (const auto& c : s.characteristics) {
                Value v = sim.readValueLocked(id, c.instanceId);
                if (!v.isNull()) values.push_back(Value(Array{Value(c.instanceId), v}));
            }
    }
    return Value::dictionary({{"id", id},
                              {"answers", sim.answersLocked(id)},
                              {"pairedHere", sim.pairedHereLocked(id)},
                              {"discoverable", sim.discoverableLocked(id)},
                              {"advertised", sim.advertisedIdentifierLocked(id)},
                              {"values", Value(std::move(values))}});
}

Value WorldHost::statesLocked() {
    Array states;
    for (const auto& id : simulator_->accessoryIdentifiers()) states.push_back(stateOfLocked(id));
    return Value::dictionary({{"type", "states"},
                              {"devices", Value(std::move(states))},
                              {"manageUsers", worldcodec::manageUsersName(simulator_->manageUsersAction())}});
}

// The complete starting picture for a new client: descriptions, states and home records, read
// under one hold of the framework's lock so that they belong to the same moment.
Value WorldHost::welcomeLocked(const std::string& account) {
    Array devices;
    for (const auto& id : simulator_->accessoryIdentifiers()) {
        if (auto d = simulator_->description(id)) devices.push_back(worldcodec::fromDescription(*d));
    }
    return Value::dictionary({{"type", "welcome"},
                              {"account", account},
                              {"controllerAccount", store_->controllerAccountLocked()},
                              {"devices", Value(std::move(devices))},
                              {"states", statesLocked()},
                              {"homes", Value(Array(store_->recordsLocked()))}});
}

// Several changes that come before the pusher wakes collapse into one message, since each only
// sets the same flag and the states are read afresh here.
void WorldHost::pushStates() {
    for (;;) {
        {
            std::unique_lock lock(m_);
            pushWake_.wait(lock, [this] { return stopping_ || statesDirty_; });
            if (stopping_) return;
            // Cleared before the states are read, so a change made after this point sets it again
            // and causes another round instead of being lost.
            statesDirty_ = false;
        }
        // m_ has been released by now. Waiting for the framework's lock while holding it would
        // reverse the lock order, as devicesChangedLocked() takes m_ on the simulator's call.
        std::lock_guard lock(frameworkMutex());
        broadcastLocked(statesLocked());
    }
}

// "operator", "perform" and "pair" are dealt with before the framework's lock is taken further
// down, because their answers take it themselves or run outside code. The types after that point
// are applied under the lock and get no "done" reply.
void WorldHost::handle(std::uint64_t number, const Value& message) {
    const std::string type = message["type"].textOr("");
    const std::string device = message["device"].textOr("");
    const Value rid = message["rid"];
    auto& sim = *simulator_;
    // Holds the host weakly and the client by number, so an answer that comes after either has
    // gone is dropped. It takes the framework's lock, so the state it reads is queued in order
    // with the broadcasts. `rid` goes back unchanged for the client to match the answer to its
    // request.
    auto answer = [weak = weak_from_this(), number, rid, device](std::optional<Error> error) {
        auto self = weak.lock();
        if (!self) return;
        std::lock_guard lock(frameworkMutex());
        self->sendTo(number, Value::dictionary({{"type", "done"},
                                                {"rid", rid},
                                                {"error", worldcodec::fromError(error)},
                                                {"state", self->stateOfLocked(device)}}));
    };
    if (type == "hello") {
        std::lock_guard lock(frameworkMutex());
        std::string account = message["account"].textOr("");
        // A client that names no account joins as the one the store has as its controller account.
        if (account.empty()) account = store_->controllerAccountLocked();
        store_->signedInLocked(account);
        Value welcome = welcomeLocked(account);
        {
            // The welcome is built and queued under one hold of the framework's lock, and
            // `welcomed` is set together with it. Broadcasts skip the client until then, so it
            // gets the full picture first and misses no change made after it.
            std::lock_guard clientsLock(m_);
            for (auto& c : clients_)
                if (c.number == number) {
                    c.account = account;
                    c.welcomed = true;
                    c.connection->send(welcome);
                }
        }
        return;
    }
    if (type == "operator") {
        OperatorHandler handler;
        {
            auto& h = worldOperatorHandler();
            std::lock_guard lock(h.m);
            // Copied so that the handler runs with no lock held; it may take its time or install
            // another handler.
            handler = h.handler;
        }
        // This reply stands if no handler is installed.
        std::pair<int, std::string> reply{503, R"({"error":"this instance answers no operator requests"})"};
        if (handler) reply = handler(message["what"].textOr(""), message["body"].textOr(""));
        sendTo(number, Value::dictionary(
                           {{"type", "operatorDone"}, {"rid", rid}, {"status", reply.first}, {"body", reply.second}}));
        return;
    }
    if (type == "perform") {
        auto operation = worldcodec::operationNamed(message["operation"].textOr(""));
        auto needs = worldcodec::needsNamed(message["needs"].textOr(""));
        if (!operation || !needs) {
            answer(worldHostError(WorldFrame::kMalformedFrame, "The request is not understood."));
            return;
        }
        sim.performForJoinedController(device, *operation, *needs, answer);
        return;
    }
    if (type == "pair") {
        std::optional<std::string> code;
        if (const auto* c = message["code"].text()) code = *c;
        sim.pair(device, code, nullptr, answer);
        return;
    }
    std::lock_guard lock(frameworkMutex());
    if (type == "write") {
        const std::int64_t iid = message["iid"].integer().value_or(0);
        const Value& value = message["value"];
        // Outside input: the value must be one the characteristic can hold.
        const auto* d = sim.deviceLocked(device);
        const CharacteristicDescription* described = nullptr;
        if (d)
            for (const auto& s : d->description.services)
                for (const auto& c : s.characteristics)
                    if (c.instanceId == iid) described = &c;
        // An instance id that no service of the device has, or an unknown device, leaves
        // `described` null and ends here too.
        if (!described || (described->metadata.format && !AccessoryFile::fitsFormat(value, *described->metadata.format))) {
            HomeLog::error("world host: a joined instance wrote a value the characteristic cannot hold; ignored");
            return;
        }
        // Marks who is writing while the simulator reports the write, so that
        // deviceWrittenByControllerLocked() can leave that client out. The framework's lock, held
        // throughout, keeps another write from seeing this number.
        origin_ = number;
        sim.writeValueLocked(device, iid, value);
        origin_ = 0;
        // This instance's own objects with notifications enabled hear of it.
        store_->valueChangedLocked(device, iid, value, nullptr);
    } else if (type == "notify") {
        sim.notificationsSwitchedLocked(device, message["iid"].integer().value_or(0), message["enabled"].boolOr(false));
    } else if (type == "identify") {
        sim.identifyLocked(device);
    } else if (type == "unpair") {
        sim.unpairLocked(device);
    } else if (type == "edits") {
        // A missing or wrongly typed list counts as empty, and entries of "removed" that are not
        // text are skipped.
        std::vector<Value> changed;
        std::vector<std::string> removed;
        if (const auto* a = message["changed"].array()) changed = *a;
        if (const auto* a = message["removed"].array())
            for (const auto& r : *a)
                if (const auto* t = r.text()) removed.push_back(*t);
        {
            std::lock_guard clientsLock(m_);
            // Raised before the edits are applied, so that records sent because of them already
            // carry the new number as "acked". It never goes back: with 7 stored, a late 5 leaves
            // 7. The inner scope frees m_ first, since sendRecordsLocked() takes it.
            for (auto& c : clients_)
                if (c.number == number) c.editsApplied = std::max(c.editsApplied, message["seq"].integer().value_or(0));
        }
        store_->applyEditsLocked(changed, removed);
    } else {
        HomeLog::error("world host: a joined instance sent a message of unknown type");
    }
}

void WorldHost::deviceValueChangedLocked(const std::string& deviceId, std::int64_t iid, const Value& value,
                                         Delivery delivery) {
    broadcastLocked(Value::dictionary(
        {{"type", "value"}, {"device", deviceId}, {"iid", iid}, {"value", value}, {"delivery", deliveryName(delivery)}}));
}

// If client 3 writes, the other welcomed clients get the value and 3 does not. For a write that
// came from no client origin_ is 0, which matches nobody, so all of them get it.
void WorldHost::deviceWrittenByControllerLocked(const std::string& deviceId, std::int64_t iid, const Value& value) {
    // The writer's own instance already told its objects.
    broadcastLocked(Value::dictionary({{"type", "value"},
                                       {"device", deviceId},
                                       {"iid", iid},
                                       {"value", value},
                                       {"delivery", deliveryName(Delivery::Subscribed)}}),
                    origin_);
}

// Sends a null description if the simulator no longer has one for the device.
void WorldHost::deviceServicesChangedLocked(const std::string& deviceId) {
    auto description = simulator_->description(deviceId);
    broadcastLocked(Value::dictionary(
        {{"type", "services"},
         {"device", deviceId},
         {"description", description ? worldcodec::fromDescription(*description) : Value()}}));
}

void WorldHost::deviceRemovedByAnotherControllerLocked(const std::string& deviceId) {
    broadcastLocked(Value::dictionary({{"type", "removed"}, {"device", deviceId}}));
}

// Carries description and state together, so a joined instance needs no further request to use the
// new device. Without a description nothing is sent.
void WorldHost::deviceBridgedAccessoryAddedLocked(const std::string& bridgeId, const std::string& deviceId) {
    auto description = simulator_->description(deviceId);
    if (!description) return;
    broadcastLocked(Value::dictionary({{"type", "endpointAdded"},
                                       {"bridge", bridgeId},
                                       {"device", deviceId},
                                       {"description", worldcodec::fromDescription(*description)},
                                       {"state", stateOfLocked(deviceId)}}));
}

void WorldHost::deviceEndedStreamsLocked(const std::string& deviceId, const std::optional<Error>& error) {
    broadcastLocked(
        Value::dictionary({{"type", "streamsEnded"}, {"device", deviceId}, {"error", worldcodec::fromError(error)}}));
}

// Unlike the observer methods ending in Locked, this one takes the framework's lock itself, which
// broadcastLocked() needs.
void WorldHost::incomingInvitation(std::int64_t state) {
    std::lock_guard lock(frameworkMutex());
    broadcastLocked(Value::dictionary({{"type", "invitation"}, {"state", state}}));
}

// Only sets the flag and wakes the pusher, so the simulator's call stays short; the states are
// read later on that thread.
void WorldHost::devicesChangedLocked() {
    std::lock_guard lock(m_);
    statesDirty_ = true;
    pushWake_.notify_all();
}

}  // namespace platform::home
