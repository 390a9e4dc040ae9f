// Two controllers signed in to two accounts over one simulated home: who sees a home, invitations
// and their acceptance, and what a user who does not administer the home may not do.
#include "platform/foundation/UbiquityAccount.h"
#include "platform/home/DXHomeAccessControl.h"
#include "platform/home/device/OperatorActions.h"
#include "tests/platform/home/HomeTestSupport.h"

namespace hometest {
namespace {

// Drives one simulated home from two accounts and compares what each manager reports. SetUp waits
// for the second manager's first load before it creates the home, so a test starts with a home to
// which the second account has not yet been invited. Requests go through codeOf, which turns an
// asynchronous completion into a comparable code, while OperatorActions plays the person who
// accepts invitations or signs in and out. The delegate's counters show when news has reached the
// second manager. B's view of the home exists only after an invitation, its acceptance and a wait,
// in that order.
class InvitationDelegate : public ManagerDelegate {
public:
    // Atomic because the test polls it while the callback may be running on another thread.
    std::atomic<int> invitations{0};
    void homeManagerDidUpdateStateForIncomingInvitations(const std::shared_ptr<DXHomeManager>&,
                                                         std::int64_t) override {
        ++invitations;
    }
};

class HomeAccountsTest : public HomeFixture {
protected:
    static constexpr const char* kAccountB = "b@vetrix.test";
    // The home is made last, after B's first load, so its later arrival at B cannot be confused
    // with that load. A failed assertion here leaves home null, and GoogleTest then skips the test
    // body.
    void SetUp() override {
        HomeFixture::SetUp();
        delegateB = std::make_shared<InvitationDelegate>();
        managerB = DXHomeManager::makeForAccount(kAccountB, delegateB);
        ASSERT_TRUE(testsupport::waitUntil([&] { return delegateB->updates.load() > 0; }, "B's homes loaded"));
        home = addHome("Test Home");
    }
    // Gives nullopt for success, the error code for a refusal, and -1 if the completion did not
    // come in time. Since -1 differs from nullopt, a lost completion cannot pass as success.
    std::optional<std::int64_t> codeOf(const std::function<void(DXErrorCompletion)>& send, const std::string& what) {
        auto o = outcome();
        send(o->completion(o));
        if (!await(o, what)) return -1;
        return o->code();
    }
    // Null while B has no home, so callers wait or assert before they use the result. These tests
    // create a single home, which is why the front element is enough.
    std::shared_ptr<DXHome> homeOfB() {
        auto homes = managerB->homes();
        return homes.empty() ? nullptr : homes.front();
    }

