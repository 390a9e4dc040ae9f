#include "app/screens/certification/CertificationViewController.h"
#include "app/screens/certification/DMResultsTableViewController.h"
#include "app/screens/certification/DMTestSettingsTableViewController.h"

namespace vetrix {

void registerRunScreensInterfaceDescriptions() {
    registerResultsInterfaceDescriptions();
    registerSettingsInterfaceDescriptions();
}

}  // namespace vetrix
