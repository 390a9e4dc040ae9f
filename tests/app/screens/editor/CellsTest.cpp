/*
 * Checks the editor's table cells apart from any screen: that their interface descriptions build
 * them, that a cell class resolves its own description, and that the text-field cell shows a
 * parameter's state. Cells are loaded by description name and their weak outlets are then followed
 * to real views. The parameter test runs one cell through a series of cases, so the order of its
 * table matters as much as the values in it.
 */
#include "app/screens/editor/ButtonTableViewCell.h"
#include "app/screens/editor/StepperTableViewCell.h"
#include "app/screens/editor/TMTableViewCell.h"
#include "app/screens/editor/TextFieldTableViewCell.h"
#include "app/screens/editor/UIButtonTableViewCell.h"
#include "app/screens/editor/UISwitchTableViewCell.h"
#include "app/screens/editor/ValueTableViewCell.h"
#include "tests/app/screens/editor/EditorFixture.h"

namespace editortest {
namespace {

using platform::ui::Color;
using platform::ui::InterfaceDescription;

class CellsTest : public EditorFixture {
protected:
    // Builds the named description without an owner and returns its single top-level view as Cell.
    // An unknown name, more or fewer views than one, or a view of another class all give null,
    // which the callers' ASSERT_TRUE reports.
    template <typename Cell>
    static std::shared_ptr<Cell> load(const char* name) {
        auto description = InterfaceDescription::named(name);
        if (!description) return nullptr;
        auto views = description->instantiate(nullptr);
        return views.size() == 1 ? std::dynamic_pointer_cast<Cell>(views.front()) : nullptr;
    }
};

// Each cell description builds a cell of its class under its reuse identifier, with every outlet
// connected to a view of the cell.
TEST_F(CellsTest, DescriptionsBuildTheirCellsWithEveryOutletConnected) {
    onMain([&] {
        // Outlets are weak, so one that was never connected locks to null and fails here. The
        // ancestry check then rejects an outlet that points to a view outside this cell. The
        // generic parameter lets labels, fields, switches and buttons share the check.
        auto in = [](const std::shared_ptr<platform::ui::TableViewCell>& cell, const auto& outlet) {
            auto v = outlet.lock();
            return v && v->isDescendantOfView(cell.get());
        };
        auto text = load<vetrix::TextFieldTableViewCell>("TextFieldTableViewCell");
        ASSERT_TRUE(text);
        EXPECT_EQ(text->reuseIdentifier(), "TextFieldCellID");
        EXPECT_TRUE(in(text, text->nameLabel) && in(text, text->textField));
        auto stepper = load<vetrix::StepperTableViewCell>("StepperTableViewCell");
        ASSERT_TRUE(stepper);
        EXPECT_EQ(stepper->reuseIdentifier(), "StepperCellID");
        EXPECT_TRUE(in(stepper, stepper->nameLabel) && in(stepper, stepper->textField) &&
                    in(stepper, stepper->stepper));
        auto toggle = load<vetrix::UISwitchTableViewCell>("UISwitchTableViewCell");
        ASSERT_TRUE(toggle);
        EXPECT_EQ(toggle->reuseIdentifier(), "SwitchCellID");
        EXPECT_TRUE(in(toggle, toggle->nameLabel) && in(toggle, toggle->toggleSwitch));
        auto labelled = load<vetrix::UIButtonTableViewCell>("UIButtonTableViewCell");
        ASSERT_TRUE(labelled);
        EXPECT_EQ(labelled->reuseIdentifier(), "UIButtonTableViewCellID");
        EXPECT_TRUE(in(labelled, labelled->nameLabel) && in(labelled, labelled->button));
        auto button = load<vetrix::ButtonTableViewCell>("ButtonTableViewCell");
        ASSERT_TRUE(button);
        EXPECT_EQ(button->reuseIdentifier(), "ButtonTableViewCellID");
        EXPECT_TRUE(in(button, button->button));
        auto value = load<vetrix::ValueTableViewCell>("ValueTableViewCell");
        ASSERT_TRUE(value);
        EXPECT_EQ(value->reuseIdentifier(), "ValueTableViewCellID");
        EXPECT_TRUE(in(value, value->nameLabel) && in(value, value->valueLabel));
    });
}

// A cell class that names itself finds its own description; the base names none.
class NamedCell : public vetrix::TMTableViewCell {
public:
    using TMTableViewCell::TMTableViewCell;
    // Static, so it hides the base's function and does not override it. The choice is made by the
    // type given as template argument, as in cellNib<NamedCell>(), not by an object.
    static std::string cellIdentifier() { return "NamedCell"; }
};

TEST_F(CellsTest, CellIdentifierAndDescriptionResolvePerSubclass) {
    onMain([&] {
        // The description has to be registered before cellNib looks it up. Its cell is built in
        // code, and its reuse identifier repeats the description's name, the same text the table
        // is asked for below.
        InterfaceDescription::registerNamed("NamedCell", [](const auto&) {
            return std::vector<std::shared_ptr<platform::ui::View>>{
                std::make_shared<NamedCell>(platform::ui::TableViewCellStyle::Default, "NamedCell")};
        });
        EXPECT_EQ(vetrix::TMTableViewCell::cellIdentifier(), "");
        EXPECT_FALSE(vetrix::TMTableViewCell::cellNib()) << "no description is named by the empty text";
        auto nib = vetrix::TMTableViewCell::cellNib<NamedCell>();
        ASSERT_TRUE(nib);
        EXPECT_EQ(nib->name(), "NamedCell");

        auto table = std::make_shared<platform::ui::TableView>();
        vetrix::TMTableViewCell::registerWithTable<NamedCell>(*table);
        // The table has never held a cell, so there is none to reuse and the dequeue must build
        // one from the registration. The cast shows it came from NamedCell's description and is
        // not a plain cell.
        auto cell = table->dequeueReusableCellWithIdentifierForIndexPath("NamedCell", IndexPath{0, 0});
        EXPECT_TRUE(std::dynamic_pointer_cast<NamedCell>(cell));
    });
}

// A step parameter in the text-field cell: a required unset value is framed red, an optional
// one is not, a set value shows without a frame, and a reused cell loses an earlier frame.
TEST_F(CellsTest, ParameterCellFramesARequiredUnsetValue) {
    // The text in the field and the value in the parameter are listed apart because they differ
    // when unset: the field stays empty while the parameter holds the marker text.
    struct Case {
        const char* what;
        std::optional<std::string> value;
        bool optional;
        std::string shown;
        std::optional<std::string> stored;
        Color border;
        double width;
    };
    // The order is part of the test. The second case leaves a red frame of width 2 on the cell,
    // and the third, with the same marker in the end but an optional definition, must bring it
    // back to clear and 0. Were the optional case first, a frame left over from an earlier use
    // would go unnoticed.
    const Case cases[] = {
        {"required, no value", std::nullopt, false, "", std::string("argument-is-nil"), Color::redColor(), 2},
        {"required, unset marker", std::string("argument-is-nil"), false, "", std::string("argument-is-nil"),
         Color::redColor(), 2},
        {"optional, no value", std::nullopt, true, "", std::string("argument-is-nil"), Color::clearColor(), 0},
        {"required, set", std::string("10"), false, "10", std::string("10"), Color::clearColor(), 0},
        {"optional, set", std::string("10"), true, "10", std::string("10"), Color::clearColor(), 0},
    };
    onMain([&] {
        // One cell for every case, reused in turn as a table reuses it.
        auto cell = load<vetrix::TextFieldTableViewCell>("TextFieldTableViewCell");
        ASSERT_TRUE(cell);
        for (const auto& c : cases) {
            auto parameter = insert<trelmo::TestAPIParameter>();
            // A parameter with no value is expected to come back holding "argument-is-nil":
            // setting up the cell writes the marker into the parameter as well as filling the
            // field.
            parameter->setValue(c.value);
            auto definition = insert<trelmo::APIParameter>();
            definition->setDisplay(std::string("Target"));
            definition->setOptional(c.optional);
            cell->setupWithTestAPIParameter(parameter, definition);
            auto field = cell->textField.lock();
            EXPECT_EQ(cell->nameLabel.lock()->text(), "Target") << c.what;
            EXPECT_EQ(field->text(), c.shown) << c.what;
            EXPECT_EQ(parameter->value(), c.stored) << c.what;
            // borderColor is optional, and an unframed field must carry the clear color itself. A
            // field whose color was never set would compare unequal and fail.
            EXPECT_EQ(field->layer().borderColor, std::optional<Color>(c.border)) << c.what;
            EXPECT_EQ(field->layer().borderWidth, c.width) << c.what;
            EXPECT_EQ(field->textAlignment(), platform::ui::TextAlignment::Left) << c.what;
        }
    });
}

}  // namespace
}  // namespace editortest
