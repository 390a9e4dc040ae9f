// The stress home picker on the storyboard's stack: its rows and details by test type, picks and
// their segues, creating a home, Done, and the engine's home-manager delegate given back when it
// leaves.
#include <string>
#include <vector>

#include "app/stress/PairingSelectorController.h"
#include "app/stress/StressAccessorySelector.h"
#include "app/stress/StressHomeSelector.h"
#include "tests/app/stress/StressScreensFixture.h"

namespace {

using platform::ui::TableViewCellAccessoryType;
using stressscreens::HomeRef;
using vetrix::AccessoryStressController;
using vetrix::CameraStreamStressController;
using vetrix::PairingStressController;
using vetrix::StressHomeSelector;

// The tests share one path: put up the stack for a test type, follow its segue to the picker, then
// read rows or tap them and check which stress controller took the choice and which screen is on
// top. Picks land in shared controllers that outlive a single picker, so a test that opens several
// pickers seeds the old selection again before each one.
class StressHomePicker : public stressscreens::StressScreensFixture {
protected:
    // A missing picker is recorded with EXPECT because gtest's ASSERT macros return without a
    // value and so cannot be used here; the caller then gets null.
    std::shared_ptr<StressHomeSelector> openPicker(std::int32_t type) {
        showStressStack(type);
        segueFromRoot("selectHome");
        auto picker = top<StressHomeSelector>();
        EXPECT_TRUE(picker);
        return picker;
    }
};

TEST_F(StressHomePicker, RowsAreTheHomesUpToTenTheLastCreatingOneWhileThereIsRoom) {
    startEngineHomeManager();
    struct Case {
        int homes;
        std::size_t rows;
        bool createRow;
    };
    // Counts across the cases, since homes are only ever added: 9 are made for the second case and
    // 3 more for the third. The cases must therefore stay in rising order of homes.
    int made = 0;
    // Ten rows is the limit, the create row included: no homes give 1 row, 9 homes give 9 + 1 =
    // 10, and 12 homes fill all 10 rows and leave no place for creating.
    for (const Case c : {Case{0, 1, true}, Case{9, 10, true}, Case{12, 10, false}}) {
        SCOPED_TRACE(c.homes);
        while (made < c.homes) addHome("Home " + std::to_string(++made));
        auto picker = openPicker(vetrix::kStressReadWriteByAccessory);
        const auto shown = texts();
        // Must stop the test on a mismatch: front() and back() below are undefined on an empty
        // list.
        ASSERT_EQ(shown.size(), c.rows);
        EXPECT_EQ(shown.back() == "Create new home", c.createRow);
        if (c.homes > 0) {
            EXPECT_EQ(shown.front(), "Home 1");
        }
        // Homes 11 and 12 are the ones cut off, so the list keeps the first ten in the order they
        // were added.
        if (c.homes == 12) {
            EXPECT_EQ(shown.back(), "Home 10");
        }
        onMain([&] { window.reset(); });
    }
}

TEST_F(StressHomePicker, DetailsCountAccessoriesCamerasOrNothingByTestType) {
    startEngineHomeManager();
    auto empty = addHome("Empty");
    auto one = addHome("One");
    pair(one, "lamp");
    auto cams = addHome("Cams");
    pair(cams, "cam-bridge");  // the bridge and its camera: two accessories, one camera
    struct Case {
        std::int32_t type;
        std::vector<std::string> details;
    };
    // Details are in the order the homes were added: Empty, One, Cams. Types 0 and 1 count
    // accessories, so the bridge and its camera give "2 accs"; type 2 counts only the camera,
    // giving "1 profile"; type 3 shows no detail. A count of one takes the singular, zero the
    // plural.
    for (const auto& c : {Case{0, {"0 accs", "1 acc", "2 accs"}}, Case{1, {"0 accs", "1 acc", "2 accs"}},
                          Case{2, {"0 profiles", "0 profiles", "1 profile"}}, Case{3, {"", "", ""}}}) {
        SCOPED_TRACE(c.type);
        openPicker(c.type);
        const auto section = rows().at(0);
        // Three homes and the create row; the fixed indexes below rely on this size.
        ASSERT_EQ(section.size(), 4u);
        for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(section[i].detail, c.details[i]) << section[i].text;
        // The create row carries no count, whatever the type.
        EXPECT_EQ(section[3].detail, "");
        onMain([&] { window.reset(); });
    }
}

TEST_F(StressHomePicker, APickWritesTheHomeForItsTypeAndMovesOn) {
    startEngineHomeManager();
    auto home = addHome("Lab");
    auto lamp = pair(home, "lamp");
    auto brightness = characteristic(lamp, platform::home::DXCharacteristicTypeBrightness);
    auto acc = AccessoryStressController::shared();
    auto cam = CameraStreamStressController::shared();
    auto pairing = PairingStressController::shared();

    // By characteristic: the list is emptied and the accessory cleared before the next picker.
    acc->setAcc(lamp);
    // An old selection is put in place first, so that the empty values checked after the tap can
    // only come from the pick.
    acc->setCharacteristics({brightness});
    openPicker(vetrix::kStressReadWriteByCharacteristic);
    // Row 0 is "Lab", the only home; the create row comes after it.
    ASSERT_TRUE(tapRow(0, 0));
    EXPECT_EQ(acc->home(), home);
    EXPECT_FALSE(acc->acc());
    EXPECT_TRUE(acc->characteristics().empty());
    auto next = top<vetrix::StressAccessorySelector>();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->state(), vetrix::kStressReadWriteByCharacteristic);
    EXPECT_EQ(next->home(), home);
    EXPECT_EQ(stackClasses(), (std::vector<std::string>{"AccessoryStressTableViewController", "StressHomeSelector",
                                                        "StressAccessorySelector"}));

