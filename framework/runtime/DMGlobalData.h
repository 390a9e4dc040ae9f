#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Value.h"

namespace trelmo {

// Exported user-defaults keys, each equal to its own name.
inline constexpr char DMUserDefaultsKeyHomeName[] = "DMUserDefaultsKeyHomeName";
inline constexpr char DMUserDefaultsKeyAccessoryName[] = "DMUserDefaultsKeyAccessoryName";
inline constexpr char DMUserDefaultsKeyPassword[] = "DMUserDefaultsKeyPassword";
inline constexpr char DMUserDefaultsKeyTimeout[] = "DMUserDefaultsKeyTimeout";
inline constexpr char DMUserDefaultsKeyDeviceIdentifier[] = "DMUserDefaultsKeyDeviceIdentifier";

// The process-wide accessory defaults that the user sets once for a series of tests.  Accessory
// name, time-out and device identifier live in the standard user defaults; the setup code lives
// only in the credential store (item DMUserDefaultsKeyPassword), never in the defaults files.
// The home name is written to the defaults but every start begins with "ZOV Test Home".
//
// Safe to use from several threads: the settings screens write on the main queue while tests
// read on their workers.
class DMGlobalData {
public:
    using Value = platform::foundation::Value;

    static constexpr const char* kDefaultHomeName = "ZOV Test Home";
    static constexpr std::int64_t kDefaultTimeoutSeconds = 180;

    static DMGlobalData& sharedInstance();
    // Tests: the next sharedInstance() creates a new instance over the same files.
    static void discardSharedInstanceForTesting();

    DMGlobalData();

    std::int32_t appType() const { return appType_.load(); }
    void setAppType(std::int32_t type) { appType_.store(type); }
    std::int32_t userMode() const { return userMode_.load(); }
    void setUserMode(std::int32_t mode) { userMode_.store(mode); }
    bool globalSettingsEnabled() const { return globalSettingsEnabled_.load(); }
    void setGlobalSettingsEnabled(bool enabled) { globalSettingsEnabled_.store(enabled); }
    bool isSendController() const { return isSendController_.load(); }
    void setIsSendController(bool sending) { isSendController_.store(sending); }

    // Texts that may be absent; setting nothing removes the stored entry.
    std::optional<std::string> globalHomeName() const;
    void setGlobalHomeName(std::optional<std::string> name);
    std::optional<std::string> globalAccessory() const;
    void setGlobalAccessory(std::optional<std::string> name);
    // The setup code.  Never log or show it in the clear.
    std::optional<std::string> globalPassword() const;
    void setGlobalPassword(std::optional<std::string> code);
    // Seconds, a number (may carry a fraction) or null.
    Value globalTimeout() const;
    void setGlobalTimeout(Value seconds);
    Value globalRepeatCount() const;
    void setGlobalRepeatCount(Value count);

    // Read from the standard user defaults at each call.
    std::optional<std::string> deviceIdentifier() const;

    // Home name "ZOV Test Home", empty accessory name and setup code, time-out 180, each stored.
    void resetData();

    // Writes the value under the key in the standard user defaults (a null value removes it);
    // the setup-code key goes to the credential store instead.
    void saveValue(const Value& value, std::string_view key);
    // The stored object, or null; the setup-code key reads the credential store.
    Value retrieveValueForKeyInUserDefaults(std::string_view key) const;

private:
    // The persisted values are written under writeMutex_ (store first, then memory), so that
    // concurrent setters leave memory and storage agreeing; m_ only guards the fields, so
    // readers never wait for a write to reach the disk.
    template <typename T>
    T read(const T& field) const {
        std::lock_guard lock(m_);
        return field;
    }
    template <typename T>
    void keep(T& field, T value) {
        std::lock_guard lock(m_);
        field = std::move(value);
    }

    std::atomic<std::int32_t> appType_{0};
    std::atomic<std::int32_t> userMode_{0};
    std::atomic<bool> globalSettingsEnabled_{true};
    std::atomic<bool> isSendController_{true};

    std::mutex writeMutex_;
    mutable std::mutex m_;
    std::optional<std::string> homeName_;
    std::optional<std::string> accessory_;
    std::optional<std::string> password_;
    Value timeout_;
    Value repeatCount_;
};

}  // namespace trelmo
