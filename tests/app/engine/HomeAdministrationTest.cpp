// The engine's home administration over the simulated home framework: adding and removing homes
// with time-outs on the platform clock, administrator rights and the remote-access question.
#include "platform/foundation/Text.h"
#include "platform/home/DXHomeAccessControl.h"
#include "platform/home/DXUser.h"
#include "platform/home/device/DeviceWorld.h"
#include "tests/app/engine/EngineFixture.h"
#include "tests/app/engine/EngineHomeSupport.h"

namespace enginetest {
namespace {

using namespace platform::home;
using vetrix::VTDDomora;

// Keeps the home framework's queue busy until released: its completions wait.
class FrameworkQueueHold : public testsupport::QueueHold {
public:
    // Meant for a block scope: the tests close that scope before they drain the framework queue,
    // so the completions that were kept waiting run during the drain.
    FrameworkQueueHold() : QueueHold(AccessorySimulator::queue()) {}
};

class HomeAdministrationTest : public EngineFixture {
protected:
    // The order matters: the home needs a running manager, and the log is cleared last so that a
    // test sees just the lines it caused. A failed assertion here keeps the test body from
    // running, so the tests may use `home` without checking it.
    void SetUp() override {
        EngineFixture::SetUp();
        startHomeManager();
        home = addHomeNamed("Test Home");
        ASSERT_TRUE(home);
        log.clear();
    }

    // The platform time `operation` took on a worker, or nothing when it did not end.
    std::optional<Duration> timedOnWorker(std::function<void()> operation) {
        auto run = runOnWorker(std::move(operation));
        // Callers must test the optional before comparing it: an operation that took 0 s and one
        // that did not end are different outcomes.
        if (!run.result) return std::nullopt;
        return run.elapsed;
    }

    // Compares names exactly, unlike the engine, which takes "test home" for "Test Home". It reads
    // the manager's list anew on each call and needs a home manager to be set.
    std::shared_ptr<DXHome> homeNamed(const std::string& name) {
        for (const auto& h : engine().homeManager()->homes()) {
            if (h->name() == name) return h;
        }
        return nullptr;
    }

