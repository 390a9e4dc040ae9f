// The test cases that walk every characteristic of an IP accessory and check what it declares:
// TCI037 (a write just outside the declared minimum or maximum is refused) and TCI026 (a
// write-only characteristic does not support event notifications).
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "app/discovery/DiscoveryCases.h"
#include "app/engine/EngineLog.h"
#include "app/engine/VTDDomora.h"
#include "platform/home/DXAccessory.h"
#include "platform/home/DXCharacteristic.h"
#include "platform/home/DXConstants.h"
#include "platform/home/DXService.h"

namespace vetrix {

using platform::foundation::Value;
using trelmo::Response;
using namespace discoverycase;
namespace home = platform::home;

namespace {

// These ends of the range have a second use in tci037: a limit equal to one of them has no signed
// 64-bit neighbour outside it, so no write is tried there.
constexpr std::int64_t kLowest = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kHighest = std::numeric_limits<std::int64_t>::max();

// A limit as a signed 64-bit integer: the fraction dropped towards zero, beyond the range held at
// its ends.
std::int64_t wholeLimit(const Value& limit) {
    // Tried in the order signed, unsigned, floating point, so a whole number is not passed through
    // a double, which holds integers exactly only up to 2^53.
    if (auto n = limit.integer()) return *n;
    // An unsigned limit above the signed range would turn negative in the cast, so it is held at
    // kHighest.
    if (auto u = limit.unsignedInteger()) return *u > static_cast<std::uint64_t>(kHighest) ? kHighest : static_cast<std::int64_t>(*u);
    const double x = limit.numberOr(0);
    // Comes before the range checks because NaN compares false with both bounds and would reach
    // the cast, whose result is then undefined.
    if (std::isnan(x)) return 0;
    // As a double this literal rounds up to 2^63, the first value that no longer fits, so >= keeps
    // everything too large away from the cast.
    if (x >= 9223372036854775807.0) return kHighest;
    if (x <= -9223372036854775808.0) return kLowest;
    // Drops the fraction on either side of zero: 254.7 gives 254 and -10.5 gives -10.
    return static_cast<std::int64_t>(std::trunc(x));
}

// Title, pairing in its checkpoint and the IP transport: nothing when the case goes on.
std::optional<Response> openAndPair(TestCaseFrame& tc, VTDDomora::HomeRef& homeRef, VTDDomora::AccessoryRef& accessory) {
    // Shared by both cases. Fills homeRef and accessory through beginPairSetup, so the caller may
    // use accessory only when nothing is returned.
    auto& engine = tc.engine();
    const std::string& name = tc.testName();
    engine.displayUserLog(name, VTDDomora::kLogTitle);
    engine.logCreateCheckpoint("Verifying pairing:", enginelog::kSuccess);
    Response paired = engine.beginPairSetup(tc.accessoryName(), tc.password(), tc.homeName(), tc.timeout(), homeRef,
                                            accessory, name);
    if (paired.didFail()) {
        // Closes the pairing checkpoint as failed before leaving, so it is not left open in the
        // log.
        engine.logPassCheckpoint(false, enginelog::kFailure, true, name);
        return paired;
    }
    engine.logPassCheckpoint(true, enginelog::kSuccess, false, name);
    auto transport = engine.verifyAccessoryTransport(accessory, home::DXAccessoryTransportTypeIP, name);
    if (transport.didFail()) return transport;
    return std::nullopt;
}

// Walks each characteristic and stops at the first write that the accessory accepts. With a
// minimum of 0 and a maximum of 100 it writes -1 and then 101, and both must be refused.
std::optional<Response> tci037(TestCaseFrame& tc) {
    auto& engine = tc.engine();
    const std::string& name = tc.testName();
    VTDDomora::HomeRef homeRef;
    VTDDomora::AccessoryRef accessory;
    if (auto ended = openAndPair(tc, homeRef, accessory)) return ended;

    // One write outside a limit, which the accessory must refuse: nothing when it did.
    auto refuses = [&](const char* checkpoint, const char* limitName, const Value& limit, std::int64_t outside,
                       const VTDDomora::CharacteristicRef& characteristic) -> std::optional<Response> {
        // The opening shared by both outcomes; "didn't fail" or "failed as expected" completes it.
        const std::string said = std::string(limitName) + " value from metadata = " + enginelog::describe(limit) +
                                 ", writing value " + std::to_string(outside) + " to accessory ";
        engine.logCreateCheckpoint(checkpoint, "Write value should fail");
        Response written = engine.writeValue(Value(outside), characteristic, false, name);
        // The write is made with success not expected, so a failed response here means that the
        // accessory took the value.
        if (written.didFail()) {
            const std::string text = said + "didn't fail";
            engine.logPassCheckpoint(false, text, true, name);
            return VTDDomora::errorResponseWithMessage(text);
        }
        engine.logPassCheckpoint(true, said + "failed as expected", false, name);
        return std::nullopt;
    };

    for (const auto& service : accessory->services()) {
        for (const auto& characteristic : service->characteristics()) {
            if (!characteristic) continue;
            const auto& metadata = characteristic->metadata();
            // A characteristic that declares no minimum is passed over whole, its maximum
            // included.
            if (!metadata || !metadata->minimumValue) continue;
            // Dropping the fraction moves a limit by less than one, so a step of one still lands
            // outside it: a minimum of -10.5 becomes -10 and -11 is written, a maximum of 99.5
            // becomes 99 and 100 is written.
            const std::int64_t minimum = wholeLimit(*metadata->minimumValue);
            // Subtracting one from the lowest value would overflow a signed integer, which is
            // undefined in C++.
            if (minimum == kLowest) {
                // No signed 64-bit number lies below it: the write is left out, not wrapped round.
                tc.detail("Minimum value from metadata = " + enginelog::describe(*metadata->minimumValue) +
                          " is the lowest 64-bit integer: no value below it can be written");
            } else if (auto failed = refuses("Writing values below the minimum value", "Minimum",
                                             *metadata->minimumValue, minimum - 1, characteristic)) {
                return failed;
            }
            // The maximum is optional even where a minimum is declared.
            if (!metadata->maximumValue) continue;
            const std::int64_t maximum = wholeLimit(*metadata->maximumValue);
            // Reached also by limits that wholeLimit held at the end of the range, such as an
            // unsigned maximum above it; adding one would overflow.
            if (maximum == kHighest) {
                tc.detail("Maximum value from metadata = " + enginelog::describe(*metadata->maximumValue) +
                          " is the highest 64-bit integer: no value above it can be written");
            } else if (auto failed = refuses("Writing values above the maxiumum value", "Maxiumum",
                                             *metadata->maximumValue, maximum + 1, characteristic)) {
                return failed;
            }
        }
    }
    // Reached when no write was accepted, which includes an accessory whose characteristics
    // declare no limits.
    verdict(tc, " PASS");
    return Response(Value("TCI037 is successful"));
}

// Logs one passing checkpoint for each write-only characteristic and ends at the first that
// declares event notifications. An accessory without write-only characteristics passes.
std::optional<Response> tci026(TestCaseFrame& tc) {
    auto& engine = tc.engine();
    const std::string& name = tc.testName();
    VTDDomora::HomeRef homeRef;
    VTDDomora::AccessoryRef accessory;
    if (auto ended = openAndPair(tc, homeRef, accessory)) return ended;

    for (const auto& service : accessory->services()) {
        for (const auto& characteristic : service->characteristics()) {
            // Without metadata or properties there is nothing to judge, so the characteristic is
            // left out and does not count as a failure.
            if (!characteristic || !characteristic->metadata() || characteristic->properties().empty()) continue;
            // Write-only means writable and not readable; one that has both properties, or
            // neither, is not tested.
            const bool writeOnly = characteristic->hasProperty(home::DXCharacteristicPropertyWritable) &&
                                   !characteristic->hasProperty(home::DXCharacteristicPropertyReadable);
            if (!writeOnly) continue;
            const std::string& description = characteristic->localizedDescription();
            tc.heading(description + " is write only");
            if (characteristic->hasProperty(home::DXCharacteristicPropertySupportsEventNotification)) {
                engine.logPassCheckpoint(false, "Notifications are supported.", true, name);
                return VTDDomora::errorResponseWithMessage("Notifications are supported by write-only characteristics " +
                                                           description);
            }
            engine.logPassCheckpoint(true, "Notifications are not supported", false, name);
        }
    }
    verdict(tc, " PASS");
    return Response(Value("TCI026 is successful"));
}

}  // namespace

namespace LimitCases {
// Both cases are entered with the same selector shape, so they take the same inputs: accessory,
// password, home and time-out.
void registerIn(EngineOperations& operations) {
    addDiscoveryCase(operations, "funcTCI037:password:toHome:withTimeout:", tci037);
    addDiscoveryCase(operations, "funcTCI026:password:toHome:withTimeout:", tci026);
}
}  // namespace LimitCases

}  // namespace vetrix
