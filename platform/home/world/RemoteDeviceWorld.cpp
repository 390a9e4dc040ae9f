/*
 * Gives this process's home framework the devices of a world that another process hosts, over a
 * Unix stream socket. Messages from the host go to the framework queue, where receive() updates a
 * local copy of the devices and tells the controller and the browsers; reads are answered from
 * that copy without a round trip. Operations that need an answer are numbered and wait in pending_
 * until a "done" message or the loss of the host completes them. The framework mutex guards the
 * copy, while the welcome, the connection pointer and the operator waits have mutexes of their
 * own.
 */
#include "platform/home/world/RemoteDeviceWorld.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/foundation/Folders.h"
#include "platform/home/DXConstants.h"
#include "platform/home/HomeLog.h"
#include "platform/home/world/WorldCodec.h"
#include "platform/home/world/WorldConnection.h"
#include "platform/home/world/WorldFrame.h"

namespace platform::home {
using foundation::Array;
using foundation::Error;
using foundation::Value;

namespace {

Error joinError(const std::string& text) {
    return Error::withDescription(WorldFrame::kErrorDomain, WorldFrame::kNotConnected, text);
}

// Both the requests still waiting when the host is lost and those made afterwards end with this
// error, so callers handle a lost host like an accessory out of reach.
Error unreachableWorldError() {
    return makeHomeError(DXErrorAccessoryNotReachable, "The accessory is not reachable: the world's host is gone.");
}

}  // namespace

// Connects, says hello and blocks the calling thread until the welcome has been handled, the
// connection closes or `welcomeLimit` passes. The caller must not occupy the framework queue or
// hold the framework mutex, because receive() needs both to record the welcome.
foundation::Result<std::shared_ptr<RemoteDeviceWorld>> RemoteDeviceWorld::join(Options options) {
    const std::string path = options.socketPath.string();
    sockaddr_un address{};
    // The comparison leaves room for the terminating null that the copy below includes: where
    // sun_path has 108 bytes, the longest path accepted has 107.
    if (path.empty() || path.size() >= sizeof address.sun_path)
        return joinError("the world's socket path is empty or too long: " + path);
    // Close-on-exec keeps a program started by this process from inheriting the connection.
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return joinError(std::string("no socket: ") + std::strerror(errno));
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        // The reason is read before close(), which may overwrite errno.
        const std::string why = std::strerror(errno);
        ::close(fd);
        return joinError("cannot join the world at " + path + ": " + why);
    }
    auto world = std::shared_ptr<RemoteDeviceWorld>(new RemoteDeviceWorld());
    // The world owns the connection and the connection owns these handlers, so a strong pointer
    // here would keep all of them alive for good. A message still queued when the world is
    // destroyed is dropped.
    std::weak_ptr<RemoteDeviceWorld> weak = world;
    WorldConnection::Handlers handlers;
    // Every message is handled on the framework's queue, in the order it came.
    handlers.onMessage = [weak](const Value& message) {
        frameworkQueue()->async([weak, message] {
            if (auto w = weak.lock()) w->receive(message);
        });
    };
    handlers.onClosed = [weak](const std::string& why) {
        if (auto w = weak.lock()) {
            {
                // Wakes join() directly, so a host that hangs up early is noticed without waiting
                // for the limit. Setting the flag under the mutex keeps the wake-up from falling
                // between join()'s check and its wait.
                std::lock_guard lock(w->welcomeM_);
                w->closedBeforeWelcome_ = true;
                w->welcomeCv_.notify_all();
            }
            // Posted behind the messages that already came, so these are still handled before the
            // world counts as lost.
            frameworkQueue()->async([weak, why] {
                if (auto w = weak.lock()) w->lost(why);
            });
        }
    };
    // Set before the connection's threads start, which read them.
    world->account_ = options.account;
    world->live_ = options.live;
    {
        // The handlers may be running before start() returns, so the pointer is published under
        // the mutex that connection() reads it with.
        auto connection = WorldConnection::start(fd, std::move(handlers));
        std::lock_guard lock(world->connectionM_);
        world->connection_ = std::move(connection);
    }
    // Sent only now because send() drops a message while connection_ is not set.
    world->send(Value::dictionary({{"type", "hello"}, {"account", options.account}}));
    std::optional<Value> welcome;
    {
        // The condition is tested before the first wait, so a welcome that has already been
        // handled is not missed.
        std::unique_lock lock(world->welcomeM_);
        world->welcomeCv_.wait_for(lock, options.welcomeLimit,
                                   [&] { return world->welcome_.has_value() || world->closedBeforeWelcome_; });
        welcome = world->welcome_;
    }
    // A welcome that was recorded counts even if the connection has closed since; the caller then
    // learns of the loss through hostGone() and failing requests.
    if (!welcome) {
        world->leave();
        return joinError("the world at " + path + " did not welcome this instance");
    }
    return world;
}

