// Two instances on one simulated home: a host serving its world on a real Unix-domain socket and
// a joined instance (its RemoteDeviceWorld and mirrored home store made beside the process's own
// store) pairing, reading, writing and being told of changes; accounts across the socket; and the
// host's and the client's ends under malformed frames, a refused user and either side going away.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "platform/home/device/OperatorActions.h"
#include "platform/home/world/RemoteDeviceWorld.h"
#include "platform/home/world/WorldFrame.h"
#include "platform/home/world/WorldHost.h"
#include "tests/platform/home/HomeTestSupport.h"

namespace hometest {
namespace {

using platform::foundation::Array;

// Adds a count of invitation updates to the inherited counters. The tests wait for updates to pass
// 0 before using a manager, and the guest test waits for invitations to reach 1.
class WorldManagerDelegate : public ManagerDelegate {
public:
    std::atomic<int> invitations{0};
    void homeManagerDidUpdateStateForIncomingInvitations(const std::shared_ptr<DXHomeManager>&,
                                                         std::int64_t) override {
        ++invitations;
    }
};

// Every line the home framework logs while it lives.
struct WorldLogCapture {
    // The mutex and the lines are shared rather than plain members because the sink keeps its own
    // copies of both pointers. A log call still inside the sink when this object is destroyed then
    // writes to storage that still exists.
    std::shared_ptr<std::mutex> m = std::make_shared<std::mutex>();
    std::shared_ptr<std::vector<std::string>> lines = std::make_shared<std::vector<std::string>>();
    // The sink that was in place before, put back by the destructor. Captures must therefore end
    // in the reverse order of their making, which scoping them as locals ensures.
    HomeLog::Sink previous;
    WorldLogCapture() {
        previous = HomeLog::setSink([m = m, lines = lines](const std::string& line) {
            std::lock_guard lock(*m);
            lines->push_back(line);
        });
    }
    ~WorldLogCapture() { HomeLog::setSink(previous); }
    // Returns a copy taken under the lock, so a caller can walk the lines while other threads go
    // on logging.
    std::vector<std::string> all() const {
        std::lock_guard lock(*m);
        return *lines;
    }
    // Searches a fresh copy on each call, so it can be polled with waitUntil for a line that
    // another thread has yet to log.
    bool has(const std::string& part) const {
        for (const auto& l : all())
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
};

// A raw client of the host's socket, for what a well-behaved instance never sends.
int connectRaw(const std::filesystem::path& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address starts zeroed and the copy stops one byte short of the array, so the path keeps
    // its terminating null.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    // On failure the descriptor is closed here and the caller gets -1. On success the caller owns
    // the descriptor and must close it.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Holds both ends in one process: the inherited manager works on the process's own store, and
// clientManager works on the store of the joined world. A home or value that turns up on the other
// side's objects has therefore passed between two separate sets of objects, which is why the tests
// look each object up again per side.
class HomeWorldTest : public HomeFixture {
protected:
    // The order matters: the base prepares the simulator and the host's manager, the host must be
    // listening before joinAs connects to its socket, and the client's manager needs the store of
    // the joined world. Waiting for the first update means a test starts with the client's homes
    // already loaded.
    void SetUp() override {
        HomeFixture::SetUp();
        auto started = WorldHost::start({});
        ASSERT_TRUE(started) << started.error().localizedDescription();
        host = *started;
        client = joinAs("");
        ASSERT_TRUE(client);
        clientDelegate = std::make_shared<WorldManagerDelegate>();
        clientManager = DXHomeManager::makeWithStore(client->store(), "", clientDelegate);
        ASSERT_TRUE(testsupport::waitUntil([&] { return clientDelegate->updates.load() > 0; }, "client's homes"));
    }
    // Undoes SetUp from the client inwards: the manager over the joined store, the joined worlds,
    // the host, then the base, which flushes writes while the data folder still exists. Some tests
    // have already called leave or stop themselves, so both get called a second time here. The
    // host is null when SetUp failed to start it.
    void TearDown() override {
        clientManager.reset();
        for (auto& w : joined) w->leave();
        if (host) host->stop();
        HomeFixture::TearDown();
    }

    // Joins the running host under the given account. Each world is also kept in the joined list,
    // so TearDown makes it leave even if the test ended early. A failed join records a test
    // failure and returns null, which callers check before going on.
    std::shared_ptr<RemoteDeviceWorld> joinAs(const std::string& account) {
        auto world = RemoteDeviceWorld::join({WorldHost::defaultSocketPath(), account});
        if (!world) {
            ADD_FAILURE() << world.error().localizedDescription();
            return nullptr;
        }
        joined.push_back(*world);
        return *world;
    }

    // The home of that name as the manager sees it, once it does.
    static std::shared_ptr<DXHome> homeNamed(const std::shared_ptr<DXHomeManager>& m, const std::string& name) {
        // Stays null if no home of that name turns up before the wait ends, so callers can test
        // the result itself. Where several homes share the name, the last one listed wins.
        std::shared_ptr<DXHome> found;
        testsupport::waitUntil(
            [&] {
                for (const auto& h : m->homes())
                    if (h->name() == name) found = h;
                return found != nullptr;
            },
            "home " + name);
        return found;
    }

    // Polls the home's accessories by device identifier, since a pairing made on the other side
    // arrives some time later. It works on either side's home object, which must not be null, and
    // returns null if the accessory never appears.
    static std::shared_ptr<DXAccessory> accessoryOf(const std::shared_ptr<DXHome>& home, const std::string& device) {
        std::shared_ptr<DXAccessory> found;
        testsupport::waitUntil(
            [&] {
                for (const auto& a : home->accessories())
                    if (a->deviceIdentifier() == device) found = a;
                return found != nullptr;
            },
            "accessory " + device + " in " + home->name());
        return found;
    }

    // The client browses its joined world and pairs the lightbulb into its object for the home.
    std::shared_ptr<DXAccessory> clientPairsLightbulb(const std::shared_ptr<DXHome>& clientHome) {
        // Given the joined world, the browser searches that one; the base fixture's find makes its
        // browser without a world.
        auto browser = DXAccessoryBrowser::make(client);
        browser->startSearchingForNewAccessories();
        std::shared_ptr<DXAccessory> bulb;
        testsupport::waitUntil(
            [&] {
                for (const auto& a : browser->discoveredAccessories())
                    if (a->deviceIdentifier() == "lightbulb") bulb = a;
                return bulb != nullptr;
            },
            "the client's browser offers the lightbulb");
        browser->stopSearchingForNewAccessories();
        if (!bulb) return nullptr;
        auto o = outcome();
        // The setup code is read straight from the simulator in this process, as if from the
        // label, while the pairing itself goes through the client's home object.
        clientHome->addAccessory(bulb, setupCodeOf("lightbulb"), o->completion(o));
        if (!await(o, "the client's pairing")) return nullptr;
        // The message dereferences the error, which holds because the streamed part of a gtest
        // assertion is evaluated only when the assertion fails, here when there is an error.
        EXPECT_FALSE(o->error) << o->error->localizedDescription();
        EXPECT_TRUE(o->onFrameworkQueue);
        // The completion raises the count before it signals arrival, so the count is at least 1
        // once await returns; a higher number would mean a repeated call.
        EXPECT_EQ(o->calls.load(), 1);
        return bulb;
    }

    // Sends one request and waits for its completion. The result is empty on success, so
    // ASSERT_FALSE(run(...)) reads as "this succeeded". A request that never completes returns a
    // made-up error with code -1, so that a timeout cannot pass for success.
    std::optional<Error> run(const std::function<void(DXErrorCompletion)>& send, const std::string& what) {
        auto o = outcome();
        send(o->completion(o));
        if (!await(o, what)) return Error("test", -1);
        EXPECT_TRUE(o->onFrameworkQueue) << what;
        return o->error;
    }

    // Stopped by TearDown. A test that starts a host with other options must store it here in
    // place of the first.
    std::shared_ptr<WorldHost> host;
    // Every world made by joinAs, including the one in client.
    std::vector<std::shared_ptr<RemoteDeviceWorld>> joined;
    std::shared_ptr<RemoteDeviceWorld> client;
    std::shared_ptr<WorldManagerDelegate> clientDelegate;
    // Reset before the joined world leaves, both in TearDown and in the test that makes the client
    // go early.
    std::shared_ptr<DXHomeManager> clientManager;
};

TEST_F(HomeWorldTest, ClientPairsThenBothSidesReadWriteAndHearEachOthersChanges) {
    // Installed before the pairing, because that is when the setup code is handed over; the loop
    // at the end looks for the code in each captured line.
    WorldLogCapture log;
    auto hostHome = addHome("Shared");
    auto clientHome = homeNamed(clientManager, "Shared");
    ASSERT_TRUE(clientHome) << "the host's home reaches the client";

    auto clientBulb = clientPairsLightbulb(clientHome);
    ASSERT_TRUE(clientBulb);
    EXPECT_TRUE(AccessorySimulator::shared().isPaired("lightbulb")) << "the host's device is paired";
    auto hostBulb = accessoryOf(hostHome, "lightbulb");
    ASSERT_TRUE(hostBulb) << "the client's pairing reaches the host's home";
    EXPECT_TRUE(clientBulb->isReachable());

    auto clientBrightness = characteristic(clientBulb, DXCharacteristicTypeBrightness);
    auto hostBrightness = characteristic(hostBulb, DXCharacteristicTypeBrightness);
    ASSERT_TRUE(clientBrightness && hostBrightness);
    // Each side gets its own delegate, and the test follows both counts. The host hears 42 and
    // then 5, the client hears 17 and then 5, so each count ends at 2. Had a side heard its own
    // write, its count would be 3.
    auto clientHears = std::make_shared<AccessoryDelegate>();
    auto hostHears = std::make_shared<AccessoryDelegate>();
    clientBulb->setDelegate(clientHears);
    hostBulb->setDelegate(hostHears);
    // Both sides enable notifications before the first write, so the counts below cover the same
    // run of changes.
    ASSERT_FALSE(run([&](auto done) { clientBrightness->enableNotification(true, done); }, "client enables"));
    ASSERT_FALSE(run([&](auto done) { hostBrightness->enableNotification(true, done); }, "host enables"));

    // The client's write reaches the device and the host's object; the writer hears nothing.
    ASSERT_FALSE(run([&](auto done) { clientBrightness->writeValue(Value(42), done); }, "client writes"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return hostHears->count.load() == 1; }, "host hears the client's write"));
    EXPECT_EQ(hostBrightness->value(), Value(42));
    // The simulator is asked directly as well, so the device itself is checked and not just the
    // host's object for it.
    EXPECT_EQ(AccessorySimulator::shared().value("lightbulb", DXCharacteristicTypeBrightness), Value(42));

    // And the reverse.
    ASSERT_FALSE(run([&](auto done) { hostBrightness->writeValue(Value(17), done); }, "host writes"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return clientHears->count.load() == 1; }, "client hears the host's write"));
    EXPECT_EQ(clientBrightness->value(), Value(17));
    EXPECT_EQ(hostHears->count.load(), 1) << "the host's writer object hears nothing of its own write";

