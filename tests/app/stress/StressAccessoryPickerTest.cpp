// The stress accessory picker and the characteristic picker it leads to: bridged accessories
// under their bridge, camera runs, the rows by test type, picks, ticks and "Clear accessories".
#include <string>
#include <vector>

#include "app/stress/StressAccessoryCell.h"
#include "app/stress/StressAccessorySelector.h"
#include "app/stress/StressCharacteristicSelector.h"
#include "platform/home/DXTypeConstants.h"
#include "tests/app/stress/StressScreensFixture.h"

namespace {

using platform::ui::Color;
using platform::ui::TableViewCellAccessoryType;
using stressscreens::AccessoryRef;
using stressscreens::HomeRef;
using vetrix::AccessoryStressController;
using vetrix::CameraStreamStressController;
using vetrix::StressAccessoryCell;
using vetrix::StressAccessorySelector;
using vetrix::StressCharacteristicSelector;

// One accessory row as the picker shows it.
struct AccessoryRow {
    // Texts of the cell's three labels; `count` is the label as shown, such as "2 ch", not a
    // number.
    std::string name, services, count;
    TableViewCellAccessoryType mark;
    Color background;
};

// The fixture pairs four accessories into one home and opens the picker for a given test type,
// which decides the rows, their marks and which controller takes the pick. Tests tap rows by
// number, then compare the cells with AccessoryStressController and CameraStreamStressController.
// Both are shared objects, so a pick outlives the picker that made it, and several tests reopen
// the screen to see it again.
class StressAccessoryPicker : public stressscreens::StressScreensFixture {
protected:
    void SetUp() override {
        StressScreensFixture::SetUp();
        startEngineHomeManager();
        home = addHome("Lab");
        // The pairing order sets the order of the unbridged rows, and the fixed row numbers in the
        // tests rest on it: the lamp is row 6 and the lock row 7.
        for (const char* file : {"alpha-bridge", "cam-bridge", "lamp", "bare-lock"}) pair(home, file);
        lamp = accessoryNamed(home, "Stress Lamp");
    }
    // The accessory picker as the main screen opens it for `type`.
    std::shared_ptr<StressAccessorySelector> openPicker(std::int32_t type, const HomeRef& of) {
        // The type has to be set on the main screen before the segue, as the picker is opened for
        // that type.
        showStressStack(type);
        segueFromRoot("selectPaired", of);
        return top<StressAccessorySelector>();
    }
    std::vector<AccessoryRow> accessoryRows() {
        std::vector<AccessoryRow> out;
        // The rows are counted first and each cell is then fetched by number, since marks and
        // label texts of the custom cell are needed. Cells of another class are skipped, so an
        // index here equals the row number only while every row is an accessory cell.
        const auto count = rows().at(0).size();
        for (std::size_t r = 0; r < count; ++r) {
            auto cell = std::dynamic_pointer_cast<StressAccessoryCell>(cellAt(0, static_cast<std::int64_t>(r)));
            if (!cell) continue;
            // Views are read on the main thread. A cell without a background is recorded as clear,
            // so a later comparison with white or gray fails cleanly.
            onMain([&] {
                out.push_back({cell->accessoryName.lock()->text(), cell->serviceNames.lock()->text(),
                               cell->characteristicCount.lock()->text(), cell->accessoryType(),
                               cell->backgroundColor().value_or(Color::clearColor())});
            });
        }
        return out;
    }
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (const auto& r : accessoryRows()) out.push_back(r.name);
        return out;
    }

    HomeRef home;
    AccessoryRef lamp;
};

TEST_F(StressAccessoryPicker, BridgedAccessoriesFollowTheirBridgeInReverseAndCamerasWithoutTheirBridgeComeLast) {
    auto picker = openPicker(vetrix::kStressReadWriteByAccessory, home);
    ASSERT_TRUE(picker);
    // Four paired accessories give eight rows: three switches come in behind Alpha Bridge and one
    // camera behind Cam Bridge.
    EXPECT_EQ(rows().at(0).size(), 8u);
    EXPECT_EQ(names(), (std::vector<std::string>{"Alpha Bridge", "Z Switch", "Y Switch", "X Switch", "Cam Bridge",
                                                 "Bridged Cam", "Stress Lamp", "Bare Lock"}));
    EXPECT_EQ(rows().at(1).at(0).text, "Clear accessories");

    // A camera run keeps the cameras: the bridged camera's bridge has none, so it comes after
    // every root (here there are none).
    openPicker(vetrix::kStressCameraStream, home);
    EXPECT_EQ(names(), std::vector<std::string>{"Bridged Cam"});
}