// The handlers' weak pointers have expired by now, so nothing that stop() sets off can reach this
// half-destroyed object.
RemoteDeviceWorld::~RemoteDeviceWorld() {
    if (auto c = connection()) c->stop();
}

// Returns a shared copy, so callers can send or stop without holding connectionM_ and the
// connection stays alive while they do.
std::shared_ptr<WorldConnection> RemoteDeviceWorld::connection() const {
    std::lock_guard lock(connectionM_);
    return connection_;
}

// The flag is set before the connection stops, so that lost() can tell a wanted end from a lost
// host and logs no error.
void RemoteDeviceWorld::leave() {
    {
        std::lock_guard lock(frameworkMutex());
        leaving_ = true;
    }
    if (auto c = connection()) c->stop();
    // The store and this world hold each other; a world left lets its store go.
    std::lock_guard lock(frameworkMutex());
    store_.reset();
}

// Blocks the calling thread until "operatorDone" brings the same number, the host is lost or
// `limit` passes; the last two give nothing. The caller must not hold the framework mutex or
// occupy the framework queue, as the answer is handled there.
std::optional<std::pair<int, std::string>> RemoteDeviceWorld::operatorRequest(const std::string& what,
                                                                              const std::string& body,
                                                                              std::chrono::milliseconds limit) {
    // Held from here until the wait begins, so even an immediate answer is recorded only once this
    // thread is waiting for it.
    std::unique_lock lock(operatorM_);
    if (operatorGone_) return std::nullopt;
    const std::uint64_t rid = nextOperator_++;
    operatorWaits_[rid] = {};
    send(Value::dictionary({{"type", "operator"}, {"rid", static_cast<std::int64_t>(rid)}, {"what", what}, {"body", body}}));
    operatorCv_.wait_for(lock, limit, [&] { return operatorGone_ || operatorWaits_[rid].answered; });
    // The entry goes whether or not an answer came; an answer that comes later finds no entry and
    // is ignored.
    auto wait = operatorWaits_[rid];
    operatorWaits_.erase(rid);
    if (!wait.answered) return std::nullopt;
    return wait.reply;
}

// Grows with "states", "value" and "endpointAdded" messages that are taken, and once when the host
// is lost. Two equal readings mean that none of these was handled in between.
std::uint64_t RemoteDeviceWorld::changeCount() const {
    std::lock_guard lock(frameworkMutex());
    return changes_;
}

// Nothing sets this back to false: reaching a host again takes a new join().
bool RemoteDeviceWorld::hostGone() const {
    std::lock_guard lock(frameworkMutex());
    return gone_;
}

// Without a connection the message is dropped and the caller is not told. It takes only
// connectionM_, so the methods that run under the framework mutex can call it.
void RemoteDeviceWorld::send(const Value& message) {
    if (auto c = connection()) c->send(message);
}

