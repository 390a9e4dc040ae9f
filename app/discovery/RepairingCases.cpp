// The test cases that remove, reset or power-cycle an IP accessory and look at it again: TCI002
// (the Name reads before a timed removal and after pairing again), TCI038 (after a reset the
// accessory pairs again and its Information service reads) and TCI017 (every service and
// characteristic keeps its instance number across a power cycle).
#include <chrono>
#include <cstdio>
#include <string>

#include "app/discovery/DiscoveryCases.h"
#include "app/discovery/IPAccessoryOperations.h"
#include "app/engine/EngineLog.h"
#include "app/engine/VTDDomora.h"
#include "platform/dispatch/Semaphore.h"
#include "platform/home/DXConstants.h"
#include "platform/home/DXTypeConstants.h"

namespace vetrix {

using platform::dispatch::Semaphore;
using platform::foundation::Date;
using platform::foundation::Value;
using trelmo::Response;
using namespace discoverycase;

namespace {

// A removal slower than this is worth a warning, not a failure.
constexpr double kSlowRemovalSeconds = 5.0;
// How long the accessory gets to advertise again after its removal.
constexpr auto kRebroadcastPause = std::chrono::seconds(10);

constexpr const char* kExpectedValidValue = "Expected: Valid value returned from reading characteristic";

// Searches only the Information service of the accessory passed in. The result belongs to that
// accessory object, so it has to be fetched again after a new pairing; callers also test it for
// null.
VTDDomora::CharacteristicRef informationName(VTDDomora& engine, const VTDDomora::AccessoryRef& accessory) {
    return engine.findCharacteristicWithTypeServiceType(
        std::string(platform::home::DXCharacteristicTypeName),
        std::string(platform::home::DXServiceTypeAccessoryInformation), accessory);
}

// Pairs once more with the inputs the case's first pairing left.
Response pairAgain(TestCaseFrame& tc, VTDDomora::HomeRef& home, VTDDomora::AccessoryRef& accessory) {
    return tc.engine().beginPairSetup(tc.accessoryName(), tc.password(), tc.homeName(), tc.timeout(), home, accessory,
                                      tc.testName());
}

// Reads the Name, removes the accessory while timing it, pauses, pairs again and reads the Name
// once more. Each failing step returns its own Response at once, so a removal is attempted only
// after a good first read.
std::optional<Response> tci002(TestCaseFrame& tc) {
    auto& engine = tc.engine();
    const std::string& name = tc.testName();
    if (auto failed = tc.titleAndPair(true)) return failed;
    auto transport =
        engine.verifyAccessoryTransport(tc.accessory(), platform::home::DXAccessoryTransportTypeIP, name);
    if (transport.didFail()) return transport;
    // Local copies of the frame's references, because pairAgain takes both by reference and may
    // replace them with those of the second pairing.
    VTDDomora::HomeRef home = tc.home();
    VTDDomora::AccessoryRef accessory = tc.accessory();
    const std::string notFound = "Characteristic not found: Name";

    auto nameCharacteristic = informationName(engine, accessory);
    if (!nameCharacteristic) return VTDDomora::errorResponseWithMessage(notFound);
    // No Response is asked for here, so this first read is judged by its value alone. The second
    // read below passes one and can also report the read error.
    Value value = engine.readCharacteristic(nameCharacteristic, true, name, nullptr);
    tc.heading("Verify reading Information Service:");
    tc.detail(kExpectedValidValue);
    if (value.isNull()) {
        const std::string text = "Read characteristics for name in Information Service returned nil.";
        tc.detail(text);
        tc.detail("FAIL");
        verdict(tc, " FAIL");
        return VTDDomora::errorResponseWithMessage(text);
    }
    tc.detail("Actual: " + enginelog::describe(value) + " returned from reading characteristic");
    tc.detail("PASS");

    tc.heading("Verifying remove Service");
    // Taken directly before the removal call. The matching end time comes from the engine and not
    // from the return of the call, so time spent after the removal was recorded is not counted.
    const Date started = Date::now();
    Response removed = engine.removeAccessory(accessory, home);
    if (removed.didFail()) {
        tc.detail("FAIL");
        verdict(tc, " FAIL");
        return Response(Value("Failed to remove accessory"), removed.error());
    }
    // A removal that reported success still fails the case if no end time was recorded, since the
    // duration could not be worked out.
    const auto ended = engine.removeAccessoryEndTime();
    if (!ended) {
        tc.detail("FAIL");
        verdict(tc, " FAIL");
        return VTDDomora::errorResponseWithMessage(
            "Accessory was not removed successfully. Time was not set in didRemoveAccessory.");
    }
    tc.detail("PASS");
    // The limit is exclusive and the text is rounded to one decimal. Ended at 106.27 and started
    // at 100.00 gives 6.27, which is above 5.0 and is shown as "6.3 secs"; exactly 5.0 gives no
    // warning. The case goes on either way.
    const double took = ended->secondsSince1970 - started.secondsSince1970;
    if (took > kSlowRemovalSeconds) {
        char text[96];
        std::snprintf(text, sizeof text, "Warning: Removing the accessory took %1.1f secs", took);
        tc.heading(text);
    }
    // The semaphore made for the wait below is known to nobody else and is never signalled, so the
    // wait serves as a plain pause of its full length.
    tc.heading("Pausing 10 seconds for the accessory to begin broadcasting again");
    (void)Semaphore::make(0)->waitFor(kRebroadcastPause);

    Response paired = pairAgain(tc, home, accessory);
    if (paired.didFail()) return paired;
    // Looked up again in the accessory the second pairing delivered. The earlier reference belongs
    // to the accessory that was removed.
    nameCharacteristic = informationName(engine, accessory);
    if (!nameCharacteristic) return VTDDomora::errorResponseWithMessage(notFound);
    Response read;
    value = engine.readCharacteristic(nameCharacteristic, true, name, &read);
    // The read error is tested before the value, so a failed read is returned with its cause. The
    // null test further down is left for a read that reported no failure but gave no value.
    if (read.didFail()) return read;
    tc.heading("Verifying read Information Service:");
    tc.detail(kExpectedValidValue);
    if (value.isNull()) {
        const std::string text = "Read value for name in Information Service returned nil in the second paring.";
        tc.detail("Actual: " + text);
        tc.detail("FAIL");
        verdict(tc, " FAIL");
        return VTDDomora::errorResponseWithMessage(text);
    }
    tc.detail("Actual: " + enginelog::describe(value) + " returned from reading characteristic");
    tc.detail("PASS");
    verdict(tc, " PASS");
    return Response();
}

// The Information service is read with the same call before and after the reset, so a failure of
// the second read can be told apart from an accessory that could not be read to begin with.
std::optional<Response> tci038(TestCaseFrame& tc) {
    auto& engine = tc.engine();
    const std::string& name = tc.testName();
    // A Response from the pairing ends the case; an empty optional means the frame now holds the
    // home and accessory used below.
    if (auto ended = pairOverIP(tc)) return ended;
    VTDDomora::HomeRef home = tc.home();
    VTDDomora::AccessoryRef accessory = tc.accessory();
    Response read = engine.verifyReadInfoSvcInAccessory(accessory, name, true);
    if (read.didFail()) return read;
    // The case goes on only if askOperator returns nothing. Any Response from it is passed on, and
    // the accessory is then neither removed nor paired again.
    if (auto notAsked = askOperator(
            tc, "User Action Required",
            "Please reset the accessory. Once the accessory begins broadcasting again, tap OK to proceed."))
        return notAsked;
    // The reset may already have ended the pairing: whatever the removal answers, the case goes on.
    (void)engine.removeAccessory(accessory, home);
    // Drops the reference to the accessory from before the reset. Without this the null test after
    // pairing could be satisfied by the old object instead of a newly delivered one.
    accessory.reset();
    Response paired = pairAgain(tc, home, accessory);
    if (paired.didFail()) return paired;
    if (!accessory) return VTDDomora::errorResponseWithMessage("Accessory not found");
    read = engine.verifyReadInfoSvcInAccessory(accessory, name, true);
    if (read.didFail()) return read;
    return std::nullopt;
}

// Collects the instance numbers twice, with a power cycle by the operator in between, and compares
// the two maps. Each step has its own checkpoint, and a failing step returns before the next one
// opens.
std::optional<Response> tci017(TestCaseFrame& tc) {
    auto& engine = tc.engine();
    const std::string& name = tc.testName();
    engine.displayUserLog(name, VTDDomora::kLogTitle);
    engine.logCreateCheckpoint("Verifying pairing:", enginelog::kSuccess);
    VTDDomora::HomeRef home;
    VTDDomora::AccessoryRef accessory;
    // This is the case's first pairing: home and accessory start out empty and are filled by the
    // call, while names, password and timeout come from the frame.
    Response paired = pairAgain(tc, home, accessory);
    if (paired.didFail()) {
        engine.logPassCheckpoint(false, enginelog::kFailure, true, name);
        return paired;
    }
    engine.logPassCheckpoint(true, enginelog::kSuccess, false, name);
    auto transport = engine.verifyAccessoryTransport(accessory, platform::home::DXAccessoryTransportTypeIP, name);
    if (transport.didFail()) return transport;

    // One collection of the instance numbers in its checkpoint: the map, or the Response to return.
    auto collect = [&](const char* checkpoint) -> std::pair<std::optional<IPAccessoryOperations::InstanceIDMap>,
                                                            std::optional<Response>> {
        // Filled by the fetch when it yields no map, and then returned as the second half of the
        // pair. Exactly one half is set in each result, so callers need to test only the failure.
        Response failed;
        // Goes by the home and accessory names rather than by the references held here. The fetch
        // runs before its checkpoint is opened, so the checkpoint covers just the verdict on the
        // map.
        auto map = IPAccessoryOperations::fetchInstanceID(engine, tc.homeName(), tc.accessoryName(), &failed);
        engine.logCreateCheckpoint(checkpoint, "Valid IDs");
        if (!map) {
            engine.logPassCheckpoint(false, "Instance IDs are not valid", true, name);
            return {std::nullopt, failed};
        }
        engine.logPassCheckpoint(true, "Instance IDs are valid", false, name);
        return {map, std::nullopt};
    };
    auto [before, beforeFailed] = collect("Verifying all instance IDs are valid:");
    // Once this has returned for a failure, the map is known to be present, and the loop below may
    // dereference it. The same holds for the second collection.
    if (beforeFailed) return beforeFailed;

    if (auto notAsked = askOperator(
            tc, "Manual Action Required",
            "Please power cycle the accessory and the AP, and then wait for 2 mins for the AP to boot up."))
        return notAsked;

    // Comes before the second collection to show that the accessory answers again. An accessory
    // that is still unreachable is thus reported as an error and not as changed instance numbers.
    Response read = engine.verifyReadInfoSvcInAccessory(accessory, name, true);
    if (read.didFail()) {
        tc.heading("Accessory may not be reachable. Reading Information Service failed with error: " +
                   enginelog::describe(read.error()));
        verdict(tc, " ERROR");
        return read;
    }
    auto [after, afterFailed] = collect("Verifying all Instance IDs are still valid after power cycle:");
    if (afterFailed) return afterFailed;

    engine.logCreateCheckpoint("Verifying if Instance IDs have the same value after power cycle:", "Equal IDs");
    std::optional<Response> difference;
    // Goes through the types of the first map, so a type that appears only after the power cycle
    // is not compared. With {X: 9, Y: 10} before and {X: 9, Y: 11} after, X is skipped and Y gives
    // the difference, initial value 10 and later value 11.
    for (const auto& [type, first] : *before) {
        const auto it = after->find(type);
        // A type the accessory no longer has counts as a different number.
        if (it != after->end() && it->second == first) continue;
        // The iterator may be dereferenced only if the type was found, so a missing one gets a
        // fixed text in the message.
        const std::string second = it == after->end() ? std::string("(null)") : enginelog::describe(it->second);
        difference = VTDDomora::errorResponseWithMessage("Instance ID of " + type + " are not equal. Inital value = " +
                                                         enginelog::describe(first) +
                                                         ", value after power cycle = " + second);
        // One difference decides the case, so only the first one met is reported.
        break;
    }
    if (difference) {
        engine.logPassCheckpoint(false, "Instance IDs are not equal after power cycle", true, name);
        return difference;
    }
    engine.logPassCheckpoint(true, "Instance IDs are equal after power cycle", true, name);
    // The Response of the read after the power cycle becomes the result of the case. It is known
    // not to be a failure, as that was tested above.
    return read;
}

}  // namespace

namespace RepairingCases {
// The three functions have internal linkage, so this registration is how the rest of the program
// reaches them. Each text must stay paired with the function that carries its number.
void registerIn(EngineOperations& operations) {
    addDiscoveryCase(operations, "funcTCI002:password:toHome:withTimeout:", tci002);
    addDiscoveryCase(operations, "funcTCI038:password:toHome:withTimeout:", tci038);
    addDiscoveryCase(operations, "funcTCI017:password:toHome:withTimeout:", tci017);
}
}  // namespace RepairingCases

}  // namespace vetrix
