// The engine's creation and its state right after start; the peer-message observer.
#include <barrier>
#include <set>
#include <thread>

#include "app/engine/DMDcpTxtData.h"
#include "tests/app/engine/EngineFixture.h"

namespace enginetest {
namespace {

using vetrix::VTDDomora;

// Checks how the shared engine comes into being, what it holds before a step has run, and how its
// pairing record and peer-message state change. The creation test replaces the shared instance
// itself, while the EngineStateTest cases start from the fixture's engine. A peer message arrives
// through the notification center: the engine records the response during the post, and its
// semaphore is signalled by way of the main queue. The TXT record test at the end stands alone and
// needs no engine.
class EngineStateTest : public EngineFixture {};

TEST(EngineCreationTest, EightThreadsAtOnceGetOneEngineMadeOnce) {
    // Without this, an engine left by an earlier test would be handed out and the threads would
    // never race to create one.
    VTDDomora::discardSharedInstanceForTesting();
    // The counter runs on across tests, so only its growth from this point is compared.
    const auto madeBefore = VTDDomora::instancesMade();
    constexpr int kThreads = 8;
    // Holds each thread until all eight have arrived, so that their calls to sharedInstance
    // overlap. Otherwise the first could finish making the engine before the last had started.
    std::barrier start(kThreads);
    std::vector<VTDDomora*> seen(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        // The index is captured by value because the loop goes on changing `i`. Each thread writes
        // only its own slot of a vector already at full size, so the writes need no lock.
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            seen[i] = &VTDDomora::sharedInstance();
        });
    }
    // Joining first makes the threads' writes to `seen` visible to the checks below.
    for (auto& t : threads) t.join();
    EXPECT_EQ(std::set<VTDDomora*>(seen.begin(), seen.end()).size(), 1u);
    // One address in the set is not enough: a second engine could have been made and thrown away,
    // which only the counter would show.
    EXPECT_EQ(VTDDomora::instancesMade() - madeBefore, 1u);
    EXPECT_EQ(VTDDomora::sharedPointer().get(), seen[0]);
}

TEST_F(EngineStateTest, StateAfterStart) {
    VTDDomora& e = engine();
    EXPECT_EQ(e.deviceTarget().get(), &e);
    // Empty and absent differ here: the device identifier and pairing name start as empty strings,
    // while the accessory name and search name further down start with no value.
    EXPECT_EQ(e.deviceId(), std::optional<std::string>(""));
    EXPECT_EQ(e.accessoryPairingName(), std::optional<std::string>(""));
    EXPECT_TRUE(e.allInOneTest());
    EXPECT_TRUE(e.accessoryName2UniqueID().empty());
    EXPECT_EQ(e.homeManager(), nullptr);
    EXPECT_FALSE(e.charType());
    EXPECT_FALSE(e.charType2());
    EXPECT_FALSE(e.skipCharTypeCheck());
    EXPECT_TRUE(e.stateNumber().isNull());
    EXPECT_EQ(e.supportedHeatingCoolingMode(), 0);
    EXPECT_EQ(e.dcpTXTData(), nullptr);
    EXPECT_FALSE(e.accessoryName());
    EXPECT_FALSE(e.accessorySearchName());

    EXPECT_EQ(e.workQueue()->label(), "com.norvale.DCPAccessoryBrowser");
    EXPECT_EQ(e.wrenlogQueue()->label(), "com.norvale.DomoraCert.wrenlog.queue");
    EXPECT_TRUE(e.workQueue()->isSerial());
    EXPECT_TRUE(e.wrenlogQueue()->isSerial());

    // Made at initialisation, each its own, each at 0 (a wait of no time takes nothing).
    const std::pair<const char*, VTDDomora::SemaphoreRef> made[] = {
        {"updateHomeSemaphore", e.updateHomeSemaphore()},
        {"inviteStateSemaphore", e.inviteStateSemaphore()},
        {"cameraStreamDidStartSemaphore", e.cameraStreamDidStartSemaphore()},
        {"cameraStreamDidStopSemaphore", e.cameraStreamDidStopSemaphore()},
        {"cameraSnapshotTakenSemaphore", e.cameraSnapshotTakenSemaphore()},
        {"syncDidReceiveMessageSemaphore", e.syncDidReceiveMessageSemaphore()},
        {"timerFiredSemaphore", e.timerFiredSemaphore()},
        {"centralManagerDidUpdateStateSemaphore", e.centralManagerDidUpdateStateSemaphore()},
        {"foundDeviceSemaphore", e.foundDeviceSemaphore()},
        {"centralManagerDidDisconnectPeripheralSemaphore", e.centralManagerDidDisconnectPeripheralSemaphore()},
        {"globalVideoPlaySemaphore", e.globalVideoPlaySemaphore()},
        {"removeAccessorySemaphore", e.removeAccessorySemaphore()},
    };
    // Collects addresses to catch two accessors handing out the same semaphore, where a signal
    // meant for one wait would release another.
    std::set<platform::dispatch::Semaphore*> distinct;
    for (const auto& [name, semaphore] : made) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(semaphore);
        EXPECT_FALSE(semaphore->waitFor(Duration::zero()));
        distinct.insert(semaphore.get());
    }
    // Twelve entries must give twelve addresses; one semaphore used twice would leave eleven.
    EXPECT_EQ(distinct.size(), std::size(made));
    // Made later, by their first users.
    EXPECT_EQ(e.pauseSemaphore(), nullptr);
    EXPECT_EQ(e.echowayEventSemaphore(), nullptr);
}

