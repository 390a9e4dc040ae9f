// The toolboxes' requests to add API steps to the test tree screen: the new step's records, the
// open test or the not-scheduled namesake of a shown result copy, the delayed scroll, and the
// "New Test" prompt that comes first when no test is open.
#include "tests/app/screens/editor/EditorFixture.h"

#include "framework/store/APICategory.h"
#include "framework/store/APIParameterEnum.h"
#include "framework/store/APIParameterEnumValue.h"
#include "framework/store/Technology.h"
#include "platform/oslog/LogCapture.h"
#include "platform/persistence/ManagedObjectContext.h"
#include "platform/persistence/Predicate.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Driver.h"

namespace {

using editortest::EditorFixture;
using editortest::HeaderPtr;
using platform::foundation::Value;
using trelmo::TestHeader;

// The text stored when a type gives no start value of its own and the catalogue has no default.
// The tests compare it plain in parameters and archived in expected values.
constexpr const char* kUnset = "argument-is-nil";

// A catalogue parameter: name, type, enumeration, default value (nullptr: none).
struct CatalogueParameter {
    // The name is also the trace label while the stored parameters are checked, so each one is
    // distinct within an API.
    const char* name;
    // With nullptr the type attribute is never set, which is the case of an untyped parameter and
    // not of an empty type.
    const char* type;
    // The name of an enumeration record, not a list of values. It may name one that doesn't exist,
    // as "Missing" does.
    const char* allowed;
    // The text "(null)" is an ordinary string here, unlike nullptr. It tests a catalogue entry
    // whose default was written out as text.
    const char* defaultValue;
};

// Starts each test with three enumerations in the store and the screen shown with no test open. A
// test inserts its own APIs and nodes, saves, usually opens a root, sends an add request on the
// main thread, and then reads the outcome from the screen's list or straight from the store.
class AddStepsTest : public EditorFixture {
protected:
    // The base set-up runs first because the inserts need its store. The screen is shown only
    // after the save, so it starts on a stored catalogue.
    void SetUp() override {
        EditorFixture::SetUp();
        onMain([&] {
            // The order of the values matters: the first one is the start value where no default
            // applies, so "kLampModeWarm" is what the tests expect for LampMode.
            enumeration("LampMode", {"kLampModeWarm", "kLampModeCool"});
            enumeration("LampSpeed", {"kLampSpeedSlow", "kLampSpeedFast"});
            // An enumeration that exists without values is a different case from a name with no
            // record, so both have their own rows in the tests.
            enumeration("Empty", {});
            save();
        });
        showScreen();
    }
    // Leaves its records unsaved in the context. The caller runs it inside onMain and saves
    // afterwards.
    void enumeration(const std::string& name, const std::vector<std::string>& values) {
        auto e = insert<trelmo::APIParameterEnum>();
        e->setName(name);
        std::vector<std::shared_ptr<trelmo::APIParameterEnumValue>> members;
        for (const auto& v : values) {
            auto value = insert<trelmo::APIParameterEnumValue>();
            value->setName(v);
            // The display text differs from the name, so a step that took the display instead of
            // the name would fail the comparison.
            value->setDisplay(v + " shown");
            members.push_back(value);
        }
        e->setEnumvalues(members);
    }
    // An API of the catalogue; its parameters take the indexes of their order in `parameters`.
    std::shared_ptr<trelmo::API> api(const std::string& identifier, const char* expectedType = nullptr,
                                     const char* expectedAllowed = nullptr,
                                     const std::vector<CatalogueParameter>& parameters = {}) {
        // Each text is derived differently from the identifier, so a value copied from the wrong
        // field shows up. For example "lamp.mode" gives the name "lamp.modeSelector:", the display
        // "Show lamp.mode" and the usage "Usage of lamp.mode".
        auto a = insert<trelmo::API>();
        a->setIdentifier(identifier);
        a->setName(identifier + "Selector:");
        a->setDisplay("Show " + identifier);
        a->setUsage("Usage of " + identifier);
        a->setApiClass(std::string("Lighting"));
        a->setNonInternalAllowed(true);
        // Skipped for nullptr so that the attribute stays unset. The expected value of a step
        // depends on that difference.
        if (expectedType) a->setExpectedType(std::string(expectedType));
        if (expectedAllowed) a->setExpectedAllowedValues(std::string(expectedAllowed));
        std::vector<std::shared_ptr<trelmo::APIParameter>> made;
        for (std::size_t i = 0; i < parameters.size(); ++i) {
            const auto& given = parameters[i];
            auto p = insert<trelmo::APIParameter>();
            p->setName(std::string(given.name));
            if (given.type) p->setType(std::string(given.type));
            if (given.allowed) p->setExpectedAllowedValues(std::string(given.allowed));
            if (given.defaultValue) p->setDefaultValue(std::string(given.defaultValue));
            // The explicit index is what lets the new step's parameters be compared by position
            // with the order given here.
            p->setIndex(static_cast<std::int64_t>(i));
            made.push_back(p);
        }
        a->setParameters(made);
        return a;
    }
    // Finds every header without a parent, finished runs included, so the count covers more than
    // the editable tests. A failed fetch gives an empty list, which then shows as a wrong count.
    std::vector<HeaderPtr> roots() {
        auto predicate = platform::persistence::Predicate::parse("parentid == nil");
        auto found = store().addOrFetchEntity(TestHeader::kEntityName, predicate.value(),
                                              std::string(TestHeader::kIndex), nullptr, false,
                                              store().managedObjectContext());
        return found ? trelmo::record_values::asList<TestHeader>(*found) : std::vector<HeaderPtr>{};
    }
    // Finds the root and all nodes below it, since the root carries its own rootIdentifier: a test
    // with three steps gives four. The header must have a rootIdentifier, because it is
    // dereferenced without a check.
    std::vector<HeaderPtr> nodesOf(const HeaderPtr& root) {
        auto predicate =
            platform::persistence::Predicate::parse("rootIdentifier == %@", {Value(*root->rootIdentifier())});
        auto found = store().addOrFetchEntity(TestHeader::kEntityName, predicate.value(),
                                              std::string(TestHeader::kIndex), nullptr, false,
                                              store().managedObjectContext());
        return found ? trelmo::record_values::asList<TestHeader>(*found) : std::vector<HeaderPtr>{};
    }
    // Null both when nothing is presented and when the presented controller is not an alert.
    std::shared_ptr<platform::ui::AlertController> shownAlert() const {
        return std::dynamic_pointer_cast<platform::ui::AlertController>(screen->presentedViewController());
    }
    // The prompt answered: `name` typed (nothing typed for none), then `button` tapped.
    void answerPrompt(const std::optional<std::string>& name, const std::string& button) {
        // The prompt is presented on a later turn of the main loop, so the queue has to run before
        // the alert can be found.
        drain();
        onMain([&] {
            auto alert = shownAlert();
            // A failed ASSERT leaves only this lambda. The method still drains and returns to the
            // test, which goes on.
            ASSERT_TRUE(alert) << "no prompt";
            ASSERT_EQ(alert->alertTitle(), std::optional<std::string>("New Test"));
            platform::ui::Driver driver(window);
            // Without a name the field is left untouched, which is how the empty-name case is
            // made.
            if (name) EXPECT_TRUE(driver.fillAlertTextField(0, *name));
            EXPECT_TRUE(driver.tapAlertAction(button));
        });
        // Lets the button's work finish, including a second alert it may present, before the
        // caller looks at the screen.
        drain();
    }
};

TEST_F(AddStepsTest, ANewStepHoldsTheCataloguesValuesUnderTheOpenRoot) {
    HeaderPtr root;
    onMain([&] {
        // Each parameter takes a different path to its start value. The table of expected values
        // further down has the same order, so a row added here needs one there.
        api("lamp.mode", "UIPickerView", "LampMode",
            {{"on", "BOOL", nullptr, nullptr},
             {"untyped", nullptr, nullptr, nullptr},
             {"level", "NSNumber", nullptr, nullptr},
             {"mode", "NSString", "LampMode", "(null)"},
             {"speed", "NSString", "LampSpeed", "kLampSpeedFast"},
             {"unmatched", "NSString", "LampSpeed", "kLampSpeedWarp"},
             {"noEnum", "NSString", "Missing", nullptr},
             {"emptyEnum", "NSString", "Empty", nullptr},
             {"emptyEnumDefault", "NSString", "Empty", "given"},
             {"boolDefault", "BOOL", nullptr, "YES"},
             {"picture", "UIImagePicker", nullptr, nullptr},
             {"text", "NSString", nullptr, nullptr}});
        root = node("Suite", 0, nullptr, 9);
        // Takes index 1, so the step added later has to come after an existing one and not
        // directly after the root.
        node("First", 1, root);
        save();
    });
    open(root);
    onMain([&] { screen->addTestAPIFromViewController(nullptr, "lamp.mode"); });
    EXPECT_FALSE(screen->presentedViewController()) << "a test is open: no prompt";
    // The step is listed under the API's display text, after the nodes that were there already.
    ASSERT_EQ(listedNames(), (std::vector<std::string>{"Suite", "First", "Show lamp.mode"}));
    auto step = screen->listedHeaders().back();
    EXPECT_FALSE(step->hasChanges()) << "saved";
    // The identifier is newly made for each step, so only its length can be checked.
    EXPECT_EQ(step->identifier().value_or("").size(), 36u);
    // Two links place the step: rootIdentifier is shared by all nodes of the test, while parentid
    // names the direct parent, here the root itself.
    EXPECT_EQ(step->rootIdentifier(), root->rootIdentifier());
    EXPECT_EQ(step->parentid(), root->identifier());
    // The root has index 0 and "First" has 1, so the next free index is 2.
    EXPECT_EQ(step->index(), 2);
    EXPECT_EQ(step->type(), 10);
    EXPECT_EQ(step->name(), std::optional<std::string>("Show lamp.mode"));
    EXPECT_EQ(step->desc(), std::optional<std::string>("Usage of lamp.mode"));
    EXPECT_EQ(step->iterations(), 1);
    // Starts equal to the iterations, as none has run yet.
    EXPECT_EQ(step->remainingIterations(), 1);
    EXPECT_EQ(step->stopOnFail(), false);
    EXPECT_EQ(step->stopOnFailCount(), 0);
    EXPECT_EQ(step->autoLogging(), false);
    EXPECT_EQ(step->dumpLogOnFail(), false);
    EXPECT_EQ(step->disabled(), false);
    EXPECT_EQ(step->dumpLogFrequency(), std::optional<std::string>("kLogDumpFrequencyNone"));
    EXPECT_EQ(step->handleFailureAs(), std::optional<std::string>("kHandleFailureAsFailure"));
    EXPECT_EQ(step->runIf(), std::optional<std::string>("kRunIfAlways"));
    EXPECT_EQ(step->version(), 2.0);
    // Only the word between the parts is checked, as the rest depends on the machine's time zone.
    // An unset value becomes an empty string and fails the check.
    EXPECT_NE(step->timeZone().value_or("").find(" offset "), std::string::npos);
    auto test = step->test();
    ASSERT_TRUE(test);
    EXPECT_EQ(test->apiName(), std::optional<std::string>("lamp.modeSelector:"));
    EXPECT_EQ(test->apiClass(), std::optional<std::string>("Lighting"));
    EXPECT_EQ(test->apiIdentifier(), std::optional<std::string>("lamp.mode"));
    // The test record's display takes the API's usage text, while the header's name takes the
    // API's display text.
    EXPECT_EQ(test->display(), std::optional<std::string>("Usage of lamp.mode"));
    EXPECT_EQ(test->inReport(), true);
    // Stays 1 although the step's index is 2, so the item number does not follow the position in
    // the test.
    EXPECT_EQ(test->itemNumber(), 1);
    EXPECT_EQ(test->verificationDisabled(), false);
    EXPECT_EQ(test->result(), 2);
    // Expected values are stored archived, so the comparison archives the plain value the same
    // way. A picker starts with the first value of its enumeration.
    EXPECT_EQ(test->expected(), std::optional(archived(Value("kLampModeWarm"))));

    // The parameters in the API's order, each with its start value.
    const std::pair<const char*, std::optional<std::string>> expected[] = {
        {"on", std::nullopt},                        // BOOL without a default: none
        {"untyped", std::nullopt},                   // no type: none
        {"level", kUnset},                           // any other type: unset
        {"mode", "kLampModeWarm"},                   // "(null)": the first value
        {"speed", "kLampSpeedFast"},                 // the value equal to the default
        {"unmatched", "kLampSpeedWarp"},             // no value matches, then the default itself
        {"noEnum", std::nullopt},                    // no such enumeration
        {"emptyEnum", std::nullopt},                 // an enumeration without values
        {"emptyEnumDefault", "given"},               // the default, in every case
        {"boolDefault", "YES"},
        {"picture", kUnset},
        {"text", kUnset},
    };
    const auto parameters = test->testAPIParameters();
    // Stops the test on a different count, as the loop below indexes the expected table by the
    // position in the stored list.
    ASSERT_EQ(parameters.size(), std::size(expected));
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        SCOPED_TRACE(expected[i].first);
        EXPECT_EQ(parameters[i]->name(), std::optional<std::string>(expected[i].first));
        // Compares optionals, so a parameter with no value at all is told apart from one that
        // holds the unset text.
        EXPECT_EQ(parameters[i]->value(), expected[i].second);
        EXPECT_FALSE(parameters[i]->customInputName());
    }
    // The step keeps the enumeration's name, not its values. Position 3 is "mode", and position 2
    // is "level", which names no enumeration.
    EXPECT_EQ(parameters[3]->allowedValues(), std::optional<std::string>("LampMode"));
    EXPECT_FALSE(parameters[2]->allowedValues());
}

