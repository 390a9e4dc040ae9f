// The peer-device browser: its table over the manager's lists, the tap, the "Disconnect" action
// and Done.
#include <gtest/gtest.h>

#include "platform/ui/AlertController.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableViewRowAction.h"
#include "tests/app/screens/editor/BrowserFixture.h"

namespace {

using namespace browsertest;
using vetrix::ConnectedMultipeerDeviceTableViewCell;
using vetrix::MultipeerDeviceTableViewCell;

struct Shown {
    std::string name, phone, status;
    bool noDevice;
    friend bool operator==(const Shown&, const Shown&) = default;
    friend std::ostream& operator<<(std::ostream& o, const Shown& s) {
        return o << s.name << "|" << s.phone << "|" << s.status << "|" << s.noDevice;
    }
};

std::string visibleText(const std::weak_ptr<platform::ui::Label>& weak) {
    auto label = weak.lock();
    return label && !label->isHidden() ? label->text() : "";
}

class MultipeerBrowser : public BrowserTest {
protected:
    Shown connectedRow() {
        Shown shown;
        onMain([&] { shown = connectedRowOnMain(); });
        return shown;
    }
    Shown connectedRowOnMain() {
        auto cell = std::dynamic_pointer_cast<ConnectedMultipeerDeviceTableViewCell>(
            screen->tableViewCellForRowAtIndexPath(*table(), IndexPath::forRow(0, 0)));
        EXPECT_TRUE(cell);
        if (!cell) return {};
        return {visibleText(cell->deviceNameLabel), visibleText(cell->devicePhoneNumberLabel),
                visibleText(cell->deviceConnectionStatusLabel), !cell->noDeviceLabel.lock()->isHidden()};
    }
    std::pair<std::string, std::string> foundRow(int64_t row) {
        std::pair<std::string, std::string> shown;
        onMain([&] { shown = foundRowOnMain(row); });
        return shown;
    }
    std::pair<std::string, std::string> foundRowOnMain(int64_t row) {
        auto cell = std::dynamic_pointer_cast<MultipeerDeviceTableViewCell>(
            screen->tableViewCellForRowAtIndexPath(*table(), IndexPath::forRow(row, 1)));
        EXPECT_TRUE(cell);
        if (!cell) return {};
        return {cell->deviceNameLabel.lock()->text(), cell->devicePhoneNumberLabel.lock()->text()};
    }
    std::size_t actionsOnConnectedRow() {
        std::size_t n = 0;
        onMain([&] { n = actionsOnMain(); });
        return n;
    }
    int64_t rowsIn(int64_t section) {
        int64_t n = 0;
        onMain([&] { n = screen->tableViewNumberOfRowsInSection(*table(), section); });
        return n;
    }
    std::size_t actionsOnMain() {
        return screen->tableViewEditActionsForRowAtIndexPath(*table(), IndexPath::forRow(0, 0)).value_or(
            std::vector<std::shared_ptr<platform::ui::TableViewRowAction>>{}).size();
    }
};

TEST_F(MultipeerBrowser, LayoutOfTheTwoSections) {
  onMain([&] {
    auto& t = *table();
    struct Section {
        int64_t section;
        std::string header;
        int64_t rows;
        double height;
        bool editable;
    };
    for (const Section& s : {Section{0, "Connected Kelvos Controller", 1, 76, true},
                            Section{1, "Available Kelvos Controllers", 0, 56, false}, Section{2, "", 0, 0, false}}) {
        SCOPED_TRACE(s.section);
        EXPECT_EQ(screen->tableViewTitleForHeaderInSection(t, s.section), s.header);
        EXPECT_EQ(screen->tableViewNumberOfRowsInSection(t, s.section), s.rows);
        EXPECT_EQ(screen->tableViewHeightForRowAtIndexPath(t, IndexPath::forRow(0, s.section)), s.height);
        EXPECT_EQ(screen->tableViewCanEditRowAtIndexPath(t, IndexPath::forRow(0, s.section)), s.editable);
    }
    EXPECT_EQ(screen->numberOfSectionsInTableView(t), 2);
    EXPECT_EQ(screen->tableViewEditingStyleForRowAtIndexPath(t, IndexPath::forRow(0, 0)),
              platform::ui::TableViewCellEditingStyle::None);
    EXPECT_FALSE(screen->tableViewShouldIndentWhileEditingRowAtIndexPath(t, IndexPath::forRow(0, 0)));
    EXPECT_EQ(screen->navigationItem()->title(), "Kelvos Controllers");
    EXPECT_TRUE(manager->browsing() && manager->advertising()) << "discovery starts as the screen appears";
    EXPECT_EQ(manager->browserDelegate(), std::static_pointer_cast<trelmo::TMMultipeerBrowserDelegate>(screen));
  });

    // No linked device: the one row shows only the no-device label and offers no action.
    EXPECT_EQ(connectedRow(), (Shown{"", "", "", true}));
    EXPECT_EQ(actionsOnConnectedRow(), 0u);
}

TEST_F(MultipeerBrowser, RowsShowNamesPhonesAndTheLinkedDevice) {
    found("Zeta", "Z");
    auto delta = found("delta", "D", "4155550123");
    found("Echo", "E", "+14155550123");
    drain();
    ASSERT_EQ(rowsIn(1), 3);
    using Row = std::pair<std::string, std::string>;
    EXPECT_EQ(foundRow(0), (Row{"delta", "(415) 555-0123"}));
    EXPECT_EQ(foundRow(1), (Row{"Echo", "+14155550123"}));
    EXPECT_EQ(foundRow(2), (Row{"Zeta", ""})) << "no number: an empty phone label";

    struct Case {
        platform::peer::SessionState state;
        Shown shown;
        std::size_t actions;
    };
    const auto zeta = manager->multipeerDeviceAtIndex(2)->peerID();
    for (const Case& c : {Case{platform::peer::SessionState::Connecting, {"delta", "(415) 555-0123", "Connecting...", false}, 1},
                         Case{platform::peer::SessionState::Connected, {"delta", "(415) 555-0123", "Connected", false}, 1}}) {
        manager->peerDidChangeState(*session, delta, c.state);
        drain();
        EXPECT_EQ(connectedRow(), c.shown);
        EXPECT_EQ(actionsOnConnectedRow(), c.actions);
    }
    manager->peerDidChangeState(*session, zeta, platform::peer::SessionState::Connected);
    drain();
    EXPECT_EQ(connectedRow(), (Shown{"Zeta", "No Phone Number", "Connected", false})) << "linked without a number";
}

TEST_F(MultipeerBrowser, TapsInviteOnlyFoundDevicesAndARowPastTheEndShowsEmpty) {
    found("Alpha", "A");
    found("Bravo", "B");
    drain();

    // The connected row: nobody is invited, the row is deselected.
    onMain([&] {
        auto& t = *table();
        t.selectRowAtIndexPath(IndexPath::forRow(0, 0), false, platform::ui::TableViewScrollPosition::None);
        screen->tableViewDidSelectRowAtIndexPath(t, IndexPath::forRow(0, 0));
        EXPECT_FALSE(t.indexPathForSelectedRow());
    });
    EXPECT_EQ(manager->connectionType(), trelmo::TMMultipeerManager::kUndecided);

    // The list shrinks: after the reload a row past its end shows empty.
    manager->lostPeer(*browser, manager->multipeerDeviceAtIndex(1)->peerID());
    drain();
    EXPECT_EQ(rowsIn(1), 1);
    EXPECT_EQ(foundRow(1), (std::pair<std::string, std::string>{"", ""}));

    // A tap on a row the manager no longer has: its "Error" alert, on this screen.
    onMain([&] { screen->tableViewDidSelectRowAtIndexPath(*table(), IndexPath::forRow(1, 1)); });
    drain();
    std::shared_ptr<platform::ui::AlertController> alert;
    onMain([&] {
        alert = std::dynamic_pointer_cast<platform::ui::AlertController>(
            screen->navigationController()->presentedViewController());
    });
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->alertTitle(), "Error");
    EXPECT_EQ(alert->message(), "Unable to find peerID.");
    ASSERT_EQ(alert->actions().size(), 1u);
    EXPECT_EQ(alert->actions()[0]->title(), "Dismiss");
    onMain([&] { alert->dismissViewControllerAnimated(false); });
}