// The record is keyed by name, so several names can lead to one identifier, and removal has to go
// by the identifier. With "Lamp" and "Lamp (kitchen)" both at "A" and "Fan" at "B", removing "A"
// leaves only "Fan".
TEST_F(EngineStateTest, PairingRecordDropsEveryNameOfARemovedAccessory) {
    engine().setPairedUniqueID("Lamp", "A");
    engine().setPairedUniqueID("Lamp (kitchen)", "A");
    engine().setPairedUniqueID("Fan", "B");
    engine().removePairedUniqueID("A");
    EXPECT_EQ(engine().accessoryName2UniqueID(), (std::map<std::string, std::string>{{"Fan", "B"}}));
    EXPECT_EQ(engine().pairedUniqueIDForName("Fan"), std::optional<std::string>("B"));
    EXPECT_FALSE(engine().pairedUniqueIDForName("Lamp"));
}

TEST_F(EngineStateTest, PeerMessageNotificationIsRecordedAndSignalledThroughTheMainQueue) {
    auto& center = platform::foundation::NotificationCenter::defaultCenter();
    const Value response = trelmo::Response(Value("done")).encodeWithCoder();
    // Posted on a worker, as a peer link's thread would.
    auto posted = testsupport::Outcome<void>::make();
    platform::dispatch::Queue::global()->async([&center, response, posted] {
        center.post(VTDDomora::kPeerMessageNotification, nullptr, {{"response", response}});
        posted->set();
    });
    // Once this returns, the post has returned too. The two checks below come before the main
    // queue is drained, so they need the observer to have run inside the post.
    ASSERT_TRUE(posted->wait());
    EXPECT_TRUE(engine().didReceiveMsgFromPeer());
    // The response is kept as it was posted, still encoded.
    EXPECT_EQ(engine().respFromPeer(), response);
    // The signal passes through the main queue, so the queue is drained before a wait of no time
    // can count on it.
    drainMainQueue();
    EXPECT_TRUE(engine().syncDidReceiveMessageSemaphore()->waitFor(Duration::zero()));

    // A message without "response" leaves an absent one.
    center.post(VTDDomora::kPeerMessageNotification);
    // The earlier response is replaced, not kept: a reader must not take "done" for the answer to
    // this message.
    EXPECT_TRUE(engine().respFromPeer().isNull());
}

TEST_F(EngineStateTest, ADiscardedEngineNoLongerHearsPeerMessages) {
    // Holding the old engine keeps it alive after the discard. Its silence below is then due to
    // the discard and not to its destruction, and the new engine cannot be given the same address.
    auto old = VTDDomora::sharedPointer();
    VTDDomora::discardSharedInstanceForTesting();
    VTDDomora& fresh = VTDDomora::sharedInstance();
    ASSERT_NE(&fresh, old.get());
    platform::foundation::NotificationCenter::defaultCenter().post(VTDDomora::kPeerMessageNotification);
    // Shows that the message was delivered at all; without it, the old engine's silence would
    // prove nothing.
    EXPECT_TRUE(fresh.didReceiveMsgFromPeer());
    EXPECT_FALSE(old->didReceiveMsgFromPeer());
}

// The TXT record: a fresh one, and every number keeps the largest unsigned 64-bit value.
TEST(TxtRecordTest, FreshRecordAndLargestNumbers) {
    vetrix::DMDcpTxtData record;
    EXPECT_FALSE(record.parseStatus());
    EXPECT_FALSE(record.deviceName());
    EXPECT_FALSE(record.deviceID());
    EXPECT_FALSE(record.model());
    EXPECT_FALSE(record.protocolVersion());
    EXPECT_EQ(record.errorString(), std::optional<std::string>(""));  // empty, not absent

    using Get = std::uint64_t (vetrix::DMDcpTxtData::*)() const;
    using Set = void (vetrix::DMDcpTxtData::*)(std::uint64_t);
    // Member pointers pair each getter with its setter, so one loop covers the four numbers on a
    // single record.
    const std::tuple<const char*, Get, Set> numbers[] = {
        {"configNumber", &vetrix::DMDcpTxtData::configNumber, &vetrix::DMDcpTxtData::setConfigNumber},
        {"stateNumber", &vetrix::DMDcpTxtData::stateNumber, &vetrix::DMDcpTxtData::setStateNumber},
        {"stateFlag", &vetrix::DMDcpTxtData::stateFlag, &vetrix::DMDcpTxtData::setStateFlag},
        {"categoryID", &vetrix::DMDcpTxtData::categoryID, &vetrix::DMDcpTxtData::setCategoryID},
    };
    for (const auto& [name, get, set] : numbers) {
        SCOPED_TRACE(name);
        // As the record is shared between rounds, this also catches a setter that writes to a
        // later field: if setConfigNumber changed the state number, the next round would not start
        // at 0.
        EXPECT_EQ((record.*get)(), 0u);
        (record.*set)(std::numeric_limits<std::uint64_t>::max());
        // The value is 18446744073709551615. Storage of 32 bits would give back 4294967295.
        EXPECT_EQ((record.*get)(), std::numeric_limits<std::uint64_t>::max());
    }
}

}  // namespace
}  // namespace enginetest