    // A read on the client gets what the device holds now.
    ASSERT_FALSE(run([&](auto done) { clientBrightness->readValueWithCompletionHandler(done); }, "client reads"));
    EXPECT_EQ(clientBrightness->value(), Value(17));

    // The person at the accessory changes it: both sides hear.
    ASSERT_TRUE(AccessorySimulator::shared().changeValue("lightbulb", DXCharacteristicTypeBrightness, Value(5)));
    // The change is made at the device, so neither side is the writer and both counts go from 1 to
    // 2.
    ASSERT_TRUE(testsupport::waitUntil([&] { return clientHears->count.load() == 2 && hostHears->count.load() == 2; },
                                       "both hear the operator's change"));
    EXPECT_EQ(clientBrightness->value(), Value(5));
    EXPECT_EQ(hostBrightness->value(), Value(5));
    {
        // The flag is a plain bool that the delegate writes under this mutex. It starts true and
        // is combined with each delivery, so a single one on another queue leaves it false.
        std::lock_guard lock(clientHears->m);
        EXPECT_TRUE(clientHears->onFrameworkQueue);
    }

    // The device unplugged on the host reads unreachable on the client too.
    AccessorySimulator::shared().unplug("lightbulb");
    // The unplugging happens in the host's simulator and the client has to be told, hence the wait
    // instead of an immediate check.
    EXPECT_TRUE(testsupport::waitUntil([&] { return !clientBulb->isReachable(); }, "the client sees it unreachable"));

