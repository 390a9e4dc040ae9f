#include "app/screens/editor/StepEditorFactory.h"

#include <mutex>

#include "platform/foundation/ProcessWide.h"
#include "platform/oslog/LogHandle.h"
#include "platform/ui/ViewController.h"

namespace vetrix {

namespace {

struct Slot {
    std::mutex m;
    StepEditorFactory::Maker maker;
};

Slot& slot() {
    static platform::foundation::ProcessWide<Slot> s("step editor factory", [](Slot& x) {
        std::lock_guard lock(x.m);
        x.maker = nullptr;
    });
    return *s;
}

}  // namespace

void StepEditorFactory::install(Maker maker) {
    auto& s = slot();
    std::lock_guard lock(s.m);
    s.maker = std::move(maker);
}

std::shared_ptr<platform::ui::ViewController> StepEditorFactory::make(const StepEditorRequest& request) {
    Maker maker;
    {
        auto& s = slot();
        std::lock_guard lock(s.m);
        maker = s.maker;
    }
    if (!maker) {
        static const auto handle = platform::oslog::LogHandle::make("com.vetrix.editor", "screens");
        platform::oslog::write(handle, platform::oslog::LogType::Error,
                               "No step editor is installed; step " + request.testHeaderIdentifier + " not opened");
        return nullptr;
    }
    return maker(request);
}

}  // namespace vetrix
