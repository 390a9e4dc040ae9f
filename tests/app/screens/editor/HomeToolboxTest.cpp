// The home toolbox: the homes screen following its own home manager, the drill-down through
// accessories, services and characteristics with live values and notifications, and the add
// button's hand-over.  The framework answers on its own queue; the screens write their tables on
// the main queue only (the toolkit checks it, and the thread sanitizer runs these tests).
#include "tests/app/screens/editor/HomeToolboxFixture.h"

#include <map>

#include "app/testcases/protocol/ServiceMetadata.h"
#include "platform/home/DXConstants.h"
#include "platform/home/device/OperatorActions.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Driver.h"
#include "platform/ui/Font.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationItem.h"
#include "app/screens/editor/AccessoriesTableViewCell.h"
#include "app/screens/editor/HomeTableViewCell.h"

namespace {

using namespace hometoolbox;
using vetrix::DMToolboxDetailedViewController;
using vetrix::DomoraToolboxViewController;
using platform::ui::IndexPath;

class HomeToolboxTest : public HomeToolboxFixture {
protected:
    // Each row of the homes screen: "name|Primary-or-empty".
    static std::vector<std::string> homeRows(DomoraToolboxViewController& screen) {
        std::vector<std::string> rows;
        auto table = screen.homesTableView.lock();
        for (std::int64_t r = 0; r < table->numberOfRowsInSection(0); ++r) {
            auto cell = std::dynamic_pointer_cast<vetrix::HomeTableViewCell>(table->cellForRowAtIndexPath(IndexPath{0, r}));
            rows.push_back(cell ? text(cell->homeNameLabel) + "|" + text(cell->homePrimaryOrSharedLabel) : "?");
        }
        return rows;
    }
    // A home, its lamp and hub paired, seen through the homes screen's own manager.
    HomeRef pairedHome(const std::shared_ptr<DomoraToolboxViewController>& homes, const std::string& name) {
        auto home = addHome(name);
        pair(home, "lamp");
        pair(home, "hub");
        settle();
        auto own = homeNamed(*homes, name);
        EXPECT_TRUE(own) << name;
        return own;
    }
    std::shared_ptr<DMToolboxDetailedViewController> lightLevel(const HomeRef& home) {
        auto lamp = accessoryNamed(home, "Toolbox Lamp");
        auto light = lamp ? serviceNamed(lamp, "Light") : nullptr;
        EXPECT_TRUE(light);
        return DMToolboxDetailedViewController::initWithNibNameAccessoryService(
            DMToolboxDetailedViewController::kDescriptionName, light, home,
            DMToolboxDetailedViewController::kModeCharacteristics);
    }
    static std::string valueText(const DMToolboxDetailedViewController& screen, std::int64_t row) {
        auto cell = characteristicCell(screen, row);
        return cell ? text(cell->characteristicValueLabel) : "(no row)";
    }
};

TEST_F(HomeToolboxTest, HomesFollowUpdatesAdditionsAndRemovalsAndMarkThePrimaryHomeAtReload) {
    auto first = addHome("First Home");
    auto homes = showHomes();
    // The first update lists the manager's homes; the first home made is the primary one.
    EXPECT_EQ(homeRows(*homes), (std::vector<std::string>{"First Home|Primary"}));

    auto second = addHome("Second Home");
    settle();
    EXPECT_EQ(homeRows(*homes), (std::vector<std::string>{"First Home|Primary", "Second Home|"}));

    // A primary change alone moves no mark; the next reload shows it.
    auto changed = testsupport::Outcome<std::optional<platform::foundation::Error>>::make();
    manager->updatePrimaryHome(second, [changed](auto e) { changed->set(e); });
    ASSERT_TRUE(settleUntil([&] { return changed->peek().has_value(); }));
    EXPECT_EQ(homeRows(*homes), (std::vector<std::string>{"First Home|Primary", "Second Home|"}));
    addHome("Third Home");
    settle();
    EXPECT_EQ(homeRows(*homes), (std::vector<std::string>{"First Home|", "Second Home|Primary", "Third Home|"}));

    // A removal of a home that is not listed changes nothing; a listed one's row goes.
    auto stranger = std::make_shared<platform::home::DXHome>("not-listed", "Stranger", std::weak_ptr<platform::home::HomeCore>{});
    homes->homeManagerDidRemoveHome(nullptr, stranger);
    settle();
    EXPECT_EQ(homes->homes().size(), 3u);
    removeHome(first);
    settle();
    EXPECT_EQ(homeRows(*homes), (std::vector<std::string>{"Second Home|Primary", "Third Home|"}));

    onMain([&] {
        auto table = homes->homesTableView.lock();
        EXPECT_EQ(table->delegate()->tableViewHeightForRowAtIndexPath(*table, IndexPath{0, 0}), 150.0);
        auto cell = std::dynamic_pointer_cast<vetrix::HomeTableViewCell>(table->cellForRowAtIndexPath(IndexPath{0, 0}));
        ASSERT_TRUE(cell);
        auto image = cell->homeImageView.lock()->image();
        ASSERT_TRUE(image) << "the picture home1";
        EXPECT_EQ(image->name(), "home1");
        EXPECT_EQ(cell->accessoryType(), platform::ui::TableViewCellAccessoryType::DisclosureIndicator);
        EXPECT_EQ(cell->homeNameLabel.lock()->font(), platform::ui::Font::preferred(platform::ui::TextStyle::Title1));
    });
}

TEST_F(HomeToolboxTest, TitleIsHomesAtEveryAppearanceAndARowOpensItsHomesAccessories) {
    addHome("Alpha");
    addHome("Beta");
    auto homes = showHomes();
    EXPECT_EQ(homes->navigationItem()->title(), "Homes");

    platform::ui::Driver driver(window);
    onMain([&] { ASSERT_TRUE(driver.selectRow(homes->homesTableView.lock(), IndexPath{0, 1})); });
    settle();
    auto detail = std::dynamic_pointer_cast<DMToolboxDetailedViewController>(stack->topViewController());
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->toolboxMode(), DMToolboxDetailedViewController::kModeAccessories);
    EXPECT_EQ(detail->selectedHome()->name(), "Beta");
    EXPECT_EQ(detail->testDelegate(), delegate);
    EXPECT_FALSE(homes->homesTableView.lock()->indexPathForSelectedRow());