// Runs on the framework queue and changes the copy under the framework mutex. Branches that run
// completions, or that take the welcome or operator mutex, release the framework mutex first. Once
// the host is lost, and for an unknown type, a message has no effect.
void RemoteDeviceWorld::receive(const Value& message) {
    const std::string type = message["type"].textOr("");
    std::unique_lock lock(frameworkMutex());
    if (gone_) return;
    const std::string device = message["device"].textOr("");
    if (type == "welcome") {
        // The copy starts out empty. Each bridged accessory gets an entry of its own next to its
        // place in the bridge's description, so it can be looked up like any other device. A
        // bridge "hub" with two accessories gives the order "hub", "hub/1", "hub/2".
        devices_.clear();
        order_.clear();
        if (const auto* list = message["devices"].array()) {
            for (const auto& d : *list) {
                Device entry;
                entry.description = worldcodec::toDescription(d);
                const std::string id = entry.description.identifier;
                if (id.empty() || devices_.count(id)) continue;
                order_.push_back(id);
                for (const auto& b : entry.description.bridged) {
                    if (b.identifier.empty() || devices_.count(b.identifier)) continue;
                    order_.push_back(b.identifier);
                    devices_[b.identifier].description = b;
                }
                devices_[id] = std::move(entry);
            }
        }
        // Must follow the device list, because a state for an identifier not yet in devices_ is
        // ignored.
        takeStatesLocked(message["states"]);
        account_ = message["account"].textOr(account_);
        hostAccount_ = message["controllerAccount"].textOr("");
        // The store is made here, before any later message is handled.
        store_ = HomeCore::makeJoined(shared_from_this(), shared_from_this(), account_, live_);
        std::vector<Value> records;
        if (const auto* a = message["homes"].array()) records = *a;
        store_->hostRecordsLocked(std::move(records));
        // join() is woken last, when devices, store and home records are all in place. Releasing
        // the framework mutex first means the two mutexes are never held together.
        lock.unlock();
        std::lock_guard welcomeLock(welcomeM_);
        welcome_ = message;
        welcomeCv_.notify_all();
    } else if (type == "operatorDone") {
        lock.unlock();
        std::lock_guard waits(operatorM_);
        // No entry is left when operatorRequest() has given up waiting.
        auto it = operatorWaits_.find(static_cast<std::uint64_t>(message["rid"].integer().value_or(0)));
        if (it == operatorWaits_.end()) return;
        it->second.answered = true;
        // A reply without a status counts as 500.
        it->second.reply = {static_cast<int>(message["status"].integer().value_or(500)), message["body"].textOr("")};
        operatorCv_.notify_all();
    } else if (type == "done") {
        // The bookkeeping happens under the mutex, the caller's completion after it, so that the
        // completion can call methods that lock the mutex themselves.
        auto complete = finishLocked(message);
        lock.unlock();
        complete();
    } else if (type == "states") {
        ++changes_;
        takeStatesLocked(message);
    } else if (type == "value") {
        const std::int64_t iid = message["iid"].integer().value_or(0);
        auto it = devices_.find(device);
        if (it == devices_.end()) return;
        // Stored before the controller hears of it, so a read made from the notification already
        // gives the new value.
        it->second.values[iid] = message["value"];
        ++changes_;
        // Any other text, or none, counts as an ordinary subscribed notification.
        const auto delivery = message["delivery"].textOr("") == "afterUnsubscribe" ? DeviceEvents::Delivery::AfterUnsubscribe
                                                                                    : DeviceEvents::Delivery::Subscribed;
        if (auto c = controller_.lock()) c->deviceValueChangedLocked(device, iid, message["value"], delivery);
    } else if (type == "services") {
        auto it = devices_.find(device);
        if (it == devices_.end() || !message["description"].dictionary()) return;
        auto description = worldcodec::toDescription(message["description"]);
        if (description.identifier != device) return;
        // Only the description is replaced; values and reachability stay as they were until the
        // host sends new ones.
        it->second.description = std::move(description);
        if (auto c = controller_.lock()) c->deviceServicesChangedLocked(device);
    } else if (type == "endpointAdded") {
        // A bridge's new accessory, after the others it bridges; the host's records follow.
        const std::string bridge = message["bridge"].textOr("");
        auto owner = devices_.find(bridge);
        if (owner == devices_.end() || devices_.count(device) || !message["description"].dictionary()) return;
        auto description = worldcodec::toDescription(message["description"]);
        if (description.identifier != device || device.rfind(bridge + "/", 0) != 0) return;
        owner->second.description.bridged.push_back(description);
        // Steps over the accessories the bridge already has, which follow it directly. With "hub",
        // "hub/1", "hub/2", "lamp" the search stops at "hub/2", and "hub/3" goes in before "lamp".
        // The prefix check above keeps this grouping true for the next addition.
        auto at = std::find(order_.begin(), order_.end(), bridge);
        while (std::next(at) != order_.end() && std::next(at)->rfind(bridge + "/", 0) == 0) ++at;
        order_.insert(std::next(at), device);
        // The entry has to exist before its state is taken, or the state would be ignored.
        devices_[device].description = std::move(description);
        takeStateLocked(message["state"]);
        ++changes_;
        if (auto c = controller_.lock()) c->deviceBridgedAccessoryAddedLocked(bridge, device);
    } else if (type == "removed") {
        if (auto c = controller_.lock()) c->deviceRemovedByAnotherControllerLocked(device);
    } else if (type == "streamsEnded") {
        if (auto c = controller_.lock()) c->deviceEndedStreamsLocked(device, worldcodec::toError(message["error"]));
    } else if (type == "invitation") {
        // The controller is fetched under the mutex but called without it, unlike the methods
        // whose names end in Locked.
        auto c = controller_.lock();
        lock.unlock();
        if (c) c->incomingInvitation(message["state"].integer().value_or(1));
    } else if (type == "homes") {
        // Records that do not hold this store's latest edits yet would undo them for a moment:
        // the host's next word will.
        if (message["acked"].integer().value_or(0) < editsSent_) return;
        std::vector<Value> records;
        if (const auto* a = message["records"].array()) records = *a;
        if (store_) store_->hostRecordsLocked(std::move(records));
    }
}