TEST_F(StressAccessoryPicker, NoValidAccessoriesInAnEmptyHomeOrForCamerasInAHomeWithout) {
    auto empty = addHome("Empty");
    auto cameraless = addHome("No Cameras");
    pair(cameraless, "plug-a");
    // Each type meets a home with nothing for it: no accessories at all, or a single plug that has
    // no camera.
    for (const auto& [type, of] : {std::pair{vetrix::kStressReadWriteByAccessory, empty},
                                    std::pair{vetrix::kStressCameraStream, cameraless}}) {
        openPicker(type, of);
        const auto section = rows().at(0);
        ASSERT_EQ(section.size(), 1u);
        EXPECT_EQ(section[0].text, "No valid accessories");
        // The placeholder row accepts the tap, but the picker stays on top and neither controller
        // gets an accessory.
        ASSERT_TRUE(tapRow(0, 0));
        EXPECT_TRUE(top<StressAccessorySelector>());
        EXPECT_FALSE(AccessoryStressController::shared()->acc());
        EXPECT_FALSE(CameraStreamStressController::shared()->acc());
    }
}

TEST_F(StressAccessoryPicker, RowsShowServicesReachabilityAndTheCountByCharacteristic) {
    platform::home::AccessorySimulator::shared().setReachable("bare-lock", false);
    // The home learns of the lost connection with a delay, so the picker is opened only once the
    // lock reads as unreachable.
    ASSERT_TRUE(settleUntil([&] { return !accessoryNamed(home, "Bare Lock")->isReachable(); }));
    auto brightness = characteristic(lamp, platform::home::DXCharacteristicTypeBrightness);
    auto hue = characteristic(lamp, platform::home::DXCharacteristicTypeHue);
    // The ticks are put straight into the controller before the picker opens, so the count of 2
    // must come from there.
    AccessoryStressController::shared()->setCharacteristics({brightness, hue});
    openPicker(vetrix::kStressReadWriteByCharacteristic, home);
    const auto shown = accessoryRows();
    ASSERT_EQ(shown.size(), 8u);
    const auto& lampRow = shown[6];
    EXPECT_EQ(lampRow.services, "Light");
    EXPECT_EQ(lampRow.count, "2 ch");
    // In a run by characteristic a row leads on to a second picker, hence the arrow in place of a
    // checkmark; the lock has nothing to offer there and gets no arrow.
    EXPECT_EQ(lampRow.mark, TableViewCellAccessoryType::DisclosureIndicator);
    EXPECT_EQ(lampRow.background, Color::whiteColor());
    const auto& lockRow = shown[7];
    EXPECT_EQ(lockRow.services, "No controllable services");
    EXPECT_EQ(lockRow.count, "0 ch");
    EXPECT_EQ(lockRow.mark, TableViewCellAccessoryType::None);
    // Gray marks the unreachable lock, against white for the lamp.
    EXPECT_EQ(lockRow.background, Color::grayColor());
    EXPECT_EQ(shown[0].services, "No controllable services");  // the bridge: information only
    // Z Switch does have a power state that can be ticked, so the number counts ticked
    // characteristics, not available ones.
    EXPECT_EQ(shown[1].count, "0 ch");

    // A row without read-write characteristics leads nowhere.
    ASSERT_TRUE(tapRow(0, 7));
    EXPECT_TRUE(top<StressAccessorySelector>());
}

