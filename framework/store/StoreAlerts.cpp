#include "framework/store/StoreAlerts.h"

#include <mutex>

#include "framework/runtime/Logging.h"
#include "platform/oslog/LogHandle.h"

namespace trelmo {

namespace {

std::mutex gStoreAlertPresenterMutex;
StoreAlertPresenter& storeAlertPresenter() {
    static auto* presenter = new StoreAlertPresenter;  // outlives static destruction
    return *presenter;
}

}  // namespace

void setStoreAlertPresenter(StoreAlertPresenter presenter) {
    std::lock_guard lock(gStoreAlertPresenterMutex);
    storeAlertPresenter() = std::move(presenter);
}

void presentStoreAlert(const StoreAlert& alert) {
    StoreAlertPresenter presenter;
    {
        std::lock_guard lock(gStoreAlertPresenterMutex);
        presenter = storeAlertPresenter();
    }
    if (presenter) {
        presenter(alert);
        return;
    }
    // The console log, as the store's other lines: the general facility has no handle until
    // logging is set up.
    static const auto handle = platform::oslog::LogHandle::make(kTrelmoLogSubsystem, "console");
    platform::oslog::write(handle, platform::oslog::LogType::Default,
                           "Alert not shown (no presenter): " + alert.title + ": " + alert.message);
}

}  // namespace trelmo