// Replaces the whole state of one device: a field missing from the message becomes false or empty
// and is not kept from before. The host therefore has to send complete states, not differences.
// The caller holds the framework mutex.
void RemoteDeviceWorld::takeStateLocked(const Value& state) {
    auto it = devices_.find(state["id"].textOr(""));
    if (it == devices_.end()) return;
    auto& d = it->second;
    d.answers = state["answers"].boolOr(false);
    d.pairedHere = state["pairedHere"].boolOr(false);
    d.discoverable = state["discoverable"].boolOr(false);
    d.advertised = state["advertised"].textOr("");
    // Cleared first, so a value the host no longer lists does not linger. Each entry is a pair of
    // instance number and value; anything of another shape is skipped.
    d.values.clear();
    if (const auto* values = state["values"].array()) {
        for (const auto& pair : *values) {
            const auto* p = pair.array();
            if (!p || p->size() != 2) continue;
            if (auto iid = (*p)[0].integer()) d.values[*iid] = (*p)[1];
        }
    }
}

// Takes the states of many devices and tells the browsers only what changed: a device that was
// hidden and is now discoverable is announced, one that stays discoverable is not announced again.
void RemoteDeviceWorld::takeStatesLocked(const Value& states) {
    manageUsers_ = worldcodec::manageUsersNamed(states["manageUsers"].textOr(""));
    // The old flags must be noted before the loop below overwrites them.
    std::map<std::string, bool> before;
    for (const auto& [id, d] : devices_) before[id] = d.discoverable;
    if (const auto* list = states["devices"].array())
        for (const auto& s : *list) takeStateLocked(s);
    // Browsers are held weakly, so those that no longer exist are cleared out here.
    browsers_.erase(std::remove_if(browsers_.begin(), browsers_.end(), [](const auto& w) { return w.expired(); }),
                    browsers_.end());
    // Following order_ rather than the map announces a bridge before the accessories behind it.
    for (const auto& id : order_) {
        const bool now = devices_[id].discoverable;
        if (now == before[id]) continue;
        for (const auto& weak : browsers_) {
            auto b = weak.lock();
            if (!b) continue;
            if (now) b->deviceAvailableLocked(id);
            else b->deviceGoneLocked(id);
        }
    }
}

// Settles the request that a "done" message answers and returns the completion for the caller to
// run after unlocking. A number that is not pending gives a function that does nothing.
std::function<void()> RemoteDeviceWorld::finishLocked(const Value& message) {
    auto it = pending_.find(static_cast<std::uint64_t>(message["rid"].integer().value_or(0)));
    if (it == pending_.end()) return [] {};
    // Taken out of the map before its callbacks run, so a second "done" with the same number finds
    // nothing to complete.
    Pending p = std::move(it->second);
    pending_.erase(it);
    // Applied first, so the request's own work sees the device as the host left it.
    takeStateLocked(message["state"]);
    std::optional<Error> error = worldcodec::toError(message["error"]);
    // The local part of an operation runs only after the host reported success, and its own
    // failure becomes the result of the request.
    if (!error && p.work) {
        if (auto done = p.work(); !done) error = done.error();
    }
    if (!error && p.onPaired) {
        // Marked before the callback runs, so code that asks pairedHereLocked() from there gets
        // true.
        devices_[message["state"]["id"].textOr("")].pairedHere = true;
        p.onPaired();
    }
    return [done = std::move(p.done), error] {
        if (done) done(error);
    };
}