    onMain([&] {
        homes->setTitle("Elsewhere");
        stack->popViewControllerAnimated(false);
    });
    settle();
    EXPECT_EQ(homes->navigationItem()->title(), "Homes");
}

TEST_F(HomeToolboxTest, EachLevelHasItsTitleHeightsAndRowTexts) {
    auto homes = showHomes();
    auto home = pairedHome(homes, "Levels Home");
    ASSERT_TRUE(home);

    // Level 1: the accessories, "Bridged" only on the bridged switch.
    auto accessories = DMToolboxDetailedViewController::initWithNibNameHome(
        DMToolboxDetailedViewController::kDescriptionName, home, DMToolboxDetailedViewController::kModeAccessories);
    showDetail(accessories);
    EXPECT_EQ(accessories->navigationItem()->title(), "Accessories");
    onMain([&] {
        auto table = tableOf(*accessories);
        ASSERT_EQ(table->numberOfRowsInSection(0), static_cast<std::int64_t>(home->accessories().size()));
        EXPECT_EQ(table->delegate()->tableViewHeightForRowAtIndexPath(*table, IndexPath{0, 0}), 150.0);
        std::map<std::string, std::string> bridged;
        for (std::int64_t r = 0; r < table->numberOfRowsInSection(0); ++r) {
            auto cell = std::dynamic_pointer_cast<vetrix::AccessoriesTableViewCell>(table->cellForRowAtIndexPath(IndexPath{0, r}));
            ASSERT_TRUE(cell);
            bridged[text(cell->accessoryNameLabel)] = text(cell->accessoryBridgedLabel);
            EXPECT_FALSE(text(cell->accessoryCategoryLabel).empty());
        }
        EXPECT_EQ(bridged["Hub Switch"], "Bridged");
        EXPECT_EQ(bridged["Toolbox Lamp"], "");
    });

    // Level 2: the lamp's services, the service type's text on the detail line.
    auto lamp = accessoryNamed(home, "Toolbox Lamp");
    auto services = DMToolboxDetailedViewController::initWithNibNameAccessory(
        DMToolboxDetailedViewController::kDescriptionName, lamp, home, DMToolboxDetailedViewController::kModeServices);
    showDetail(services);
    EXPECT_EQ(services->navigationItem()->title(), "Toolbox Lamp ' Services'");
    onMain([&] {
        auto table = tableOf(*services);
        ASSERT_EQ(table->numberOfRowsInSection(0), static_cast<std::int64_t>(lamp->services().size()));
        for (std::int64_t r = 0; r < table->numberOfRowsInSection(0); ++r) {
            const auto& service = lamp->services()[static_cast<std::size_t>(r)];
            auto cell = table->cellForRowAtIndexPath(IndexPath{0, r});
            EXPECT_EQ(cell->textLabel()->text(), service->name());
            EXPECT_EQ(cell->detailTextLabel()->text(),
                      vetrix::localizedDescriptionForServiceType(service->serviceType()).value_or(""));
            if (service->name() == "Light") {
                EXPECT_FALSE(cell->detailTextLabel()->text().empty());
            }
        }
    });

    // Level 3: the light's characteristics, read values and notification states.
    auto characteristics = lightLevel(home);
    showDetail(characteristics);
    // A row shows the notification state of the moment it is configured: drawn again once the
    // requests sent at set-up have been answered.
    settle();
    onMain([&] { tableOf(*characteristics)->reloadData(); });
    settle();
    EXPECT_EQ(characteristics->navigationItem()->title(), "Light ' Characteristics'");
    onMain([&] {
        auto table = tableOf(*characteristics);
        ASSERT_EQ(table->numberOfRowsInSection(0), 3);
        EXPECT_EQ(table->delegate()->tableViewHeightForRowAtIndexPath(*table, IndexPath{0, 0}), 160.0);
        const char* notifying[] = {"Notification Enabled:YES", "Notification Enabled:YES", "Notification Enabled:NO"};
        for (std::int64_t r = 0; r < 3; ++r) {
            auto cell = characteristicCell(*characteristics, r);
            ASSERT_TRUE(cell);
            EXPECT_EQ(text(cell->characteristicNotificationEnabledLabel), notifying[r]) << r;
            EXPECT_EQ(cell->characteristicLoadingView.lock()->alpha(), 0.0) << r;
        }
        EXPECT_EQ(text(characteristicCell(*characteristics, 1)->characteristicDescriptionLabel), "Brightness");
    });
    EXPECT_EQ(valueText(*characteristics, 0), "On");
    EXPECT_EQ(valueText(*characteristics, 1), "80%");

    // Any other mode: no title, no rows, nothing on a tap.
    auto other = DMToolboxDetailedViewController::initWithNibNameHome(DMToolboxDetailedViewController::kDescriptionName,
                                                                      home, 4);
    showDetail(other);
    EXPECT_EQ(other->navigationItem()->title(), "");
    EXPECT_EQ(tableOf(*other)->numberOfRowsInSection(0), 0);
}