    const std::string code = setupCodeOf("lightbulb");
    for (const auto& line : log.all()) EXPECT_EQ(line.find(code), std::string::npos) << "a setup code was logged";
}

TEST_F(HomeWorldTest, HomesEditedOnEitherSideReachTheOther) {
    // Added by the client: the host keeps it and its own manager sees it.
    auto added = testsupport::Outcome<std::shared_ptr<DXHome>>::make();
    clientManager->addHomeWithName("Client's", [added](std::shared_ptr<DXHome> h, std::optional<Error>) { added->set(h); });
    // Waiting yields an optional home. Falling back to null makes a timeout and a completion
    // without a home fail the same assertion.
    ASSERT_TRUE(added->wait().value_or(nullptr));
    auto onHost = homeNamed(manager, "Client's");
    ASSERT_TRUE(onHost);
    ASSERT_TRUE(testsupport::waitUntil([&] { return managerDelegate->added.load() == 1; }, "the host's manager hears"));

    // Renamed on the host: the client's object follows.
    ASSERT_FALSE(run([&](auto done) { onHost->updateName("Renamed", done); }, "host renames"));
    // Looked up by the new name through the client's manager, polling until the rename has crossed
    // over.
    EXPECT_TRUE(homeNamed(clientManager, "Renamed"));

    // Removed on the client: gone on the host.
    auto mine = homeNamed(clientManager, "Renamed");
    ASSERT_FALSE(run([&](auto done) { clientManager->removeHome(mine, done); }, "client removes"));
    // The list can be compared with empty because the renamed home is the only one this test
    // added.
    EXPECT_TRUE(testsupport::waitUntil([&] { return manager->homes().empty(); }, "the host drops it"));
}

TEST_F(HomeWorldTest, AnotherAccountSeesTheHostsHomeOnlyAfterAcceptingAnInvitationMadeOnTheHost) {
    auto hostHome = addHome("Family");
    // Joined before the invitation is made, because the host invites the account that signed in
    // last. Another joinAs between the two would change who is invited.
    auto guest = joinAs("guest@vetrix.test");
    ASSERT_TRUE(guest);
    auto guestDelegate = std::make_shared<WorldManagerDelegate>();
    auto guestManager = DXHomeManager::makeWithStore(guest->store(), "", guestDelegate);
    ASSERT_TRUE(testsupport::waitUntil([&] { return guestDelegate->updates.load() > 0; }, "guest's homes"));
    EXPECT_EQ(guestManager->account(), "guest@vetrix.test");
    EXPECT_TRUE(guestManager->homes().empty()) << "not a user of the home yet";

    // The host's manage-users screen invites the last account signed in: the guest.
    ASSERT_FALSE(run([&](auto done) { hostHome->manageUsersWithCompletionHandler(done); }, "host invites"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return guestDelegate->invitations.load() == 1; }, "guest is told"));
    EXPECT_TRUE(guestManager->homes().empty()) << "an invitation alone shows no home";

