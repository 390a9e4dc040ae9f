/*
 * Turns a device description into an accessory with its services, characteristics and camera
 * profile, and passes its requests on to the world its device lives in. The name, room, home and
 * delegate can change after that, and their accessors take frameworkMutex(). A request hands
 * world_->perform two functions: the work, which has the effect on the device or on this object,
 * and the completion, which tells the caller. A rename refused up front skips perform and answers
 * through frameworkQueue(), so the caller's handler does not run inside its own call.
 */
#include "platform/home/DXAccessory.h"

#include <set>

#include "platform/home/DXCameraProfile.h"
#include "platform/home/DXCharacteristic.h"
#include "platform/home/DXConstants.h"
#include "platform/home/DXHome.h"
#include "platform/home/DXService.h"
#include "platform/home/HomeCore.h"
#include "platform/home/device/AccessoryDescription.h"
#include "platform/home/device/AccessorySimulator.h"
#include "platform/home/device/DeviceWorld.h"
#include "platform/home/device/KnownTypes.h"

namespace platform::home {
using foundation::Error;
using foundation::Result;

namespace {
// "s12" for service 12, "c13" for characteristic 13.
std::string salt(char kind, std::int64_t instanceId) {
    // The parentheses matter: braces would pick the initializer list and give a two-character
    // string instead of one copy of `kind`.
    std::string text(1, kind);
    text += std::to_string(instanceId);
    return text;
}
}  // namespace

// The constructor is private, so std::make_shared cannot be used here. The shared pointer has to
// exist before the loop, because each service is attached to it and the camera profile takes it
// too.
std::shared_ptr<DXAccessory> DXAccessory::make(const AccessoryDescription& description, std::string uniqueIdentifier,
                                               std::string name, std::shared_ptr<DeviceWorld> world) {
    auto a = std::shared_ptr<DXAccessory>(new DXAccessory());
    a->world_ = world ? std::move(world) : processDeviceWorld();
    a->uuid_ = std::move(uniqueIdentifier);
    a->deviceId_ = description.identifier;
    a->name_ = std::move(name);
    a->manufacturer_ = description.manufacturer;
    a->model_ = description.model;
    a->firmware_ = description.firmwareVersion;
    auto types = KnownTypes::shared();
    const auto* category = types->category(description.category);
    // A category missing from the known types keeps its type and gets an empty description.
    a->category_ = {description.category, category ? category->description : std::string()};
    // Only the identifier tells a bridged accessory: "hub/2" has a slash and is bridged, "hub" is
    // not.
    a->bridged_ = description.identifier.find('/') != std::string::npos;
    a->isBridge_ = !description.bridged.empty();
    a->transports_ = description.transportTypes;
    bool camera = false;
    std::set<std::int64_t> serviceInstances;
    for (std::size_t position = 0; position < description.services.size(); ++position) {
        const auto& sd = description.services[position];
        const auto* known = types->service(sd.type);
        // A faulty accessory may announce one instance number for two services; each still
        // gets an identifier of its own.
        std::string serviceSalt = salt('s', sd.instanceId);
        // The first service with a number keeps the plain salt. If the services at positions 1 and
        // 3 both announce 12, they get "s12" and "s12#3"; insert() reports the repeat by returning
        // false in `second`.
        if (!serviceInstances.insert(sd.instanceId).second) serviceSalt += "#" + std::to_string(position);
        // A service of an unknown type shows its own name where the known type's description would
        // stand.
        auto service = std::make_shared<DXService>(HomeCore::derivedIdentifier(a->uuid_, serviceSalt), sd.instanceId,
                                                   sd.type, sd.name, known ? known->description : sd.name, sd.primary);
        service->attachInternal(a);
        if (sd.instanceIdWithheld) service->withholdInstanceIDInternal();
        for (const auto& cd : sd.characteristics) {
            auto characteristic =
                std::make_shared<DXCharacteristic>(HomeCore::derivedIdentifier(a->uuid_, salt('c', cd.instanceId)),
                                                   cd.instanceId, cd.type, cd.properties, cd.metadata, cd.description);
            characteristic->setRequiresDeviceUnlockInternal(cd.requiresDeviceUnlock);
            if (cd.instanceIdWithheld) characteristic->withholdInstanceIDInternal();
            if (cd.behaviour.acceptsOutOfRange) characteristic->acceptOutOfRangeInternal();
            service->addCharacteristicInternal(std::move(characteristic));
        }
        if (sd.type == DXServiceTypeCameraRTPStreamManagement) camera = true;
        a->services_.push_back(std::move(service));
    }
    // One profile is made however many stream management services the loop met, since `camera` is
    // only a flag. A camera described with noStreamControl still gets its profile, with false
    // passed for the control.
    if (camera) a->cameraProfiles_.push_back(std::make_shared<DXCameraProfile>(a, !description.camera.noStreamControl));
    return a;
}

std::string DXAccessory::name() const {
    std::lock_guard lock(frameworkMutex());
    return name_;
}

void DXAccessory::setNameInternal(std::string name) {
    std::lock_guard lock(frameworkMutex());
    name_ = std::move(name);
}

bool DXAccessory::isReachable() const {
    std::lock_guard lock(frameworkMutex());
    auto& world = *world_;
    // The device's own answer comes first and is needed in every case. For an accessory in no home
    // it is also enough; one in a home must pass the radio check, where it applies, and still be
    // paired with this controller, so a device that was reset or paired elsewhere shows as
    // unreachable even while it answers.
    if (!world.answersLocked(deviceId_)) return false;
    if (home_.expired()) return true;  // found by the browser, not paired yet
    // Out of this controller's reach while its radio for the accessory's transport is off (the
    // process's own simulated world models the controller's radios; a joined world does not).
    if (auto* own = dynamic_cast<AccessorySimulator*>(&world); own && !own->reachesFromHereLocked(deviceId_))
        return false;
    return world.pairedHereLocked(deviceId_);
}

std::optional<std::vector<std::string>> DXAccessory::uniqueIdentifiersForBridgedAccessories() const {
    std::lock_guard lock(frameworkMutex());
    if (!isBridge_) return std::nullopt;
    // A bridge whose identifiers have not been set gives an empty list, which callers can tell
    // from the nullopt of an accessory that is no bridge.
    return bridgedIds_;
}

std::shared_ptr<DXRoom> DXAccessory::room() const {
    std::lock_guard lock(frameworkMutex());
    return room_;
}

std::shared_ptr<DXHome> DXAccessory::home() const {
    std::lock_guard lock(frameworkMutex());
    return home_.lock();
}

void DXAccessory::setHomeInternal(const std::shared_ptr<DXHome>& home) {
    std::lock_guard lock(frameworkMutex());
    // Must be worked out before home_ is overwritten. It is true only when a live home is replaced
    // by none: a move from one home straight to another keeps the streams, and clearing the home a
    // second time reports nothing again.
    const bool leaves = !home && home_.lock();
    home_ = home;
    // An accessory out of the home no longer streams to this controller.
    if (leaves) endCameraStreamsInternal(makeHomeError(DXErrorAccessoryNotReachable, "The accessory is not reachable."));
}

void DXAccessory::endCameraStreamsInternal(const std::optional<Error>& error) {
    for (const auto& profile : cameraProfiles_) {
        // A profile may have no stream control, and is then passed over.
        if (const auto& stream = profile->streamControl()) stream->streamEndedByAccessory(error);
    }
}

void DXAccessory::setRoomInternal(std::shared_ptr<DXRoom> room) {
    std::lock_guard lock(frameworkMutex());
    room_ = std::move(room);
}

std::shared_ptr<DXAccessoryDelegate> DXAccessory::delegate() const {
    std::lock_guard lock(frameworkMutex());
    return delegate_.lock();
}

void DXAccessory::setDelegate(std::weak_ptr<DXAccessoryDelegate> delegate) {
    std::lock_guard lock(frameworkMutex());
    delegate_ = std::move(delegate);
}

void DXAccessory::addServiceInternal(std::shared_ptr<DXService> service) {
    if (service) service->attachInternal(shared_from_this());
    services_.push_back(std::move(service));
}

std::shared_ptr<DXCharacteristic> DXAccessory::characteristicWithInstanceId(std::int64_t iid) const {
    for (const auto& s : services_) {
        for (const auto& c : s->characteristics()) {
            // The first match in service order wins, so with a repeated number the later
            // characteristic is not found this way.
            if (c->instanceID() == iid) return c;
        }
    }
    return nullptr;
}

// Checks the name first, then the user's rights, so an empty name from a non-administrator is
// reported as an invalid parameter. An accessory in no home has no administrator to ask for and
// passes the second check. `self` keeps the accessory alive until the request has run.
void DXAccessory::updateName(const std::string& name, DXErrorCompletion completionHandler) {
    auto self = shared_from_this();
    if (name.empty()) {
        frameworkQueue()->async([completionHandler] {
            if (completionHandler) completionHandler(makeHomeError(DXErrorInvalidParameter, "The name is empty."));
        });
        return;
    }
    if (auto home = self->home(); home && !home->currentUserIsAdministrator()) {
        frameworkQueue()->async([completionHandler] {
            if (completionHandler)
                completionHandler(
                    makeHomeError(DXErrorInsufficientPrivileges, "Only an administrator of the home may do that."));
        });
        return;
    }
    // Renaming is the controller's own business: it needs no answer from the accessory.
    world_->perform(
        deviceId_, SimOperation::Rename, SimNeeds::Nothing,
        [self, name]() -> Result<void> {
            // The name changes here and not at the call, so name() gives the old one until the
            // request runs, and a request that ends in an error before its work leaves it as it
            // was. The home is saved after the change, so that what it saves has the new name.
            self->setNameInternal(name);
            if (auto home = self->home()) home->save();
            return {};
        },
        std::move(completionHandler));
}

void DXAccessory::identifyWithCompletionHandler(DXErrorCompletion completionHandler) {
    // The need is settled at the time of the call: leaving the home while the request waits does
    // not alter it. The work holds the device identifier and the world, not this object, so it can
    // still run after the accessory object is gone.
    const std::string device = deviceId_;
    // A paired accessory identifies itself to its controller only; an unpaired one to anyone.
    SimNeeds needs = home() ? SimNeeds::Pairing : SimNeeds::Answer;
    world_->perform(
        device, SimOperation::Identify, needs,
        [device, world = world_]() -> Result<void> {
            world->identifyLocked(device);
            return {};
        },
        std::move(completionHandler));
}

void DXAccessory::queryAdvertisementInformationWithCompletionHandler(
    std::function<void(std::shared_ptr<DXAccessoryAdvertisementInformation>, std::optional<Error>)> completionHandler) {
    const std::string device = deviceId_;
    // A box shared by the two functions below: the work puts its find in, the completion takes it
    // out. With an empty advertised identifier the box stays empty, and the caller gets a null
    // pointer without an error.
    auto information = std::make_shared<std::shared_ptr<DXAccessoryAdvertisementInformation>>();
    world_->perform(
        device, SimOperation::Advertisement, SimNeeds::Answer,
        [device, information, world = world_]() -> Result<void> {
            std::string id = world->advertisedIdentifierLocked(device);
            if (!id.empty()) *information = std::make_shared<DXAccessoryAdvertisementInformation>(id);
            return {};
        },
        [information, completionHandler](std::optional<Error> error) {
            if (completionHandler) completionHandler(error ? nullptr : *information, error);
        });
}

}  // namespace platform::home
