// Reader sessions of the phone's NFC hardware: a start answers through its handler before it
// returns, a polling session hears of the tags held to the phone on the layer's queue, and the
// tag talk (connect, NDEF access, read, disconnect) follows the tag's answers.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "platform/dispatch/Queue.h"
#include "platform/nfc/NfcErrors.h"
#include "platform/nfc/TPHardwareManager.h"
#include "tests/support/Outcome.h"

namespace {

using namespace platform::nfc;
using platform::dispatch::Queue;

// A tag's answers: writable, and scripted connect or read failures.
TPTag::Contents faults(bool writable, bool connectFails, bool readFails) {
    // Identifier and message stay unset; tag() fills them in.
    TPTag::Contents c;
    c.writable = writable;
    c.connectFails = connectFails;
    c.readFails = readFails;
    return c;
}

// Hears a session's callbacks on the layer's queue while the test waits on another thread. m
// guards the tag lists and the queue flag, the counter is atomic, and the two outcomes wake the
// test.
class Recorder : public TPReaderSessionDelegate {
public:
    void readerSessionDidDetectTags(const std::shared_ptr<TPReaderSession>&,
                                    const std::vector<std::shared_ptr<TPTag>>& tags) override {
        const bool onLayerQueue = Queue::current() == TPHardwareManager::delegateQueue();
        std::lock_guard lock(m);
        detected.push_back(tags);
        allOnLayerQueue = allOnLayerQueue && onLayerQueue;
        // Signalled after the tags are stored, so a test woken by it finds them once it holds m.
        if (seen) seen->set(true);
    }
    void readerSessionDidEndUnexpectedly(const std::shared_ptr<TPReaderSession>&) override {
        // Counted before the signal, so a woken test already reads 1.
        ++endedUnexpectedly;
        if (ended) ended->set(true);
    }
    std::mutex m;
    std::vector<std::vector<std::shared_ptr<TPTag>>> detected;
    bool allOnLayerQueue = true;
    std::atomic<int> endedUnexpectedly{0};
    std::shared_ptr<testsupport::Outcome<bool>> seen = testsupport::Outcome<bool>::make();
    std::shared_ptr<testsupport::Outcome<bool>> ended = testsupport::Outcome<bool>::make();
};

// Replaces any identifier in `contents` and supplies a message when there is none. A tag without a
// message therefore cannot be made through here.
std::shared_ptr<TPTag> tag(const std::string& id, TPTag::Contents contents = {}) {
    contents.identifier = id;
    if (!contents.message) contents.message = NdefMessage{{NdefRecord::uri("X-DX://0100000000000")}};
    return TPTag::make(std::move(contents));
}

// Starts a polling session with `delegate`.
std::shared_ptr<TPReaderSession> polling(const std::shared_ptr<Recorder>& delegate) {
    // Filled in by the handler through a reference, which works only because the handler runs
    // before startReaderSession returns.
    std::shared_ptr<TPReaderSession> session;
    (void)TPHardwareManager::sharedHardwareManager().startReaderSession(
        [&](const std::shared_ptr<TPReaderSession>& s, const std::optional<platform::foundation::Error>&) { session = s; });
    // With the hardware off the handler gets no session, and the caller sees null.
    if (!session) return nullptr;
    // Set before polling begins, so that no detection comes while the session has no delegate.
    session->setDelegate(delegate);
    EXPECT_TRUE(session->startPolling());
    return session;
}

// Waits until everything queued on the layer's queue so far has run.
void drainLayerQueue() {
    auto done = testsupport::Outcome<bool>::make();
    TPHardwareManager::delegateQueue()->async([done] { done->set(true); });
    ASSERT_TRUE(done->wait());
}

TEST(ReaderSessionTest, TheStartHandlerRunsBeforeTheStartReturns) {
    auto& hardware = TPHardwareManager::sharedHardwareManager();
    std::vector<std::string> order;
    auto overall = hardware.startReaderSession(
        [&](const std::shared_ptr<TPReaderSession>& s, const std::optional<platform::foundation::Error>& e) {
            order.push_back(s && !e ? "handler with a session" : "handler without");
        });
    order.push_back("returned");
    EXPECT_EQ(order, (std::vector<std::string>{"handler with a session", "returned"}));
    ASSERT_TRUE(overall);
    ASSERT_TRUE(overall->readerSession());
    EXPECT_FALSE(overall->readerSession()->isPolling()) << "polling starts when asked";

    // Ending the overall session ends its reader session; the completion comes on the layer's queue.
    auto ended = testsupport::Outcome<bool>::make();
    // The completion runs later on another queue, so it holds the outcome by value. It reports
    // whether it ran on the layer's queue.
    overall->endSession([ended] { ended->set(Queue::current() == TPHardwareManager::delegateQueue()); });
    // Compared with an optional holding true, so both a completion on the wrong queue and no
    // answer at all fail the check.
    EXPECT_EQ(ended->wait(), std::optional<bool>(true));
    EXPECT_TRUE(overall->readerSession()->hasEnded());
}

TEST(ReaderSessionTest, WithTheHardwareOffNothingStartsOrPolls) {
    auto& hardware = TPHardwareManager::sharedHardwareManager();
    auto delegate = std::make_shared<Recorder>();
    auto running = polling(delegate);
    ASSERT_TRUE(running);
    // The running session must have ended by the time this call returns; the checks that follow do
    // not wait.
    hardware.setHardwareAvailable(false);
    EXPECT_TRUE(running->hasEnded()) << "switching off ends the running session";
    EXPECT_FALSE(hardware.isPolling());

    std::optional<platform::foundation::Error> error;
    // Starts as true so that a handler that never ran would fail the check below.
    bool gotSession = true;
    auto overall = hardware.startReaderSession(
        [&](const std::shared_ptr<TPReaderSession>& s, const std::optional<platform::foundation::Error>& e) {
            gotSession = s != nullptr;
            error = e;
        });
    EXPECT_FALSE(gotSession);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, kErrorHardwareUnavailable);
    // A refused start still returns an overall session, one that has already ended, so callers
    // need not handle null here.
    ASSERT_TRUE(overall);
    EXPECT_TRUE(overall->hasEnded());
    // This session has ended and the hardware is off as well; the hardware error is the one
    // reported.
    EXPECT_EQ(running->startPolling().error().code, kErrorHardwareUnavailable);

