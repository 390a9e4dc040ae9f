// Notification tests: switching a characteristic's event notifications on and off, and counting
// the value updates that follow, for one characteristic and for every one of an accessory.
#include <chrono>
#include <mutex>

#include "app/engine/EngineLog.h"
#include "app/engine/VTDDomora.h"
#include "framework/runtime/Logging.h"
#include "platform/dispatch/Semaphore.h"
#include "platform/foundation/Assert.h"
#include "platform/home/DXCharacteristic.h"
#include "platform/home/DXConstants.h"
#include "platform/home/DXService.h"
#include "platform/oslog/LogHandle.h"

namespace vetrix {

using platform::dispatch::Semaphore;
using platform::foundation::Value;
using platform::home::DXCharacteristic;

namespace {

// After each switch the accessory settles for 1 s before its state is read; updates are counted
// for 5 s.
constexpr auto kPauseAfterSwitch = std::chrono::seconds(1);
constexpr auto kCountingPause = std::chrono::seconds(5);

constexpr const char* kPromptTitle = "Manual Change Required";
constexpr const char* kCheckpoint = "Verifying the number of notifications received";
constexpr const char* kSameValueText = "The latest value is the same as before. Please follow the instruction.";

std::string serviceNameOf(const DXCharacteristic& c) {
    auto service = c.service();
    return service ? service->name() : enginelog::kNull;
}

// "<service name | description>", the label of the user's texts.
std::string labelOf(const DXCharacteristic& c) {
    return "<" + serviceNameOf(c) + " | " + c.localizedDescription() + ">";
}

// "<service name | type>", the label of the switch errors.
std::string typeLabelOf(const DXCharacteristic& c) {
    return "<" + serviceNameOf(c) + " | " + c.characteristicType() + ">";
}

// The process's own console, where an error line is of the system log's error type.
void consoleError(const std::string& line) {
    static const auto handle = platform::oslog::LogHandle::make("com.vetrix.engine", "console");
    platform::oslog::write(handle, platform::oslog::LogType::Error, line);
}

// A pause on the platform clock that nothing ends early.
void pause(platform::dispatch::Clock::Duration d) { (void)Semaphore::make()->waitFor(d); }

// The call's error slot: written on the framework's queue, read by the waiting worker.  Once a
// switch reported an error it stays set for the rest of the call.
class SwitchErrors {
public:
    void keep(VTDDomora::Error error) {
        std::lock_guard lock(m_);
        kept_ = std::move(error);
    }
    std::optional<VTDDomora::Error> kept() const {
        std::lock_guard lock(m_);
        return kept_;
    }

private:
    mutable std::mutex m_;
    std::optional<VTDDomora::Error> kept_;
};

// Sends one switch and waits for its completion without limit.  An error is kept and written:
// an enable's to the console, a disable's through the framework family's GENERAL handle.
void sendSwitch(const VTDDomora::CharacteristicRef& characteristic, bool enable,
                const std::shared_ptr<SwitchErrors>& errors) {
    auto done = Semaphore::make();
    characteristic->enableNotification(
        enable, [done, errors, enable, label = typeLabelOf(*characteristic)](std::optional<VTDDomora::Error> error) {
            if (error) {
                const std::string line = std::string(enable ? "Error enabling notifications on "
                                                            : "Error disabling notifications on ") +
                                         label + ": " + enginelog::describe(error);
                if (enable) {
                    consoleError(line);
                } else {
                    trelmo::logToFacility("GENERAL", platform::oslog::LogType::Debug, line);
                }
                errors->keep(std::move(*error));
            }
            done->signal();
        });
    done->wait();
}

}  // namespace

std::optional<trelmo::Response> VTDDomora::notificationVerification(
    const CharacteristicRef& characteristic, std::int64_t enableNotificationCount,
    std::int64_t disableNotificationCount, std::int64_t receivedNotificationCount, bool manualChangeRequired,
    bool exactMatch, bool onlyEnable) {
    PLATFORM_DEBUG_ASSERT(characteristic != nullptr, "notificationVerification: no characteristic");
    if (!characteristic) return errorResponseWithMessage("No characteristic to verify");
    const std::string label = labelOf(*characteristic);
    const std::string typeLabel = typeLabelOf(*characteristic);
    const std::string received = std::to_string(receivedNotificationCount);
    auto errors = std::make_shared<SwitchErrors>();
    std::optional<std::string> failureText;
    auto switchErrorText = [&](const char* prefix) {
        return prefix + typeLabel + ": " + enginelog::describe(errors->kept());
    };

    // Enable phase.
    if (enableNotificationCount > 0)
        displayUserLog("Enabling notifications " + std::to_string(enableNotificationCount) + " time(s) for " + label,
                       kLogHeading);
    for (std::int64_t i = 1; i <= enableNotificationCount; ++i) {
        sendSwitch(characteristic, true, errors);
        if (errors->kept()) failureText = switchErrorText("Error enabling notifications on ");
        pause(kPauseAfterSwitch);
        if (!isNotificationEnabled(characteristic)) {
            const std::string text = "Enabling notifications for " + label + " failed.";
            displayUserLog("Notifications not enabled", kLogHeading);
            return errorResponseWithMessage(text);
        }
        if (onlyEnable) return std::nullopt;
        displayUserLog(std::to_string(i) + " Notification(s) Enabled", kLogHeading);
    }

    // Disable phase.
    if (disableNotificationCount > 0)
        displayUserLog(
            "Disabling notification " + std::to_string(disableNotificationCount) + " time(s) for " + label + "'",
            kLogHeading);
    for (std::int64_t j = 1; j <= disableNotificationCount; ++j) {
        sendSwitch(characteristic, false, errors);
        if (errors->kept()) failureText = switchErrorText("Error disabling notifications on ");
        pause(kPauseAfterSwitch);
        if (isNotificationEnabled(characteristic))
            return errorResponseWithMessage("Can't disable notifications for " + label + ".");
        displayUserLog(std::to_string(j) + " Notification(s) Disabled", kLogHeading);
    }

    // Counting phase.  The call's semaphore: the prompt releases it, and the counting pause waits
    // on it (nothing signals it then).
    auto slot = std::make_shared<SemaphoreSlot>(Semaphore::make(0));
    auto pass = [&] {
        displayUserLog("PASS", kLogDetail);
        setCharUpdateCount(0);
    };
    auto fail = [&](std::string text) {
        failureText = std::move(text);
        displayUserLog("FAIL", kLogDetail);
    };

    if (!manualChangeRequired) {
        setCharType(characteristic->characteristicType());
        setCharUpdateCount(0);
        (void)slot->get()->waitFor(kCountingPause);
        const std::int64_t count = charUpdateCount();
        displayUserLog("Actual: " + std::to_string(count), kLogDetail);
        if (count == receivedNotificationCount) {
            displayUserLog("PASS", kLogDetail);
        } else {
            fail("Error: " + characteristic->localizedDescription() +
                 ": Unexpected notification received. Update count: " + std::to_string(count));
        }
        if (failureText) return errorResponseWithMessage(*failureText);
        return std::nullopt;
    }

    const Value before = readCharacteristic(characteristic);
    if (before.isNull()) return errorResponseWithMessage("Failed to read " + label + ".");
    setCharType(characteristic->characteristicType());
    setCharUpdateCount(0);
    auto skip = std::make_shared<std::atomic<bool>>(false);
    const auto prompt = showPopupWithSkipOption(kPromptTitle,
                                                "Please make one value change for " + label +
                                                    ". Once done tap OK to proceed. If the value is not "
                                                    "controllable, tap SKIP.",
                                                skip, slot);
    slot->get()->wait();
    // Without an answer the check has not been made: a failure, neither skipped nor passed.
    if (!prompt->shown()) return errorResponseWithMessage(kUserNotAskedText);
    const bool skipped = skip->load();
    // A switch that reported an error has failed whatever the user says of the value: the skip
    // does not make that not applicable.
    const bool switchFailed = errors->kept().has_value();
    if (skipped) {
        if (!switchFailed) failureText = "Characteristic " + label + " skipped";
    } else {
        (void)slot->get()->waitFor(kCountingPause);
        logCreateCheckpoint(kCheckpoint, received);
        const Value after = readCharacteristic(characteristic);
        if (after.isNull()) return errorResponseWithMessage("After: Failed to read " + label);
        if (after == before) {
            displayUserLog(kSameValueText, kLogHeading);
            return errorResponseWithMessage(kSameValueText);
        }
        const std::int64_t count = charUpdateCount();
        const std::string actual = std::to_string(count);
        displayUserLog("Actual: " + actual, kLogDetail);
        if (exactMatch) {
            if (count == receivedNotificationCount) {
                pass();
            } else {
                fail("Error: " + label + ": " + actual + " number of value update was received. " + received +
                     " expected.");
            }
        } else if (count < receivedNotificationCount) {
            fail("Error: " + label + ": Value updates don't match received = " + actual + " expected = " + received +
                 ".");
        } else {
            pass();
        }
    }
    if (!failureText) return std::nullopt;
    if (skipped && !switchFailed) return failWithNotApplicableErrorAndDescription(*failureText);
    return errorResponseWithMessage(*failureText);
}

bool VTDDomora::isUserNotAsked(const Response& response) {
    return response.didFail() && response.error()->code == kErrorCodeFailed &&
           response.errorDescription() == std::optional<std::string>(kUserNotAskedText);
}

trelmo::Response VTDDomora::basicDCPTestWithNotification(
    std::optional<std::string> accessoryName, std::optional<std::string> password, std::optional<std::string> homeName,
    Value timeout, std::int64_t enableNotificationCount, std::int64_t disableNotificationCount,
    std::int64_t receivedNotificationCount, bool manualChangeRequired, bool exactMatch,
    const std::string& testCaseName) {
    std::shared_ptr<platform::home::DXHome> home;
    std::shared_ptr<platform::home::DXAccessory> accessory;
    Response paired = beginPairSetup(accessoryName, password, homeName, timeout, home, accessory, testCaseName);
    if (paired.didFail()) {
        displayUserLog("Failed to pair with accessory", kLogHeading);
        return paired;
    }

    displayUserLog("Searching for characteristics that support notification", kLogHeading);
    CharacteristicList characteristics;
    const auto collected = collectCharacteristicWithProperties(
        {platform::home::DXCharacteristicPropertySupportsEventNotification}, accessory, characteristics);
    if (collected && collected->didFail()) return *collected;

    displayUserLog("Found characteristics that support notification", kLogHeading);
    bool verified = false;
    for (const auto& characteristic : characteristics) {
        const auto result =
            notificationVerification(characteristic, enableNotificationCount, disableNotificationCount,
                                     receivedNotificationCount, manualChangeRequired, exactMatch);
        if (!result || !result->didFail()) {
            verified = true;
        } else if (isUserNotAsked(*result)) {
            return *result;  // no check was made: say so rather than that the characteristic failed
        } else if (result->error()->code != kErrorCodeNotApplicable) {
            return errorResponseWithMessage("Characteristics " + characteristic->localizedDescription() +
                                            " failed the test.");
        }
    }
    if (!verified) return failWithNotApplicableErrorAndDescription("No characteristic verified");
    return Response();
}

}  // namespace vetrix
