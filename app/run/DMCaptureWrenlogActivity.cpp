/*
 * Runs a diagnostic capture from the share sheet without holding up the sheet. Performing the
 * activity only queues the work and then reports it finished, so that report says nothing about
 * the capture's outcome. The queued work writes its start and its result to the engine's user log.
 */
#include "app/run/DMCaptureWrenlogActivity.h"

#include "app/engine/VTDDomora.h"
#include "app/run/ApplicationIdentity.h"
#include "framework/runtime/Logging.h"
#include "platform/diagnostics/Libwrenlog.h"
#include "platform/dispatch/Queue.h"
#include "platform/ui/Image.h"

namespace vetrix {

std::string DMCaptureWrenlogActivity::activityType() const { return kApplicationBundleIdentifier; }

std::shared_ptr<platform::ui::Image> DMCaptureWrenlogActivity::activityImage() const {
    return platform::ui::Image::named(kImageName);
}

bool DMCaptureWrenlogActivity::canPerformWithActivityItems(const std::vector<platform::foundation::Value>&) {
    return true;
}

void DMCaptureWrenlogActivity::prepareWithActivityItems(const std::vector<platform::foundation::Value>&) {}

void DMCaptureWrenlogActivity::performActivity() {
    captureWrenlog();
    activityDidFinish(true);
}

void DMCaptureWrenlogActivity::captureWrenlog() {
    std::shared_ptr<VTDDomora> engine = VTDDomora::sharedPointer();
    engine->wrenlogQueue()->async([engine] {
        const platform::foundation::Dictionary metadata{{platform::diagnostics::Libwrenlog::kCompressKey, true}};
        engine->displayUserLog(kStartLine, VTDDomora::kLogCaptureStart);
        // The capture runs within this call, on the capture queue, so the start line is already
        // logged when it begins.
        auto stored = platform::diagnostics::Libwrenlog::wrenlogWithMetadata(metadata);
        // An error and an empty path both count as failure. The path is looked at only when there
        // is a value, and the reason below is chosen by the same test.
        if (!stored || stored->empty()) {
            engine->displayUserLog(kFailureLine, VTDDomora::kLogHeading);
            // The library's reason goes to the general log only (dropped when it has no handle).
            const std::string reason =
                stored ? std::string("no path returned") : stored.error().localizedDescription();
            trelmo::logToFacilityZOV("GENERAL", platform::oslog::LogType::Debug, reason);
            return;
        }
        // For a path /tmp/a the console line reads ">>>>>> WRENLOG: Wrenlog successfully stored at
        // /tmp/a <<<<<<" and a line break.
        engine->displayUserLog(kStoredLine + *stored, VTDDomora::kLogCaptureEnd);
    });
}

}  // namespace vetrix
