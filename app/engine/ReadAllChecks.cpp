// Accessory-level checks: the Information service's Name, read-all and write-all, the transport.
#include <mutex>

#include "app/engine/CharacteristicDescriptions.h"
#include "app/engine/EngineLog.h"
#include "app/engine/VTDDomora.h"
#include "platform/home/DXCharacteristic.h"
#include "platform/home/DXConstants.h"
#include "platform/home/DXService.h"
#include "platform/home/DXTypeConstants.h"

namespace vetrix {

using platform::foundation::Value;
using namespace platform::home;

namespace {

// Holds the one write verification shared by all engines in the process. Both functions that touch
// `hook` lock `m` first, so one thread can replace it while another is copying it.
struct HookSlot {
    std::mutex m;
    VTDDomora::VerifyWriteHook hook;
};

// The function-local static is built on the first call, and C++ makes that construction
// thread-safe, so a hook can be set even during another unit's static initialisation.
HookSlot& hookSlot() {
    static HookSlot slot;
    return slot;
}

// Returns a copy so that the mutex is released before the hook runs. A hook may therefore call
// setVerifyWriteHook itself without deadlocking, and replacing it does not disturb a check already
// using its copy.
VTDDomora::VerifyWriteHook currentHook() {
    std::lock_guard lock(hookSlot().m);
    return hookSlot().hook;
}

// Turns a failed lookup into the failure response and puts the same text in the general log. It
// writes nothing to the user log; verifyReadAllAndWriteAll does that for its own caller.
trelmo::Response failedLookup(const std::string& text) {
    enginelog::general(text);
    return VTDDomora::errorResponseWithMessage(text);
}

}  // namespace

// An empty function removes the hook, after which verifyReadAllAndWriteAll fails with
// kNoVerifyWriteText.
void VTDDomora::setVerifyWriteHook(VerifyWriteHook hook) {
    std::lock_guard lock(hookSlot().m);
    hookSlot().hook = std::move(hook);
}

// The answer holds only for the moment of the call, which is why verifyReadAllAndWriteAll takes
// its own copy and tests that.
bool VTDDomora::hasVerifyWriteHook() { return static_cast<bool>(currentHook()); }

// The outcome travels through the Response handed to readCharacteristic; the value read is
// dropped. A missing service or characteristic fails whatever `expectSuccess` says.
trelmo::Response VTDDomora::verifyReadInfoSvcInAccessory(const AccessoryRef& accessory, std::string_view tcName,
                                                         bool expectSuccess) {
    auto service = findServiceWithType(std::string(DXServiceTypeAccessoryInformation), accessory);
    if (!service) return failedLookup("Service not found: Information");
    auto name = findCharacteristicWithType(std::string(DXCharacteristicTypeName), service);
    if (!name) return failedLookup("Characteristic not found: Name");
    Response read;
    readCharacteristic(name, expectSuccess, tcName, &read);
    return read;
}

// The home is resolved first because the accessory is searched for within it. Each lookup fails
// with its own text, so the response tells which identifier matched nothing.
trelmo::Response VTDDomora::verifyReadInfoSvcWithAccessoryUUID(const OptionalText& accessoryUUID,
                                                               const OptionalText& homeUUID, std::string_view tcName,
                                                               bool expectSuccess) {
    auto home = findHomeWithUUID(homeUUID);
    if (!home) return failedLookup("Home not found");
    auto accessory = findAccessoryWithUUID(accessoryUUID, home);
    if (!accessory) return failedLookup("Accessory not found");
    return verifyReadInfoSvcInAccessory(accessory, tcName, expectSuccess);
}

// Runs in stages: the Name read, a read of each readable characteristic, then the write
// verification. The first failure ends the check and is returned as it stands.
trelmo::Response VTDDomora::verifyReadAllAndWriteAll(const AccessoryRef& accessory, std::string_view tcName) {
    Response info = verifyReadInfoSvcInAccessory(accessory, tcName, true);
    if (info.didFail()) {
        displayUserLog("Failed to verify Information Service Read with error: " + enginelog::describe(info.error()),
                       kLogHeading);
        return info;
    }

    CharacteristicList list;
    // An engaged result is the failure to pass on; an empty one means that `list` was filled.
    if (auto collected = collectCharacteristicWithProperties({DXCharacteristicPropertyReadable}, accessory, list)) {
        displayUserLog("Failed to find readable characteristc", kLogHeading);
        return *collected;
    }
    // This pass finishes before the hook is first called, so a failing read here ends the check
    // before any write is verified.
    for (const auto& c : list) {
        Response read;
        readCharacteristic(c, true, tcName, &read);
        if (read.didFail()) return read;
    }
    // Appended after the readable ones; the list is not empty, so this cannot fail.
    static_cast<void>(collectCharacteristicWithProperties({DXCharacteristicPropertyWritable}, accessory, list));

    // Without a write verification the check cannot pass: say so rather than pass unverified.
    const VerifyWriteHook verifyWrite = currentHook();
    if (!verifyWrite) {
        displayUserLog(kNoVerifyWriteText, kLogHeading);
        return errorResponseWithMessage(kNoVerifyWriteText);
    }
    for (const auto& c : list) {
        // A characteristic that cannot be read goes to the write verification with no value read.
        Value valueRead;
        // Read again rather than kept from the first pass, because write verifications earlier in
        // this loop may have changed the value since.
        if (c->hasProperty(DXCharacteristicPropertyReadable)) {
            Response read;
            valueRead = readCharacteristic(c, true, tcName, &read);
            if (read.didFail()) return read;
        }
        // Only what the accessory announces as writable is written: a read-only characteristic
        // has been read and checked, and a write to it would rightly be refused.
        if (!c->hasProperty(DXCharacteristicPropertyWritable)) continue;
        const bool described = CharacteristicDescriptions::exists(c->characteristicType());
        Response verified = verifyWrite(*this, c, valueRead, described, true, tcName);
        if (verified.didFail()) {
            displayUserLog("Write verification failed with error: " + enginelog::describe(verified.error()),
                           kLogHeading);
            return verified;
        }
    }
    return Response(Value("Verify Write Successful."));
}

// Compares the whole number, not single bits: an accessory reporting 3 does not match a `type` of
// 1. A null accessory counts as 0. A mismatch ends as not applicable instead of as a failed test,
// and the verdict line is written here.
trelmo::Response VTDDomora::verifyAccessoryTransport(const AccessoryRef& accessory, std::uint64_t type,
                                                     std::string_view tcName) {
    const std::uint64_t transports = accessory ? accessory->transportTypes() : 0;
    if (transports == type) return Response();
    const std::string text = "Wrong accessory transport type";
    displayUserLog(text, kLogHeading);
    displayUserLog(std::string(tcName) + " N/A", kLogVerdict);
    return failWithNotApplicableErrorAndDescription(text);
}

}  // namespace vetrix
