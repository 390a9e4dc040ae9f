/*
 * Keeps one process-wide maker for the step editor and passes each request to it. With none
 * installed, the request is logged as an error and answered with null, so callers must check the
 * result.
 */
#include "app/screens/editor/StepEditorFactory.h"

#include "app/screens/editor/InstalledMaker.h"
#include "platform/oslog/LogHandle.h"
#include "platform/ui/ViewController.h"

namespace vetrix {

namespace {

InstalledMaker<StepEditorFactory::Maker>& installedStepEditorMaker() {
    static InstalledMaker<StepEditorFactory::Maker> maker("step editor factory");
    return maker;
}

}  // namespace

void StepEditorFactory::install(Maker maker) { installedStepEditorMaker().install(std::move(maker)); }

std::shared_ptr<platform::ui::ViewController> StepEditorFactory::make(const StepEditorRequest& request) {
    // A copy, called after the holder's lock is released, so the maker may use this factory
    // itself.
    auto maker = installedStepEditorMaker().get();
    if (!maker) {
        // Created once, on the first request that finds no maker, then reused.
        static const auto handle = platform::oslog::LogHandle::make("com.vetrix.editor", "screens");
        platform::oslog::write(handle, platform::oslog::LogType::Error,
                               "No step editor is installed; step " + request.testHeaderIdentifier + " not opened");
        return nullptr;
    }
    return maker(request);
}

}  // namespace vetrix
