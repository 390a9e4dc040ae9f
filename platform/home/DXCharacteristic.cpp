#include "platform/home/DXCharacteristic.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/dispatch/Clock.h"
#include "platform/home/AccessoryDescription.h"
#include "platform/home/AccessorySimulator.h"
#include "platform/home/DXAccessory.h"
#include "platform/home/DXConstants.h"
#include "platform/home/DXService.h"

namespace platform::home {
using foundation::Error;
using foundation::Value;

namespace {

std::optional<std::pair<double, double>> formatBounds(const std::string& f) {
    if (f == DXCharacteristicMetadataFormatUInt8) return std::make_pair(0.0, 255.0);
    if (f == DXCharacteristicMetadataFormatUInt16) return std::make_pair(0.0, 65535.0);
    if (f == DXCharacteristicMetadataFormatUInt32) return std::make_pair(0.0, 4294967295.0);
    if (f == DXCharacteristicMetadataFormatUInt64) return std::make_pair(0.0, 18446744073709551615.0);
    if (f == DXCharacteristicMetadataFormatInt) return std::make_pair(-2147483648.0, 2147483647.0);
    return std::nullopt;
}

bool isIntegerFormat(const std::string& f) { return formatBounds(f).has_value(); }

// The simulated device behind the service's accessory.  Nothing when the accessory is in no home;
// the completion then gets the framework's error, on its queue.
std::optional<std::string> deviceInHome(const std::shared_ptr<DXService>& service, const DXErrorCompletion& completion) {
    auto accessory = service ? service->accessory() : nullptr;
    if (accessory && accessory->home()) return accessory->deviceIdentifier();
    AccessorySimulator::queue()->async([completion] {
        if (completion) completion(makeHomeError(DXErrorAccessoryNotInHome, "The accessory is not in a home."));
    });
    return std::nullopt;
}

}  // namespace

DXCharacteristic::DXCharacteristic(std::string uniqueIdentifier, std::int64_t instanceId, std::string type,
                                   std::vector<std::string> properties, std::optional<DXCharacteristicMetadata> metadata,
                                   std::string localizedDescription)
    : uuid_(std::move(uniqueIdentifier)), iid_(instanceId), type_(std::move(type)), properties_(std::move(properties)),
      metadata_(std::move(metadata)), description_(std::move(localizedDescription)) {}

std::shared_ptr<DXService> DXCharacteristic::service() const { return service_.lock(); }

Value DXCharacteristic::value() const {
    std::lock_guard lock(AccessorySimulator::mutex());
    return value_;
}

std::optional<foundation::Date> DXCharacteristic::valueUpdatedTime() const {
    std::lock_guard lock(AccessorySimulator::mutex());
    return updated_;
}

bool DXCharacteristic::isNotificationEnabled() const {
    std::lock_guard lock(AccessorySimulator::mutex());
    return notify_;
}

bool DXCharacteristic::hasProperty(const std::string& property) const {
    return std::find(properties_.begin(), properties_.end(), property) != properties_.end();
}

void DXCharacteristic::setCachedValueInternal(const Value& value) {
    std::lock_guard lock(AccessorySimulator::mutex());
    value_ = value;
    updated_ = foundation::Date{dispatch::clock().wallSeconds()};
}

void DXCharacteristic::setNotificationEnabledInternal(bool enabled) {
    std::lock_guard lock(AccessorySimulator::mutex());
    notify_ = enabled;
}

std::optional<Error> DXCharacteristic::validateWrite(const Value& value) const {
    if (!hasProperty(DXCharacteristicPropertyWritable))
        return makeHomeError(DXErrorReadOnlyCharacteristic, "The characteristic is not writable.");
    if (!metadata_ || !metadata_->format) return std::nullopt;
    const auto& m = *metadata_;
    const std::string& f = *m.format;
    if (!AccessoryFile::fitsFormat(value, f))
        return makeHomeError(DXErrorInvalidValueType, "The value does not fit the characteristic's format " + f + ".");
    if (auto x = value.number(); x && value.kind() != Value::Kind::Bool && f != DXCharacteristicMetadataFormatBool) {
        if (auto bounds = formatBounds(f); bounds && (*x < bounds->first || *x > bounds->second))
            return makeHomeError(DXErrorValueOutOfRange, "The value is outside the range of its format.");
        if ((m.minimumValue && *x < *m.minimumValue) || (m.maximumValue && *x > *m.maximumValue))
            return makeHomeError(DXErrorValueOutOfRange, "The value is outside the characteristic's range.");
        if (m.stepValue && *m.stepValue > 0) {
            double steps = (*x - m.minimumValue.value_or(0)) / *m.stepValue;
            if (std::fabs(steps - std::round(steps)) > 1e-6)
                return makeHomeError(DXErrorInvalidValue, "The value is not a multiple of the characteristic's step.");
        }
    }
    if (!m.validValues.empty() &&
        std::find(m.validValues.begin(), m.validValues.end(), value) == m.validValues.end())
        return makeHomeError(DXErrorInvalidValue, "The value is not one of the characteristic's valid values.");
    if (const auto* text = value.text()) {
        std::int64_t limit = m.maxLength.value_or(64);
        if (static_cast<std::int64_t>(text->size()) > limit)
            return makeHomeError(DXErrorStringTooLong, "The text is longer than the characteristic allows.");
    }
    return std::nullopt;
}

Value DXCharacteristic::normalised(const Value& value) const {
    if (!metadata_ || !metadata_->format) return value;
    const std::string& f = *metadata_->format;
    if (f == DXCharacteristicMetadataFormatBool) {
        if (auto b = value.boolean()) return Value(*b);
        return Value(value.integerOr(0) != 0);
    }
    if (isIntegerFormat(f)) {
        if (auto x = value.number()) {
            if (f == DXCharacteristicMetadataFormatUInt64 && *x > 9.2e18)
                return Value(static_cast<unsigned long long>(*x));
            return Value(static_cast<long long>(std::llround(*x)));
        }
    }
    if (f == DXCharacteristicMetadataFormatFloat) {
        if (auto x = value.number()) return Value(*x);
    }
    return value;
}

void DXCharacteristic::readValueWithCompletionHandler(DXErrorCompletion completionHandler) {
    auto self = shared_from_this();
    auto device = deviceInHome(service_.lock(), completionHandler);
    if (!device) return;
    AccessorySimulator::shared().perform(
        *device, SimOperation::Read, SimNeeds::Pairing,
        [self, device = *device]() -> std::optional<Error> {
            if (!self->hasProperty(DXCharacteristicPropertyReadable))
                return makeHomeError(DXErrorWriteOnlyCharacteristic, "The characteristic is not readable.");
            auto* d = AccessorySimulator::shared().deviceLocked(device);
            auto it = d->values.find(self->iid_);
            self->setCachedValueInternal(it == d->values.end() ? Value() : it->second);
            return std::nullopt;
        },
        std::move(completionHandler));
}

void DXCharacteristic::writeValue(const Value& value, DXErrorCompletion completionHandler) {
    auto self = shared_from_this();
    auto device = deviceInHome(service_.lock(), completionHandler);
    if (!device) return;
    AccessorySimulator::shared().perform(
        *device, SimOperation::Write, SimNeeds::Pairing,
        [self, device = *device, value]() -> std::optional<Error> {
            if (auto error = self->validateWrite(value)) return error;
            Value stored = self->normalised(value);
            AccessorySimulator::shared().writeDeviceValueLocked(device, self->iid_, stored, true);
            if (self->hasProperty(DXCharacteristicPropertyReadable)) self->setCachedValueInternal(stored);
            return std::nullopt;
        },
        std::move(completionHandler));
}

void DXCharacteristic::enableNotification(bool enable, DXErrorCompletion completionHandler) {
    auto self = shared_from_this();
    auto device = deviceInHome(service_.lock(), completionHandler);
    if (!device) return;
    AccessorySimulator::shared().perform(
        *device, SimOperation::Notify, SimNeeds::Pairing,
        [self, enable]() -> std::optional<Error> {
            if (!self->hasProperty(DXCharacteristicPropertySupportsEventNotification))
                return makeHomeError(DXErrorNotificationNotSupported,
                                     "The characteristic does not support event notifications.");
            self->setNotificationEnabledInternal(enable);
            return std::nullopt;
        },
        std::move(completionHandler));
}

}  // namespace platform::home