// Runs the first time the connection is reported closed and returns at once after that. Devices
// keep their descriptions, values and pairings but no longer answer or appear to browsers; the
// waiting requests then fail.
void RemoteDeviceWorld::lost(const std::string& why) {
    std::vector<Pending> failed;
    {
        std::lock_guard lock(frameworkMutex());
        if (gone_) return;
        gone_ = true;
        ++changes_;
        // Moved out under the mutex and completed at the end without it, since a completion may
        // call back into this world.
        for (auto& [rid, p] : pending_) failed.push_back(std::move(p));
        pending_.clear();
        for (auto& [id, d] : devices_) {
            // Only devices that were on offer are reported as gone, matching what the browsers
            // were told before.
            const bool wasOffered = d.discoverable;
            d.answers = false;
            d.discoverable = false;
            if (!wasOffered) continue;
            for (const auto& weak : browsers_)
                if (auto b = weak.lock()) b->deviceGoneLocked(id);
        }
    }
    bool leaving;
    {
        std::lock_guard lock(frameworkMutex());
        leaving = leaving_;
    }
    if (!leaving) HomeLog::error("joined world: the host is gone (" + why + "); its accessories are unreachable");
    {
        // Wakes every thread waiting in operatorRequest() and makes later calls return at once.
        std::lock_guard waits(operatorM_);
        operatorGone_ = true;
        operatorCv_.notify_all();
    }
    // Only the completion is called: the local work and the pairing callback belong to a success.
    for (auto& p : failed)
        if (p.done) p.done(unreachableWorldError());
}

// Gives the message a number, remembers what to do with the answer and sends it. `message` must be
// a dictionary, since the number is written into it. Returns 0 when the host is gone.
std::uint64_t RemoteDeviceWorld::request(Value message, Pending pending) {
    std::unique_lock lock(frameworkMutex());
    if (gone_) {
        lock.unlock();
        // Posted instead of called here, so a completion does not run inside the call that made
        // the request.
        frameworkQueue()->async([done = std::move(pending.done)] {
            if (done) done(unreachableWorldError());
        });
        return 0;
    }
    // Registered before sending and under the mutex that receive() takes, so the answer cannot
    // arrive before its entry exists.
    const std::uint64_t rid = nextRequest_++;
    pending_[rid] = std::move(pending);
    (*message.dictionary())["rid"] = Value(static_cast<std::int64_t>(rid));
    send(message);
    return rid;
}

// A copy in the order of the host's list, each bridge followed directly by its accessories.
std::vector<std::string> RemoteDeviceWorld::deviceIdentifiers() const {
    std::lock_guard lock(frameworkMutex());
    return order_;
}

std::optional<AccessoryDescription> RemoteDeviceWorld::description(const std::string& id) const {
    std::lock_guard lock(frameworkMutex());
    auto it = devices_.find(id);
    if (it == devices_.end()) return std::nullopt;
    return it->second.description;
}

// As with the other methods whose names end in Locked, the caller holds the framework mutex. A
// device not in the copy counts as not discoverable.
bool RemoteDeviceWorld::discoverableLocked(const std::string& id) {
    auto it = devices_.find(id);
    return it != devices_.end() && it->second.discoverable;
}

std::optional<std::string> RemoteDeviceWorld::discoverableWithSetupID(const std::string&) {
    // The label's payload stays with the host's devices: a joined instance pairs by setup code.
    return std::nullopt;
}

// False for every device once the host is lost, because lost() clears the flag.
bool RemoteDeviceWorld::answersLocked(const std::string& id) {
    auto it = devices_.find(id);
    return it != devices_.end() && it->second.answers;
}

bool RemoteDeviceWorld::pairedHereLocked(const std::string& id) {
    auto it = devices_.find(id);
    return it != devices_.end() && it->second.pairedHere;
}

// The host's latest word; each "states" message replaces it.
SimManageUsers RemoteDeviceWorld::manageUsersAction() const {
    std::lock_guard lock(frameworkMutex());
    return manageUsers_;
}

