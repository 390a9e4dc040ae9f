// Alerts over the test screen.
#include "app/engine/EngineLog.h"
#include "app/engine/TestScreen.h"
#include "app/engine/VTDDomora.h"
#include "platform/dispatch/Queue.h"
#include "platform/ui/ViewController.h"

namespace vetrix {

using platform::dispatch::Queue;

namespace {

// On the main queue: hands the alert to the screen; false when it is not shown.
bool present(const std::shared_ptr<TestScreen>& screen, const std::shared_ptr<platform::ui::ViewController>& alert) {
    if (!screen || !alert) return false;
    screen->presentViewController(alert, true, nullptr);
    // The toolkit presents synchronously; a presentation that cannot happen leaves no presenter.
    return alert->presentingViewController() != nullptr;
}

}  // namespace

void VTDDomora::presentAlertViewInMainThread(const std::shared_ptr<platform::ui::ViewController>& alert,
                                             std::function<void()> notShown) {
    auto task = [screen = testVC(), alert, notShown = std::move(notShown)] {
        if (present(screen, alert)) return;
        enginelog::general(screen ? "The test screen did not show the alert" : "No test screen to show the alert");
        if (notShown) notShown();
    };
    if (Queue::isMainQueue()) {
        task();
    } else {
        Queue::main()->async(std::move(task));
    }
}

}  // namespace vetrix