TEST_F(MultipeerBrowser, DisconnectResetsTheLinkAndDoneLeavesDiscoveryOn) {
    auto alpha = found("Alpha", "A");
    manager->peerDidChangeState(*session, alpha, platform::peer::SessionState::Connected);
    drain();
    onMain([&] {
        auto actions = screen->tableViewEditActionsForRowAtIndexPath(*table(), IndexPath::forRow(0, 0)).value();
        ASSERT_EQ(actions.size(), 1u);
        EXPECT_EQ(actions[0]->title(), "Disconnect");
        EXPECT_EQ(actions[0]->style(), platform::ui::TableViewRowActionStyle::Default);
        table()->setEditing(true);
        actions[0]->perform(IndexPath::forRow(0, 0));
    });
    drain();
    onMain([&] { EXPECT_FALSE(table()->isEditing()); });
    advance(1);
    ASSERT_TRUE(pumpUntil([&] { return !manager->linkedDevice() && manager->browsing(); }, "the tear-down and restart"));
    // The restarted discovery finds the peer again (under its new uuid): the table follows.
    found("Alpha", "A-again");
    drain();
    EXPECT_EQ(connectedRow(), (Shown{"", "", "", true}));
    EXPECT_TRUE(manager->userDisconnection());

    // Done closes the screen; discovery goes on, and a new screen shows what was found meanwhile.
    onMain([&] { screen->doneButtonTapped(); });
    drain();
    onMain([&] { EXPECT_FALSE(app->window()->rootViewController()->presentedViewController()); });
    EXPECT_TRUE(manager->browsing() && manager->advertising());
    found("Charlie", "C");
    drain();
    open();
    EXPECT_EQ(rowsIn(1), 2);
    EXPECT_EQ(foundRow(1).first, "Charlie");
}

}  // namespace