TEST_F(StressAccessoryPicker, APickMovesTheCheckmarkAndClearForgetsThePickOfTheType) {
    auto acc = AccessoryStressController::shared();
    auto cam = CameraStreamStressController::shared();
    openPicker(vetrix::kStressReadWriteByAccessory, home);
    ASSERT_TRUE(tapRow(0, 6));
    EXPECT_EQ(acc->acc(), lamp);
    auto marks = accessoryRows();
    // All eight rows are compared, so a second checkmark anywhere would fail too.
    for (std::size_t i = 0; i < marks.size(); ++i)
        EXPECT_EQ(marks[i].mark, i == 6 ? TableViewCellAccessoryType::Checkmark : TableViewCellAccessoryType::None) << i;

    openPicker(vetrix::kStressCameraStream, home);
    ASSERT_TRUE(tapRow(0, 0));
    EXPECT_EQ(cam->acc()->name(), "Bridged Cam");
    EXPECT_EQ(accessoryRows().at(0).mark, TableViewCellAccessoryType::Checkmark);
    EXPECT_EQ(acc->acc(), lamp);  // the other controller keeps its pick

    ASSERT_TRUE(tapRow(1, 0));  // "Clear accessories" of a camera run
    EXPECT_FALSE(cam->acc());
    EXPECT_EQ(acc->acc(), lamp);
    // Clearing removes the pick and its mark, while the camera's row stays in the list.
    EXPECT_EQ(accessoryRows().at(0).mark, TableViewCellAccessoryType::None);

    openPicker(vetrix::kStressReadWriteByAccessory, home);
    ASSERT_TRUE(tapRow(1, 0));
    EXPECT_FALSE(acc->acc());

    // This accessory lives in another home, so its tick belongs to no row of the picker opened
    // below.
    auto other = pair(addHome("Other"), "plug-a");
    acc->setCharacteristics({characteristic(lamp, platform::home::DXCharacteristicTypeBrightness),
                             characteristic(other, platform::home::DXCharacteristicTypePowerState)});
    openPicker(vetrix::kStressReadWriteByCharacteristic, home);
    ASSERT_TRUE(tapRow(1, 0));  // the whole list, other accessories' ticks too
    EXPECT_TRUE(acc->characteristics().empty());
    EXPECT_EQ(accessoryRows().at(6).count, "0 ch");
}

TEST_F(StressAccessoryPicker, TicksGoToTheOneRunListInOrderAndTheCountShowsBack) {
    auto acc = AccessoryStressController::shared();
    openPicker(vetrix::kStressReadWriteByCharacteristic, home);
    ASSERT_TRUE(tapRow(0, 6));  // the lamp
    auto picker = top<StressCharacteristicSelector>();
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->accessory(), lamp);
    onMain([&] { EXPECT_EQ(picker->title(), "Stress Lamp"); });
    auto sections = rows();
    // Each service has its own section, and one without read-write characteristics still shows a
    // single placeholder row.
    ASSERT_EQ(sections.size(), 2u);  // information, light
    EXPECT_EQ(sections[0].size(), 1u);
    EXPECT_EQ(sections[0][0].text, "No read-write Characteristics");
    ASSERT_EQ(sections[1].size(), 3u);  // power, brightness, hue
    EXPECT_NE(sections[1][1].text.find("Brightness"), std::string::npos) << sections[1][1].text;

    ASSERT_TRUE(tapRow(0, 0));  // nothing to tick
    EXPECT_TRUE(acc->characteristics().empty());
    // Hue, brightness and power are ticked from the bottom row up, then power is tapped again.
    // That leaves hue before brightness: the list keeps the order of the taps, not that of the
    // rows.
    ASSERT_TRUE(tapRow(1, 2));  // hue
    ASSERT_TRUE(tapRow(1, 1));  // brightness
    ASSERT_TRUE(tapRow(1, 0));  // power
    ASSERT_TRUE(tapRow(1, 0));  // power again: unticked
    const auto hue = characteristic(lamp, platform::home::DXCharacteristicTypeHue);
    const auto brightness = characteristic(lamp, platform::home::DXCharacteristicTypeBrightness);
    EXPECT_EQ(acc->characteristics(), (std::vector<AccessoryStressController::CharacteristicRef>{hue, brightness}));
    sections = rows();
    EXPECT_EQ(sections[1][0].mark, TableViewCellAccessoryType::None);
    EXPECT_EQ(sections[1][1].mark, TableViewCellAccessoryType::Checkmark);
    EXPECT_EQ(sections[1][2].mark, TableViewCellAccessoryType::Checkmark);

    ASSERT_TRUE(back());
    // Going back shows the new count without reopening the picker.
    EXPECT_EQ(accessoryRows().at(6).count, "2 ch");

    // A bridged switch next: its tick joins the same list, after the lamp's.
    ASSERT_TRUE(tapRow(0, 1));  // Z Switch
    ASSERT_TRUE(tapRow(1, 0));
    ASSERT_EQ(acc->characteristics().size(), 3u);
    // Index 2 is the place after hue and brightness, so a tick on another accessory is appended
    // and replaces nothing.
    EXPECT_EQ(acc->characteristics()[2], characteristic(accessoryNamed(home, "Z Switch"),
                                                        platform::home::DXCharacteristicTypePowerState));
    // "Done" is tapped in the characteristic picker and leaves both pickers at once, with only the
    // main screen on the stack.
    ASSERT_TRUE(tapBar("Done"));
    EXPECT_EQ(stackClasses(), std::vector<std::string>{"AccessoryStressTableViewController"});
}

}  // namespace
