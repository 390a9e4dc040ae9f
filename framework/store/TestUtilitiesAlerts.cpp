/*
 * Builds two alerts with a single Dismiss button and hands each to presentStoreAlert: one with the
 * caller's own title and message, one that turns an import count into a text.
 */
#include "framework/store/StoreAlerts.h"
#include "framework/store/TestUtilities.h"

namespace trelmo {

void TestUtilities::presentAlertWithTitle(const std::string& title, const std::string& message) {
    presentStoreAlert({title, message, {"Dismiss"}, StoreAlert::Placement::PresentedByRoot, nullptr});
}

void TestUtilities::displayAlertWithTestCaseCount(std::uint64_t count, int fileOverwriteOption) {
    // A count of 0 gives the failure text; 3 with option 1 gives "3 test cases overwritten
    // successfully.", with another option "saved".
    std::string message = count == 0
                              ? std::string(
                                    "Failed to import test cases. Please reload the database from Application Settings "
                                    "and try again.")
                              : std::to_string(count) + " test cases " +
                                    (fileOverwriteOption == 1 ? "overwritten" : "saved") + " successfully.";
    presentStoreAlert({"Import Results", std::move(message), {"Dismiss"}, StoreAlert::Placement::TopScreen, nullptr});
}

}  // namespace trelmo
