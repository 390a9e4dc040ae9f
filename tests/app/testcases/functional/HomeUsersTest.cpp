// Home users across two controllers in one process: engine A (the process's account) invites,
// removes and sets the rights of the user of engine B (another account), while a person answers
// A's prompts and accepts on B.  Every wait is on the virtual clock.
#include <chrono>

#include "app/testcases/functional/HomeUsers.h"
#include "platform/home/DXAccessory.h"
#include "platform/home/DXConstants.h"
#include "platform/home/DXHomeAccessControl.h"
#include "platform/home/DXHomeManager.h"
#include "platform/home/DXUser.h"
#include "tests/app/testcases/functional/FunctionalCaseFixture.h"

namespace functionaltest {
namespace {

using namespace std::chrono_literals;
using platform::home::DXErrorCompletion;
using platform::home::SimManageUsers;
using vetrix::HomeUsers;

// Engine B runs under this account, and it is also the user ID the invited user carries in A's
// home and the name under which invitations are accepted.
constexpr const char* kAccountB = "b@vetrix.test";
// Passed to the operations as their test case name. It comes back at the front of verdict lines,
// as in "TCF999 FAIL".
constexpr const char* kTC = "TCF999";

// Gives a detail line exactly as the console stores it, because the console checks below compare
// whole lines. The result is dereferenced unchecked, so the formatter must yield a line at this
// log level.
std::string detail(const std::string& text) { return *VTDDomora::formatUserLogLine(text, VTDDomora::kLogDetail); }

class HomeUsersTest : public FunctionalCaseFixture {
protected:
    // The base fixture comes first, then A's home manager, then B's engine. B's setup runs on the
    // worker, and the lambda holds its own reference to the engine. An empty result means the call
    // did not end, so no test goes on with a half-started B.
    void SetUp() override {
        FunctionalCaseFixture::SetUp();
        startHomeManager();
        engineB = VTDDomora::makeForAccount(kAccountB);
        ASSERT_TRUE(runOnWorker([b = engineB] { return b->setupHomeManager(); }).result);
    }
    // The callback may hold references to locals of the test body, which are gone by now, so it is
    // dropped before anything else is torn down.
    void TearDown() override {
        atQuietMoments = nullptr;
        FunctionalCaseFixture::TearDown();
    }

    // A fresh home of A's with a screen that starts empty.
    std::shared_ptr<platform::home::DXHome> freshHome(const std::string& name) {
        auto home = addHomeNamed(name);
        // Lines still queued from adding the home must reach the screen before it is cleared, or
        // they would turn up among the lines of the case under test.
        drainMainQueue();
        screen->clear();
        return home;
    }
    // Opens the user screen directly on the home, outside the operation under test, with `action`
    // as the tester's choice for this one opening. The previous choice is put back, so a setting
    // the test made earlier still holds afterwards.
    static void manageUsers(const std::shared_ptr<platform::home::DXHome>& home, SimManageUsers action) {
        auto& sim = AccessorySimulator::shared();
        const auto before = sim.manageUsersAction();
        sim.setManageUsersAction(action);
        auto done = testsupport::Outcome<std::optional<platform::foundation::Error>>::make();
        home->manageUsersWithCompletionHandler([done](auto e) { done->set(e); });
        // This checks that the completion came, not that it came without an error. It is an EXPECT
        // so that a failure still reaches the line that restores the previous choice.
        EXPECT_TRUE(done->wait()) << "the screen did not close";
        sim.setManageUsersAction(before);
    }
    // The person: at each prompt whose title holds `title`, runs `action`, then taps "OK".
    void answerPrompts(std::function<void(const std::string& title)> action = nullptr) {
        // Starts the record afresh, so the number of prompts counted later belongs to the run that
        // follows.
        prompts.clear();
        atQuietMoments = [this, action] {
            auto alert = keyWindow.shownAlert();
            if (!alert) return false;
            const std::string title = alert->alertTitle().value_or("");
            // Recorded before the action runs, so a prompt counts even when the action fails its
            // own checks.
            prompts.push_back(title + ": " + alert->message().value_or(""));
            // The action goes before the tap: whatever it changes in the home is in place when the
            // case gets its answer and starts its wait.
            if (action) action(title);
            return keyWindow.tap("OK");
        };
    }
    // B accepts what waits for it (nothing to accept is a failure of the test).
    static void acceptOnB() {
        OperatorActions hands(AccessorySimulator::shared());
        EXPECT_TRUE(hands.acceptInvitation(kAccountB));
    }
    // True when the lines appear on the console in the given order; other lines may stand between
    // them. The search never goes back, so a line found only ahead of its predecessor does not
    // count.
    bool hasLines(const std::vector<std::string>& lines) {
        const auto all = console();
        auto from = all.begin();
        for (const auto& l : lines) {
            from = std::find(from, all.end(), l);
            if (from == all.end()) return false;
        }
        return true;
    }
    // B has its own object for a shared home, so the home is looked up by identifier in B's
    // manager. Null means that B does not see the home.
    std::shared_ptr<platform::home::DXHome> homeOfB(const std::string& uuid) const {
        for (const auto& h : engineB->homeManager()->homes())
            if (h->uniqueIdentifier() == uuid) return h;
        return nullptr;
    }

