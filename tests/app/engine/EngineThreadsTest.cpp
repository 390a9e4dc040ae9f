// The engine's state is written on the home framework's queue (callbacks) and the main queue
// (screens, prompt handlers) while a test step reads and resets it on its worker.  Run under the
// thread sanitizer (the tsan preset builds these tests), a race fails the run.
#include "tests/app/engine/EngineFixture.h"

namespace enginetest {
namespace {

using vetrix::VTDDomora;

// Works on one engine's state from four sides at once: the framework queue, the main queue, a
// global worker and a separate peer thread. The closing checks cover only what holds in whatever
// order the writes fall: the three queued sides finish, the home manager stays set, no log line is
// lost and a peer message is noticed. Values such as the final accessory name are left unchecked,
// because they depend on which write came last.
class EngineThreadsTest : public EngineFixture {};

TEST_F(EngineThreadsTest, CallbackAndMainQueueWritesWhileAWorkerReadsAndResets) {
    // Has to finish before the race starts: the callback is given this manager, and the worker
    // counts on finding one in each round.
    ASSERT_TRUE(runOnWorker([] { return engine().setupHomeManager(); }).result);
    const auto manager = engine().homeManager();
    ASSERT_NE(manager, nullptr);
    constexpr int kRounds = 200;
    auto framework = platform::home::AccessorySimulator::queue();
    auto main = platform::dispatch::Queue::main();
    auto worker = platform::dispatch::Queue::global(platform::dispatch::Priority::High);
    auto frameworkDone = testsupport::Outcome<void>::make();
    auto mainDone = testsupport::Outcome<void>::make();
    auto workerDone = testsupport::Outcome<void>::make();
    // Shared ownership, as with the engine pointer below, keeps the counter alive for a block that
    // runs after a wait has given up.
    auto reads = std::make_shared<std::atomic<int>>(0);

    auto shared = VTDDomora::sharedPointer();
    auto screenRef = screen;
    for (int i = 0; i < kRounds; ++i) {
        // `last` is true only for round 199, whose block reports the end. That stands for the
        // whole series only as long as the queue runs its blocks in order.
        framework->async([shared, manager, i, last = i == kRounds - 1, frameworkDone] {
            shared->homeManagerDidUpdateHomes(manager);
            // Seven names are reused with a new identifier each round, so entries are overwritten
            // as well as added: round 8 puts "UUID-8" where round 1 had "UUID-1" under "Accessory
            // 1".
            shared->setPairedUniqueID("Accessory " + std::to_string(i % 7), "UUID-" + std::to_string(i));
            // Reading and setting are two calls, and the worker's reset to 0 may fall between
            // them, so the count has no predictable end value.
            shared->setCharUpdateCount(shared->charUpdateCount() + 1);
            shared->setCharUpdateValue(Value(i));
            shared->setAddAccessorySuccess(true);
            shared->setErrorFromDelegate(platform::foundation::Error("test", i));
            if (last) frameworkDone->set();
        });
        main->async([shared, screenRef, i, last = i == kRounds - 1, mainDone] {
            shared->setTestVC(screenRef);
            shared->setAccessoryName("Lamp " + std::to_string(i));
            shared->setMultipeerResponse(i % 2 ? "" : "Operation failed");
            shared->setHasKVRPopup(i % 2 == 0);
            shared->displayUserLog("main " + std::to_string(i), 2);
            if (last) mainDone->set();
        });
    }
    worker->async([shared, reads, workerDone] {
        for (int i = 0; i < kRounds; ++i) {
            // What a step reads ...
            if (shared->homeManager()) ++*reads;
            // The results are dropped because the reads matter only for overlapping the writes.
            static_cast<void>(shared->accessoryName());
            static_cast<void>(shared->accessoryName2UniqueID());
            static_cast<void>(shared->charUpdateValue());
            static_cast<void>(shared->errorFromDelegate());
            static_cast<void>(shared->multipeerResponse());
            shared->displayUserLog("worker " + std::to_string(i), 3);
            // ... and what the run manager and the steps reset.
            shared->setAccessorySearchName(std::nullopt);
            shared->setAccessoryName(std::nullopt);
            shared->setDeviceId(std::nullopt);
            shared->setCharUpdateCount(0);
            // The worker may get here before the framework queue has added this identifier, so
            // removing an unknown one must do no harm.
            shared->removePairedUniqueID("UUID-" + std::to_string(i));
            shared->setIsFirstParing(true);
        }
        workerDone->set();
    });
    // Peer messages arrive on yet another thread.
    std::thread peer([] {
        for (int i = 0; i < 50; ++i)
            platform::foundation::NotificationCenter::defaultCenter().post(VTDDomora::kPeerMessageNotification, nullptr,
                                                                           {{"response", Value(i)}});
    });
    peer.join();
    EXPECT_TRUE(frameworkDone->wait());
    EXPECT_TRUE(mainDone->wait());
    EXPECT_TRUE(workerDone->wait());
    EXPECT_EQ(reads->load(), kRounds);
    drainMainQueue();
    // Each of the 200 rounds logs one line on the main queue and one on the worker, which makes
    // 400. The drain above lets lines still queued arrive first.
    EXPECT_EQ(screen->lines().size(), 2u * kRounds);
    EXPECT_TRUE(engine().didReceiveMsgFromPeer());
}

}  // namespace
}  // namespace enginetest
