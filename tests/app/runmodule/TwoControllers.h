#pragma once

// Two controller stacks linked by the in-memory peer link on the virtual clock, for any test
// program: each stack is an engine, a peer link manager and the application delegate that
// answers the link's messages with that engine.  A tap on each manager records every request and
// reply the stack hears and then hands it on, unless the test holds that side's messages back to
// answer them itself.  TwoControllerFixture.h puts this in a GoogleTest fixture; the verdict
// table's row runner uses it for rows that ask for a second controller.
//
//     twocontroller::TwoControllers link;               // the peer transport and its passphrase
//     auto a = link.stack("Controller A", VTDDomora::sharedPointer());
//     auto b = link.stack("Controller B", VTDDomora::makeForAccount(""));
//     if (auto problem = link.connect(a, b, clock)) ...   // both browse, A invites B

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/engine/VTDDomora.h"
#include "app/run/AppDelegate.h"
#include "framework/peer/TMMultipeerManager.h"
#include "platform/dispatch/VirtualClock.h"
#include "platform/peer/Transport.h"
#include "tests/platform/peer/PeerTestSupport.h"

namespace twocontroller {

using platform::foundation::Dictionary;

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
    std::shared_ptr<vetrix::VTDDomora> engine;
    std::shared_ptr<trelmo::TMMultipeerManager> manager;
    std::shared_ptr<vetrix::AppDelegate> delegate;
    std::shared_ptr<MessageTap> tap;

    // The manager no longer hands messages to the delegate (before the stack goes).
    void detach() {
        if (manager) manager->setMessageDelegate({});
    }
};

// The link between the stacks: an in-memory transport with a passphrase made at run time, and
// link keys cheap to derive.
class TwoControllers {
public:
    ControllerStack stack(const std::string& name, std::shared_ptr<vetrix::VTDDomora> engine) const {
        ControllerStack s;
        s.engine = std::move(engine);
        s.manager = trelmo::TMMultipeerManager::make(transport, name);
        s.delegate = std::make_shared<vetrix::AppDelegate>();
        s.delegate->attachPeerLink(s.manager, s.engine);
        s.tap = std::make_shared<MessageTap>(s.delegate);
        s.manager->setMessageDelegate(s.tap);
        return s;
    }

    // Both show the device browser, find each other, and `a` invites `b`.  Nothing once they are
    // linked, else what went wrong.
    static std::optional<std::string> connect(ControllerStack& a, ControllerStack& b,
                                              platform::dispatch::VirtualClock& clock) {
        using namespace std::chrono_literals;
        for (auto* s : {&a, &b}) {
            s->manager->browse(true);
            s->manager->advertise(true);
        }
        if (!clock.fastForwardBy(1s)) return "the browsers did not settle: " + clock.lastProblem();
        if (a.manager->foundMultipeerDevices().size() != 1)
            return "the first controller found " + std::to_string(a.manager->foundMultipeerDevices().size()) +
                   " devices, not one";
        a.manager->invitePeerAtIndex(0);
        if (!clock.runUntilIdle()) return "the invitation did not settle: " + clock.lastProblem();
        if (!a.manager->linkedDevice() || !b.manager->linkedDevice()) return "the two controllers did not link";
        return std::nullopt;
    }

    peertest::CheapLinkKeys cheapKeys;
    std::string passphrase = peertest::freshPassphrase();
    std::shared_ptr<platform::peer::Transport> transport =
        platform::peer::Transport::memory([p = passphrase] { return std::optional(p); });
};

}  // namespace twocontroller