    // Bound to the same shared simulator that the tests configure directly, so both act on one
    // state.
    OperatorActions hands{AccessorySimulator::shared()};
    std::shared_ptr<InvitationDelegate> delegateB;
    std::shared_ptr<DXHomeManager> managerB;
    std::shared_ptr<DXHome> home;
};

TEST_F(HomeAccountsTest, AnInvitationReachesTheOtherAccountWhichSeesTheHomeOnlyOnceItAccepts) {
    // A precondition for the rest: under one common account, B would be the owner and no
    // invitation would be needed.
    EXPECT_NE(manager->account(), managerB->account());
    EXPECT_TRUE(managerB->homes().empty()) << "B sees A's home before any invitation";
    EXPECT_FALSE(hands.acceptInvitation(kAccountB)) << "nothing to accept yet";

    ASSERT_EQ(codeOf([&](auto done) { home->manageUsersWithCompletionHandler(done); }, "invite"), std::nullopt);
    // The invited user counts from the invitation on, and it is B's account, not a guest.
    ASSERT_EQ(home->users().size(), 2u);
    EXPECT_EQ(home->users()[1]->userID(), kAccountB);
    EXPECT_FALSE(home->homeAccessControlForUser(home->users()[1])->isAdministrator());
    // Hearing of the invitation is asynchronous, so it is waited for first. The empty list checked
    // next then shows that the invitation alone does not reveal the home.
    ASSERT_TRUE(testsupport::waitUntil([&] { return delegateB->invitations.load() == 1; }, "B hears of it"));
    EXPECT_TRUE(managerB->homes().empty());
    // This is a snapshot, so the check after the acceptance asks for the controller state again.
    const auto panel = hands.controller();
    ASSERT_EQ(panel.invitations.size(), 1u);
    EXPECT_EQ(panel.invitations[0].home, "Test Home");
    EXPECT_EQ(panel.invitations[0].to, kAccountB);
    EXPECT_EQ(panel.invitations[0].from, manager->account());

    ASSERT_TRUE(hands.acceptInvitation(kAccountB));
    ASSERT_TRUE(testsupport::waitUntil([&] { return delegateB->added.load() == 1; }, "B gets the home"));
    auto seenByB = homeOfB();
    ASSERT_TRUE(seenByB);
    // Identifiers are compared, not pointers, because the two managers hold separate objects for
    // the same home.
    EXPECT_EQ(seenByB->uniqueIdentifier(), home->uniqueIdentifier());
    ASSERT_TRUE(seenByB->currentUser());
    EXPECT_EQ(seenByB->currentUser()->userID(), kAccountB);
    // The current user depends on the manager through which the home is reached: B's object names
    // B, while this one still names the owner.
    EXPECT_EQ(home->currentUser()->userID(), manager->account());
    EXPECT_TRUE(hands.controller().invitations.empty());
    EXPECT_FALSE(hands.acceptInvitation(kAccountB)) << "an invitation is accepted once";

    // A second invitation, B being a user already, goes to a guest.
    ASSERT_EQ(codeOf([&](auto done) { home->manageUsersWithCompletionHandler(done); }, "guest"), std::nullopt);
    ASSERT_EQ(home->users().size(), 3u);
    EXPECT_EQ(home->users()[2]->userID().rfind("guest-", 0), 0u);

    // The owner removes users newest first; B, removed, no longer sees the home.
    AccessorySimulator::shared().setManageUsersAction(SimManageUsers::RemoveUser);
    // Three users become two when the guest goes, then one when B goes.
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(codeOf([&](auto done) { home->manageUsersWithCompletionHandler(done); }, "remove"), std::nullopt);
    EXPECT_EQ(home->users().size(), 1u);
    ASSERT_TRUE(testsupport::waitUntil([&] { return delegateB->removed.load() == 1; }, "B loses the home"));
    EXPECT_TRUE(managerB->homes().empty());
}

// Sends the same forbidden requests before a grant and after its revocation, through the same
// objects of B, so a right must take effect and lapse without B fetching its home again.
TEST_F(HomeAccountsTest, AUserWithoutAdministratorRightsMayNotManageUsersRenameOrRemoveAccessories) {
    auto bulb = pair(home, "Vetrix Lightbulb", "lightbulb");
    ASSERT_TRUE(bulb);
    ASSERT_EQ(codeOf([&](auto done) { home->manageUsersWithCompletionHandler(done); }, "invite"), std::nullopt);
    ASSERT_TRUE(hands.acceptInvitation());
    ASSERT_TRUE(testsupport::waitUntil([&] { return homeOfB() != nullptr; }, "B sees the home"));
    auto homeB = homeOfB();
    auto bulbB = homeB->accessories().at(0);
    // Taken from the owner's home, because it is the owner who later grants and revokes. Index 0
    // is the owner and index 1 the invited user.
    auto userB = home->users().at(1);

    struct Attempt {
        const char* what;
        std::function<void(DXErrorCompletion)> send;
    };
    // The lambdas capture homeB and bulbB by reference, so those locals must stay declared before
    // this list and keep pointing to live objects.
    const std::vector<Attempt> attempts = {
        {"manage users", [&](DXErrorCompletion done) { homeB->manageUsersWithCompletionHandler(std::move(done)); }},
        {"rename", [&](DXErrorCompletion done) { bulbB->updateName("B's lamp", std::move(done)); }},
        {"grant itself",
         [&](DXErrorCompletion done) {
             homeB->homeAccessControlForUser(homeB->currentUser())->updateAdministratorAccess(true, std::move(done));
         }},
        {"remove accessory", [&](DXErrorCompletion done) { homeB->removeAccessory(bulbB, std::move(done)); }},
    };
    AccessorySimulator::shared().setManageUsersAction(SimManageUsers::Cancel);  // nothing changes if let through
    // Checks the effects through the owner's objects, not B's. The name is read anew on each call
    // because the permitted rename between the two calls changes it.
    auto refusedAll = [&](const char* when) {
        const std::string name = bulb->name();
        for (const auto& a : attempts)
            EXPECT_EQ(codeOf(a.send, a.what), DXErrorInsufficientPrivileges) << a.what << ", " << when;
        EXPECT_EQ(bulb->name(), name) << when;
        EXPECT_EQ(home->accessories().size(), 1u) << when;
    };
    refusedAll("before the grant");

    auto accessB = home->homeAccessControlForUser(userB);
    ASSERT_EQ(codeOf([&](auto done) { accessB->updateAdministratorAccess(true, done); }, "grant"), std::nullopt);
    // There is no wait here: B's own home object is expected to show the right as soon as the
    // owner's grant has completed.
    EXPECT_TRUE(homeB->currentUserIsAdministrator());
    EXPECT_EQ(codeOf([&](auto done) { bulbB->updateName("B's lamp", done); }, "rename as admin"), std::nullopt);
    EXPECT_EQ(bulb->name(), "B's lamp");
    // The cancelled code shows that the request got past the rights check and reached the
    // simulated screen; a refusal would have given the privileges error.
    EXPECT_EQ(codeOf([&](auto done) { homeB->manageUsersWithCompletionHandler(done); }, "screen as admin"),
              DXErrorOperationCancelled);
    // An administrator still cannot take the owner's rights.
    auto ownerAsSeenByB = homeB->users().at(0);
    EXPECT_EQ(codeOf([&](auto done) { homeB->homeAccessControlForUser(ownerAsSeenByB)->updateAdministratorAccess(false, done); },
                     "revoke the owner"),
              DXErrorInsufficientPrivileges);

    ASSERT_EQ(codeOf([&](auto done) { accessB->updateAdministratorAccess(false, done); }, "revoke"), std::nullopt);
    refusedAll("after the revoke");
}

TEST_F(HomeAccountsTest, WithOneAccountAnInvitationGoesToAGuestAndTheHomeSurvivesARestart) {
    managerB.reset();  // B's manager goes, but B signed in last: it is still the one invited
    ASSERT_EQ(codeOf([&](auto done) { home->manageUsersWithCompletionHandler(done); }, "invite"), std::nullopt);
    ASSERT_TRUE(hands.acceptInvitation(kAccountB));
    // Copied as a string before the manager is replaced, so the reloaded account can be compared
    // with the old one.
    const std::string owner = manager->account();
    // Lets go of the old manager's home, so what follows is read from the recreated manager.
    home.reset();
    recreateManager();
    ASSERT_EQ(manager->homes().size(), 1u);
    auto reloaded = manager->homes()[0];
    EXPECT_EQ(manager->account(), owner);
    ASSERT_EQ(reloaded->users().size(), 2u);
    // Pointer equality: the current user must be the very object in the user list, not an equal
    // copy.
    EXPECT_EQ(reloaded->currentUser(), reloaded->users()[0]);
    EXPECT_TRUE(reloaded->currentUserIsAdministrator());
    // After the restart only this controller's account is signed in: the next invitation is a guest's.
    ASSERT_EQ(codeOf([&](auto done) { reloaded->manageUsersWithCompletionHandler(done); }, "guest"), std::nullopt);
    ASSERT_EQ(reloaded->users().size(), 3u);
    EXPECT_EQ(reloaded->users()[2]->userID().rfind("guest-", 0), 0u);
    EXPECT_TRUE(hands.controller().invitations.empty()) << "a guest accepts at once";
}

TEST_F(HomeAccountsTest, SigningOutRemovesTheTokenAndSigningInBringsTheSameOneBack) {
    using platform::foundation::UbiquityAccount;
    using platform::foundation::ubiquityIdentityToken;
    // The device is signed in to the controller account.
    EXPECT_EQ(UbiquityAccount::account(), manager->account());
    EXPECT_EQ(hands.controller().account, manager->account());
    // Kept across the sign-out so that the token after signing in can be compared with it.
    const Value token = ubiquityIdentityToken();
    ASSERT_TRUE(token.data());
    EXPECT_FALSE(token.data()->empty());
    hands.signOut();
    EXPECT_TRUE(ubiquityIdentityToken().isNull());
    EXPECT_FALSE(hands.controller().signedIn);
    hands.signIn();
    EXPECT_EQ(ubiquityIdentityToken(), token);
    EXPECT_TRUE(hands.controller().signedIn);
    // Comes last because it switches the device to another account, and the checks above rely on
    // the first one.
    UbiquityAccount::setAccount("b@vetrix.test");
    EXPECT_NE(ubiquityIdentityToken(), token) << "another account has another token";
}

}  // namespace
}  // namespace hometest
