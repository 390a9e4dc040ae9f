// The pairing target picker: the unpaired accessories as its browser finds and loses them, the
// setup-code prompt and what "Enter" and "Cancel" store, and the code kept out of logs and out of
// the screen tree the web front end sends.
#include <string>
#include <vector>

#include "app/stress/PairingSelectorController.h"
#include "platform/webui/ScreenModel.h"
#include "tests/app/stress/StressScreensFixture.h"

namespace {

using platform::home::AccessorySimulator;
using platform::ui::TableViewCellAccessoryType;
using vetrix::PairingSelectorController;
using vetrix::PairingStressController;

// The fixture drives the picker through the stress main screen and its segue, then compares what
// the rows show with what the shared PairingStressController holds. Accessories come and go in the
// simulator while the browser runs, so the tests wait with settleUntil before they read rows. Row
// numbers are looked up by name, because the order follows discovery.
class PairingTargetPicker : public stressscreens::StressScreensFixture {
protected:
    std::shared_ptr<PairingSelectorController> openPicker() {
        showStressStack(vetrix::kStressPairing);
        segueFromRoot("selectUnpaired");
        auto picker = top<PairingSelectorController>();
        EXPECT_TRUE(picker);
        settle();
        return picker;
    }
    // The row of the first accessory called `name`, once the browser has found it.
    std::int64_t rowOf(const std::string& name) {
        // The browser finds accessories some time after the screen opens, so the name is waited
        // for before its row is computed.
        EXPECT_TRUE(settleUntil([&] {
            const auto now = texts();
            return std::find(now.begin(), now.end(), name) != now.end();
        })) << name;
        // The offset in the list serves as the row number in section 0. With Alpha Bridge, Bare
        // Lock, Cam Bridge, Twin Plug, Twin Plug, the name "Twin Plug" gives 3, the first of the
        // two. A missing name fails the test and gives the list's size, one past the last row.
        const auto shown = texts();
        auto it = std::find(shown.begin(), shown.end(), name);
        EXPECT_NE(it, shown.end()) << name;
        return it - shown.begin();
    }
    // Taps `name`'s row and answers the prompt.
    void choose(const std::string& name, const std::string& code, const std::string& action = "Enter") {
        // A failing ASSERT returns from this helper only; the calling test goes on to its own
        // checks.
        ASSERT_TRUE(tapRow(0, rowOf(name)));
        ASSERT_TRUE(alert()) << "no prompt for " << name;
        ASSERT_TRUE(answerAlert(code, action));
    }
    std::vector<std::string> checked() {
        std::vector<std::string> out;
        const auto shown = rows();
        for (const auto& r : shown.at(0))
            if (r.mark == TableViewCellAccessoryType::Checkmark) out.push_back(r.text);
        return out;
    }
};

TEST_F(PairingTargetPicker, NothingFoundShowsOneRowThatOpensNoPrompt) {
    // An empty data folder leaves the simulator with no accessories, and the reset has to come
    // before the picker starts to browse.
    const auto empty = dataRoot.path() / "nothing";
    std::filesystem::create_directories(empty);
    AccessorySimulator::shared().reset(empty);
    openPicker();
    const auto section = rows().at(0);
    ASSERT_EQ(section.size(), 1u);
    EXPECT_EQ(section[0].text, "No unpaired accessories found");
    ASSERT_TRUE(tapRow(0, 0));
    EXPECT_FALSE(alert());
}

TEST_F(PairingTargetPicker, TheListFollowsAccessoriesFoundAndLostAndTheBrowserStopsOnLeaving) {
    // Hidden before the picker opens, the lamp is missing from the first list: five rows instead
    // of six.
    AccessorySimulator::shared().setReachable("lamp", false);
    // The count is taken as a baseline, so the checks below hold even if searches from elsewhere
    // are still open.
    const auto searchesBefore = platform::home::DXAccessoryBrowser::searchesNotStopped();
    openPicker();
    ASSERT_TRUE(settleUntil([&] { return texts().size() == 5; }));
    EXPECT_EQ(texts(), (std::vector<std::string>{"Alpha Bridge", "Bare Lock", "Cam Bridge", "Twin Plug", "Twin Plug"}));
    AccessorySimulator::shared().setReachable("lamp", true);
    ASSERT_TRUE(settleUntil([&] { return texts().size() == 6; }));
    // The lamp lands after both Twin Plugs, so a newly found accessory is appended and not sorted
    // in by name.
    EXPECT_EQ(texts().back(), "Stress Lamp");
    // Pairing with someone else makes the bridge no longer unpaired, so its row goes and the list
    // shrinks from six to five.
    AccessorySimulator::shared().pairElsewhere("alpha-bridge");
    ASSERT_TRUE(settleUntil([&] { return texts().size() == 5; }));
    EXPECT_EQ(texts().front(), "Bare Lock");

    EXPECT_EQ(platform::home::DXAccessoryBrowser::searchesNotStopped(), searchesBefore + 1);
    ASSERT_TRUE(tapBar("Done"));
    EXPECT_EQ(stackClasses(), std::vector<std::string>{"AccessoryStressTableViewController"});
    EXPECT_EQ(platform::home::DXAccessoryBrowser::searchesNotStopped(), searchesBefore);
}

TEST_F(PairingTargetPicker, EnterStoresTheTargetAndTheTrimmedCodeAndChecksEveryRowOfThatName) {
    auto pairing = PairingStressController::shared();
    openPicker();
    // Two accessories share this name; the tap takes the first row, which the identifier below
    // shows to be plug-a.
    ASSERT_TRUE(tapRow(0, rowOf("Twin Plug")));
    auto prompt = alert();
    ASSERT_TRUE(prompt);
    EXPECT_EQ(prompt->alertTitle(), "Setup code");
    EXPECT_EQ(prompt->message(), "Please enter the 8 digit setup code for Twin Plug.");
    ASSERT_EQ(prompt->textFields().size(), 1u);
    onMain([&] {
        EXPECT_TRUE(prompt->textFields()[0]->isSecureTextEntry());
        EXPECT_EQ(prompt->textFields()[0]->keyboardType(), platform::ui::KeyboardType::NumberPad);
    });
    EXPECT_EQ(AccessorySimulator::shared().identifyCount("plug-a"), 1);  // asked to identify, answer ignored
    // Spaces, tabs and line breaks on both sides are dropped, leaving the eight digits.
    ASSERT_TRUE(answerAlert(" \t20148005\n ", "Enter"));
    EXPECT_EQ(pairing->accName(), "Twin Plug");
    ASSERT_TRUE(pairing->acc());
    EXPECT_EQ(pairing->acc()->deviceIdentifier(), "plug-a");
    EXPECT_EQ(pairing->setupCode(), "20148005");
    // Both rows are ticked though only plug-a was chosen, because the mark goes by name and not by
    // identifier.
    EXPECT_EQ(checked(), (std::vector<std::string>{"Twin Plug", "Twin Plug"}));

    // Codes are not checked: another length is kept as typed; Cancel keeps the last choice.
    choose("Stress Lamp", "123");
    EXPECT_EQ(pairing->accName(), "Stress Lamp");
    EXPECT_EQ(pairing->setupCode(), "123");
    choose("Bare Lock", "99999999", "Cancel");
    EXPECT_EQ(pairing->accName(), "Stress Lamp");
    EXPECT_EQ(pairing->acc()->deviceIdentifier(), "lamp");
    EXPECT_EQ(pairing->setupCode(), "123");
    EXPECT_EQ(checked(), std::vector<std::string>{"Stress Lamp"});
}

TEST_F(PairingTargetPicker, AnAccessoryLostWhileThePromptIsOpenIsStillStored) {
    auto pairing = PairingStressController::shared();
    openPicker();
    ASSERT_TRUE(tapRow(0, rowOf("Stress Lamp")));
    ASSERT_TRUE(alert());
    AccessorySimulator::shared().pairElsewhere("lamp");
    // The row disappears while the prompt stays open, so the answer below cannot depend on the
    // list still holding the lamp.
    ASSERT_TRUE(settleUntil([&] { return texts().size() == 5; }));
    ASSERT_TRUE(answerAlert("20148004", "Enter"));
    EXPECT_EQ(pairing->accName(), "Stress Lamp");
    ASSERT_TRUE(pairing->acc());
    EXPECT_EQ(pairing->acc()->deviceIdentifier(), "lamp");
    EXPECT_EQ(pairing->setupCode(), "20148004");
}

TEST_F(PairingTargetPicker, TheCodeReachesNoLogLineAndNotTheScreenTreeTheFrontEndSends) {
    const std::string code = "73914682";
    openPicker();
    ASSERT_TRUE(tapRow(0, rowOf("Stress Lamp")));
    // The field is filled but not answered, so the first rendering happens while the code is still
    // in the prompt.
    onMain([&] { ASSERT_TRUE(platform::ui::Driver(window).fillAlertTextField(0, code)); });
    std::string typed;
    onMain([&] { typed = platform::webui::ScreenModel::screenJson(platform::webui::ScreenModel::render(window), 1); });
    // Finding the prompt's message proves that the alert is part of the tree; without that, the
    // missing code would show nothing.
    EXPECT_NE(typed.find("Please enter the 8 digit setup code for Stress Lamp."), std::string::npos);
    EXPECT_EQ(typed.find(code), std::string::npos);
    ASSERT_TRUE(tapAlert("Enter"));
    // The code did arrive in the controller, so its absence from the tree and the log is not due
    // to a lost entry.
    EXPECT_EQ(PairingStressController::shared()->setupCode(), code);
    std::string after;
    onMain([&] { after = platform::webui::ScreenModel::screenJson(platform::webui::ScreenModel::render(window), 2); });
    EXPECT_EQ(after.find(code), std::string::npos);
    for (const auto& record : log.records()) EXPECT_EQ(record.message.find(code), std::string::npos) << record.message;
}

}  // namespace