TEST_F(AddStepsTest, TheExpectedValueFollowsTheExpectedType) {
    struct Case {
        const char* identifier;
        const char* type;
        const char* allowed;
        // Empty means that the step must have no expected value at all, which differs from holding
        // the unset text.
        std::optional<Value> expected;
    };
    // A picker that names an empty or unknown enumeration gets no expected value, while a picker
    // that names none gets the unset text like any other type. A switch starts as false, stored as
    // a boolean.
    const Case cases[] = {
        {"switch", "UISwitch", nullptr, Value(false)},
        {"picker", "UIPickerView", "LampSpeed", Value("kLampSpeedSlow")},
        {"pickerEmpty", "UIPickerView", "Empty", std::nullopt},
        {"pickerMissing", "UIPickerView", "Missing", std::nullopt},
        {"pickerPlain", "UIPickerView", nullptr, Value(kUnset)},
        {"field", "UITextField", nullptr, Value(kUnset)},
        {"none", nullptr, nullptr, std::nullopt},
    };
    HeaderPtr root;
    onMain([&] {
        for (const auto& c : cases) api(c.identifier, c.type, c.allowed);
        root = node("Suite", 0, nullptr, 9);
        save();
    });
    open(root);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.identifier);
        onMain([&] { screen->addTestAPIWithIdentifier(c.identifier); });
        // A new step goes to the end of the open test, so the last listed header belongs to the
        // identifier just added.
        auto test = screen->listedHeaders().back()->test();
        // Guards the reading above: had nothing been added, the last header would be the previous
        // case's step and the next check would compare the wrong record.
        ASSERT_EQ(test->apiIdentifier(), std::optional<std::string>(c.identifier));
        if (c.expected)
            EXPECT_EQ(test->expected(), std::optional(archived(*c.expected)));
        else
            EXPECT_FALSE(test->expected());
    }
}

