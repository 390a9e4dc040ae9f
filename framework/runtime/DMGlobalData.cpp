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

SharedInstance<DMGlobalData>& globalDataSlot() {
    static platform::foundation::ProcessWide<SharedInstance<DMGlobalData>> slot("DMGlobalData",
                                                                                [](auto& s) { s.discard(); });
    return *slot;
}

Value textValue(const std::optional<std::string>& text) { return text ? Value(*text) : Value(); }

// The setup code goes to the credential store only; a plain copy that an earlier installation
// left in the standard defaults goes once the store holds the new code.  A failure is reported
// in the log by the store; the caller keeps the code in use for this session.
void storeSetupCode(const std::optional<std::string>& code) {
    static_cast<void>(CredentialStore::shared().replaceItem(DMUserDefaultsKeyPassword, code, UserDefaults::standard(),
                                                            DMUserDefaultsKeyPassword));
}

}  // namespace

DMGlobalData& DMGlobalData::sharedInstance() {
    return globalDataSlot().get([] { return new DMGlobalData(); });
}

void DMGlobalData::discardSharedInstanceForTesting() { globalDataSlot().discard(); }

DMGlobalData::DMGlobalData() {
    UserDefaults& defaults = UserDefaults::standard();
    setGlobalHomeName(std::string(kDefaultHomeName));

    const Value accessory = defaults.object(DMUserDefaultsKeyAccessoryName);
    setGlobalAccessory(accessory.text() ? *accessory.text() : std::string());

    const Value timeout = defaults.object(DMUserDefaultsKeyTimeout);
    setGlobalTimeout(timeout.isNull() ? Value(kDefaultTimeoutSeconds) : timeout);

    setGlobalRepeatCount(Value(1));

    // A code that could not move into the credential store yet stays in use (and in place).
    const auto unmoved =
        CredentialStore::shared().adoptPlainCopy(defaults, DMUserDefaultsKeyPassword, DMUserDefaultsKeyPassword);
    if (unmoved) {
        setGlobalPassword(unmoved);
    } else if (auto stored = CredentialStore::shared().text(DMUserDefaultsKeyPassword)) {
        setGlobalPassword(stored->value_or(std::string()));
    } else {
        // The store cannot be read just now (reported in the log): no code for this session,
        // and the stored one is left alone instead of being overwritten by the empty code.
        keep(password_, std::optional<std::string>(std::string()));
    }

    if (defaults.object(DMUserDefaultsKeyDeviceIdentifier).isNull()) {
        defaults.set(DMUserDefaultsKeyDeviceIdentifier, Value(platform::foundation::text::uuidString()));
    }
}

std::optional<std::string> DMGlobalData::globalHomeName() const { return read(homeName_); }

void DMGlobalData::setGlobalHomeName(std::optional<std::string> name) {
    std::lock_guard writing(writeMutex_);
    UserDefaults::standard().set(DMUserDefaultsKeyHomeName, textValue(name));
    keep(homeName_, std::move(name));
}

std::optional<std::string> DMGlobalData::globalAccessory() const { return read(accessory_); }

void DMGlobalData::setGlobalAccessory(std::optional<std::string> name) {
    std::lock_guard writing(writeMutex_);
    UserDefaults::standard().set(DMUserDefaultsKeyAccessoryName, textValue(name));
    keep(accessory_, std::move(name));
}

std::optional<std::string> DMGlobalData::globalPassword() const { return read(password_); }

void DMGlobalData::setGlobalPassword(std::optional<std::string> code) {
    std::lock_guard writing(writeMutex_);
    storeSetupCode(code);
    keep(password_, std::move(code));
}

Value DMGlobalData::globalTimeout() const { return read(timeout_); }

void DMGlobalData::setGlobalTimeout(Value seconds) {
    std::lock_guard writing(writeMutex_);
    UserDefaults::standard().set(DMUserDefaultsKeyTimeout, seconds);
    keep(timeout_, std::move(seconds));
}

Value DMGlobalData::globalRepeatCount() const { return read(repeatCount_); }

void DMGlobalData::setGlobalRepeatCount(Value count) { keep(repeatCount_, std::move(count)); }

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
        } else if (auto code = CredentialStore::secretText(value)) {
            storeSetupCode(*code);
        } else {
            platform::oslog::write(OSLogFromFacility(kLogFacilityGeneral), LogType::Error,
                                   "Refused a setup code that is neither a text nor a number");
        }
        return;
    }
    UserDefaults::standard().set(key, value);
}

Value DMGlobalData::retrieveValueForKeyInUserDefaults(std::string_view key) const {
    if (key == DMUserDefaultsKeyPassword) {
        auto code = CredentialStore::shared().text(DMUserDefaultsKeyPassword);  // an error is logged
        return code && code.value() ? Value(*code.value()) : Value();
    }
    return UserDefaults::standard().object(key);
}

}  // namespace trelmo