    // The manager is shared by the process, so leaving it off would make the later tests fail.
    hardware.setHardwareAvailable(true);
    EXPECT_TRUE(polling(delegate)) << "back on, sessions start again";
}

TEST(ReaderSessionTest, OnlyAPollingSessionDetectsTagsOnTheLayersQueue) {
    auto& hardware = TPHardwareManager::sharedHardwareManager();
    auto first = tag("a");
    // Refused because no session polls, which also relies on earlier tests having left none
    // polling on the shared manager.
    auto refused = hardware.presentTags({first});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, kErrorNotPolling);
    EXPECT_EQ(refused.error().localizedDescription(), "no NFC reader session is polling");

    auto delegate = std::make_shared<Recorder>();
    auto session = polling(delegate);
    ASSERT_TRUE(session);
    auto second = tag("b");
    ASSERT_TRUE(hardware.presentTags({first, second}));
    ASSERT_TRUE(delegate->seen->wait());
    {
        // The block gives the lock back before the queue is drained further down. Held across the
        // drain, a delivery would block on m and the drain could not finish.
        std::lock_guard lock(delegate->m);
        ASSERT_EQ(delegate->detected.size(), 1u);
        // Tags presented together arrive in one call and in order. The comparison is by pointer,
        // so they must be the same objects.
        EXPECT_EQ(delegate->detected[0], (std::vector<std::shared_ptr<TPTag>>{first, second}));
        EXPECT_TRUE(delegate->allOnLayerQueue);
    }

    // An ended session no longer polls: nothing more reaches it.
    session->endSession();
    EXPECT_FALSE(hardware.presentTags({first}));
    // A detection queued by mistake would run here and show in the count below.
    drainLayerQueue();
    std::lock_guard lock(delegate->m);
    EXPECT_EQ(delegate->detected.size(), 1u);
}

