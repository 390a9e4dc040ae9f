// The engine's read-only operations as stored steps: API records made in the test store name
// them, the run manager calls them by name on its worker, and their answers become the steps'
// actual values.
#include "platform/home/DXHome.h"
#include "platform/home/DXHomeManager.h"
#include "platform/home/DXRoom.h"
#include "platform/home/HomeJson.h"
#include "platform/home/device/AccessorySimulator.h"
#include "tests/app/runmodule/StepRunFixture.h"
#include "tests/support/Outcome.h"

namespace runtest {
namespace {

class HomeInspectionRunTest : public StepRunFixture {
protected:
    void SetUp() override {
        StepRunFixture::SetUp();
        platform::home::AccessorySimulator::shared().reset();
    }
    void TearDown() override {
        StepRunFixture::TearDown();
        auto done = testsupport::Outcome<void>::make();
        platform::home::AccessorySimulator::queue()->async([done] { done->set(); });
        done->wait();
        platform::home::HomeJson::flushWrites();
    }
};

TEST_F(HomeInspectionRunTest, DumpAndConditionStepsRecordTheirAnswers) {
    // The engine's home manager holds one home with a room.
    auto& engine = vetrix::VTDDomora::sharedInstance();
    engine.setHomeManager(platform::home::DXHomeManager::make());
    auto added = testsupport::Outcome<std::shared_ptr<platform::home::DXHome>>::make();
    engine.homeManager()->addHomeWithName(
        "Run Home", [added](std::shared_ptr<platform::home::DXHome> home, auto) { added->set(home); });
    auto home = added->wait().value_or(nullptr);
    ASSERT_TRUE(home);
    auto room = testsupport::Outcome<bool>::make();
    home->addRoomWithName("Hall", [room](auto made, auto) { room->set(made != nullptr); });
    ASSERT_TRUE(room->wait().value_or(false));
    const std::string dump = engine.dumpAll();
    ASSERT_EQ(dump.rfind("[ Home, name = Run Home, primary : ", 0), 0u) << dump;
    ASSERT_NE(dump.find("[ Room, name = Hall]\n"), std::string::npos) << dump;

    auto r = root("R");
    auto dumpStep = step("Dump", r);
    bind(dumpStep, apiRecord("dumpAll", std::nullopt));
    auto conditionStep = step("Condition", r);
    bind(conditionStep, apiRecord("parsePredicateFromString", std::string("NSString")), "after sunset -a before 23:00");
    run(r);
    ASSERT_TRUE(waitForCompletions(1));

    EXPECT_EQ(statusOf(dumpStep), status::kPass);
    EXPECT_EQ(lastActualText(dumpStep), dump);
    EXPECT_EQ(statusOf(conditionStep), status::kPass);
    EXPECT_EQ(lastActualText(conditionStep), "(after sunset) AND (before 23:00)");
}

}  // namespace
}  // namespace runtest
