/*
 * Wraps each functional case body in a catalogue entry and gives the bodies their common steps:
 * asking the operator, writing a verdict line and answering a failure. An entry builds its own
 * frame when it runs, and the helpers log through that frame's engine.
 */
#include "app/testcases/functional/FunctionalCase.h"

#include <memory>

#include "app/engine/CharacteristicDescriptions.h"
#include "app/engine/VTDDomora.h"
#include "platform/home/DXCharacteristic.h"
#include "platform/dispatch/Semaphore.h"

namespace vetrix {

void addFunctionalCase(EngineOperations& operations, const std::string& selector, FunctionalCaseBody body) {
    std::string testName = EngineOperations::testNameForSelector(selector);
    operations.add(selector, testName,
                   [testName, body = std::move(body)](VTDDomora& engine, const EngineOperations::Arguments& arguments) {
                       // Built per run from the captured name, so two runs of one case share no
                       // frame.
                       TestCaseFrame frame(engine, testName, arguments);
                       return body(frame);
                   });
}

std::optional<trelmo::Response> askOperator(TestCaseFrame& tc, const std::string& title, const std::string& message) {
    auto slot = std::make_shared<VTDDomora::SemaphoreSlot>(platform::dispatch::Semaphore::make(0));
    const auto prompt = tc.engine().showPopup(title, message, slot);
    // Released by the tap and also when no screen could show the prompt, so only shown(), read
    // after the wait, tells the two apart.
    slot->get()->wait();
    if (prompt->shown()) return std::nullopt;
    return failWithHeading(tc, VTDDomora::kUserNotAskedText);
}

void verdictLine(TestCaseFrame& tc, const char* word) {
    tc.engine().displayUserLog(tc.testName() + " " + word, VTDDomora::kLogVerdict);
}

VTDDomora::Description characteristicDescription(const VTDDomora::CharacteristicRef& characteristic) {
    return CharacteristicDescriptions::load(characteristic->characteristicType()).value_or(platform::foundation::Dictionary{});
}

trelmo::Response failWithHeading(TestCaseFrame& tc, const std::string& text) {
    tc.heading(text);
    verdictLine(tc, "FAIL");
    return VTDDomora::handleVerificationFailure(text);
}

}  // namespace vetrix
