// The real toolbox of the service-test screen sending the catalogue to it: "Add All" in
// catalogue order and only once, and a test case's row tapped twice adding it once.
#include "tests/app/screens/certification/CatalogueFixture.h"

#include "app/run/DMCertUtilities.h"
#include "app/screens/editor/GizmarToolboxViewController.h"
#include "app/screens/editor/TechnologyDetailsViewController.h"
#include "platform/ui/NavigationController.h"

namespace {

using certificationtest::CatalogueFixture;

class ToolboxAdditionsTest : public CatalogueFixture {
protected:
    // Keeps the records directly under the root whose type has its lowest bit set, in record
    // order. Steps fail one test or the other, and a missing type counts as 0 and is left out. The
    // first condition keeps a record without a parent from matching a missing root identifier.
    std::vector<std::string> groupNames(const std::shared_ptr<vetrix::DMTestViewController>& screen) {
        std::vector<std::string> out;
        for (auto& h : records(screen))
            if (h->parentid() && h->parentid() == screen->rootIdentifier() && (h->type().value_or(0) & 1))
                out.push_back(h->name().value_or("?"));
        return out;
    }
};

TEST_F(ToolboxAdditionsTest, AddAllAddsTheCatalogueInItsOrderAndASecondAddsNothing) {
    auto screen = openAccepted();
    ASSERT_TRUE(screen);
    auto toolbox = std::dynamic_pointer_cast<vetrix::GizmarToolboxViewController>(screen->toolboxViewController());
    ASSERT_TRUE(toolbox) << "the menu hands the screen the catalogue toolbox";
    std::vector<std::string> catalogue;
    onMain([&] {
        // The toolbox sends its additions to its delegate, so this link is what makes addAllAPIs
        // reach the screen.
        EXPECT_EQ(toolbox->delegate(), std::static_pointer_cast<vetrix::TMTestDelegate>(screen));
        for (auto& t : vetrix::DMCertUtilities::sharedInstance().grabAllDMTestCases()) catalogue.push_back(t->name());
        toolbox->addAllAPIs();
    });
    drain();
    // With an empty catalogue the comparison below would hold without anything having been added.
    ASSERT_FALSE(catalogue.empty());
    EXPECT_EQ(groupNames(screen), catalogue);
    // Counts all records, steps included, so a second "Add All" that only doubled steps would show
    // too.
    const auto count = records(screen).size();
    onMain([&] { toolbox->addAllAPIs(); });
    drain();
    EXPECT_EQ(records(screen).size(), count);
}

TEST_F(ToolboxAdditionsTest, ARowTappedTwiceAddsItsTestCaseOnce) {
    auto screen = openAccepted();
    ASSERT_TRUE(screen);
    auto toolbox = std::dynamic_pointer_cast<vetrix::GizmarToolboxViewController>(screen->toolboxViewController());
    ASSERT_TRUE(toolbox);
    onMain([&] {
        auto category = vetrix::TMTestCategory::initWithName(std::string("Protocol"), std::string("tech_domora"));
        auto details = vetrix::TechnologyDetailsViewController::initWithNibNameTestCategory(
            vetrix::TechnologyDetailsViewController::kDescriptionName, category);
        // The details screen is built by hand here, so it gets the toolbox's delegate explicitly;
        // without it the taps would have nowhere to send the test case.
        details->setDelegate(toolbox->delegate());
        toolbox->navigationController()->pushViewController(details, false);
        auto table = details->techDetailsTableView.lock();
        // Both taps fall in one block with no drain between them, so the second arrives before
        // work queued by the first has run.
        ASSERT_TRUE(table->userSelectRow({0, 0}));
        ASSERT_TRUE(table->userSelectRow({0, 0}));
    });
    drain();
    EXPECT_EQ(groupNames(screen), std::vector<std::string>{"TCH001"});
    // The root, one group and its single step.
    EXPECT_EQ(records(screen).size(), 3u);
}

}  // namespace