    std::shared_ptr<VTDDomora> engineB;
};

// A fresh home has one user, so the operation looks for two after the wait. Accepting gives 2,
// accepting and then removing B gives 1, and accepting and then inviting a guest gives 3. Both 1
// and 3 are reported as "User not added".
TEST_F(HomeUsersTest, AnInvitationIsJudgedByTheUserCountAfterTheSyncWait) {
    struct Case {
        const char* what;
        int growth;  // users the person's acts add: 1 (B accepts), 0 (also removes B), 2 (also invites a guest)
        bool expectSuccess;
        const char* actual;
        bool passed;
        bool verdict;  // "TCF999 FAIL" written
        const char* failure;  // "(passed)" for none
    };
    // The answer and the verdict are separate results. In the second row the count is right but
    // failure was expected: the checkpoint fails and a FAIL verdict is written, yet the operation
    // returns no error. A wrong count fails in either mode, so expecting failure does not turn it
    // into a pass.
    const Case cases[] = {
        {"+1, success expected", 1, true, "SUCCESS", true, false, "(passed)"},
        {"+1, failure expected: a secondary controller reports success", 1, false, "SUCCESS", false, true, "(passed)"},
        {"+0, success expected", 0, true, "User not added", false, true, "Home is not shared."},
        {"+0, failure expected", 0, false, "User not added", false, true, "Home is not shared."},
        {"+2, success expected", 2, true, "User not added", false, true, "Home is not shared."},
        {"+2, failure expected", 2, false, "User not added", false, true, "Home is not shared."},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto home = freshHome("Invite " + std::to_string(++n));
        answerPrompts([&](const std::string& title) {
            // A failed ASSERT leaves only this lambda. The prompt is still tapped afterwards, so
            // the operation can end.
            ASSERT_EQ(title, "Accept Invitation");
            acceptOnB();
            if (c.growth == 0) manageUsers(home, SimManageUsers::RemoveUser);
            if (c.growth == 2) manageUsers(home, SimManageUsers::InviteUser);  // B is in: a guest
        });
        auto run = runOnWorker([&] { return HomeUsers::inviteUserToHome(engine(), home, kTC, c.expectSuccess); });
        ASSERT_TRUE(run.result);
        // The two bounds together allow one 120 second wait and rule out a second one.
        EXPECT_GE(run.elapsed, 120s);
        EXPECT_LT(run.elapsed, 121s);
        ASSERT_EQ(prompts.size(), 1u);
        EXPECT_EQ(prompts[0],
                  "Accept Invitation: Please accept the invitation to the home on the secondary controller. Make sure "
                  "the accessory is reachable from the secondary controller prior to proceeding.");
        // The order matters here: the wait line stands between the expectation and the actual
        // result, which shows that the outcome is reported after the wait.
        EXPECT_TRUE(hasLines({detail("Verifying adding user"),
                              detail(std::string("Expected: ") + (c.expectSuccess ? "SUCCESS" : "FAILURE")),
                              "Wait 120 seconds for changes to be synced over",
                              detail(std::string("Actual: ") + c.actual), detail(c.passed ? "PASS" : "FAIL")}))
            << consoleText();
        // A passing checkpoint writes no verdict line of its own, so the list is empty rather than
        // holding a PASS.
        EXPECT_EQ(verdicts(), c.verdict ? std::vector<std::string>{"TCF999 FAIL"} : std::vector<std::string>{});
        EXPECT_EQ(failureOf(*run.result), c.failure);
        if (*run.result) {
            EXPECT_TRUE((*run.result)->response().isNull()) << "no value with a wrong count";
            EXPECT_EQ(codeOf(*run.result), 1);
        }
        EXPECT_EQ(homeOfB(home->uniqueIdentifier()) != nullptr, c.growth != 0) << "B sees the home once accepted";
    }
}

// The invitation prompt follows the user screen, so closing the screen ends the operation before
// there is a prompt to show or a change to wait for.
TEST_F(HomeUsersTest, AClosedScreenOrAnUnknownHomeFailsWithoutAPromptOrAWait) {
    AccessorySimulator::shared().setManageUsersAction(SimManageUsers::Cancel);
    // Installed to record: a prompt that did appear would be answered and then show up in
    // `prompts`, which must stay empty.
    answerPrompts();
    for (bool expectSuccess : {true, false}) {
        SCOPED_TRACE(expectSuccess ? "success expected" : "failure expected");
        auto home = freshHome(expectSuccess ? "Cancel yes" : "Cancel no");
        auto run = runOnWorker([&] { return HomeUsers::inviteUserToHome(engine(), home, kTC, expectSuccess); });
        ASSERT_TRUE(run.result && *run.result);
        EXPECT_EQ(run.elapsed, 0s);
        EXPECT_TRUE(prompts.empty());
        // The answer carries two texts, this value and the error description. failureOf prefers
        // the description, so the value is checked separately.
        EXPECT_EQ((*run.result)->response().textOr(""), "Error adding user");
        EXPECT_EQ(failureOf(*run.result), "Add user failed");
        // A closed screen counts as FAILURE. When failure was expected the checkpoint therefore
        // passes and no verdict is written, although the returned answer is still an error.
        EXPECT_TRUE(hasLines({"The tester closed the screen without a change.", detail("Actual: FAILURE"),
                              detail(expectSuccess ? "FAIL" : "PASS")}))
            << consoleText();
        EXPECT_EQ(verdicts(), expectSuccess ? std::vector<std::string>{"TCF999 FAIL"} : std::vector<std::string>{});
        EXPECT_EQ(home->users().size(), 1u);
    }

    screen->clear();
    auto run = runOnWorker([&] {
        return HomeUsers::inviteUserToHomeWithUUID(engine(), std::string("00000000-0000-0000-0000-000000000000"), kTC,
                                                   true);
    });
    ASSERT_TRUE(run.result && *run.result);
    EXPECT_EQ((*run.result)->response().textOr(""), "Failed to find home.");
    EXPECT_EQ(failureOf(*run.result), "Failed to find home.");
    EXPECT_TRUE(consoleHas("Failed to find home.")) << consoleText();
    // The home is looked up before the checkpoint opens, so the verdict is ERROR and not FAIL.
    EXPECT_FALSE(consoleHas(detail("Verifying adding user"))) << "no checkpoint";
    EXPECT_EQ(verdicts(), std::vector<std::string>{"TCF999 ERROR"});
}

TEST_F(HomeUsersTest, InvitationByIdentifierRunsTheInvitationOnThatHome) {
    auto home = freshHome("By identifier");
    answerPrompts([](const std::string&) { acceptOnB(); });
    auto run = runOnWorker([&] {
        return HomeUsers::inviteUserToHomeWithUUID(engine(), home->uniqueIdentifier(), kTC, true);
    });
    ASSERT_TRUE(run.result);
    EXPECT_FALSE(*run.result) << failureOf(*run.result);
    EXPECT_GE(run.elapsed, 120s);
    // The size is asserted before indexing. The current user comes first in the list, and B, who
    // joined later, is at index 1.
    ASSERT_EQ(home->users().size(), 2u);
    EXPECT_EQ(home->users()[1]->userID(), kAccountB);
}

// Success means exactly one user fewer after the wait. With B invited the count goes from 2 to 1;
// with A alone it stays at 1, so the wait still runs and the result is "User not removed". A
// closed screen is an error at once, without the wait.
TEST_F(HomeUsersTest, RemovalAsksFirstThenCountsOneUserFewer) {
    struct Case {
        const char* what;
        bool invited;  // B is in the home before
        SimManageUsers action;
        const char* actual;
        bool verdict;
        const char* value;
        const char* failure;
        bool waits;
    };
    const Case cases[] = {
        {"removed", true, SimManageUsers::RemoveUser, "SUCCESS", false, "", "(passed)", true},
        {"screen closed", true, SimManageUsers::Cancel, "FAILURE", true, "Error removing user", "Failed to remove user",
         false},
        {"nobody to remove", false, SimManageUsers::RemoveUser, "User not removed", true, "", "User not removed.", true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto home = freshHome("Remove " + std::to_string(++n));
        if (c.invited) {
            // B joins through the screen directly, so the operation under test starts from a home
            // of two users and has no part in the invitation.
            manageUsers(home, SimManageUsers::InviteUser);
            acceptOnB();
        }
        const std::size_t before = home->users().size();
        AccessorySimulator::shared().setManageUsersAction(c.action);
        answerPrompts();
        auto run = runOnWorker([&] { return HomeUsers::removeUserFromHome(engine(), home, kTC, true); });
        ASSERT_TRUE(run.result);
        // Here the prompt comes before the screen, unlike the invitation, so even the row that
        // closes the screen has one prompt.
        ASSERT_EQ(prompts.size(), 1u);
        EXPECT_EQ(prompts[0], "Remove user: Please remove the secondary user from the next window.");
        EXPECT_EQ(run.elapsed >= 120s, c.waits);
        EXPECT_TRUE(hasLines({detail("Verifying removing user"), detail("Expected: SUCCESS"),
                              detail(std::string("Actual: ") + c.actual)}))
            << consoleText();
        // The removal says "Waiting" where the invitation says "Wait"; the comparison is exact, so
        // the two texts are not interchangeable.
        EXPECT_EQ(consoleHas("Waiting 120 seconds for changes to be synced over"), c.waits);
        EXPECT_EQ(verdicts(), c.verdict ? std::vector<std::string>{"TCF999 FAIL"} : std::vector<std::string>{});
        EXPECT_EQ(failureOf(*run.result), c.failure);
        if (*run.result) {
            EXPECT_EQ((*run.result)->response().textOr(""), c.value);
        }
        EXPECT_EQ(home->users().size(), c.action == SimManageUsers::RemoveUser && c.invited ? before - 1 : before);
        AccessorySimulator::shared().setManageUsersAction(SimManageUsers::InviteUser);
    }
}

// Users are listed in the order they joined: A at 0, B at 1, the guest at 2. The operation sets
// the right of index 1 but then checks the others too. Granting to B beside a plain guest thus
// reports "Non Admin", and revoking from B beside an administrator guest reports "Admin".
TEST_F(HomeUsersTest, GrantingChangesTheFirstOtherUserButEveryOtherUserIsCompared) {
    struct Case {
        const char* what;
        bool guestToo;  // a guest joins after B
        bool guestAdmin;  // and is made administrator beforehand
        bool grant;
        const char* actual;
        const char* failure;
    };
    const Case cases[] = {
        {"grant, B only", false, false, true, "Admin", "(passed)"},
        {"revoke, B only", false, false, false, "Non Admin", "(passed)"},
        {"grant, the guest stays a plain user", true, false, true, "Non Admin",
         "Secondary user is not an admin after being set."},
        {"revoke, the guest stays administrator", true, true, false, "Admin",
         "Secondary user is admin after being set."},
        {"grant, the guest is administrator already", true, true, true, "Admin", "(passed)"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto home = freshHome("Rights " + std::to_string(++n));
        manageUsers(home, SimManageUsers::InviteUser);
        acceptOnB();
        if (c.guestToo) manageUsers(home, SimManageUsers::InviteUser);
        // This needs `guestToo` as well, since without a guest there is no user at index 2 and
        // `at` throws. The right is set on the home directly, so the operation meets it as an
        // existing state.
        if (c.guestAdmin) {
            auto done = testsupport::Outcome<std::optional<platform::foundation::Error>>::make();
            home->homeAccessControlForUser(home->users().at(2))->updateAdministratorAccess(
                true, [done](auto e) { done->set(e); });
            ASSERT_TRUE(done->wait());
        }
        // Drops the lines the setup wrote, so the checks below see the output of this operation
        // alone.
        screen->clear();
        auto run = runOnWorker([&] { return HomeUsers::grantUserPrivilege(engine(), home, kTC, c.grant); });
        ASSERT_TRUE(run.result);
        EXPECT_GE(run.elapsed, 120s);
        // Only B, the first other user, was changed.
        EXPECT_EQ(home->homeAccessControlForUser(home->users().at(1))->isAdministrator(), c.grant);
        if (c.guestToo) {
            EXPECT_EQ(home->homeAccessControlForUser(home->users().at(2))->isAdministrator(), c.guestAdmin);
        }
        const std::string privilege = c.grant ? "Admin" : "Non Admin";
        EXPECT_TRUE(hasLines({"Waiting 120 seconds for changes to be synced over",
                              detail("Verifying secondary user's privilege"), detail("Expected: " + privilege),
                              detail(std::string("Actual: ") + c.actual)}))
            << consoleText();
        const bool passed = std::string(c.failure) == "(passed)";
        EXPECT_EQ(verdicts(), passed ? std::vector<std::string>{} : std::vector<std::string>{"TCF999 FAIL"});
        EXPECT_EQ(failureOf(*run.result), c.failure);
        if (!passed) {
            EXPECT_EQ((*run.result)->response().textOr(""), c.failure);
        }
    }
}

// With no second user there is nothing to change, so the operation ends before the wait and before
// its checkpoint, with an ERROR verdict. The text names the right asked for, "Non Admin" because
// `grant` is false.
TEST_F(HomeUsersTest, WithOnlyTheCurrentUserThereIsNobodyToGrantAndNoWait) {
    auto home = freshHome("Alone");
    auto run = runOnWorker([&] { return HomeUsers::grantUserPrivilege(engine(), home, kTC, false); });
    ASSERT_TRUE(run.result && *run.result);
    EXPECT_EQ(run.elapsed, 0s);
    EXPECT_EQ(failureOf(*run.result), "Unable to grant Non Admin to guest user");
    EXPECT_EQ((*run.result)->response().textOr(""), "Unable to grant Non Admin to guest user");
    EXPECT_TRUE(consoleHas("Unable to grant Non Admin to guest user"));
    EXPECT_FALSE(consoleHas(detail("Verifying secondary user's privilege")));
    EXPECT_EQ(verdicts(), std::vector<std::string>{"TCF999 ERROR"});
}

TEST_F(HomeUsersTest, BMayManageUsersAndRenameOnlyWhileAGrantsItAdministrator) {
    auto home = freshHome("Shared");
    auto bulb = pairAccessory(home, "lightbulb");
    ASSERT_TRUE(bulb);
    manageUsers(home, SimManageUsers::InviteUser);
    EXPECT_FALSE(homeOfB(home->uniqueIdentifier())) << "B sees the home before it accepted";
    acceptOnB();
    // B's view of the home is not assumed to be there as soon as the invitation is accepted, so
    // the test waits for it before taking B's object.
    ASSERT_TRUE(testsupport::waitUntil([&] { return homeOfB(home->uniqueIdentifier()) != nullptr; }, "B's home"));
    auto homeB = homeOfB(home->uniqueIdentifier());

    // What B tries, through its own engine's operation and its own objects.
    AccessorySimulator::shared().setManageUsersAction(SimManageUsers::Cancel);  // nothing changes if let through
    auto screenOnB = [&] {
        return runOnWorker([&] { return HomeUsers::inviteUserToHome(*engineB, homeB, kTC, true); }).result.value();
    };
    // An empty outer optional means no completion came, an empty inner one means no error. Both
    // give 0, so the success check also looks at the accessory's name.
    auto renameOnB = [&] {
        auto done = testsupport::Outcome<std::optional<platform::foundation::Error>>::make();
        homeB->accessories().at(0)->updateName("B's lamp", [done](auto e) { done->set(e); });
        auto error = done->wait();
        return error && *error ? (*error)->code : 0;
    };
    // B's attempt ends in "Add user failed" whether it is refused or let through to a screen that
    // is then closed. These console lines are what tells the two apart.
    const std::string notAdmin = "Only an administrator of the home may do that.",
                      closed = "The tester closed the screen without a change.";
    // The lines of earlier attempts stay in the log, so the checks compare the count before and
    // after one attempt instead of asking whether the line is present.
    auto times = [&](const std::string& line) {
        const auto lines = generalLines();
        return std::count(lines.begin(), lines.end(), line);
    };
    // Used before the grant and again after the revoke. It expects the accessory's original name
    // and two users, so the test must restore the name before the second call. The name is read
    // from A's object, which shows that B's attempt had no effect on A's side.
    auto refused = [&](const char* when) {
        SCOPED_TRACE(when);
        const auto before = times(notAdmin);
        auto r = screenOnB();
        ASSERT_TRUE(r);
        EXPECT_EQ(failureOf(r), "Add user failed");
        EXPECT_EQ(times(notAdmin), before + 1) << "B's screen refused for want of rights";
        EXPECT_EQ(renameOnB(), platform::home::DXErrorInsufficientPrivileges);
        EXPECT_EQ(bulb->name(), "Vetrix Lightbulb");
        EXPECT_EQ(home->users().size(), 2u);
    };
    refused("before the grant");

    answerPrompts();
    ASSERT_TRUE(runOnWorker([&] { return HomeUsers::grantUserPrivilege(engine(), home, kTC, true); }).result.value() ==
                std::nullopt);
    // B's own object must know of the right by now, since the operation has already waited for the
    // change to be synced.
    EXPECT_TRUE(homeB->currentUserIsAdministrator());
    {
        // Let through now: the screen answers the tester's choice, not the rights.
        const auto before = times(closed);
        auto r = screenOnB();
        ASSERT_TRUE(r);
        EXPECT_EQ(failureOf(r), "Add user failed");
        EXPECT_EQ(times(closed), before + 1);
        EXPECT_EQ(renameOnB(), 0);
        EXPECT_EQ(bulb->name(), "B's lamp");
    }
    ASSERT_TRUE(runOnWorker([&] { return HomeUsers::grantUserPrivilege(engine(), home, kTC, false); }).result.value() ==
                std::nullopt);
    // B's successful rename is undone by A, because `refused` expects the original name. Draining
    // the framework queue lets the rename finish before that check.
    bulb->updateName("Vetrix Lightbulb", [](auto) {});
    drainFrameworkQueue();
    refused("after the revoke");
}

}  // namespace
}  // namespace functionaltest