TEST_F(AddStepsTest, SeveralIdentifiersWithNoTestOpenMakeOneUnnamedTestInOrderThenScroll) {
    onMain([&] {
        // Inserted as a, b, c but requested as b, a, c, so the result shows whether the order of
        // the request is kept.
        for (const char* id : {"a", "b", "c"}) api(id, "UISwitch");
        save();
    });
    onMain([&] { screen->addTestAPISFromViewController(nullptr, {"b", "a", "c"}); });
    EXPECT_FALSE(screen->presentedViewController()) << "no prompt for several";
    const auto all = roots();
    // One test takes all three steps; a test for each identifier would give three roots.
    ASSERT_EQ(all.size(), 1u);
    // The name is an empty string and not an unset one.
    EXPECT_EQ(all[0]->name(), std::optional<std::string>(""));
    EXPECT_EQ(screen->rootIdentifier(), all[0]->rootIdentifier());
    const auto nodes = nodesOf(all[0]);
    ASSERT_EQ(nodes.size(), 4u);
    const char* names[] = {"", "Show b", "Show a", "Show c"};
    for (std::int64_t i = 0; i < 4; ++i) {
        EXPECT_EQ(nodes[i]->index(), i);
        EXPECT_EQ(nodes[i]->name(), std::optional<std::string>(names[i]));
        // The steps are siblings directly under the root, not nested in one another.
        if (i > 0) EXPECT_EQ(nodes[i]->parentid(), all[0]->identifier());
    }
    // Half a second later on the clock, the table scrolls to its last row.
    advance(0.4);
    // Runs whatever is due after 0.4 seconds, so a missing scroll means it is still waiting and
    // not merely unprocessed.
    drain();
    EXPECT_FALSE(table()->lastScrolledToRow());
    // Brings the clock to 0.4 + 0.1 = 0.5 seconds, when the scroll falls due.
    advance(0.1);
    EXPECT_TRUE(pumpUntil([&] { return table()->lastScrolledToRow().has_value(); }, "the scroll"));
    // Four rows are listed, the root among them, so the last row is 3.
    EXPECT_EQ(table()->lastScrolledToRow()->row, 3);
}

