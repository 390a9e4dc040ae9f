#include "app/testcases/protocol/ThermoStatTestCase.h"

#include <atomic>

#include "app/engine/EngineLog.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/Semaphore.h"
#include "platform/foundation/Assert.h"
#include "platform/ui/AlertController.h"

namespace vetrix {

using platform::dispatch::Queue;
using platform::dispatch::Semaphore;
using platform::ui::AlertAction;
using platform::ui::AlertActionStyle;
using platform::ui::AlertController;
using platform::ui::AlertControllerStyle;

std::int64_t ThermoStatTestCase::fetchSupportedHeatingCoolingMode() {
    if (const std::int64_t mode = engine_.supportedHeatingCoolingMode(); mode != 0) return mode;
    if (Queue::isMainQueue()) {
        PLATFORM_DEBUG_ASSERT(false, "The supported-mode question called on the main queue: it would wait forever");
        enginelog::general("The supported-mode question called on the main queue; not shown");
        return 0;
    }
    auto wait = Semaphore::make(0);
    // The engine outlives the question (it is held for the process), but a test may discard it:
    // the buttons hold it by shared_ptr.
    auto engine = engine_.shared_from_this();
    auto alert = AlertController::make(kModeQuestionTitle, kModeQuestionMessage, AlertControllerStyle::Alert);
    const std::pair<const char*, std::int64_t> buttons[] = {
        {"Heating Only", 1}, {"Cooling Only", 2}, {"Heating Cooling", 3}};
    for (const auto& [title, mode] : buttons) {
        alert->addAction(AlertAction::make(title, AlertActionStyle::Default,
                                           [wait, engine, mode = mode](const std::shared_ptr<AlertAction>&) {
                                               Queue::main()->async([wait, engine, mode] {
                                                   engine->setSupportedHeatingCoolingMode(mode);
                                                   wait->signal();
                                               });
                                           }));
    }
    // Not shown: released at once, the mode left 0.
    engine_.presentAlertViewInMainThread(alert, [wait] { wait->signal(); });
    wait->wait();
    return engine_.supportedHeatingCoolingMode();
}

}  // namespace vetrix
