/*
 * Reads, writes and subscribes to one characteristic of a simulated accessory, keeping a cached
 * value, its time and a notification flag under the framework mutex. Each operation first finds
 * the device through service, accessory and home, then passes the device world a step to perform
 * along with the caller's completion. A write is validated against the metadata, normalised to the
 * format, stored on the device, cached if readable, and then announced to the home's core.
 */
#include "platform/home/DXCharacteristic.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/dispatch/Clock.h"
#include "platform/home/DXAccessory.h"
#include "platform/home/DXConstants.h"
#include "platform/home/DXHome.h"
#include "platform/home/DXService.h"
#include "platform/home/HomeCore.h"
#include "platform/home/device/AccessoryDescription.h"
#include "platform/home/device/DeviceWorld.h"

namespace platform::home {
using foundation::Error;
using foundation::Result;
using foundation::Value;

namespace {

// The simulated device behind the service's accessory.  Nothing when the accessory is in no home;
// the completion then gets the framework's error, on its queue.
// The device of the characteristic's accessory and the world it lives in.
struct DeviceInWorld {
    std::string id;
    // Shared, so a step that captured this struct keeps the world alive until it has run.
    std::shared_ptr<DeviceWorld> world;
};

// An empty result means the completion has already been queued with the error, so the caller must
// return without calling it again.
std::optional<DeviceInWorld> deviceInHome(const std::shared_ptr<DXService>& service,
                                          const DXErrorCompletion& completion) {
    auto accessory = service ? service->accessory() : nullptr;
    if (accessory && accessory->home()) return DeviceInWorld{accessory->deviceIdentifier(), accessory->worldPointer()};
    frameworkQueue()->async([completion] {
        if (completion) completion(makeHomeError(DXErrorAccessoryNotInHome, "The accessory is not in a home."));
    });
    return std::nullopt;
}

}  // namespace

DXCharacteristic::DXCharacteristic(std::string uniqueIdentifier, std::int64_t instanceId, std::string type,
                                   std::vector<std::string> properties,
                                   std::optional<DXCharacteristicMetadata> metadata, std::string localizedDescription)
    : uuid_(std::move(uniqueIdentifier)),
      iid_(instanceId),
      type_(std::move(type)),
      properties_(std::move(properties)),
      metadata_(std::move(metadata)),
      description_(std::move(localizedDescription)) {}

// Null once the service is gone, so callers must check it.
std::shared_ptr<DXService> DXCharacteristic::service() const { return service_.lock(); }

// Returns the cached value without asking the device; readValueWithCompletionHandler refreshes it.
Value DXCharacteristic::value() const {
    std::lock_guard lock(frameworkMutex());
    return value_;
}

std::optional<foundation::Date> DXCharacteristic::valueUpdatedTime() const {
    std::lock_guard lock(frameworkMutex());
    return updated_;
}

bool DXCharacteristic::isNotificationEnabled() const {
    std::lock_guard lock(frameworkMutex());
    return notify_;
}

bool DXCharacteristic::hasProperty(const std::string& property) const {
    return std::find(properties_.begin(), properties_.end(), property) != properties_.end();
}

// The time moves forward even when the new value equals the old one.
void DXCharacteristic::setCachedValueInternal(const Value& value) {
    std::lock_guard lock(frameworkMutex());
    value_ = value;
    updated_ = foundation::Date{dispatch::clock().wallSeconds()};
}

void DXCharacteristic::setNotificationEnabledInternal(bool enabled) {
    std::lock_guard lock(frameworkMutex());
    notify_ = enabled;
}

namespace {

// Whether `value` lies on the grid min + k * step.  Integers are checked exactly; other numbers
// within a millionth of a step.
bool onStep(const Value& value, const Value& min, const Value& step) {
    auto whole = [](const Value& v) { return v.kind() == Value::Kind::Integer || v.kind() == Value::Kind::Unsigned; };
    if (whole(value) && whole(min) && whole(step)) {
        // The difference of a signed and an unsigned 64-bit number can overflow 64 bits, so both
        // are widened to 128 before subtracting.
        auto wide = [](const Value& v) -> __int128 {
            if (auto i = v.integer()) return *i;
            return static_cast<__int128>(*v.unsignedInteger());
        };
        __int128 s = wide(step);
        // A zero or negative step sets no grid, and returning here also avoids a division by zero.
        if (s <= 0) return true;
        __int128 offset = wide(value) - wide(min);
        // With minimum 10 and step 5, the value 20 has offset 10 and remainder 0 and passes, while
        // 22 has offset 12 and remainder 2 and fails.
        return offset % s == 0;
    }
    long double s = step.numberOr(0);
    // Written as a negation so that a NaN step is also treated as no grid.
    if (!(s > 0)) return true;
    long double steps = (static_cast<long double>(value.numberOr(0)) - static_cast<long double>(min.numberOr(0))) / s;
    // The tolerance absorbs binary rounding: 0.3 with minimum 0 and step 0.1 may come out slightly
    // off 3 steps and still has to pass.
    return std::fabs(steps - std::round(steps)) <= 1e-6L;
}

}  // namespace

Result<void> DXCharacteristic::validateWrite(const Value& value) const { return validateWriteAgainst(value, metadata_); }

// The first failing check decides the error, so their order is visible to callers. With an integer
// format, minimum 0, maximum 100 and step 5, the value 105 is out of range, 42 is off the step
// because 42 % 5 is 2, and 45 passes both checks.
Result<void> DXCharacteristic::validateWriteAgainst(const Value& value,
                                                    const std::optional<DXCharacteristicMetadata>& metadata) const {
    if (!hasProperty(DXCharacteristicPropertyWritable))
        return makeHomeError(DXErrorReadOnlyCharacteristic, "The characteristic is not writable.");
    // Without metadata or a format, a writable characteristic takes whatever value it is given.
    if (!metadata || !metadata->format) return {};
    const auto& m = *metadata;
    const std::string& f = *m.format;
    if (!AccessoryFile::fitsFormat(value, f))
        return makeHomeError(DXErrorInvalidValueType, "The value does not fit the characteristic's format " + f + ".");
    // A number written to a bool format skips the range and step checks.
    if (value.isNumber() && f != DXCharacteristicMetadataFormatBool) {
        // NaN has to be caught here, because its comparisons with the limits below are false and
        // would let it through.
        if (value.kind() == Value::Kind::Double && !std::isfinite(*value.number()))
            return makeHomeError(DXErrorInvalidValue, "The value is not a finite number.");
        // Numbers compare exactly across kinds: a uint64 beyond 2^53 is not rounded.
        if (auto range = AccessoryFile::integerRange(f); range && (value < range->first || value > range->second))
            return makeHomeError(DXErrorValueOutOfRange, "The value is outside the range of its format.");
        if ((m.minimumValue && value < *m.minimumValue) || (m.maximumValue && value > *m.maximumValue))
            return makeHomeError(DXErrorValueOutOfRange, "The value is outside the characteristic's range.");
        // Steps count from the minimum, or from 0 when there is none.
        if (m.stepValue && !onStep(value, m.minimumValue.value_or(Value(0)), *m.stepValue))
            return makeHomeError(DXErrorInvalidValue, "The value is not a multiple of the characteristic's step.");
    }
    // An empty list means no restriction; otherwise the value must also be listed, in addition to
    // passing the checks above.
    if (!m.validValues.empty() && std::find(m.validValues.begin(), m.validValues.end(), value) == m.validValues.end())
        return makeHomeError(DXErrorInvalidValue, "The value is not one of the characteristic's valid values.");
    if (const auto* text = value.text()) {
        // The limit is 64 when the metadata gives none, and a text of exactly that size still
        // passes.
        std::int64_t limit = m.maxLength.value_or(64);
        if (static_cast<std::int64_t>(text->size()) > limit)
            return makeHomeError(DXErrorStringTooLong, "The text is longer than the characteristic allows.");
    }
    return {};
}

// Brings an accepted value to the kind its format calls for, so the device, the cache and the
// listeners get the same form. Call it after validation, as it rejects nothing itself.
Value DXCharacteristic::normalised(const Value& value) const {
    if (!metadata_ || !metadata_->format) return value;
    const std::string& f = *metadata_->format;
    if (f == DXCharacteristicMetadataFormatBool) {
        if (auto b = value.boolean()) return Value(*b);
        // A number written to a bool format becomes true unless it is 0.
        return Value(value.integerOr(0) != 0);
    }
    // Having an integer range is what marks a format as an integer one here.
    if (AccessoryFile::integerRange(f)) return AccessoryFile::exactInteger(value);
    if (f == DXCharacteristicMetadataFormatFloat) {
        // A whole number written to a float format, such as 3, is stored as 3.0.
        if (auto x = value.number()) return Value(*x);
    }
    return value;
}

void DXCharacteristic::readValueWithCompletionHandler(DXErrorCompletion completionHandler) {
    auto self = shared_from_this();
    auto device = deviceInHome(service_.lock(), completionHandler);
    // deviceInHome has already queued the error for the completion.
    if (!device) return;
    device->world->perform(
        device->id, SimOperation::Read, SimNeeds::Pairing,
        [self, device = *device]() -> Result<void> {
            // Checked before the device is read, so a refused read leaves the cached value and its
            // time unchanged.
            if (!self->hasProperty(DXCharacteristicPropertyReadable))
                return makeHomeError(DXErrorWriteOnlyCharacteristic, "The characteristic is not readable.");
            self->setCachedValueInternal(device.world->readValueLocked(device.id, self->iid_));
            return {};
        },
        std::move(completionHandler));
}

// Validation happens inside the step rather than up front, so a refused value is returned as the
// step's error and nothing is stored.
void DXCharacteristic::writeValue(const Value& value, DXErrorCompletion completionHandler) {
    auto self = shared_from_this();
    auto device = deviceInHome(service_.lock(), completionHandler);
    if (!device) return;
    device->world->perform(
        device->id, SimOperation::Write, SimNeeds::Pairing,
        [self, device = *device, value]() -> Result<void> {
            // A faulty accessory takes a value beyond its declared range (not beyond its format's).
            auto checked = self->metadata_;
            // Works on a copy, so the declared limits in metadata_ stay intact for other callers.
            if (self->acceptsOutOfRange_ && checked) checked->minimumValue.reset(), checked->maximumValue.reset();
            if (auto valid = self->validateWriteAgainst(value, checked); !valid) return valid.error();
            Value stored = self->normalised(value);
            device.world->writeValueLocked(device.id, self->iid_, stored);
            // A write-only characteristic leaves the cache alone, so value() does not show what
            // was written.
            if (self->hasProperty(DXCharacteristicPropertyReadable)) self->setCachedValueInternal(stored);
            // The other managers' objects for the characteristic hear of the change; the
            // writer's own delegate does not.
            auto service = self->service();
            auto accessory = service ? service->accessory() : nullptr;
            auto home = accessory ? accessory->home() : nullptr;
            // Any link in the chain may have gone by now; the device then keeps the new value, but
            // no announcement is made.
            if (auto core = home ? home->core() : nullptr)
                core->valueChangedLocked(device.id, self->iid_, stored, self.get());
            return {};
        },
        std::move(completionHandler));
}

void DXCharacteristic::enableNotification(bool enable, DXErrorCompletion completionHandler) {
    auto self = shared_from_this();
    auto device = deviceInHome(service_.lock(), completionHandler);
    if (!device) return;
    device->world->perform(
        device->id, SimOperation::Notify, SimNeeds::Pairing,
        [self, enable, device = *device]() -> Result<void> {
            // Switching off is refused as well when the characteristic does not support
            // notifications.
            if (!self->hasProperty(DXCharacteristicPropertySupportsEventNotification))
                return makeHomeError(DXErrorNotificationNotSupported,
                                     "The characteristic does not support event notifications.");
            // The local flag and the world's record change in the same step, so a refusal above
            // alters neither.
            self->setNotificationEnabledInternal(enable);
            device.world->notificationsSwitchedLocked(device.id, self->iid_, enable);
            return {};
        },
        std::move(completionHandler));
}

}  // namespace platform::home
