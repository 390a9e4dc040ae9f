/*
 * Builds the stress cases from one table: each row fixes the operation, the pace and the handling
 * of failures, and registerIn wraps each row in a closure that calls runMember. runMember pairs,
 * collects the characteristics into a list, and passes that list to iterate or to
 * BatchVerification. The first step that fails on the way ends the case with its Response. The
 * PASS verdict is written in one place, after the chosen work has come back without a failure.
 */
#include "app/testcases/functional/StressCases.h"

#include <optional>

#include "app/engine/CharacteristicDescriptions.h"
#include "app/engine/VTDDomora.h"
#include "app/testcases/functional/BatchVerification.h"
#include "app/testcases/functional/FunctionalCase.h"
#include "platform/dispatch/Semaphore.h"
#include "platform/home/DXCharacteristic.h"
#include "platform/home/DXConstants.h"

namespace vetrix {

using trelmo::Response;

const std::vector<StressCases::Member>& StressCases::members() {
    // The values follow the field order of Member, and the neighbouring flags hot and
    // collectsByNames would still compile if swapped. TCS103 is the one row that collects by
    // names.
    static const std::vector<Member> table = {
        {"TCS007", Kind::AttributeCheck, false, false, "N/A", true},
        {"TCS101", Kind::AttributeCheck, true, false, "N/A", false},
        {"TCS009", Kind::SingleRead, false, false, "FAIL", false},
        {"TCS102", Kind::SingleRead, true, false, "FAIL", false},
        {"TCS008", Kind::BatchWrite, false, false, "FAIL", true},
        {"TCS103", Kind::BatchWrite, true, true, "FAIL", true},
        {"TCS010", Kind::BatchRead, false, false, "FAIL", true},
        {"TCS104", Kind::BatchRead, true, false, "FAIL", true},
    };
    return table;
}

namespace {

// An attribute check counts as writing, so TCS007 and TCS101 collect writable characteristics and
// use the not-found text for those.
bool writes(StressCases::Kind kind) {
    return kind == StressCases::Kind::AttributeCheck || kind == StressCases::Kind::BatchWrite;
}

// The iterations of the attribute-check and single-read cases.  Nothing or the last step's
// result when every iteration passed; else the first failure.
std::optional<Response> iterate(TestCaseFrame& tc, const StressCases::Member& m,
                                const VTDDomora::CharacteristicList& list) {
    auto& engine = tc.engine();
    const std::string& name = tc.testName();
    // Nothing signals this semaphore, so each waitFor on it lasts its full time and serves as a
    // pause.
    auto pauses = platform::dispatch::Semaphore::make(0);
    std::optional<Response> last, firstFailure;
    for (int i = 1; i <= BatchVerification::kIterations; ++i) {
        tc.heading(BatchVerification::iterationLine(i));
        if (!m.hot) {
            tc.heading(BatchVerification::kWaitLine);
            (void)pauses->waitFor(BatchVerification::kColdPause);
        }
        for (const auto& c : list) {
            if (m.kind == StressCases::Kind::AttributeCheck) {
                const auto description = characteristicDescription(c);
                last = engine.verifyAttribute(description, c, true, name);
            } else {
                Response read;
                (void)engine.readCharacteristic(c, true, name, &read);
                last = read;
            }
            // TCS007 returns at its first failing step. The other rows that come here leave only
            // the inner loop, so the next iteration starts again from the first characteristic.
            if (stepFailed(last)) {
                if (m.failureEndsCase) return last;
                // Kept once: with failures in iterations 3 and 7, the case answers with that of
                // iteration 3.
                if (!firstFailure) firstFailure = last;
                break;
            }
            if (m.kind == StressCases::Kind::AttributeCheck && m.hot) (void)pauses->waitFor(BatchVerification::kBatchPause);
        }
    }
    // `last` alone would hide an early failure behind a later iteration that passed.
    return firstFailure ? firstFailure : last;
}

std::optional<Response> runMember(TestCaseFrame& tc, const StressCases::Member& m) {
    auto& engine = tc.engine();
    const std::string& name = tc.testName();
    if (auto notPaired = tc.titleAndPair(true)) return notPaired;

    const bool writable = writes(m.kind);
    const VTDDomora::PropertySet property = {writable ? platform::home::DXCharacteristicPropertyWritable
                                                      : platform::home::DXCharacteristicPropertyReadable};
    VTDDomora::CharacteristicList list;
    std::optional<Response> collected =
        m.collectsByNames ? engine.collectCharacteristicWithPropertiesInHome(property, tc.accessoryName(), tc.homeName(), list)
                          : engine.collectCharacteristicWithProperties(property, tc.accessory(), list);
    // An accessory or home the names no longer find leaves the list empty without a failure: that
    // is no characteristic found either, not 100 empty batches that pass.
    if (stepFailed(collected) || list.empty()) {
        const char* text = writable ? StressCases::kNoWritableText : StressCases::kNoReadableText;
        tc.heading(text);
        engine.displayUserLog(name + " " + m.notFoundVerdict, VTDDomora::kLogVerdict);
        // A failed collection keeps its own Response; an empty list has none to pass on, so one is
        // made from the text.
        return stepFailed(collected) ? collected : VTDDomora::handleVerificationFailure(text);
    }
    // Done after collecting, so that the read directly precedes the stress work.
    if (m.hot) {
        Response information = engine.verifyReadInfoSvcInAccessory(tc.accessory(), name, true);
        if (information.didFail()) return information;
    }

    std::optional<Response> last;
    BatchVerification batches(engine);
    switch (m.kind) {
        case StressCases::Kind::AttributeCheck:
        case StressCases::Kind::SingleRead:
            last = iterate(tc, m, list);
            break;
        case StressCases::Kind::BatchWrite:
            last = batches.verifyBatchWriteAllWritableCharacteristics(list, tc.home(), m.hot, name);
            break;
        case StressCases::Kind::BatchRead:
            last = batches.verifyBatchReadAllReadableCharacteristics(list, tc.home(), m.hot, name);
            break;
    }
    if (!stepFailed(last)) engine.displayUserLog(name + " PASS", VTDDomora::kLogVerdict);
    return last;
}

}  // namespace

void StressCases::registerIn(EngineOperations& operations) {
    for (const auto& m : members()) {
        // The closure holds its own copy of the row; the text pointers in it refer to string
        // literals, which last as long as the program.
        const Member member = m;
        addFunctionalCase(operations, "func" + std::string(m.testName) + ":password:toHome:withTimeout:",
                          [member](TestCaseFrame& tc) { return runMember(tc, member); });
    }
}

}  // namespace vetrix
