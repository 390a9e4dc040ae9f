/*
 * Connects the service-test screen to the detail and results screens through installed callbacks,
 * so the places that open them need not create them directly. It also registers the results and
 * settings descriptions.
 */
#include "app/screens/certification/CertificationViewController.h"
#include "app/screens/certification/DMResultsTableViewController.h"
#include "app/screens/certification/DMTestDetailsViewController.h"
#include "app/screens/certification/DMTestSettingsTableViewController.h"
#include "app/screens/certification/DMTestViewController.h"

namespace vetrix {

void registerRunScreensInterfaceDescriptions() {
    registerResultsInterfaceDescriptions();
    registerSettingsInterfaceDescriptions();
    // What the service-test table opens: the step detail screen and the results of the last run.
    DMTestViewController::TableActions actions;
    // The return type is spelled out because the branches return different types, a null pointer
    // and a details screen. When make gives no screen the caller receives null; otherwise the
    // results and completion flag are set before the screen is handed over.
    actions.makeStepDetail = [](DMTestViewController&, const DMTestViewController::StepDetailRequest& request)
        -> std::shared_ptr<platform::ui::ViewController> {
        auto details = DMTestDetailsViewController::make(request.nibName, request.testHeaderIdentifier,
                                                         request.testEnums);
        if (!details) return nullptr;
        details->setTestCaseResults(request.testCaseResults);
        details->setIsTestCompleteOrNotScheduled(request.isTestCompleteOrNotScheduled);
        return details;
    };
    actions.showFullResults = [](DMTestViewController& screen, const auto&) { screen.presentFullResults(); };
    DMTestViewController::installTableActions(std::move(actions));
}

}  // namespace vetrix