    {
        // The store's methods ending in Locked are called with the framework mutex held. The block
        // ends before the polling below, so the mutex is not held while waiting for other threads
        // to make progress.
        std::lock_guard lock(frameworkMutex());
        ASSERT_TRUE(guest->store()->acceptInvitationLocked("guest@vetrix.test"));
    }
    auto seen = homeNamed(guestManager, "Family");
    ASSERT_TRUE(seen);
    EXPECT_FALSE(seen->currentUserIsAdministrator());
    // The host keeps the acceptance.
    EXPECT_TRUE(testsupport::waitUntil(
        [&] {
            // The lock is taken anew for each poll and released in between, so the host can record
            // the acceptance. The acceptance was given to the guest's store, while
            // HomeCore::acquire reaches the process's own one, which is the host's side.
            std::lock_guard lock(frameworkMutex());
            return HomeCore::acquire()->pendingInvitationsLocked("guest@vetrix.test").empty();
        },
        "the host records the acceptance"));
    guestManager.reset();
}

// Frames no instance sends: each closes that client with a log line, and the host goes on.
TEST_F(HomeWorldTest, MalformedOversizedAndTruncatedFramesCloseOnlyThatClient) {
    // A frame is a four-byte length, highest byte first, followed by the message. Dropping the
    // first four bytes leaves a real message body to put behind a false length.
    const std::string archiveOfText = WorldFrame::encode(Value::dictionary({{"type", "hello"}})).substr(4);
    // The name labels failures and also picks out the truncated case; the last field is a part of
    // the log line expected for the case.
    struct Case {
        const char* name;
        std::string bytes;
        const char* logged;
    };
    // The lengths passed to std::string are needed because the bytes contain nulls, at which a
    // plain literal would stop. The garbage case announces 8 bytes and sends the 8 of "notplist",
    // so the frame is whole but its body is no message. The truncated case announces 0x0100, or
    // 256 bytes, and sends 10.
    const Case cases[] = {
        {"garbage", std::string("\0\0\0\x08", 4) + "notplist", "no message"},
        {"no message type", WorldFrame::encode(Value(Array{Value(1)})), "no message"},
        {"oversized", std::string("\xff\xff\xff\xff", 4) + "x", "longer than allowed"},
        {"empty", std::string("\0\0\0\0", 4), "empty"},
        {"truncated", std::string("\0\0\x01\0", 4) + archiveOfText.substr(0, 10), "middle of a frame"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new capture for each case, so a line logged for an earlier one cannot satisfy the
        // check.
        WorldLogCapture log;
        int fd = connectRaw(host->socketPath());
        ASSERT_GE(fd, 0);
        // Two clients are the fixture's own and this raw one. Without this wait, the check for a
        // count of 1 below could pass before the host had even admitted the raw client.
        ASSERT_TRUE(testsupport::waitUntil([&] { return host->clientCount() == 2; }, "the raw client admitted"));
        // MSG_NOSIGNAL turns a send to a closed connection into an error return; otherwise SIGPIPE
        // could end the whole test process.
        ASSERT_EQ(::send(fd, c.bytes.data(), c.bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(c.bytes.size()));
        // Ends only the sending direction, so the host reads 14 bytes and then the end of the
        // stream. Without it the host would go on waiting for the other 246 bytes of the frame.
        if (std::string(c.name) == "truncated") ::shutdown(fd, SHUT_WR);
        EXPECT_TRUE(testsupport::waitUntil([&] { return host->clientCount() == 1; }, "the host closes it"));
        EXPECT_TRUE(testsupport::waitUntil([&] { return log.has(c.logged); }, "a log line says why"));
        ::close(fd);
    }
    // The joined client still works.
    auto home = addHome("Still");
    EXPECT_TRUE(homeNamed(clientManager, "Still"));
}

TEST_F(HomeWorldTest, AClientOfAnotherUserIsRefused) {
    // Frees the default socket path for the stricter host started below.
    host->stop();
    WorldLogCapture log;
    WorldHost::Options options;
    // Reports the peer as one user above this process's own, so 1000 would read as 1001. A
    // connection from this same process then looks foreign, and the test needs no second account.
    options.peerUser = [](int) -> std::optional<uid_t> { return ::geteuid() + 1; };
    auto strict = WorldHost::start(options);
    ASSERT_TRUE(strict);
    host = *strict;
    auto refused = RemoteDeviceWorld::join({WorldHost::defaultSocketPath(), "", false, std::chrono::seconds(5)});
    EXPECT_FALSE(refused);
    EXPECT_TRUE(log.has("refused a client of another user"));
    EXPECT_EQ(host->clientCount(), 0u);
    struct stat info {};
    ASSERT_EQ(::stat(host->socketPath().c_str(), &info), 0);
    // The mask drops the file type bits and leaves the permissions: reading and writing for the
    // owner, nothing for others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(HomeWorldTest, TheHostGoneFailsAWaitingReadAtOnceAndEveryAccessoryReadsUnreachable) {
    addHome("Shared");
    auto clientHome = homeNamed(clientManager, "Shared");
    auto bulb = clientPairsLightbulb(clientHome);
    ASSERT_TRUE(bulb);
    auto brightness = characteristic(bulb, DXCharacteristicTypeBrightness);
    // The device never answers this read: only the host's going ends it.
    AccessorySimulator::shared().setScript("lightbulb", SimOperation::Read, SimScript{{}, std::nullopt, false, 1});
    // Started after the pairing, so the count of lines at the end covers the host's going and the
    // two reads around it.
    WorldLogCapture log;
    auto o = outcome();
    brightness->readValueWithCompletionHandler(o->completion(o));
    host->stop();
    ASSERT_TRUE(await(o, "the waiting read"));
    EXPECT_EQ(o->code(), DXErrorAccessoryNotReachable);
    EXPECT_TRUE(o->onFrameworkQueue);
    EXPECT_EQ(o->calls.load(), 1);
    EXPECT_TRUE(client->hostGone());
    EXPECT_FALSE(bulb->isReachable());
    // A read begun after the loss must also complete with an error instead of waiting for an
    // answer that cannot come.
    auto later = outcome();
    brightness->readValueWithCompletionHandler(later->completion(later));
    ASSERT_TRUE(await(later, "a read after the host went"));
    EXPECT_EQ(later->code(), DXErrorAccessoryNotReachable);
    int lines = 0;
    // Each comparison adds 0 or 1, so this counts the matching lines. Exactly one is expected,
    // although two reads failed.
    for (const auto& l : log.all()) lines += l.find("the host is gone") != std::string::npos;
    EXPECT_EQ(lines, 1);
}

TEST_F(HomeWorldTest, AClientGoneWithAWritePendingLeavesTheHostWorking) {
    auto hostHome = addHome("Shared");
    auto clientHome = homeNamed(clientManager, "Shared");
    auto bulb = clientPairsLightbulb(clientHome);
    ASSERT_TRUE(bulb);
    AccessorySimulator::shared().setScript("lightbulb", SimOperation::Write, SimScript{{}, std::nullopt, false, 1});
    auto pending = outcome();
    // The outcome is shared with the completion, which may therefore still run after the client
    // has left.
    characteristic(bulb, DXCharacteristicTypeBrightness)->writeValue(Value(80), pending->completion(pending));
    // Requests reach the host in order: once a later one is answered, the write waits there.
    ASSERT_FALSE(run([&](auto done) { bulb->identifyWithCompletionHandler(done); }, "client identifies"));
    // Identify has been answered and the write has not, so the write is still pending when the
    // client leaves.
    EXPECT_EQ(pending->calls.load(), 0);
    clientManager.reset();
    client->leave();
    EXPECT_TRUE(testsupport::waitUntil([&] { return host->clientCount() == 0; }, "the host lets the client go"));
    // The host's own requests go on.
    auto hostBulb = accessoryOf(hostHome, "lightbulb");
    ASSERT_TRUE(hostBulb);
    auto hostBrightness = characteristic(hostBulb, DXCharacteristicTypeBrightness);
    EXPECT_FALSE(run([&](auto done) { hostBrightness->writeValue(Value(33), done); }, "host writes"));
    // 33 differs from the 80 of the client's pending write, so the value shows which of the two
    // the device holds.
    EXPECT_EQ(AccessorySimulator::shared().value("lightbulb", DXCharacteristicTypeBrightness), Value(33));
}

// The frame reader on its own: however the stream cuts the frames.
TEST(WorldFrameTest, ReadsFramesAcrossAnyCutAndRefusesBrokenOnes) {
    const std::string a = WorldFrame::encode(Value::dictionary({{"type", "a"}, {"n", 1}}));
    // The long text makes this frame span many 4096-byte pieces, where the first frame is small.
    const std::string b = WorldFrame::encode(Value::dictionary({{"type", "b"}, {"data", std::string(70000, 'x')}}));
    const std::string both = a + b;
    // Pieces of 1 and 3 bytes cut even the four-byte length apart; the last size delivers both
    // frames in a single feed, which must then return two messages.
    for (std::size_t chunk : {std::size_t{1}, std::size_t{3}, std::size_t{4096}, both.size()}) {
        FrameReader reader;
        std::vector<Value> got;
        for (std::size_t at = 0; at < both.size(); at += chunk) {
            // Each feed returns the messages that this piece completed, often none, and an empty
            // result still counts as success. The last piece may be shorter, since substr stops at
            // the end.
            auto r = reader.feed(std::string_view(both).substr(at, chunk));
            ASSERT_TRUE(r) << chunk;
            got.insert(got.end(), r->begin(), r->end());
        }
        ASSERT_EQ(got.size(), 2u) << chunk;
        EXPECT_EQ(got[0]["type"], Value("a"));
        EXPECT_EQ(got[1]["data"].textOr("").size(), 70000u);
        EXPECT_FALSE(reader.midFrame());
    }
    FrameReader partial;
    // One byte short is not an error: the feed succeeds, and midFrame tells that a frame is still
    // open.
    ASSERT_TRUE(partial.feed(std::string_view(a).substr(0, a.size() - 1)));
    EXPECT_TRUE(partial.midFrame());

    // Read highest byte first, this is 0x00800001, or 8,388,609: one more than 8 MiB. It is
    // refused on the length alone, as no body follows.
    const std::string tooLong = std::string("\x00\x80\x00\x01", 4);
    const std::string notMessage = WorldFrame::encode(Value::dictionary({{"kind", "no type"}}));
    // The last entry is a whole frame announcing 2 bytes, with "xx" as a body that is no message.
    // The escape \x02 ends there only because x is not a hex digit; a body starting with a digit
    // or a to f would be swallowed by it.
    for (const auto& bad : {tooLong, notMessage, std::string("\0\0\0\x02xx", 6)}) {
        FrameReader reader;
        EXPECT_FALSE(reader.feed(bad));
        // The intact frame is refused too: after a broken one the reader no longer knows where the
        // next frame starts. Each case therefore gets its own reader.
        EXPECT_FALSE(reader.feed(a)) << "nothing is read after a broken frame";
    }
}

}  // namespace
}  // namespace hometest

namespace hometest {
namespace {

// An endpoint the person adds to the host's paired bridge reaches the joined instance: the device
// is known there before the home's records that hold it, the client's object for the home holds it
// last and its delegate hears of it, and the client reads it.
TEST_F(HomeWorldTest, AnEndpointAddedToTheHostsBridgeReachesTheClientsHome) {
    auto hostHome = addHome("Shared");
    auto clientHome = homeNamed(clientManager, "Shared");
    ASSERT_TRUE(clientHome);
    auto clientHears = std::make_shared<HomeDelegate>();
    // Set before the pairing, so the count starts from nothing: 3 after the bridge is paired and 4
    // after the endpoint is added.
    clientHome->setDelegate(clientHears);
    // The host's pairing reaches the client's delegate too: the bridge and its two accessories.
    ASSERT_TRUE(pair(hostHome, "Vetrix Bridge", "bridge"));
    ASSERT_TRUE(accessoryOf(clientHome, "bridge/2"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return clientHears->added.load() == 3; }, "the client hears the pairing"));