TEST_F(HomeToolboxTest, ABlankDescriptionNameMakesNoScreen) {
    for (const std::string name : {"", "   ", " \n\t"}) {
        EXPECT_FALSE(DMToolboxDetailedViewController::initWithNibNameHome(name, nullptr, 1)) << '"' << name << '"';
        EXPECT_FALSE(DMToolboxDetailedViewController::initWithNibNameAccessory(name, nullptr, nullptr, 2));
        EXPECT_FALSE(DMToolboxDetailedViewController::initWithNibNameAccessoryService(name, nullptr, nullptr, 3));
    }
    EXPECT_TRUE(DMToolboxDetailedViewController::initWithNibNameHome(" x ", nullptr, 1));
}

TEST_F(HomeToolboxTest, NotificationsAreOnWhileTheCharacteristicsAreShownForCapableOnesOnly) {
    auto homes = showHomes();
    auto home = pairedHome(homes, "Notify Home");
    auto light = serviceNamed(accessoryNamed(home, "Toolbox Lamp"), "Light");
    ASSERT_TRUE(light);
    auto states = [&] {
        std::vector<bool> on;
        for (const auto& c : light->characteristics()) on.push_back(c->isNotificationEnabled());
        return on;
    };
    auto characteristics = lightLevel(home);
    onMain([&] { stack->pushViewController(characteristics, false); });
    settle();
    EXPECT_EQ(states(), (std::vector<bool>{true, true, false}));

    // A pull turns them on again and ends the spinner.
    auto off = testsupport::Outcome<std::optional<platform::foundation::Error>>::make();
    light->characteristics()[1]->enableNotification(false, [off](auto e) { off->set(e); });
    ASSERT_TRUE(settleUntil([&] { return off->peek().has_value(); }));
    EXPECT_EQ(states(), (std::vector<bool>{true, false, false}));
    {
        platform::ui::Driver driver(window);
        onMain([&] { EXPECT_TRUE(driver.pullToRefresh(tableOf(*characteristics))); });
        settle();
        EXPECT_EQ(states(), (std::vector<bool>{true, true, false}));
        EXPECT_FALSE(characteristics->refreshControl()->isRefreshing());

        // A tap on a characteristic row opens nothing.
        onMain([&] { driver.selectRow(tableOf(*characteristics), IndexPath{0, 1}); });
        settle();
        EXPECT_EQ(stack->viewControllers().size(), 2u);
    }

    // The screen gone: every capable characteristic is off.
    std::weak_ptr<DMToolboxDetailedViewController> gone = characteristics;
    onMain([&] { stack->popViewControllerAnimated(false); });
    characteristics.reset();
    settle();
    EXPECT_TRUE(gone.expired());
    EXPECT_EQ(states(), (std::vector<bool>{false, false, false}));
}