TEST(ReaderSessionTest, TagTalkFollowsTheTagsAnswers) {
    auto delegate = std::make_shared<Recorder>();
    auto session = polling(delegate);
    ASSERT_TRUE(session);
    // Both start as true, so the check after the call proves that it writes false into them when
    // no tag is connected.
    bool readable = true;
    bool writable = true;
    session->checkNdefSupports(readable, writable);
    EXPECT_FALSE(readable || writable) << "no tag connected";
    EXPECT_EQ(session->ndefRead().error().code, kErrorNotConnected);
    EXPECT_EQ(session->disconnectTag().error().code, kErrorNotConnected);

    EXPECT_EQ(session->connectTag(tag("deaf", faults(false, true, false))).error().code, kErrorConnectFailed);

    // The failed connect above left no tag behind, so another can be connected without a
    // disconnect. This tag supports NDEF and yet fails the read: the two answers are independent.
    ASSERT_TRUE(session->connectTag(tag("broken", faults(true, false, true))));
    session->checkNdefSupports(readable, writable);
    EXPECT_TRUE(readable);
    EXPECT_TRUE(writable);
    EXPECT_EQ(session->ndefRead().error().code, kErrorReadFailed);
    EXPECT_TRUE(session->disconnectTag());

    // Made directly, since tag() would give it a message.
    TPTag::Contents blank;
    blank.identifier = "blank";
    ASSERT_TRUE(session->connectTag(TPTag::make(blank)));
    EXPECT_EQ(session->ndefRead().error().code, kErrorReadFailed) << "a blank tag holds no message";
    ASSERT_TRUE(session->disconnectTag());

    ASSERT_TRUE(session->connectTag(tag("good")));
    auto message = session->ndefRead();
    ASSERT_TRUE(message);
    ASSERT_EQ(message->records.size(), 1u);
    EXPECT_EQ(message->records[0].decode(), "X-DX://0100000000000");

    session->endSession();
    EXPECT_FALSE(session->connectedTag()) << "the end lets the tag go";
    // After the end the session's own state decides the error, although this tag would answer.
    EXPECT_EQ(session->connectTag(tag("late")).error().code, kErrorSessionEnded);
    EXPECT_EQ(tag("shown").get()->description(), "NFC tag shown");
}

TEST(ReaderSessionTest, AnUnexpectedEndTellsOnlyThePollingSessionsDelegates) {
    auto& hardware = TPHardwareManager::sharedHardwareManager();
    auto pollingDelegate = std::make_shared<Recorder>();
    auto idleDelegate = std::make_shared<Recorder>();
    auto session = polling(pollingDelegate);
    std::shared_ptr<TPReaderSession> idle;
    (void)hardware.startReaderSession(
        [&](const std::shared_ptr<TPReaderSession>& s, const std::optional<platform::foundation::Error>&) { idle = s; });
    ASSERT_TRUE(session && idle);
    // The idle session has a delegate but never polls, so silence on it comes from not polling and
    // not from a missing listener.
    idle->setDelegate(idleDelegate);

    hardware.endSessionsUnexpectedly();
    ASSERT_TRUE(pollingDelegate->ended->wait());
    // A call to the idle delegate might still be queued when the polling one is heard; draining
    // lets it arrive before the zero is checked.
    drainLayerQueue();
    EXPECT_EQ(pollingDelegate->endedUnexpectedly.load(), 1);
    EXPECT_EQ(idleDelegate->endedUnexpectedly.load(), 0);
    EXPECT_TRUE(session->hasEnded());
    EXPECT_FALSE(hardware.isPolling());
}

}  // namespace