    // By accessory: the list stays, the accessory goes.
    acc->setAcc(lamp);
    // The pick before this one emptied the list, so it is filled again; the size of 1 below then
    // shows that this type leaves it alone.
    acc->setCharacteristics({brightness});
    openPicker(vetrix::kStressReadWriteByAccessory);
    ASSERT_TRUE(tapRow(0, 0));
    EXPECT_FALSE(acc->acc());
    EXPECT_EQ(acc->characteristics().size(), 1u);

    // Camera: its own controller.
    cam->setAcc(lamp);
    openPicker(vetrix::kStressCameraStream);
    ASSERT_TRUE(tapRow(0, 0));
    EXPECT_EQ(cam->home(), home);
    EXPECT_FALSE(cam->acc());
    EXPECT_EQ(top<vetrix::StressAccessorySelector>()->state(), vetrix::kStressCameraStream);

    // Pairing: accessory and code stay; on to the pairing target picker.
    pairing->setAcc(lamp);
    pairing->setAccName("Stress Lamp");
    pairing->setSetupCode("20148004");
    openPicker(vetrix::kStressPairing);
    ASSERT_TRUE(tapRow(0, 0));
    EXPECT_EQ(pairing->home(), home);
    EXPECT_EQ(pairing->acc(), lamp);
    EXPECT_EQ(pairing->accName(), "Stress Lamp");
    EXPECT_TRUE(pairing->hasSetupCode());
    EXPECT_TRUE(top<vetrix::PairingSelectorController>());

    // The picked home has the checkmark when the picker opens again.
    openPicker(vetrix::kStressPairing);
    // The mark comes from the home the pairing controller kept from the pick above, as this picker
    // is a new one with nothing tapped yet.
    EXPECT_EQ(rows().at(0).at(0).mark, TableViewCellAccessoryType::Checkmark);
}

TEST_F(StressHomePicker, ACreatedHomeIsPickedAndABlankNameShowsTheFrameworksError) {
    startEngineHomeManager();
    openPicker(vetrix::kStressPairing);
    // With no homes the create row is the first row.
    ASSERT_TRUE(tapRow(0, 0));  // "Create new home"
    auto prompt = alert();
    ASSERT_TRUE(prompt);
    EXPECT_EQ(prompt->alertTitle(), "Create Home");
    EXPECT_EQ(prompt->message(), "Enter name for the new home.");
    ASSERT_TRUE(answerAlert("   \n", "Enter"));
    auto error = alert();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->alertTitle(), "Error creating Home");
    EXPECT_NE(error->message().value_or("").find("The name is empty."), std::string::npos) << *error->message();
    ASSERT_TRUE(tapAlert("OK"));
    // The refused name added no home, so the list is still the create row alone.
    EXPECT_EQ(texts(), std::vector<std::string>{"Create new home"});

    ASSERT_TRUE(tapRow(0, 0));
    // The spaces around the name are dropped and the one inside is kept, as the name check at the
    // end shows.
    ASSERT_TRUE(answerAlert("  Garage Lab ", "Enter"));
    // Creation finishes later, through a completion, so the test waits for the next screen. No
    // second tap is needed: the new home is picked as soon as it exists.
    ASSERT_TRUE(settleUntil([&] { return top<vetrix::PairingSelectorController>() != nullptr; }));
    auto home = PairingStressController::shared()->home();
    ASSERT_TRUE(home);
    EXPECT_EQ(home->name(), "Garage Lab");
}

