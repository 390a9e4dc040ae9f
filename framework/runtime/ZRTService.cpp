/*
 * Turns metric requests into records, sends them through one connection shared by the process and
 * reports each outcome as a Response. Submissions end in submitMetric, which connects on demand,
 * asks for a container, stamps the record and submits it. The instance and the connection sit in
 * two slots guarded by a class lock that is not recursive, so code holding it must not call a
 * method that takes it. Setting the investigation identifier uses neither slot: it waits on a
 * semaphore for a completion that runs on another queue.
 */
#include "framework/runtime/ZRTService.h"

#include <cstdio>
#include <limits>
#include <mutex>

#include "framework/runtime/GlobalSettings.h"
#include "framework/runtime/Logging.h"
#include "framework/runtime/ServiceInstance.h"
#include "platform/diagnostics/MetricsServer.h"
#include "platform/diagnostics/ZRTTrelmoApplicationUUID.h"
#include "platform/diagnostics/ZRTTrelmoCertDomoraTestFinish.h"
#include "platform/diagnostics/ZRTTrelmoCertDomoraTestStart.h"
#include "platform/diagnostics/ZRTTrelmoCertDomoraTestSubmission.h"
#include "platform/dispatch/Semaphore.h"
#include "platform/foundation/Assert.h"

namespace trelmo {

using namespace platform::diagnostics;
using platform::foundation::Dictionary;
using platform::foundation::Value;

namespace {

// The class lock: guards the instance and the shared connection.  The three are never destroyed:
// the instance's destructor drops the connection, so an instance still held when the process
// exits must find the lock and the connection's slot alive.
std::mutex& classMutex() {
    static auto* m = new std::mutex;
    return *m;
}
std::shared_ptr<ZRTService>& instanceSlot() {
    static auto* instance = new std::shared_ptr<ZRTService>;
    return *instance;
}
std::shared_ptr<MetricsServerConnection>& connectionSlot() {
    static auto* connection = new std::shared_ptr<MetricsServerConnection>;
    return *connection;
}

void debugLine(const std::string& message) { logToFacility("GENERAL", LogType::Debug, message); }

// An absent key and a stored null both give an empty optional. A value that is not text is not
// dropped: its description is used instead.
std::optional<std::string> textField(const Dictionary& info, const char* key) {
    auto it = info.find(key);
    if (it == info.end() || it->second.isNull()) return std::nullopt;
    if (const auto* text = it->second.text()) return *text;
    return it->second.description();
}

// The unsigned reading of a number (0 for anything else), as the platform's numbers give it.
std::uint64_t unsignedValue(const Value& v) {
    // The signed reading comes first and wraps when negative: -1 becomes 18446744073709551615.
    if (auto i = v.integer()) return static_cast<std::uint64_t>(*i);
    if (auto u = v.unsignedInteger()) return *u;
    // Left: doubles beyond the 64-bit range, which saturate (a conversion would be undefined).
    if (auto d = v.number()) return *d > 0 ? std::numeric_limits<std::uint64_t>::max() : 0;
    return 0;
}

// Keeps the low 32 bits only, so 4294967297 is read as 1; an absent key gives 0.
std::uint32_t unsigned32Field(const Dictionary& info, const char* key) {
    auto it = info.find(key);
    return it == info.end() ? 0 : static_cast<std::uint32_t>(unsignedValue(it->second));
}

// The common shape of this service's failures: `value` is the short result text and `description`
// the longer explanation, with code 100.
Response failure(const char* value, const char* description) {
    return Response::responseWithResponseErrorDomain(Value(value), std::string(kResponseTrelmoDomain), 100,
                                                     std::string(description));
}

std::string describeRecord(const std::shared_ptr<MetricRecord>& record) {
    return record ? record->toValue().description() : std::string("(null)");
}

}  // namespace

// Takes the class lock, so the last reference to an instance must not be released by a thread that
// already holds it.
ZRTService::~ZRTService() {
    std::lock_guard lock(classMutex());
    connectionSlot().reset();
}

std::shared_ptr<ZRTService> ZRTService::getInstance() {
    // The test and the creation share one lock, so two threads asking at once get the same
    // instance.
    std::lock_guard lock(classMutex());
    if (!instanceSlot()) instanceSlot() = std::make_shared<ZRTService>();
    return instanceSlot();
}

void ZRTService::resetInstance() {
    // Declared outside the inner block so that it outlives the lock: the destructor takes the same
    // mutex, and running it under the lock would lock that mutex twice on one thread.
    std::shared_ptr<ZRTService> dropped;
    {
        std::lock_guard lock(classMutex());
        dropped.swap(instanceSlot());
    }
    // Destroyed here, outside the lock, when nobody else holds it.
}

// The lock is held while connecting, so concurrent first submissions wait and then share the
// result. A null result leaves the slot empty, and the next call tries again.
void ZRTService::_connectZRTServer() {
    std::lock_guard lock(classMutex());
    if (connectionSlot()) return;
    connectionSlot() = connectZRTServer(kComponentId, /*blockOnConfiguration=*/true);
    debugLine("Created ZRT server connection");
}

Response ZRTService::submitMetricForType(std::uint32_t type, const std::optional<Dictionary>& userInfo) {
    // A missing dictionary is treated as an empty one, so the record is still built, with its text
    // fields unset and its count 0.
    const Dictionary info = userInfo.value_or(Dictionary{});
    switch (type) {
        case kZRTMetricTestStart: {
            auto record = std::make_shared<ZRTTrelmoCertDomoraTestStart>();
            record->testUUID = textField(info, "test-uuid");
            record->testName = textField(info, "test-name");
            return submitMetric(record, type);
        }
        case kZRTMetricTestFinish: {
            auto record = std::make_shared<ZRTTrelmoCertDomoraTestFinish>();
            record->accessoryManufacturer = textField(info, "accessoryManufacturer");
            record->accessoryName = textField(info, "accessoryName");
            record->testUUID = textField(info, "test-uuid");
            record->testName = textField(info, "test-name");
            record->testStatus = textField(info, "testStatus");
            record->testIterations = unsigned32Field(info, "testIterations");
            record->testResult = textField(info, "testResult");
            record->testErrorDescription = textField(info, "testErrorDescription");
            return submitMetric(record, type);
        }
        case kZRTMetricTestSubmission: {
            auto record = std::make_shared<ZRTTrelmoCertDomoraTestSubmission>();
            record->accessoryManufacturer = textField(info, "accessoryManufacturer");
            record->accessoryName = textField(info, "accessoryName");
            record->testUUID = textField(info, "test-uuid");
            record->testName = textField(info, "test-name");
            return submitMetric(record, type);
        }
        default:
            // The identifier passed on is the constant, not `type`: together with the null record
            // it makes submitMetric build the application record itself.
            return submitMetric(nullptr, kZRTMetricApplicationUUID);
    }
}

// 0 matches no case of the switch, so this takes the default branch.
Response ZRTService::submitUUIDMetric() { return submitMetricForType(0, std::nullopt); }

Response ZRTService::submitMetric(std::shared_ptr<MetricRecord> record, std::uint32_t type) {
    // Both conditions count: a null record with another identifier stays null, and so the time
    // stamp below is guarded by a test.
    if (!record && type == kZRTMetricApplicationUUID) {
        auto uuid = std::make_shared<ZRTTrelmoApplicationUUID>();
        uuid->uuid = GlobalSettings::sharedSettings().applicationUUID();
        record = uuid;
    }
    _connectZRTServer();
    std::shared_ptr<MetricsServerConnection> connection;
    {
        // Copies the pointer under the lock and submits without it. If the service is destroyed
        // meanwhile, only the slot is cleared; this copy keeps the connection alive until the call
        // ends.
        std::lock_guard lock(classMutex());
        connection = connectionSlot();
    }
    // A missing connection and a refused container take the same failure path.
    auto container = connection ? connection->newMetricContainerWithIdentifier(type) : nullptr;
    if (!container) {
        debugLine("Failed to get metric container for metric " + describeRecord(record));
        return failure("Failed to submit ZRT metric", "Please check that you have the correct configuration");
    }
    // Stamped with the server connection's time, just before the record goes into the container.
    if (record) record->timestamp = connection->getZRTTimestamp();
    container->setMetric(record);
    if (connection->submitMetric(*container)) {
        debugLine("Successfully submitted ZRT metric");
        return Response::responseWithResponse(Value("Successfuly submitted ZRT metric"));
    }
    debugLine("Failed to submit ZRT metric " + describeRecord(record));
    return failure("Failed to submit ZRT metric", "Error occurred when submitting ZRT metric");
}

Response ZRTService::setZRTInvestigationID(const Value& investigationId, const Value& timeout) {
    using platform::dispatch::Priority;
    using platform::dispatch::Queue;
    auto highPriority = Queue::global(Priority::High);
    PLATFORM_DEBUG_ASSERT(Queue::current() != highPriority,
                          "setZRTInvestigationID waits for a completion on the global high-priority queue");

    // The completion may arrive after this call has given up: it touches only what it shares.
    struct Slot {
        // The waiting thread and the completion both touch `result`, so it is guarded by its own
        // mutex.
        std::mutex m;
        std::optional<Response> result;
    };
    auto semaphore = platform::dispatch::Semaphore::make(0);
    auto slot = std::make_shared<Slot>();
    // The identifier is cut to 32 bits, and a value that is not a number is sent as 0. The lambda
    // holds shared copies of the semaphore and the slot, which keep both alive after a timeout.
    ZRTServerSetInvestigationId(static_cast<std::uint32_t>(unsignedValue(investigationId)), highPriority,
                                [semaphore, slot](std::uint32_t deviceConfigId, std::uint32_t investigation) {
                                    // Large enough: 37 fixed characters, two numbers of at most 10
                                    // digits and the terminator make 58.
                                    char text[96];
                                    std::snprintf(text, sizeof text, "Device Config ID: %u Investigation ID: %u",
                                                  deviceConfigId, investigation);
                                    {
                                        std::lock_guard lock(slot->m);
                                        slot->result = Response::responseWithResponse(Value(text));
                                    }
                                    // Signalled after the result is stored and the lock released,
                                    // so a woken waiter finds the answer in place.
                                    semaphore->signal();
                                });
    // On a timeout the slot is not read; a late answer is stored in it and discarded with the last
    // reference.
    if (!semaphore->waitFor(waitLimitForSeconds(unsignedValue(timeout))))
        return failure("Timeout", "ZRT Set Timed Out");
    std::lock_guard lock(slot->m);
    if (!slot->result) return failure("No Response", "No response was returned from Set ZRT Investigation ID.");
    return *slot->result;
}

}  // namespace trelmo
