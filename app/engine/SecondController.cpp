// What the second controller does for the first one's "funcTCF031" and "funcTCF024" requests:
// write a characteristic of the shared accessory, and ask the accessory to identify.
#include "app/engine/EngineLog.h"
#include "app/engine/EngineNumbers.h"
#include "app/engine/VTDDomora.h"
#include "framework/peer/TMMultipeerManager.h"
#include "platform/home/DXCharacteristic.h"
#include "platform/home/DXService.h"

namespace vetrix {

namespace {

// The common preparation: the home manager, the home, then the accessory of that name in it.
VTDDomora::AccessoryRef secondControllerAccessory(VTDDomora& engine, const std::optional<std::string>& accessoryName,
                                                  const std::optional<std::string>& homeName,
                                                  const platform::foundation::Value& timeout) {
    // The order matters: the home is added once the manager is set up, and the accessory is looked
    // up in that home last. Callers judge the preparation only by whether an accessory comes back.
    engine.setupHomeManager();
    engine.addHome(homeName, timeout);
    return engine.findAccessoryWithNameHomeName(accessoryName, homeName);
}

}  // namespace

// Flips the characteristic between 0 and 1 and returns without waiting for the write. The outcome
// goes to the first controller as a peer message, sent from the write's completion handler.
void VTDDomora::writeToCharacteristicOnAccessory(const std::optional<std::string>& accessoryName,
                                                 const std::optional<std::string>& /*password*/,
                                                 const std::optional<std::string>& homeName,
                                                 const std::optional<std::string>& characteristicUUID,
                                                 const Value& timeout) {
    auto accessory = secondControllerAccessory(*this, accessoryName, homeName, timeout);
    if (!accessory || !characteristicUUID) return;
    std::shared_ptr<platform::home::DXCharacteristic> target;
    // The first characteristic with the identifier wins. The inner break leaves only its own
    // service's loop, so the test after it is needed to stop the outer one.
    for (const auto& service : accessory->services()) {
        for (const auto& c : service->characteristics()) {
            if (c->uniqueIdentifier() == *characteristicUUID) {
                target = c;
                break;
            }
        }
        if (target) break;
    }
    if (!target) return;
    // The value the framework holds, not one read from the accessory now.
    const Value current = target->value();
    // Only 1 turns into 0; every other number turns into 1, so 0 and 5 both give 1.
    const bool isOne = unsignedIntegerValue(current) == 1;
    const Value toggled(static_cast<std::int64_t>(isOne ? 0 : 1));
    // The write may complete after the engine is gone. The weak pointer keeps the pending handler
    // from prolonging the engine's life, and in that case no reply is sent.
    std::weak_ptr<VTDDomora> weak = weak_from_this();
    target->writeValue(toggled, [weak](std::optional<Error> error) {
        auto engine = weak.lock();
        if (!engine) return;
        const std::string text = error ? "Error writing to characteristic: " + enginelog::describe(error) : "";
        // The "responseResult" entry names the request being answered, which the first controller
        // compares with the one it awaits before it accepts the reply. The "error" entry is
        // present whether or not the write failed.
        if (auto manager = engine->multipeerManager())
            manager->sendMessageToPeers({{"responseResult", Value(kWriteReplyOperation)}, {"error", Value(text)}});
    });
}

// Unlike the write, this blocks until the accessory has answered and returns the outcome directly:
// nothing on success, otherwise the error text. `timeout` serves only the preparation and does not
// limit the wait, so the calling thread must not be one the completion handler needs in order to
// run.
std::optional<std::string> VTDDomora::writeIdentifyToAccessory(const std::optional<std::string>& accessoryName,
                                                              const std::optional<std::string>& /*password*/,
                                                              const std::optional<std::string>& homeName,
                                                              const Value& timeout) {
    auto accessory = secondControllerAccessory(*this, accessoryName, homeName, timeout);
    if (!accessory) return std::string(kIdentifyNotFoundText);
    struct Slot {
        std::mutex m;
        std::optional<std::string> result;
    };
    // The handler captures the slot and the semaphore by shared ownership, so both stay alive
    // until it has finished with them, even if this function has already returned.
    auto slot = std::make_shared<Slot>();
    auto done = platform::dispatch::Semaphore::make(0);
    accessory->identifyWithCompletionHandler([slot, done](std::optional<Error> error) {
        {
            std::lock_guard lock(slot->m);
            if (error) slot->result = "Write Identify Error: " + enginelog::describe(error);
        }
        // Signalled after the result is stored, so the waiting thread cannot miss an error, and
        // outside the lock, so it does not wake only to block on `m`.
        done->signal();
    });
    done->wait();
    std::lock_guard lock(slot->m);
    return slot->result;
}

}  // namespace vetrix