    OperatorActions hands(AccessorySimulator::shared());
    ASSERT_TRUE(hands.addBridgedAccessory("bridge"));
    auto endpoint = accessoryOf(clientHome, "bridge/3");
    ASSERT_TRUE(endpoint) << "the client's home lacks the endpoint";
    // Compares the object itself and not just its name, so the endpoint must be the last entry in
    // the client's list.
    EXPECT_EQ(clientHome->accessories().back(), endpoint);
    EXPECT_EQ(endpoint->name(), "Bridged Lightbulb");
    ASSERT_TRUE(testsupport::waitUntil([&] { return clientHears->added.load() == 4; }, "the client's delegate hears"));
    // Lets deliveries already queued run first, so a repeated notification waiting there would
    // show up as a count of 5.
    drainFrameworkQueue();
    EXPECT_EQ(clientHears->added.load(), 4) << "heard once";
    auto ids = client->deviceIdentifiers();
    EXPECT_NE(std::find(ids.begin(), ids.end(), "bridge/3"), ids.end());

    auto brightness = characteristic(endpoint, DXCharacteristicTypeBrightness);
    ASSERT_TRUE(brightness);
    // An explicit read comes before the comparison, so the value checked is what the new endpoint
    // answered to the client.
    ASSERT_FALSE(run([&](auto done) { brightness->readValueWithCompletionHandler(done); }, "client reads"));
    EXPECT_EQ(brightness->value(), Value(60));
}

}  // namespace
}  // namespace hometest