TEST_F(AddStepsTest, AShownResultCopySendsTheStepToItsNotScheduledNamesake) {
    HeaderPtr copy, editable, other;
    onMain([&] {
        api("lamp.power", "UISwitch");
        // Shares its name with the finished run below and differs in the result, 2 against 9. That
        // is all the screen has to tell the two apart by.
        editable = node("Suite", 0, nullptr, 9, 2);
        node("Kept", 1, editable);
        copy = node("Suite", 0, nullptr, 9, 9);  // a finished run of Suite
        node("Kept", 1, copy, 10, 9);
        other = node("Lonely", 0, nullptr, 9, 9);  // a finished run with no namesake
        save();
    });
    open(copy);
    onMain([&] { screen->addTestAPIFromViewController(nullptr, "lamp.power"); });
    // The request also changes which test is shown: the screen leaves the copy and opens the
    // editable test that received the step.
    EXPECT_EQ(screen->rootIdentifier(), editable->rootIdentifier()) << "the editable test is open";
    EXPECT_EQ(listedNames(), (std::vector<std::string>{"Suite", "Kept", "Show lamp.power"}));
    EXPECT_EQ(screen->listedHeaders().back()->index(), 2);
    EXPECT_EQ(nodesOf(copy).size(), 2u) << "the copy is unchanged";

    // A result copy without a not-scheduled namesake, and an open test without nodes: nothing is
    // stored, and the log says why.
    open(other);
    platform::oslog::LogCapture log;
    onMain([&] {
        screen->addTestAPIWithIdentifier("lamp.power");
        // Checked on the context as well as in the store, so a half-made step left unsaved would
        // be noticed too.
        EXPECT_FALSE(store().managedObjectContext()->hasChanges());
    });
    EXPECT_EQ(nodesOf(other).size(), 1u);
    EXPECT_TRUE(log.contains("No not-scheduled test is named \"Lonely\"")) << log.text();
    onMain([&] {
        // An identifier that matches no root leaves the screen without nodes, so the request finds
        // nothing to attach a step to.
        screen->openTestWithIdentifier("no such test");
        screen->addTestAPIWithIdentifier("lamp.power");
        EXPECT_FALSE(store().managedObjectContext()->hasChanges());
    });
    EXPECT_TRUE(log.contains("No test is open")) << log.text();
    // The three roots made at the start: neither refused request created a test.
    EXPECT_EQ(roots().size(), 3u);
}