    // The "Test Home" made in SetUp. Later checks compare this pointer with a fresh lookup to show
    // that the very same home is still there.
    std::shared_ptr<DXHome> home;
};

TEST_F(HomeAdministrationTest, AHomeOfThatNameInAnotherCaseIsNotAdded) {
    const auto before = engine().homeManager()->homes().size();
    // The 30 s time-out is there to be noticed: had the engine asked the framework and waited, the
    // elapsed time could show it.
    auto run = runOnWorker([] { engine().addHome("TEST HOME", Value(30)); });
    ASSERT_TRUE(run.result);
    EXPECT_EQ(run.elapsed, 0s);  // no wait
    // An add that was wrongly requested might land late, so the queue is drained before the homes
    // are counted again.
    drainFrameworkQueue();
    EXPECT_EQ(engine().homeManager()->homes().size(), before);
    EXPECT_TRUE(logged("home already exists")) << log.text();
    EXPECT_FALSE(logged("Home was not found. Attempting to add.")) << log.text();
}

TEST_F(HomeAdministrationTest, AddWaitsWholeSecondsOfItsTimeOutAndTheHomeStillGetsTheEngine) {
    struct Case {
        const char* name;
        Value timeout;
        Duration waited;
    };
    const Case cases[] = {
        {"Zero", Value(0), 0s},
        {"Negative", Value(-4), 0s},
        {"Fraction", Value(2.9), 2s},
        {"Whole", Value(5), 5s},
        {"Below one", Value(0.7), 0s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The screen is compared as a whole list below, so the announcement of the previous case
        // must be gone.
        screen->clear();
        std::optional<Duration> took;
        {
            // The framework answers only after the wait is over.
            FrameworkQueueHold hold;
            took = timedOnWorker([&] { engine().addHome(std::string(c.name), c.timeout); });
            ASSERT_TRUE(took) << "addHome did not return";
            EXPECT_EQ(*took, c.waited) << seconds(*took);
            // The wait has ended but the request is still queued, so the home must not be listed
            // yet.
            EXPECT_EQ(homeNamed(c.name), nullptr);
        }
        // The hold went out of scope just above. The late completion now runs, and it must still
        // set the delegate and log the success although addHome returned long ago.
        drainFrameworkQueue();
        auto added = homeNamed(c.name);
        ASSERT_TRUE(added);
        EXPECT_EQ(added->delegate(), VTDDomora::sharedPointer());
        EXPECT_TRUE(logged(std::string("Domora: Successfully added home with name: ") + c.name)) << log.text();
        // The announcement reaches the screen through the main queue, so this drain has to follow
        // the framework's, whose completion leads to it.
        drainMainQueue();
        EXPECT_EQ(screen->lines(), std::vector<std::string>{std::string("Home '") + c.name + "' added"});
    }
}

// An add that cannot be asked for (no name, or no home manager) has nothing to wait for.
TEST_F(HomeAdministrationTest, AnAddThatIsNeverAskedForAnswersAtOnce) {
    struct Case {
        const char* what;
        std::optional<std::string> name;
        bool withManager;
    };
    const Case cases[] = {
        {"no name", std::nullopt, true},
        {"no home manager", "Other Home", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        log.clear();
        // Kept so that the case without a manager can put it back; homeNamed below needs it.
        auto manager = engine().homeManager();
        if (!c.withManager) engine().setHomeManager(nullptr);
        auto took = timedOnWorker([&] { engine().addHome(c.name, Value(180)); });
        // Restored before the assertion, because a failing ASSERT leaves the test at once and
        // would skip this line.
        engine().setHomeManager(manager);
        ASSERT_TRUE(took);
        EXPECT_EQ(*took, Duration::zero());
        // This line tells that the lookup found nothing. It is logged before it is known whether
        // an add can be requested, so it appears in both cases.
        EXPECT_TRUE(logged("Home was not found. Attempting to add.")) << log.text();
        drainFrameworkQueue();
        EXPECT_EQ(homeNamed("Other Home"), nullptr);
    }
}

// The framework's refusals are logged with its error; the caller learns of them only by looking.
TEST_F(HomeAdministrationTest, TheFrameworksErrorsAreLogged) {
    // A second manager on the same framework. The drain after its add lets the engine's manager
    // learn of "Gone Home", which the engine must find by name before it can ask for the removal.
    auto other = DXHomeManager::make();
    ASSERT_TRUE(madeBy<DXHome>([&](auto done) { other->addHomeWithName("Gone Home", done); }, "add"));
    drainFrameworkQueue();
    struct Case {
        const char* what;
        std::function<void()> operation;
        std::function<void()> before;  // queued on the framework ahead of the engine's request
        std::string line;
    };
    const Case cases[] = {
        {"adding a home with an empty name", [] { engine().addHome(std::string(), Value(30)); }, [] {},
         "Domora: Error adding home with name:  and error: "},
        {"removing a home another manager removed first",
         [] { engine().removeHome("Gone Home", Value(30)); },
         [&] {
             for (const auto& h : other->homes()) {
                 if (h->name() == "Gone Home") other->removeHome(h, nullptr);
             }
         },
         "Domora: Error removing home with name: Gone Home and error: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        log.clear();
        {
            // With the queue held, the other manager's removal is queued first but not carried
            // out. The engine therefore still finds the home and sends its own request, which the
            // framework reaches too late and refuses.
            FrameworkQueueHold hold;
            c.before();
            auto took = timedOnWorker(c.operation);
            ASSERT_TRUE(took);
        }
        drainFrameworkQueue();
        const auto lines = generalLines();
        // Compared as a prefix, since the framework's own error text follows and is not fixed
        // here.
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(c.line, 0) == 0; }))
            << log.text();
    }
    EXPECT_EQ(homeNamed("Test Home"), home);
}

TEST_F(HomeAdministrationTest, RemovingAnUnknownNameMakesNoFrameworkCall) {
    {
        // A framework call would not be answered, and the remove would wait its 30 s.
        FrameworkQueueHold hold;
        auto took = timedOnWorker([] { engine().removeHome("Nowhere", Value(30)); });
        ASSERT_TRUE(took);
        EXPECT_EQ(*took, Duration::zero());
    }
    EXPECT_TRUE(logged("Domora: Could not find home with name: Nowhere")) << log.text();
    EXPECT_EQ(homeNamed("Test Home"), home);

    // Without a hold the framework answers, so the wait ends before its 30 s. The name matches in
    // another case, and the log repeats it as the caller wrote it, not as the home spells it.
    auto run = runOnWorker([] { engine().removeHome("test home", Value(30)); });
    ASSERT_TRUE(run.result);
    EXPECT_LT(run.elapsed, 30s);
    EXPECT_EQ(homeNamed("Test Home"), nullptr);
    EXPECT_TRUE(logged("Domora: Successfully removed home with name: test home")) << log.text();
}

TEST_F(HomeAdministrationTest, AdministratorAccessIsConfirmedByTheFramework) {
    // The simulator's user management adds a second user here; the loop below finds it as the one
    // who is not the owner.
    ASSERT_FALSE(completedBy([&](auto done) { home->manageUsersWithCompletionHandler(done); }, "invite"));
    const auto owner = home->currentUser();
    std::shared_ptr<DXUser> guest;
    for (const auto& u : home->users()) {
        if (u != owner) guest = u;
    }
    ASSERT_TRUE(guest);
    // Cleared so that the delegate check further down proves that updateAdministratorAccess sets
    // it again.
    home->setDelegate({});

    auto grant = runOnWorker([&] { return engine().updateAdministratorAccess(guest, home, Value(1)); });
    // Two levels: `result` is empty when the call did not end, and the value inside is the
    // engine's answer.
    ASSERT_TRUE(grant.result);
    EXPECT_TRUE(*grant.result);
    EXPECT_TRUE(home->homeAccessControlForUser(guest)->isAdministrator());
    EXPECT_EQ(home->delegate(), VTDDomora::sharedPointer());
    EXPECT_TRUE(logged("Domora: successfully set admin access value")) << log.text();
    // The access control message comes by way of the framework queue after the call has returned,
    // so it is looked for after a drain.
    drainFrameworkQueue();
    EXPECT_TRUE(logged("Did update access control for user " + guest->userID() + " in home Test Home")) << log.text();

    // The framework refuses a change of the owner's own rights.
    auto own = runOnWorker([&] { return engine().updateAdministratorAccess(owner, home, Value(0)); });
    ASSERT_TRUE(own.result);
    EXPECT_FALSE(*own.result);

    // A user removed from the home: NO, at once.
    AccessorySimulator::shared().setManageUsersAction(SimManageUsers::RemoveUser);
    ASSERT_FALSE(completedBy([&](auto done) { home->manageUsersWithCompletionHandler(done); }, "removal"));
    auto removed = runOnWorker([&] { return engine().updateAdministratorAccess(guest, home, Value(0)); });
    ASSERT_TRUE(removed.result);
    EXPECT_FALSE(*removed.result);
}

TEST_F(HomeAdministrationTest, RemoteAccessIsNoForAMissingHomeOrUser) {
    const std::string owner = home->currentUser()->userID();
    // A case without a `line` leaves the log unchecked. Home names and user identifiers both match
    // regardless of case, and an absent user is logged as "(null)".
    struct Case {
        const char* what;
        std::optional<std::string> user, homeName;
        bool answer;
        std::optional<std::string> line;
    };
    const Case cases[] = {
        {"the owner", owner, "Test Home", true, std::nullopt},
        {"the owner in another case", platform::foundation::text::uppercase(owner), "TEST HOME", true, std::nullopt},
        {"a missing home", owner, "Nowhere", false, "Domora: Could not find home with name: Nowhere"},
        {"a missing user", "nobody", "Test Home", false, "Domora: User nobody does not exist in home Test Home"},
        {"an absent user", std::nullopt, "Test Home", false, "Domora: User (null) does not exist in home Test Home"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        log.clear();
        EXPECT_EQ(engine().hasRemoteAccess(c.user, c.homeName), c.answer);
        if (c.line) {
            EXPECT_TRUE(logged(*c.line)) << log.text();
        }
    }
}

}  // namespace
}  // namespace enginetest
