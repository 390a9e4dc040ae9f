#pragma once

// The main stress screen as the root of the storyboard's stack, over the pickers' small world:
// its whole table read back (entry rows by their label and field), its entry fields typed into
// by their identifiers, and iterations that each take one second of the manual clock.

#include <memory>
#include <string>
#include <vector>

#include "app/stress/AccessoryStressTest.h"
#include "app/stress/StressTestReporter.h"
#include "platform/dispatch/Sleep.h"
#include "platform/home/DXTypeConstants.h"
#include "platform/ui/Application.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/TextField.h"
#include "app/screens/editor/TextEntryTableViewCell.h"
#include "tests/app/stress/StressScreensFixture.h"

namespace stressscreens {

// One row as shown: an entry row's label and field text, or a detail cell's title and detail.
struct ShownRow {
    std::string text;
    std::string detail;
    bool disclosure = false;
    bool entry = false;
};
struct ShownSection {
    std::string header;
    std::vector<ShownRow> rows;
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const auto& r : rows) out.push_back(r.text);
        return out;
    }
};

// An iteration that takes one second of the platform clock and succeeds.
class SecondIteration : public vetrix::AccessoryStressTest {
public:
    void runWithCharacteristic(const CharacteristicRef&, const Reply& reply) override {
        beginRecord({}, {});
        platform::dispatch::sleepFor(std::chrono::seconds(1));
        {
            std::lock_guard lock(m_);
            success_ = true;
        }
        replyWithRecord(reply);
    }
};

class StressMainScreenFixture : public StressScreensFixture {
protected:
    void SetUp() override {
        StressScreensFixture::SetUp();
        startEngineHomeManager();
    }

    static std::shared_ptr<vetrix::AccessoryStressController> acc() { return vetrix::AccessoryStressController::shared(); }
    static std::shared_ptr<vetrix::CameraStreamStressController> cam() {
        return vetrix::CameraStreamStressController::shared();
    }
    static std::shared_ptr<vetrix::PairingStressController> pairing() { return vetrix::PairingStressController::shared(); }
    static std::vector<std::shared_ptr<vetrix::StressRunController>> all() { return {cam(), acc(), pairing()}; }

    // The screen's table drawn again now.
    void reloadNow() {
        onMain([&] { root->tableView()->reloadData(); });
    }
    void setState(std::int32_t state) {
        onMain([&] { root->state = state; });
        reloadNow();
    }

    std::vector<ShownSection> shown() {
        settle();
        std::vector<ShownSection> out;
        onMain([&] {
            auto table = root->tableView();
            for (std::int64_t s = 0; s < table->numberOfSections(); ++s) {
                ShownSection section;
                section.header = table->headerTitleForSection(s).value_or("");
                for (std::int64_t r = 0; r < table->numberOfRowsInSection(s); ++r) {
                    auto cell = table->cellForRowAtIndexPath(platform::ui::IndexPath{s, r});
                    ShownRow row;
                    if (auto entry = std::dynamic_pointer_cast<vetrix::TextEntryTableViewCell>(cell)) {
                        row.entry = true;
                        if (auto l = entry->nameLabel.lock()) row.text = l->text();
                        if (auto f = entry->nameEntry.lock()) row.detail = f->text();
                    } else if (cell) {
                        if (auto l = cell->textLabelIfMade()) row.text = l->text();
                        if (auto l = cell->detailTextLabelIfMade()) row.detail = l->text();
                        row.disclosure =
                            cell->accessoryType() == platform::ui::TableViewCellAccessoryType::DisclosureIndicator;
                    }
                    section.rows.push_back(row);
                }
                out.push_back(section);
            }
        });
        return out;
    }

    // Types `text` into the entry field `identifier` ("cell.Delay.textField") and ends the editing.
    bool type(const std::string& identifier, const std::string& text) {
        bool done = false;
        onMain([&] {
            platform::ui::Driver driver(window);
            auto field = std::dynamic_pointer_cast<platform::ui::TextField>(driver.findByAccessibilityIdentifier(identifier));
            done = field && driver.focus(field) && driver.fillTextField(field, text) && driver.endEditing();
        });
        settle();
        return done;
    }

    // The left bar buttons' enabled states (share, trash).
    std::vector<bool> logButtons() {
        std::vector<bool> out;
        onMain([&] {
            for (const auto& item : root->navigationItem()->leftBarButtonItems()) out.push_back(item->isEnabled());
        });
        return out;
    }

    // The lamp paired into a new home, picked for a characteristic run over its Brightness with
    // iterations of one platform second each.
    void pickLampBrightness(std::int64_t iterations) {
        auto home = addHome("Stress Home");
        auto lamp = pair(home, "lamp");
        ASSERT_TRUE(lamp);
        acc()->setHome(home);
        acc()->setAcc(lamp);
        acc()->setCharacteristics({characteristic(lamp, platform::home::DXCharacteristicTypeBrightness)});
        acc()->setTestMakerForTesting([] { return std::make_shared<SecondIteration>(); });
        for (const auto& c : all()) {
            c->setNumIterations(iterations);
            c->setDelay(0);
        }
    }

    // Moves the clock a second at a time until `condition` holds (at most `seconds`).
    bool runUntil(const std::function<bool()>& condition, int seconds = 60) {
        for (int i = 0; i < seconds * 4; ++i) {
            settle();
            if (condition()) return true;
            advance(0.25);
        }
        settle();
        return condition();
    }

    std::int32_t state() {
        std::int32_t s = -1;
        onMain([&] { s = root->state; });
        return s;
    }
};

}  // namespace stressscreens