TEST_F(AddStepsTest, AnUnknownIdentifierAddsNoNodeYetSavesAndScrolls) {
    HeaderPtr root;
    onMain([&] {
        root = node("Suite", 0, nullptr, 9);
        node("Only", 1, root);
        save();
    });
    open(root);
    onMain([&] {
        // Without this pending change the context would be unchanged anyway, and the check after
        // the request could not show that a save took place.
        root->setNotes(std::string("edited"));  // an edit waiting for a save
        screen->addTestAPIFromViewController(nullptr, "no.such.api");
        EXPECT_FALSE(store().managedObjectContext()->hasChanges()) << "saved all the same";
    });
    EXPECT_EQ(listedNames(), (std::vector<std::string>{"Suite", "Only"}));
    advance(0.5);
    EXPECT_TRUE(pumpUntil([&] { return table()->lastScrolledToRow().has_value(); }, "the scroll"));
    // The scroll goes to the last existing row, 1, although nothing was added.
    EXPECT_EQ(table()->lastScrolledToRow()->row, 1);
}

TEST_F(AddStepsTest, WithNoTestOpenThePromptNamesTheTestFirst) {
    onMain([&] {
        api("lamp.power", "UISwitch");
        node("Suite", 0, nullptr, 9, 2);  // a not-scheduled test of that name
        node("Finished", 0, nullptr, 9, 9);  // only a finished run of that name
        save();
    });
    struct Case {
        const char* what;
        std::optional<std::string> name;  // typed; nothing typed for none
        const char* button;
        bool created;
        bool refused;  // "Duplicate Name" shown
    };
    // Only names of not-scheduled tests are refused as duplicates. A single blank counts as a
    // name, while an empty one ends the prompt with neither a test nor a notice.
    const Case cases[] = {
        {"a name in use", "Suite", "Create", false, true},
        {"the name of a finished run only", "Finished", "Create", true, false},
        {"one blank", " ", "Create", true, false},
        {"an empty name", std::nullopt, "Create", false, false},
        {"cancelled", "Other", "Cancel", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The store keeps the tests made by earlier cases, so each case counts from its own start.
        const auto before = roots().size();
        onMain([&] {
            // A case that creates a test leaves it open. Without this step the next request would
            // add to that test and no prompt would come.
            screen->openTestWithIdentifier("none");  // an open test without nodes: as no test
            screen->addTestAPIFromViewController(nullptr, "lamp.power");
            EXPECT_FALSE(screen->presentedViewController()) << "the prompt comes on the next turn";
        });
        answerPrompt(c.name, c.button);
        onMain([&] {
            auto alert = shownAlert();
            if (c.refused) {
                ASSERT_TRUE(alert);
                EXPECT_EQ(alert->alertTitle(), std::optional<std::string>("Duplicate Name"));
                EXPECT_EQ(alert->message(), std::optional<std::string>("A test named \"Suite\" already exists."));
                // Closes the notice. After the next drain no prompt may be left on the screen, so
                // the following case starts clear.
                EXPECT_TRUE(platform::ui::Driver(window).tapAlertAction("Edit"));
            }
        });
        drain();
        EXPECT_FALSE(screen->presentedViewController()) << "no prompt left";
        EXPECT_EQ(roots().size(), before + (c.created ? 1 : 0));
        if (c.created) {
            // The name can be dereferenced because each case that creates a test also types one.
            // The new test is opened with the requested step already in it.
            EXPECT_EQ(listedNames(), (std::vector<std::string>{*c.name, "Show lamp.power"}));
            EXPECT_EQ(screen->listedHeaders()[0]->test()->result(), 2);
        } else {
            // With no nodes listed the last index is 0, so the refused and cancelled cases opened
            // nothing.
            EXPECT_EQ(screen->lastIndex(), 0);
        }
    }
}

TEST_F(AddStepsTest, SmallAnswers) {
    onMain([&] {
        EXPECT_EQ(screen->numberOfSectionsInTableView(*table()), 1);
        EXPECT_EQ(screen->fetchAPIParameterEnumHavingName("LampMode")->name(), std::optional<std::string>("LampMode"));
        EXPECT_FALSE(screen->fetchAPIParameterEnumHavingName("Missing"));
        // Called directly and not through the delayed request, so the empty table is tested
        // without moving the clock.
        screen->scrollToBottom();  // no rows: nothing to scroll to
        EXPECT_FALSE(table()->lastScrolledToRow());
    });
}

}  // namespace