TEST_F(HomeToolboxTest, AReadShowsTheValueOrTheErrorInRed) {
    auto homes = showHomes();
    auto home = pairedHome(homes, "Read Home");
    platform::home::SimScript failing;
    failing.error = platform::foundation::Error::withDescription("platform.home.test", 7, "The lamp did not answer");
    platform::home::AccessorySimulator::shared().setScript("lamp", platform::home::SimOperation::Read, failing);
    auto characteristics = lightLevel(home);
    showDetail(characteristics);
    settle();
    onMain([&] {
        auto label = characteristicCell(*characteristics, 1)->characteristicValueLabel.lock();
        EXPECT_EQ(label->text(), "The lamp did not answer");
        EXPECT_EQ(label->textColor(), platform::ui::Color::redColor());
        EXPECT_EQ(label->font(), platform::ui::Font::preferred(platform::ui::TextStyle::Subheadline));
    });
    platform::home::AccessorySimulator::shared().setScript("lamp", platform::home::SimOperation::Read, {});
    onMain([&] { tableOf(*characteristics)->reloadData(); });
    settle();
    onMain([&] {
        auto label = characteristicCell(*characteristics, 1)->characteristicValueLabel.lock();
        EXPECT_EQ(label->text(), "80%");
        EXPECT_EQ(label->textColor(), platform::ui::Color::blackColor());
        EXPECT_EQ(label->font(), platform::ui::Font::preferred(platform::ui::TextStyle::Title3));
    });
}

TEST_F(HomeToolboxTest, ALateReadDoesNotWriteIntoARowThatShowsAnotherCharacteristicByNow) {
    auto homes = showHomes();
    auto home = pairedHome(homes, "Late Home");
    // The first round of reads answers only after five seconds.
    platform::home::SimScript slow;
    slow.delay = std::chrono::seconds(5);
    slow.count = 3;
    platform::home::AccessorySimulator::shared().setScript("lamp", platform::home::SimOperation::Read, slow);
    auto characteristics = lightLevel(home);
    showDetail(characteristics);
    // The rows are handed out again (to other rows) and read at once; then the late answers come.
    onMain([&] { tableOf(*characteristics)->reloadData(); });
    settle();
    advance(6);
    settle();
    auto light = characteristics->selectedAccessoryService();
    for (std::int64_t r = 0; r < 3; ++r) {
        const auto& c = light->characteristics()[static_cast<std::size_t>(r)];
        EXPECT_EQ(valueText(*characteristics, r), vetrix::localizedDescriptionForValue(c, c->value())) << r;
    }
}

TEST_F(HomeToolboxTest, AValueNotificationReloadsTheRowsAndTheAddButtonHandsOverFiveValues) {
    auto homes = showHomes();
    auto home = pairedHome(homes, "Add Home");
    auto characteristics = lightLevel(home);
    characteristics->setTestDelegate(delegate);
    showDetail(characteristics);
    EXPECT_EQ(valueText(*characteristics, 1), "80%");

    platform::home::OperatorActions actions(platform::home::AccessorySimulator::shared());
    ASSERT_TRUE(actions.changeValue("Toolbox Lamp", "Brightness", platform::foundation::Value(42)));
    ASSERT_TRUE(settleUntil([&] { return valueText(*characteristics, 1) == "42%"; }));

    platform::ui::Driver driver(window);
    onMain([&] { EXPECT_TRUE(driver.tap(characteristicCell(*characteristics, 1)->addCharacteristicToTestButton.lock())); });
    ASSERT_EQ(delegate->added.size(), 1u);
    const auto& added = delegate->added.front();
    EXPECT_EQ(added.characteristic, "Brightness");
    EXPECT_EQ(added.service, "Light");
    EXPECT_EQ(added.accessory, "Toolbox Lamp");
    EXPECT_EQ(added.home, "Add Home");
    EXPECT_FALSE(added.writable);

    // Without a test delegate the button does nothing.
    characteristics->setTestDelegate(nullptr);
    onMain([&] { driver.tap(characteristicCell(*characteristics, 0)->addCharacteristicToTestButton.lock()); });
    EXPECT_EQ(delegate->added.size(), 1u);
}

}  // namespace
