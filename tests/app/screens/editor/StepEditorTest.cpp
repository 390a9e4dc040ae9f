// The step editor's sections, its initialiser and its Save and Cancel, as the service-test
// screen's step detail screen uses them.
#include "app/screens/editor/DMAccessoryPickerTableViewCell.h"
#include "app/screens/editor/TestDetailsTableViewController.h"
#include "app/screens/editor/ValueTableViewCell.h"
#include "framework/store/API.h"
#include "framework/store/APIParameter.h"
#include "framework/store/TestAPIParameter.h"
#include "platform/ui/Driver.h"
#include "tests/app/screens/editor/EditorFixture.h"

namespace editortest {
namespace {

using vetrix::TestDetailsTableViewController;

class StepEditorTest : public EditorFixture {
protected:
    void SetUp() override {
        EditorFixture::SetUp();
        showScreen();
    }
    // A stored step of API "api.pair" with the parameters (name, value), its test in `status`.
    HeaderPtr storeStep(std::int64_t status, const std::vector<std::pair<std::string, std::string>>& parameters,
                        bool expected = false, std::int64_t rootStatus = 0) {
        HeaderPtr h;
        onMain([&] {
            auto api = insert<trelmo::API>();
            api->setIdentifier(std::string("api.pair"));
            api->setName(std::string("pair"));
            std::int64_t position = 0;
            for (const auto& [name, value] : parameters) {
                auto ap = insert<trelmo::APIParameter>();
                ap->setName(name);
                ap->setDisplay(name == "setupCode" ? std::string("Password") : name);
                ap->setType(std::string("NSString"));
                ap->setIndex(position++);
                api->addParametersObject(ap);
            }
            auto root = node("Root", 0, nullptr, 9, rootStatus);
            h = node("Pair", 1, root, 10, status);
            h->setIterations(3);
            h->test()->setApiIdentifier(std::string("api.pair"));
            if (expected) h->test()->setExpected(archived(Value(true)));
            for (const auto& [name, value] : parameters) {
                auto p = insert<trelmo::TestAPIParameter>();
                p->setName(name);
                p->setValue(value);
                h->test()->addTestAPIParametersObject(p);
            }
            save();
        });
        return h;
    }
    std::shared_ptr<TestDetailsTableViewController> present(const HeaderPtr& step) {
        std::shared_ptr<TestDetailsTableViewController> editor;
        onMain([&] {
            editor = TestDetailsTableViewController::make(TestDetailsTableViewController::kDescriptionName,
                                                          step->identifier(), {});
            if (editor)
                screen->presentViewController(std::make_shared<platform::ui::NavigationController>(editor), false,
                                              nullptr);
        });
        return editor;
    }
    static std::string valueAt(TestDetailsTableViewController& editor, const IndexPath& ip) {
        auto cell = std::dynamic_pointer_cast<vetrix::ValueTableViewCell>(editor.tableView()->cellForRowAtIndexPath(ip));
        return cell ? cell->valueLabel.lock()->text() : "?";
    }
};

TEST_F(StepEditorTest, InitialiserNeedsANameAndAnIdentifier) {
    auto step = storeStep(0, {});
    struct Case {
        const char* name;
        std::string nib;
        std::optional<std::string> identifier;
        bool made;
        bool hasStep;
    };
    const Case cases[] = {
        {"blank name", " \t\n", step->identifier(), false, false},
        {"no identifier", "TestDetailsTableViewController", std::nullopt, false, false},
        {"unknown identifier", "TestDetailsTableViewController", std::string("nobody"), true, false},
        {"the step, name padded", "  TestDetailsTableViewController ", step->identifier(), true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        onMain([&] {
            auto editor = TestDetailsTableViewController::make(c.nib, c.identifier, {});
            ASSERT_EQ(editor != nullptr, c.made);
            if (!editor) return;
            EXPECT_EQ(editor->testHeader() != nullptr, c.hasStep);
            if (c.hasStep) {
                EXPECT_EQ(editor->nibName(), "TestDetailsTableViewController");
                EXPECT_TRUE(editor->rootHeader());
                EXPECT_TRUE(editor->api());
            }
        });
    }
}

TEST_F(StepEditorTest, SectionsFollowTheStepAndItsStatus) {
    struct Case {
        const char* name;
        std::int64_t status;
        bool expected;
        std::vector<std::pair<std::string, std::string>> parameters;
        std::int32_t appType;
        std::vector<std::int64_t> rows;       // per section
        std::vector<double> headerHeights;    // per section
    };
    const Case cases[] = {
        {"passed, verified, two parameters", 0, true, {{"name", "Lamp"}, {"home", "Home"}}, 0,
         {1, 1, 1, 2, 11, 0}, {25, 25, 25, 25, 25, 0}},
        {"scheduled, nothing to verify, no parameters", 3, false, {}, 2, {1, 0, 0, 0, 11, 0}, {25, 0, 0, 0, 25, 0}},
        {"running", 4, false, {{"name", "Lamp"}}, 2, {1, 0, 0, 1, 11, 0}, {25, 0, 0, 25, 25, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        trelmo::DMGlobalData::sharedInstance().setAppType(c.appType);
        auto editor = present(storeStep(c.status, c.parameters, c.expected));
        ASSERT_TRUE(editor);
        onMain([&] {
            auto table = editor->tableView();
            EXPECT_EQ(editor->navigationItem()->title(), "Details");
            ASSERT_EQ(table->numberOfSections(), 6);
            for (std::int64_t s = 0; s < 6; ++s) {
                EXPECT_EQ(table->numberOfRowsInSection(s), c.rows[s]) << "section " << s;
                EXPECT_EQ(editor->tableViewHeightForHeaderInSection(*table, s), c.headerHeights[s]) << "section " << s;
            }
            if (c.expected) {
                EXPECT_EQ(editor->tableViewTitleForHeaderInSection(*table, 1), "Verification Enabled");
            }
            // Only the number of iterations shows among the general rows with the application type 2.
            EXPECT_EQ(valueAt(*editor, IndexPath{4, 3}), "3");
            EXPECT_FALSE(table->cellForRowAtIndexPath(IndexPath{4, 3})->isHidden());
            EXPECT_EQ(table->cellForRowAtIndexPath(IndexPath{4, 4})->isHidden(), c.appType == 2);
            EXPECT_TRUE(table->cellForRowAtIndexPath(IndexPath{4, 0})->isHidden());
            EXPECT_EQ(editor->tableViewHeightForRowAtIndexPath(*table, IndexPath{4, 0}), 0);
            EXPECT_EQ(editor->tableViewHeightForRowAtIndexPath(*table, IndexPath{4, 4}), 60);
            EXPECT_FALSE(editor->saveButton->isEnabled());
            screen->dismissViewControllerAnimated(false);
        });
    }
}

TEST_F(StepEditorTest, ParameterValuesAreReadOnlyAndASetupCodeIsMasked) {
    auto editor = present(storeStep(0, {{"accessoryName", "Vetrix Lightbulb"}, {"setupCode", "10293847"},
                                        {"timeout", "argument-is-nil"}}));
    ASSERT_TRUE(editor);
    onMain([&] {
        EXPECT_EQ(valueAt(*editor, IndexPath{3, 0}), "Vetrix Lightbulb");
        const auto code = valueAt(*editor, IndexPath{3, 1});
        EXPECT_EQ(code.find("10293847"), std::string::npos) << "never in the clear";
        EXPECT_FALSE(code.empty());
        EXPECT_EQ(valueAt(*editor, IndexPath{3, 2}), "") << "an unset parameter shows nothing";
        EXPECT_EQ(editor->dmTestParametersValuesCurrently().at("accessoryName"), "Vetrix Lightbulb");
        EXPECT_EQ(editor->dmTestParametersValuesCurrently().at("testIterationCount"), "3");
    });
}

TEST_F(StepEditorTest, CancelRollsBackAndANewEditorDropsUnsavedEdits) {
    auto step = storeStep(0, {}, true, 2);  // an editable test: not scheduled
    auto editor = present(step);
    ASSERT_TRUE(editor);
    // A tap on the verification row flips the flag in the editor's copy only.
    onMain([&] {
        ASSERT_TRUE(platform::ui::Driver(window).selectRow(editor->tableView(), IndexPath{1, 0}));
        EXPECT_TRUE(editor->testHeader()->test()->verificationDisabled().value_or(false));
        ASSERT_TRUE(platform::ui::Driver(window).tapBarItem("Cancel"));
        EXPECT_FALSE(screen->presentedViewController());
        EXPECT_FALSE(step->test()->verificationDisabled().value_or(false)) << "the store never saw it";
    });
    drain();
    editor = present(step);
    onMain([&] {
        ASSERT_TRUE(platform::ui::Driver(window).selectRow(editor->tableView(), IndexPath{1, 0}));
        screen->dismissViewControllerAnimated(false);
    });
    // The next editor resets the shared context: the flip left behind is gone.
    auto next = present(step);
    ASSERT_TRUE(next);
    onMain([&] { EXPECT_FALSE(next->testHeader()->test()->verificationDisabled().value_or(false)); });
    drain();
    onMain([&] {
        ASSERT_TRUE(platform::ui::Driver(window).selectRow(next->tableView(), IndexPath{1, 0}));
    });
    drain();
    onMain([&] {
        EXPECT_TRUE(next->saveButton->isEnabled()) << "an edit enables Save";
        ASSERT_TRUE(platform::ui::Driver(window).tapBarItem("Save"));
        EXPECT_FALSE(screen->presentedViewController());
    });
    drain();
    onMain([&] {
        auto fresh = TestDetailsTableViewController::make(TestDetailsTableViewController::kDescriptionName,
                                                          step->identifier(), {});
        EXPECT_TRUE(fresh->testHeader()->test()->verificationDisabled().value_or(false)) << "saved";
    });
}

TEST_F(StepEditorTest, AccessoryTileShowsItsNameOnARoundedWhiteTile) {
    onMain([&] {
        vetrix::DMAccessoryPickerTableViewCell picker(platform::ui::TableViewCellStyle::Default,
                                                      vetrix::DMAccessoryPickerTableViewCell::kReuseIdentifier);
        picker.setFrame(platform::ui::Rect(0, 0, 320, 240));
        picker.layoutSubviews();
        EXPECT_EQ(picker.accessoryPickerCollectionView->frame(), picker.contentView()->bounds());
        EXPECT_FALSE(picker.accessoryPickerCollectionView->dataSource());
        vetrix::DMAccessoryCollectionViewCell tile;
        tile.setAccessoryName("Vetrix Lightbulb");
        EXPECT_EQ(tile.accessoryName(), "Vetrix Lightbulb");
        EXPECT_EQ(tile.titleLabel->text(), "Vetrix Lightbulb");
        EXPECT_EQ(tile.layer().cornerRadius, 8);
        EXPECT_EQ(tile.backgroundColor(), platform::ui::Color::whiteColor());
    });
}

}  // namespace
}  // namespace editortest
