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
#include "tests/platform/peer/PeerTestSupport.h"

namespace twocontroller {

using namespace std::chrono_literals;
using platform::foundation::Dictionary;
using platform::foundation::Value;
using trelmo::Response;
using vetrix::VTDDomora;

// Hears a manager's messages: records requests and replies, then hands each to the stack's
// application delegate unless held.
class MessageTap : public trelmo::TMMultipeerMessageDelegate {
public:
    explicit MessageTap(std::shared_ptr<vetrix::AppDelegate> next) : next_(std::move(next)) {}

    void launchListenerMessageReceived(const Dictionary& m) override { next_->launchListenerMessageReceived(m); }
    void stopListenerMessageReceived(const Dictionary& m) override { next_->stopListenerMessageReceived(m); }
    void updateListenerLogWithMessage(const Dictionary& m) override { next_->updateListenerLogWithMessage(m); }
    void updateCustomInputsWithNumber(const std::optional<std::string>& n, const std::string& name) override {
        next_->updateCustomInputsWithNumber(n, name);
    }
    void handleMultipeerResponseRequested(const Dictionary& request) override {
        {
            std::lock_guard lock(m_);
            requests_.push_back(request);
        }
        if (!hold) next_->handleMultipeerResponseRequested(request);
    }
    void handleMultipeerResponseResult(const Dictionary& reply) override {
        {
            std::lock_guard lock(m_);
            replies_.push_back(reply);
        }
        if (!hold) next_->handleMultipeerResponseResult(reply);
    }

    std::vector<Dictionary> requests() const {
        std::lock_guard lock(m_);
        return requests_;
    }
    std::vector<Dictionary> replies() const {
        std::lock_guard lock(m_);
        return replies_;
    }
    // The replies since the last take, and forgets them.
    std::vector<Dictionary> takeReplies() {
        std::lock_guard lock(m_);
        return std::exchange(replies_, {});
    }

    // Held messages are recorded only: the test answers them itself.
    std::atomic<bool> hold{false};

private:
    std::shared_ptr<vetrix::AppDelegate> next_;
    mutable std::mutex m_;
    std::vector<Dictionary> requests_;
    std::vector<Dictionary> replies_;
};

struct ControllerStack {
    std::shared_ptr<VTDDomora> engine;
    std::shared_ptr<trelmo::TMMultipeerManager> manager;
    std::shared_ptr<vetrix::AppDelegate> delegate;
    std::shared_ptr<MessageTap> tap;
};

class TwoControllerFixture : public functionaltest::FunctionalCaseFixture {
protected:
    static constexpr const char* kAccountB = "b@vetrix.test";
    static constexpr const char* kAccessory = "lightbulb";

    void SetUp() override {
        FunctionalCaseFixture::SetUp();
        vetrix::registerEngineOperations();
        a = makeStack("Controller A", VTDDomora::sharedPointer());
        b = makeStack("Controller B", VTDDomora::makeForAccount(kAccountB));
        link();
    }
    void TearDown() override {
        for (auto* s : {&a, &b}) {
            if (s->manager) s->manager->setMessageDelegate({});
        }
        FunctionalCaseFixture::TearDown();
        trelmo::DMGlobalData::sharedInstance().setIsSendController(true);
    }

    ControllerStack makeStack(const std::string& name, std::shared_ptr<VTDDomora> engine) {
        ControllerStack s;
        s.engine = std::move(engine);
        s.manager = trelmo::TMMultipeerManager::make(transport, name);
        s.delegate = std::make_shared<vetrix::AppDelegate>();
        s.delegate->attachPeerLink(s.manager, s.engine);
        s.tap = std::make_shared<MessageTap>(s.delegate);
        s.manager->setMessageDelegate(s.tap);
        return s;
    }

    // Both show the device browser, find each other, and A invites B.
    void link() {
        for (auto* s : {&a, &b}) {
            s->manager->browse(true);
            s->manager->advertise(true);
        }
        ASSERT_TRUE(clock->fastForwardBy(1s)) << clock->lastProblem();
        ASSERT_EQ(a.manager->foundMultipeerDevices().size(), 1u);
        a.manager->invitePeerAtIndex(0);
        ASSERT_TRUE(clock->runUntilIdle()) << clock->lastProblem();
        ASSERT_TRUE(a.manager->linkedDevice() && b.manager->linkedDevice()) << "the two controllers did not link";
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

    peertest::CheapLinkKeys cheapKeys;
    std::string passphrase = peertest::freshPassphrase();
    std::shared_ptr<platform::peer::Transport> transport =
        platform::peer::Transport::memory([p = passphrase] { return std::optional(p); });
    ControllerStack a;
    ControllerStack b;
    std::shared_ptr<platform::home::DXAccessory> accessoryA;
};

}  // namespace twocontroller