TEST_F(StressHomePicker, WithoutAHomeManagerOnlyCreateIsOfferedAndEnterDoesNothing) {
    // The picker alone on its stack: the main stress screen's loading would make the engine's
    // home manager.
    onMain([&] {
        auto picker = platform::ui::Storyboard::named("StressTestController")
                          ->instantiateViewController(StressHomeSelector::kSceneName);
        stack = std::make_shared<platform::ui::NavigationController>(picker);
        window = show(stack);
    });
    settle();
    // The precondition of the whole test: had anything made a manager by now, Enter would have a
    // place to create the home.
    ASSERT_FALSE(engine().homeManager());
    EXPECT_EQ(texts(), std::vector<std::string>{"Create new home"});
    ASSERT_TRUE(tapRow(0, 0));
    ASSERT_TRUE(answerAlert("Nowhere", "Enter"));
    // Neither an error nor a move to another screen: the prompt closes and the picker stays on
    // top.
    EXPECT_FALSE(alert());
    EXPECT_TRUE(top<StressHomeSelector>());
}

TEST_F(StressHomePicker, DoneReturnsToTheMainScreenAndDoesNothingWithoutOne) {
    startEngineHomeManager();
    openPicker(vetrix::kStressReadWriteByAccessory);
    ASSERT_TRUE(tapBar("Done"));
    EXPECT_EQ(stackClasses(), std::vector<std::string>{"AccessoryStressTableViewController"});

    // A stack without a main stress screen: Done stays.
    onMain([&] {
        // Here the picker is itself the root, so Done finds no main screen below it to return to.
        auto picker = platform::ui::Storyboard::named("StressTestController")
                          ->instantiateViewController(StressHomeSelector::kSceneName);
        stack = std::make_shared<platform::ui::NavigationController>(picker);
        window = show(stack);
    });
    ASSERT_TRUE(tapBar("Done"));
    EXPECT_EQ(stackClasses(), std::vector<std::string>{"StressHomeSelector"});
}

TEST_F(StressHomePicker, TheListFollowsHomesAddedElsewhereAndTheEngineHearsAgainOnceItHasLeft) {
    startEngineHomeManager();
    auto engineManager = engine().homeManager();
    // A second manager makes the change, so the engine's manager learns of it as news from
    // outside, through whichever delegate it has at that moment.
    auto other = platform::home::DXHomeManager::make();
    // Returns once the completion has run. The outcome is captured by value, so a late completion
    // still has somewhere to write. A failed ASSERT in here leaves only the lambda, not the test.
    auto addElsewhere = [&](const std::string& name) {
        auto added = testsupport::Outcome<bool>::make();
        other->addHomeWithName(name, [added](HomeRef h, auto) { added->set(h != nullptr); });
        ASSERT_TRUE(settleUntil([&] { return added->peek().has_value(); }));
    };

    auto picker = openPicker(vetrix::kStressReadWriteByAccessory);
    addElsewhere("While Open");
    EXPECT_EQ(texts(), (std::vector<std::string>{"While Open", "Create new home"}));
    EXPECT_FALSE(log.contains("Successfully added home: While Open"));  // the picker heard it, not the engine

    ASSERT_TRUE(back());
    // The test's own reference would keep the popped picker alive, so it is dropped before the
    // next home is added.
    picker.reset();
    addElsewhere("After Close");
    EXPECT_TRUE(log.contains("Domora Delegate: Successfully added home: After Close"));

    // A picker released with its stack (the stack closed) gives the delegate back too.
    openPicker(vetrix::kStressReadWriteByAccessory);
    // Held weakly so that the test does not itself prevent the release it is about to check.
    std::weak_ptr<StressHomeSelector> released = top<StressHomeSelector>();
    // The window's root, the stack and the main screen are each let go, since any one of them
    // could keep the picker alive. No back navigation happens, which leaves the release alone to
    // return the delegate.
    onMain([&] {
        window->setRootViewController(std::make_shared<platform::ui::ViewController>());
        stack.reset();
        root.reset();
    });
    settle();
    ASSERT_TRUE(released.expired());
    addElsewhere("After Release");
    EXPECT_TRUE(log.contains("Domora Delegate: Successfully added home: After Release"));
    // Only the delegate changed hands; the engine kept the same manager from start to end.
    EXPECT_EQ(engine().homeManager(), engineManager);
}

}  // namespace
