#pragma once

// Two controller stacks in one process, linked by the in-memory peer link on the virtual clock.
// Each stack is an engine, a peer link manager, the application delegate that answers the link's
// messages with that engine, and a home account: A's engine is the shared one (the one the
// test-run manager takes), B's a second engine signed in to another account.  The virtual clock
// waits for the link's deliveries as for any other queue.  A tap on each manager records every
// request and reply the stack hears and then hands it on, unless the test holds that side's
// messages back to answer them itself.
//
//     class RequestTest : public twocontroller::TwoControllerFixture {};
//     TEST_F(RequestTest, ...) {
//         auto home = shareHome();                        // A's home with the lightbulb, seen by B
//         a.manager->sendMessageToPeers({{"responseRequest", Value("setupHomeManager")}});
//         settle();
//         EXPECT_EQ(a.tap->replies().size(), 1u);
//     }

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/engine/EngineOperations.h"
#include "app/run/AppDelegate.h"
#include "framework/peer/TMMultipeerManager.h"
#include "framework/runtime/DMGlobalData.h"
#include "platform/home/DXHomeManager.h"
#include "platform/home/DXUser.h"
#include "platform/peer/Transport.h"
#include "tests/app/testcases/functional/FunctionalCaseFixture.h"
#include "tests/app/runmodule/TwoControllers.h"
#include "tests/platform/peer/PeerTestSupport.h"

namespace twocontroller {

using namespace std::chrono_literals;
using platform::foundation::Dictionary;
using platform::foundation::Value;
using trelmo::Response;
using vetrix::VTDDomora;

class TwoControllerFixture : public functionaltest::FunctionalCaseFixture {
protected:
    static constexpr const char* kAccountB = "b@vetrix.test";
    static constexpr const char* kAccessory = "lightbulb";

    void SetUp() override {
        FunctionalCaseFixture::SetUp();
        vetrix::registerEngineOperations();
        a = makeStack("Controller A", VTDDomora::sharedPointer());
        b = makeStack("Controller B", VTDDomora::makeForAccount(accountOfB()));
        link();
    }
    void TearDown() override {
        for (auto* s : {&a, &b}) s->detach();
        FunctionalCaseFixture::TearDown();
        trelmo::DMGlobalData::sharedInstance().setIsSendController(true);
    }

    // B's account: another one than A's, unless a test needs the same (empty: A's).
    virtual std::string accountOfB() const { return kAccountB; }

    ControllerStack makeStack(const std::string& name, std::shared_ptr<VTDDomora> engine) {
        return controllers.stack(name, std::move(engine));
    }

    // Both show the device browser, find each other, and A invites B.
    void link() {
        const auto problem = TwoControllers::connect(a, b, clock.clock());
        ASSERT_FALSE(problem) << *problem;
    }

    // Lets both stacks run, the link's deliveries and what they start included, for `d` of
    // platform time.
    void settle(enginetest::Duration d = 300s) { ASSERT_TRUE(clock->fastForwardBy(d)) << clock->lastProblem(); }

    // The lightbulb paired into A's home, which B's account then shares as an administrator: B's
    // engine sees the same home (same identifier and name) and the same accessory.
    std::shared_ptr<platform::home::DXHome> shareHome() {
        useAccessories({kAccessory}, {});
        accessoryA = pair(kAccessory);
        EXPECT_TRUE(home && accessoryA) << "A's home or accessory is missing";
        if (!home || !accessoryA) return nullptr;
        EXPECT_TRUE(runOnWorker([e = b.engine] { return e->setupHomeManager(); }).result);
        auto& sim = platform::home::AccessorySimulator::shared();
        const auto before = sim.manageUsersAction();
        sim.setManageUsersAction(platform::home::SimManageUsers::InviteUser);
        auto done = testsupport::Outcome<std::optional<platform::foundation::Error>>::make();
        home->manageUsersWithCompletionHandler([done](auto e) { done->set(e); });
        EXPECT_TRUE(done->wait()) << "the manage-users screen did not close";
        sim.setManageUsersAction(before);
        platform::home::OperatorActions hands(sim);
        EXPECT_TRUE(hands.acceptInvitation(kAccountB));
        settle(1s);
        EXPECT_TRUE(b.engine->findHomeWithUUID(home->uniqueIdentifier())) << "B does not see A's home";
        // B administers it too (a rename needs that).
        std::shared_ptr<platform::home::DXUser> userB;
        for (const auto& u : home->users())
            if (u->userID() == kAccountB) userB = u;
        EXPECT_TRUE(userB) << "B is not a user of A's home";
        if (userB) {
            auto granted = runOnWorker([&] { return engine().updateAdministratorAccess(userB, home, Value(true)); });
            EXPECT_TRUE(granted.result && *granted.result) << "B was not made an administrator";
        }
        settle(1s);
        return home;
    }

    static std::string text(const Dictionary& d, const char* key) {
        auto it = d.find(key);
        return it == d.end() ? "(missing)" : it->second.textOr("(not text)");
    }
    // A reply as "responseResult: error".
    static std::string replyLine(const Dictionary& reply) {
        return text(reply, "responseResult") + ": " + text(reply, "error");
    }

    TwoControllers controllers;
    std::shared_ptr<platform::peer::Transport>& transport = controllers.transport;
    ControllerStack a;
    ControllerStack b;
    std::shared_ptr<platform::home::DXAccessory> accessoryA;
};

}  // namespace twocontroller