// The host is asked first; `work` runs here, in finishLocked(), only if the host reports no error.
// `done` gets the host's error, the error of `work`, or none.
void RemoteDeviceWorld::perform(const std::string& id, SimOperation operation, SimNeeds needs,
                                std::function<foundation::Result<void>()> work, DXErrorCompletion done) {
    request(Value::dictionary({{"type", "perform"},
                               {"device", id},
                               {"operation", worldcodec::operationName(operation)},
                               {"needs", worldcodec::needsName(needs)}}),
            Pending{std::move(work), nullptr, std::move(done)});
}

void RemoteDeviceWorld::pair(const std::string& id, const std::optional<std::string>& setupCode,
                             std::function<void()> onPaired, DXErrorCompletion done) {
    // The setup code travels inside this request only.
    Value message = Value::dictionary({{"type", "pair"}, {"device", id}});
    // Without a setup code the key is left out altogether, so the host can tell a missing code
    // from an empty one.
    if (setupCode) (*message.dictionary())["code"] = Value(*setupCode);
    request(std::move(message), Pending{nullptr, std::move(onPaired), std::move(done)});
}

// The copy changes at once and no answer is awaited, so the device counts as unpaired here before
// the host has handled the message.
void RemoteDeviceWorld::unpairLocked(const std::string& id) {
    if (auto it = devices_.find(id); it != devices_.end()) it->second.pairedHere = false;
    send(Value::dictionary({{"type", "unpair"}, {"device", id}}));
}

void RemoteDeviceWorld::forgetSilentlyLocked(const std::string& id) {
    // Only this controller lets go: the device in the host's world keeps the pairing it had.
    if (auto it = devices_.find(id); it != devices_.end()) it->second.pairedHere = false;
}

// Gives the last value the host sent or this side wrote, and an empty Value for an unknown device
// or characteristic.
Value RemoteDeviceWorld::readValueLocked(const std::string& id, std::int64_t iid) {
    auto it = devices_.find(id);
    if (it == devices_.end()) return Value();
    auto v = it->second.values.find(iid);
    return v == it->second.values.end() ? Value() : v->second;
}

// The copy is written first, so a read straight after gives the new value. No answer is awaited;
// if the host holds another value, its next state or value message replaces this one.
void RemoteDeviceWorld::writeValueLocked(const std::string& id, std::int64_t iid, const Value& value) {
    if (auto it = devices_.find(id); it != devices_.end()) it->second.values[iid] = value;
    send(Value::dictionary({{"type", "write"}, {"device", id}, {"iid", iid}, {"value", value}}));
}

void RemoteDeviceWorld::identifyLocked(const std::string& id) {
    send(Value::dictionary({{"type", "identify"}, {"device", id}}));
}

// The switch is only passed on: no record of it is kept here.
void RemoteDeviceWorld::notificationsSwitchedLocked(const std::string& id, std::int64_t iid, bool enabled) {
    send(Value::dictionary({{"type", "notify"}, {"device", id}, {"iid", iid}, {"enabled", enabled}}));
}

std::string RemoteDeviceWorld::advertisedIdentifierLocked(const std::string& id) {
    auto it = devices_.find(id);
    return it == devices_.end() ? std::string() : it->second.advertised;
}

// Held weakly, so the world does not keep its controller alive; a later call replaces the earlier
// controller.
void RemoteDeviceWorld::setController(std::weak_ptr<DeviceEvents> controller) {
    std::lock_guard lock(frameworkMutex());
    controller_ = std::move(controller);
}

// The new browser hears only of changes from now on. Devices already discoverable are not
// announced here; it has to ask for them.
void RemoteDeviceWorld::addBrowser(std::weak_ptr<DeviceEvents> browser) {
    std::lock_guard lock(frameworkMutex());
    browsers_.push_back(std::move(browser));
}

// Numbers each batch of edits so that receive() can tell which home records are up to date. After
// the third batch editsSent_ is 3: a "homes" message with "acked" 2 is skipped, one with 3 is
// taken.
void RemoteDeviceWorld::sendEditsLocked(std::vector<Value> changed, std::vector<std::string> removed) {
    Array removedList;
    for (auto& r : removed) removedList.emplace_back(std::move(r));
    send(Value::dictionary({{"type", "edits"},
                            {"seq", ++editsSent_},
                            {"changed", Value(Array(std::move(changed)))},
                            {"removed", Value(std::move(removedList))}}));
}

}  // namespace platform::home
