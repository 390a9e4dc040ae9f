#include "framework/runtime/DMGlobalData.h"

#include "framework/runtime/Logging.h"
#include "framework/runtime/SharedInstance.h"
#include "platform/defaults/CredentialStore.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/Text.h"

namespace trelmo {

using platform::defaults::CredentialStore;
using platform::defaults::UserDefaults;
using platform::foundation::Value;

namespace {

SharedInstance<DMGlobalData>& sharedSlot() {
    static auto* slot = new SharedInstance<DMGlobalData>();
    return *slot;
}

Value textValue(const std::optional<std::string>& text) { return text ? Value(*text) : Value(); }

void storeSetupCode(const std::optional<std::string>& code) {
    const bool stored = code ? CredentialStore::shared().setText(DMUserDefaultsKeyPassword, *code)
                             : CredentialStore::shared().remove(DMUserDefaultsKeyPassword);
    if (!stored) {
        platform::oslog::write(OSLogFromFacility(kLogFacilityGeneral), LogType::Error,
                               "Could not keep the setup code in the credential store");
    }
}

}  // namespace

DMGlobalData& DMGlobalData::sharedInstance() {
    return sharedSlot().get([] { return new DMGlobalData(); });
}

void DMGlobalData::discardSharedInstanceForTesting() { sharedSlot().discard(); }

DMGlobalData::DMGlobalData() {
    UserDefaults& defaults = UserDefaults::standard();
    setGlobalHomeName(std::string(kDefaultHomeName));

    const Value accessory = defaults.object(DMUserDefaultsKeyAccessoryName);
    setGlobalAccessory(accessory.text() ? *accessory.text() : std::string());

    const Value timeout = defaults.object(DMUserDefaultsKeyTimeout);
    setGlobalTimeout(timeout.isNull() ? Value(kDefaultTimeoutSeconds) : timeout);

    setGlobalRepeatCount(Value(1));

    const auto unmoved = migrateSetupCode();
    auto code = unmoved ? unmoved : CredentialStore::shared().text(DMUserDefaultsKeyPassword);
    setGlobalPassword(code.value_or(std::string()));

    if (defaults.object(DMUserDefaultsKeyDeviceIdentifier).isNull()) {
        defaults.set(DMUserDefaultsKeyDeviceIdentifier, Value(platform::foundation::text::uuidString()));
    }
}

// A setup code that an earlier installation left in the plain defaults moves into the
// credential store; the plain copy is removed only once the store holds the code.  Answers the
// code when it could not be moved (it stays in use, and the next start tries again).
std::optional<std::string> DMGlobalData::migrateSetupCode() {
    UserDefaults& defaults = UserDefaults::standard();
    const Value plain = defaults.object(DMUserDefaultsKeyPassword);
    if (plain.isNull()) return std::nullopt;
    // A code kept as a number moves as its decimal text.
    const std::optional<std::string> code =
        plain.text() ? std::optional<std::string>(*plain.text())
                     : (plain.isNumber() ? std::optional<std::string>(plain.description()) : std::nullopt);
    if (code) {
        if (!CredentialStore::shared().setText(DMUserDefaultsKeyPassword, *code)) {
            platform::oslog::write(OSLogFromFacility(kLogFacilityGeneral), LogType::Error,
                                   "Could not move the setup code into the credential store; kept for the next start");
            return code;
        }
    }
    defaults.remove(DMUserDefaultsKeyPassword);
    defaults.synchronize();
    return std::nullopt;
}

std::optional<std::string> DMGlobalData::globalHomeName() const {
    std::lock_guard lock(m_);
    return homeName_;
}

void DMGlobalData::setGlobalHomeName(std::optional<std::string> name) {
    UserDefaults::standard().set(DMUserDefaultsKeyHomeName, textValue(name));
    std::lock_guard lock(m_);
    homeName_ = std::move(name);
}

std::optional<std::string> DMGlobalData::globalAccessory() const {
    std::lock_guard lock(m_);
    return accessory_;
}

void DMGlobalData::setGlobalAccessory(std::optional<std::string> name) {
    UserDefaults::standard().set(DMUserDefaultsKeyAccessoryName, textValue(name));
    std::lock_guard lock(m_);
    accessory_ = std::move(name);
}

std::optional<std::string> DMGlobalData::globalPassword() const {
    std::lock_guard lock(m_);
    return password_;
}

void DMGlobalData::setGlobalPassword(std::optional<std::string> code) {
    storeSetupCode(code);
    std::lock_guard lock(m_);
    password_ = std::move(code);
}

Value DMGlobalData::globalTimeout() const {
    std::lock_guard lock(m_);
    return timeout_;
}

void DMGlobalData::setGlobalTimeout(Value seconds) {
    UserDefaults::standard().set(DMUserDefaultsKeyTimeout, seconds);
    std::lock_guard lock(m_);
    timeout_ = std::move(seconds);
}

Value DMGlobalData::globalRepeatCount() const {
    std::lock_guard lock(m_);
    return repeatCount_;
}

void DMGlobalData::setGlobalRepeatCount(Value count) {
    std::lock_guard lock(m_);
    repeatCount_ = std::move(count);
}

std::optional<std::string> DMGlobalData::deviceIdentifier() const {
    const Value stored = UserDefaults::standard().object(DMUserDefaultsKeyDeviceIdentifier);
    if (const auto* text = stored.text()) return *text;
    return std::nullopt;
}

void DMGlobalData::resetData() {
    setGlobalHomeName(std::string(kDefaultHomeName));
    setGlobalAccessory(std::string());
    setGlobalPassword(std::string());
    setGlobalTimeout(Value(kDefaultTimeoutSeconds));
}

void DMGlobalData::saveValue(const Value& value, std::string_view key) {
    if (key == DMUserDefaultsKeyPassword) {
        if (value.isNull()) {
            storeSetupCode(std::nullopt);
        } else if (const auto* code = value.text()) {
            storeSetupCode(*code);
        } else {
            platform::oslog::write(OSLogFromFacility(kLogFacilityGeneral), LogType::Error,
                                   "Refused a setup code that is not a text");
        }
        return;
    }
    UserDefaults::standard().set(key, value);
}

Value DMGlobalData::retrieveValueForKeyInUserDefaults(std::string_view key) const {
    if (key == DMUserDefaultsKeyPassword) {
        auto code = CredentialStore::shared().text(DMUserDefaultsKeyPassword);
        return code ? Value(*code) : Value();
    }
    return UserDefaults::standard().object(key);
}

}  // namespace trelmo
