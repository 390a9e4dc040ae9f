// The blocking prompts: OK, and Yes/No.
#include <mutex>

#include "app/engine/EngineLog.h"
#include "app/testcases/protocol/DCPTestCases.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/Semaphore.h"
#include "platform/foundation/Assert.h"
#include "platform/ui/AlertController.h"

namespace vetrix {

using platform::dispatch::Queue;
using platform::dispatch::Semaphore;
using platform::foundation::Value;
using platform::ui::AlertAction;
using platform::ui::AlertActionStyle;
using platform::ui::AlertController;
using platform::ui::AlertControllerStyle;

namespace {

// What a prompt's buttons record, shared by the waiting caller and the button actions (which run
// on the main queue); the wait orders their writes before the caller's reads, the mutex keeps the
// thread sanitizer's view the same.
struct Answer {
    std::mutex m;
    Value value;
    std::optional<platform::foundation::Error> error;
    bool shown = true;
};

// The action's releasing task, queued on the main queue: it runs after the action has returned,
// so whatever the action records is in place when the caller resumes.
void queueRelease(const std::shared_ptr<Semaphore>& wait) {
    Queue::main()->async([wait] { wait->signal(); });
}

// A prompt waits for a button that only the main queue can run: called there it would never end.
bool calledOnMainQueue(const char* prompt) {
    if (!Queue::isMainQueue()) return false;
    PLATFORM_DEBUG_ASSERT(false, std::string(prompt) + " called on the main queue: it would wait forever");
    enginelog::general(std::string(prompt) + " called on the main queue; not shown");
    return true;
}

}  // namespace

bool DCPTestCases::presentPopUPWithOKOnly(const std::string& title, const std::string& message) {
    if (calledOnMainQueue("The OK prompt")) return false;
    auto wait = Semaphore::make(0);
    auto answer = std::make_shared<Answer>();
    auto alert = AlertController::make(title, message, AlertControllerStyle::Alert);
    alert->addAction(AlertAction::make("OK", AlertActionStyle::Default,
                                       [wait](const std::shared_ptr<AlertAction>&) { queueRelease(wait); }));
    engine_.presentAlertViewInMainThread(alert, [wait, answer] {
        {
            std::lock_guard lock(answer->m);
            answer->shown = false;
        }
        wait->signal();
    });
    wait->wait();
    std::lock_guard lock(answer->m);
    return answer->shown;
}

trelmo::Response DCPTestCases::presentPopUpWithYesAndNo(const std::string& title, const std::string& message,
                                                       const std::string& successMessage,
                                                       const std::string& failedMessage) {
    if (calledOnMainQueue("The Yes/No prompt")) return VTDDomora::errorResponseWithMessage(kPromptNotShownText);
    auto wait = Semaphore::make(0);
    auto answer = std::make_shared<Answer>();
    auto alert = AlertController::make(title, message, AlertControllerStyle::Alert);
    alert->addAction(AlertAction::make("Yes", AlertActionStyle::Default,
                                       [wait, answer, successMessage](const std::shared_ptr<AlertAction>&) {
                                           queueRelease(wait);
                                           std::lock_guard lock(answer->m);
                                           answer->value = Value(successMessage);
                                       }));
    alert->addAction(AlertAction::make("No", AlertActionStyle::Default,
                                       [wait, answer, failedMessage](const std::shared_ptr<AlertAction>&) {
                                           queueRelease(wait);
                                           std::lock_guard lock(answer->m);
                                           answer->value = Value(failedMessage);
                                           answer->error = VTDDomora::errorResponseWithMessage(failedMessage).error();
                                       }));
    engine_.presentAlertViewInMainThread(alert, [wait, answer] {
        {
            std::lock_guard lock(answer->m);
            answer->shown = false;
        }
        wait->signal();
    });
    wait->wait();
    std::lock_guard lock(answer->m);
    if (!answer->shown) return VTDDomora::errorResponseWithMessage(kPromptNotShownText);
    return Response(answer->value, answer->error);
}

}  // namespace vetrix
