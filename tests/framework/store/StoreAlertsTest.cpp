// The store's alerts go to the presenter the application installs; without one they are only
// logged.
#include <gtest/gtest.h>

#include <optional>

#include "framework/store/StoreAlerts.h"
#include "framework/store/TestUtilities.h"
#include "platform/oslog/LogCapture.h"

namespace {

using trelmo::StoreAlert;
using trelmo::TestUtilities;

// The presenter is process-wide state, so each test installs its own and the teardown removes it.
class StoreAlertsTest : public ::testing::Test {
protected:
    // The presenters installed below capture local variables by reference. One left in place would
    // write to a dead variable when a later test raised an alert.
    void TearDown() override { trelmo::setStoreAlertPresenter(nullptr); }
};

// The import message depends on count and option: 12 with option 0 is "saved", 3 with option 1 is
// "overwritten", 1 with option 2 is "saved" again, and a count of 0 reports failure. The plain
// alert is placed differently from the import results.
TEST_F(StoreAlertsTest, RoutinesHandTheirAlertToTheInstalledPresenter) {
    struct Case {
        const char* name;
        std::function<void()> raise;
        std::string title;
        std::string message;
        StoreAlert::Placement placement;
    };
    const std::vector<Case> cases = {
        {"plain", [] { TestUtilities::presentAlertWithTitle("Database", "Reloaded."); }, "Database", "Reloaded.",
         StoreAlert::Placement::PresentedByRoot},
        {"saved", [] { TestUtilities::displayAlertWithTestCaseCount(12, 0); }, "Import Results",
         "12 test cases saved successfully.", StoreAlert::Placement::TopScreen},
        {"overwritten", [] { TestUtilities::displayAlertWithTestCaseCount(3, 1); }, "Import Results",
         "3 test cases overwritten successfully.", StoreAlert::Placement::TopScreen},
        {"other option saves", [] { TestUtilities::displayAlertWithTestCaseCount(1, 2); }, "Import Results",
         "1 test cases saved successfully.", StoreAlert::Placement::TopScreen},
        {"none imported", [] { TestUtilities::displayAlertWithTestCaseCount(0, 1); }, "Import Results",
         "Failed to import test cases. Please reload the database from Application Settings and try again.",
         StoreAlert::Placement::TopScreen},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<StoreAlert> shown;
        // Installed anew in each round, before the alert is raised, because the previous presenter
        // refers to the previous round's list.
        trelmo::setStoreAlertPresenter([&](const StoreAlert& alert) { shown.push_back(alert); });
        c.raise();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].title, c.title);
        EXPECT_EQ(shown[0].message, c.message);
        EXPECT_EQ(shown[0].buttons, std::vector<std::string>{"Dismiss"});
        EXPECT_EQ(shown[0].placement, c.placement);
    }
}

TEST_F(StoreAlertsTest, WithoutAPresenterTheAlertIsOnlyLogged) {
    std::optional<StoreAlert> shown;
    // Installing a presenter first shows that nullptr really removes it: if it were still active,
    // shown would be filled below.
    trelmo::setStoreAlertPresenter([&](const StoreAlert& alert) { shown = alert; });
    trelmo::setStoreAlertPresenter(nullptr);
    platform::oslog::LogCapture log;
    TestUtilities::displayAlertWithTestCaseCount(4, 0);
    EXPECT_FALSE(shown);
    EXPECT_TRUE(log.contains("Import Results: 4 test cases saved successfully.")) << log.text();
}

}  // namespace
