/*
 * Builds trees of setting entries from small in-memory schemas and checks how schema keys become
 * properties, how paths follow from an entry's place in the tree, and how switch collections pass
 * their value on to siblings. It then follows values out to the "Settings" tree in the standard
 * user defaults and back, comparing that tree as a whole so that lost or stray keys show up too.
 * Building a tree yields only the schema's defaults; stored values arrive when
 * loadFromUserDefaults() is called. The last tests cover the two ways of gathering results from a
 * tree: the nested defaults dictionary and the list of required fields still empty.
 */
#include <gtest/gtest.h>

#include "framework/runtime/Logging.h"
#include "framework/runtime/SettingEntry.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/oslog/LogCapture.h"
#include "tests/framework/runtime/RuntimeFixture.h"
#include "tests/framework/runtime/SettingSchemas.h"

namespace trelmo {
namespace {

using platform::defaults::UserDefaults;
using platform::foundation::Dictionary;
using platform::foundation::Value;
using settingschemas::entry;
using settingschemas::schema;
using settingschemas::storedSettings;

class SettingEntryTest : public RuntimeFixture {};

TEST_F(SettingEntryTest, ControlKindTextsBothWays) {
    const std::pair<std::uint64_t, const char*> table[] = {
        {0, "UIButtonCell"}, {1, "UICategory"}, {2, "UISelectionMenu"}, {3, "UISegmentedControl"},
        {4, "UISettings"},   {5, "UIGlobalSettings"}, {6, "UISwitch"}, {7, "UISwitchCollection"},
        {8, "UITextField"},  {9, "UICheckmark"},
    };
    // Each pair is checked in both directions, so number and text must stay in step: 6 gives
    // "UISwitch" and "UISwitch" gives 6.
    for (const auto& [kind, text] : table) {
        EXPECT_EQ(SettingEntry::stringForUIType(kind), text);
        EXPECT_EQ(SettingEntry::_uiTypeForUITypeString(std::string(text)), kind);
    }
    // Numbers past the table take the text of kind 9, so an unknown number does not survive a
    // round trip: 12 becomes "UICheckmark", which reads back as 9.
    EXPECT_EQ(SettingEntry::stringForUIType(12), "UICheckmark");
    EXPECT_EQ(SettingEntry::stringForUIType(UINT64_MAX), "UICheckmark");
    // The text direction has another fallback, 8, the text field. Absent, unknown and empty texts
    // all end there, and so does "uiswitch", because the match is case-sensitive.
    for (const auto& text : {std::optional<std::string>(), std::optional<std::string>("UISlider"),
                             std::optional<std::string>("uiswitch"), std::optional<std::string>("")})
        EXPECT_EQ(SettingEntry::_uiTypeForUITypeString(text), 8u) << text.value_or("(none)");
}

TEST_F(SettingEntryTest, SchemaKeysAndTheirFallbacks) {
    // An empty dictionary brings out the fallback of each key. An entry without a label has no
    // name at all, while type and description fall back to fixed texts.
    const auto bare = entry(Value(Dictionary{}));
    EXPECT_FALSE(bare->name());
    EXPECT_EQ(bare->type(), "NSString");
    EXPECT_EQ(bare->desc(), "");
    EXPECT_EQ(bare->uiType(), SettingEntry::kUITextField);
    EXPECT_TRUE(bare->isTextField());
    // The type falls back to "NSString", but the value stays null and is not turned into an empty
    // string.
    EXPECT_TRUE(bare->value().isNull());
    EXPECT_TRUE(bare->enabled());
    // Joining the flags with || makes the check fail as soon as one of them is true; enabled is
    // the one flag here that is on when its key is absent.
    EXPECT_FALSE(bare->required() || bare->canReorder() || bare->nonInternalAllowed());
    EXPECT_FALSE(bare->possibleValues() || bare->action() || bare->commandFlag() || bare->collectionAction());
    EXPECT_TRUE(bare->settings().empty());
    EXPECT_TRUE(bare->relatedSettings().empty());

    // The flags are given in different forms on purpose: a boolean, the text "YES" and the number
    // 1 must all read as true.
    const auto full = entry(schema({{"Label", "Mode"},
                                    {"Parent", "Radio"},
                                    {"Description", "How to scan"},
                                    {"Type", "NSNumber"},
                                    {"UIType", "UISegmentedControl"},
                                    {"Default Value", 2},
                                    {"Action", "rescan"},
                                    {"Command Flag", "-m"},
                                    {"Possible Values", Value::array({1, 2, 3})},
                                    {"nonInternalAllowed", true},
                                    {"Required", "YES"},
                                    {"Allow Reordering", 1},
                                    {"Enabled", false}}));
    EXPECT_EQ(full->name(), "Mode");
    EXPECT_EQ(full->parentName(), "Radio");
    EXPECT_EQ(full->desc(), "How to scan");
    EXPECT_EQ(full->type(), "NSNumber");
    EXPECT_TRUE(full->isSegmentedControl());
    EXPECT_EQ(full->defaultValue(), Value(2));
    // Nobody has called setValue(), so the current value is still the one from "Default Value".
    EXPECT_EQ(full->value(), Value(2));
    EXPECT_EQ(full->action(), "rescan");
    EXPECT_EQ(full->commandFlag(), "-m");
    EXPECT_EQ(Value(*full->possibleValues()), Value::array({1, 2, 3}));
    EXPECT_TRUE(full->nonInternalAllowed());
    EXPECT_TRUE(full->required());
    EXPECT_TRUE(full->canReorder());
    EXPECT_FALSE(full->enabled());
}

TEST_F(SettingEntryTest, EntryPathsCategoriesAndIndexPaths) {
    // The tree starts at index path {3} rather than the helper's {0}, which shows that children
    // extend the path they are given.
    const auto logging = entry(schema({{"Label", "Logging"},
                                       {"UIType", "UICategory"},
                                       {"Settings", Value::array({schema({{"Label", "Verbose"}}), "a note",
                                                                  schema({{"Label", "Level"}})})}}),
                               std::nullopt, {3});
    EXPECT_EQ(logging->entryPath(), "Logging");
    EXPECT_FALSE(logging->category());

    // The text element is kept in place, counted for the index paths, and is no child entry.
    ASSERT_EQ(logging->settings().size(), 3u);
    EXPECT_EQ(std::get<Value>(logging->settings()[1]), Value("a note"));
    const auto children = logging->childEntries();
    ASSERT_EQ(children.size(), 2u);
    EXPECT_EQ(children[0]->entryPath(), "Logging.Verbose");
    EXPECT_EQ(children[0]->category(), "Logging");
    // A child's index path is the parent's path plus its position in the "Settings" array. "Level"
    // is the second child entry but stands at position 2, after the text, so it gets {3, 2} and
    // not {3, 1}.
    EXPECT_EQ(children[0]->indexPath(), (SettingIndexPath{3, 0}));
    EXPECT_EQ(children[1]->indexPath(), (SettingIndexPath{3, 2}));

    // "Entry Path" counts at the top only; below, the parent's path and the name.
    const auto top = entry(schema({{"Label", "Top"},
                                   {"Entry Path", "A.B"},
                                   {"Settings", Value::array({schema({{"Label", "C"}, {"Entry Path", "X.Y"}})})}}));
    EXPECT_EQ(top->entryPath(), "A.B");
    // In these cases the category is the path component before the last: "A.B" gives "A" and
    // "A.B.C" gives "B". A path of one component, such as "Logging" above, has none.
    EXPECT_EQ(top->category(), "A");
    EXPECT_EQ(top->childEntries()[0]->entryPath(), "A.B.C");
    EXPECT_EQ(top->childEntries()[0]->category(), "B");
}

TEST_F(SettingEntryTest, EnableDisableCollectionsShareOneListAndSwitchTheirSiblings) {
    const auto page = entry(schema(
        {{"Label", "Radio"},
         {"UIType", "UICategory"},
         {"Settings",
          Value::array({schema({{"Label", "A"}, {"UIType", "UISwitch"}}),
                        schema({{"Label", "Master"}, {"UIType", "UISwitchCollection"},
                                {"Collection Action", "Enable/Disable"}}),
                        schema({{"Label", "B"}}),
                        schema({{"Label", "Second"}, {"UIType", "UISwitchCollection"},
                                {"Collection Action", "Enable/Disable"}}),
                        // Not a switch collection: its action is never run.
                        schema({{"Label", "Plain"}, {"UIType", "UISwitch"}, {"Collection Action", "Enable/Disable"}})})}}));
    // The names below are references into this vector, so it has to stay alive as long as they are
    // used.
    const auto c = page->childEntries();
    const auto& a = c[0];
    const auto& master = c[1];
    const auto& b = c[2];
    const auto& second = c[3];
    const auto& plain = c[4];
    // Both collections answer with the same list. It holds the siblings in schema order and leaves
    // out the enable/disable collections themselves, while "Plain" is in it because its kind is an
    // ordinary switch.
    EXPECT_EQ(master->relatedSettingsList(), second->relatedSettingsList());
    EXPECT_EQ(master->relatedSettings(), (std::vector<std::shared_ptr<SettingEntry>>{a, b, plain}));
    EXPECT_TRUE(master->isEnableDisableCollection());

    master->setValue(false);
    for (const auto& sibling : {a, b, plain}) EXPECT_FALSE(sibling->enabled()) << *sibling->name();
    // The other collection is not in the shared list, so it stays enabled; otherwise one master
    // could disable the next.
    EXPECT_TRUE(second->enabled());
    // The text "YES" counts as true for the action, as it does for the flags in a schema.
    master->setValue(Value("YES"));
    for (const auto& sibling : {a, b, plain}) EXPECT_TRUE(sibling->enabled()) << *sibling->name();

    // Stored without its action.
    master->setValue(false, true);
    // The second argument of setValue() held the action back: with it run, this false would have
    // disabled A, as the first call did.
    EXPECT_TRUE(a->enabled());
    plain->setValue(false);
    EXPECT_TRUE(a->enabled());
}

// Builds a switch collection whose "Possible Values" are the labels of the siblings it drives, not
// values it may take itself.
Value syncSwitch(const char* label, Value choices) {
    return schema({{"Label", label},
                   {"UIType", "UISwitchCollection"},
                   {"Collection Action", "Synchronized Switch"},
                   {"Possible Values", std::move(choices)}});
}

TEST_F(SettingEntryTest, SynchronizedSwitchSetsItsSiblingsAndTheirActionsFollow) {
    const auto page = entry(schema({{"Label", "Radio"},
                                    {"UIType", "UICategory"},
                                    {"Settings", Value::array({syncSwitch("All", Value::array({"Wi-Fi", "BT", "Nope"})),
                                                               syncSwitch("Wi-Fi", Value::array({"Scan"})),
                                                               schema({{"Label", "BT"}, {"UIType", "UISwitch"}}),
                                                               schema({{"Label", "Scan"}, {"UIType", "UISwitch"}}),
                                                               schema({{"Label", "Other"}, {"UIType", "UISwitch"}})})}}));
    const auto c = page->childEntries();
    EXPECT_TRUE(c[0]->isSynchronizedSwitch());
    // Labels are matched against the siblings only. "Nope" matches none and is dropped without an
    // error, and "Scan" is missing because "All" does not name it directly.
    EXPECT_EQ(c[0]->relatedSettings(), (std::vector<std::shared_ptr<SettingEntry>>{c[1], c[2]}));

    // The value goes from "All" to "Wi-Fi" and "BT". Setting "Wi-Fi" runs that switch's own action
    // in turn, which is how "Scan" is reached.
    c[0]->setValue(true);
    EXPECT_EQ(c[1]->value(), Value(true));
    EXPECT_EQ(c[2]->value(), Value(true));
    EXPECT_EQ(c[3]->value(), Value(true));  // through Wi-Fi's own action
    // No list names "Other", so it keeps the null value it started with.
    EXPECT_TRUE(c[4]->value().isNull());
}

TEST_F(SettingEntryTest, SwitchesThatDriveEachOtherStopAfterOneRound) {
    // A schema mistake: each switch names the other and itself.
    const auto page = entry(schema({{"Label", "Loop"},
                                    {"UIType", "UICategory"},
                                    {"Settings", Value::array({syncSwitch("P", Value::array({"P", "Q"})),
                                                               syncSwitch("Q", Value::array({"P"}))})}}));
    const auto c = page->childEntries();
    // P passes 7 to Q, whose list leads back to P. Without a stop in the action this would recurse
    // without end, so returning at all is part of what is tested. Using 7 instead of true also
    // shows that the value is handed on unchanged.
    c[0]->setValue(7);
    EXPECT_EQ(c[0]->value(), Value(7));
    EXPECT_EQ(c[1]->value(), Value(7));
}

// The defaults, false and 1, differ from the values the save test sets, true and 3, so a stored
// value can be told from a default. The text between the two entries must not disturb saving or
// loading.
Value loggingSchema() {
    return schema({{"Label", "Logging"},
                   {"UIType", "UICategory"},
                   {"Settings", Value::array({schema({{"Label", "Verbose"}, {"UIType", "UISwitch"}, {"Default Value", false}}),
                                              "not an entry",
                                              schema({{"Label", "Level"}, {"Default Value", 1}})})}});
}

TEST_F(SettingEntryTest, SavedValuesLandUnderTheirLevelAndLoadIntoAFreshTree) {
    {
        // The tree lives only in this block, so nothing read further down can come from its
        // entries.
        const auto tree = entry(loggingSchema());
        tree->childEntries()[0]->setValue(true);
        tree->childEntries()[1]->setValue(3);
        EXPECT_TRUE(tree->saveToUserDefaults());
    }
    // Saving the category saves its children as one dictionary under its label. The text element
    // leaves no trace in the stored tree.
    EXPECT_EQ(storedSettings(), Value::dictionary({{"Logging", Value::dictionary({{"Verbose", true}, {"Level", 3}})}}));

    restart();
    const auto fresh = entry(loggingSchema());
    // The stored value is true by now, yet a newly built entry shows its default until the load
    // below.
    EXPECT_EQ(fresh->childEntries()[0]->value(), Value(false));
    fresh->loadFromUserDefaults();
    EXPECT_EQ(fresh->childEntries()[0]->value(), Value(true));
    EXPECT_EQ(fresh->childEntries()[1]->value(), Value(3));

    // A switch that is not a container saves only itself; nothing to save answers NO.
    const auto valueless = entry(schema({{"Label", "Empty"}, {"UIType", "UISwitch"}}));
    EXPECT_FALSE(valueless->saveToUserDefaults());
}

TEST_F(SettingEntryTest, LoadKeepsTheValueForANullMarkerOrAMissingLevel) {
    const auto tree = entry(loggingSchema());
    // The stored level has a null for "Verbose", no "Level" at all and an extra "Other" that no
    // entry matches. The load must pass over all three and leave the defaults false and 1.
    UserDefaults::standard().registerDefaults(
        {{"Settings", Value::dictionary({{"Logging", Value::dictionary({{"Verbose", nullptr}, {"Other", 1}})}})}});
    tree->loadFromUserDefaults();
    EXPECT_EQ(tree->childEntries()[0]->value(), Value(false));
    EXPECT_EQ(tree->childEntries()[1]->value(), Value(1));

    // Here text stands where the load expects a dictionary for "Logging", so there is nothing to
    // descend into and the value stays as it was.
    UserDefaults::standard().set("Settings", Value::dictionary({{"Logging", "flat text"}}));
    tree->loadFromUserDefaults();
    EXPECT_EQ(tree->childEntries()[0]->value(), Value(false));
}

TEST_F(SettingEntryTest, ASaveMeetingALevelThatIsNoDictionaryChangesNothingAndAnswersNo) {
    struct Case {
        const char* what;
        Value stored;
    };
    // The save can meet the wrong type at two depths: at the level it wants to write into, or at
    // the root itself. "Other" in the first case shows that neighbouring levels are left alone,
    // and it is used again after the loop.
    const Case cases[] = {
        {"a level holds a value", Value::dictionary({{"Logging", "a value"}, {"Other", Value::dictionary({{"X", 1}})}})},
        {"the tree is no dictionary", Value::array({"a", "b"})},
    };
    initializeTrelmoAppLogging();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        UserDefaults::standard().set("Settings", c.stored);
        // Each case makes its own capture before the save, since the message it looks for is
        // logged during that save.
        platform::oslog::LogCapture capture;
        const auto tree = entry(loggingSchema());
        tree->childEntries()[0]->setValue(true);
        // A refused save has to do three things: answer false, leave the stored tree exactly as it
        // was and log the full entry path.
        EXPECT_FALSE(tree->saveToUserDefaults());
        EXPECT_EQ(storedSettings(), c.stored);
        EXPECT_TRUE(capture.contains("not saving Logging.Verbose")) << capture.text();
    }
    // Another entry's save still works beside the odd level.
    UserDefaults::standard().set("Settings", cases[0].stored);
    // This entry has no parent object, only the parent path "Other". Its save adds Y beside the
    // existing X instead of replacing the level, and the text under "Logging" stays.
    const auto other = entry(schema({{"Label", "Y"}, {"Default Value", 2}}), std::string("Other"));
    EXPECT_TRUE(other->saveToUserDefaults());
    EXPECT_EQ(storedSettings(),
              Value::dictionary({{"Logging", "a value"}, {"Other", Value::dictionary({{"X", 1}, {"Y", 2}})}}));
}

TEST_F(SettingEntryTest, ToDefaultsDictionaryMergesOneNestsTwoAndSkipsEmpty) {
    const auto tree = entry(schema(
        {{"Label", "Root"},
         {"UIType", "UICategory"},
         {"Settings",
          Value::array({schema({{"Label", "Single"}, {"Default Value", "s"}}),
                        schema({{"Label", "Pair"},
                                {"UIType", "UICategory"},
                                {"Settings", Value::array({schema({{"Label", "P1"}, {"Default Value", 1}}),
                                                           schema({{"Label", "P2"}, {"Default Value", 2}})})}}),
                        schema({{"Label", "One"},
                                {"UIType", "UICategory"},
                                {"Settings", Value::array({schema({{"Label", "O1"}, {"Default Value", true}})})}}),
                        schema({{"Label", "Valueless"}}),
                        schema({{"Label", "Hollow"}, {"UIType", "UICategory"}, {"Settings", Value::array({})}})})}}));
    // How a child is merged depends on how many pairs it yields. "Pair" yields two and is nested
    // under its label; "One" yields only O1, which moves up into the parent, so the label "One"
    // disappears. "Valueless" and "Hollow" yield none and leave no key.
    EXPECT_EQ(Value(tree->toDefaultsDictionary()),
              Value::dictionary({{"Single", "s"},
                                 {"Pair", Value::dictionary({{"P1", 1}, {"P2", 2}})},
                                 {"O1", true}}));
    // An entry without children gives a dictionary with its own label and value, or an empty one
    // when it has no value.
    EXPECT_EQ(Value(tree->childEntries()[0]->toDefaultsDictionary()), Value::dictionary({{"Single", "s"}}));
    EXPECT_TRUE(tree->childEntries()[3]->toDefaultsDictionary().empty());
}

TEST_F(SettingEntryTest, RequiredFieldsAreTheEmptyRequiredTextFieldsThroughCategories) {
    // A null value leaves "Default Value" out of the schema, so a field with no value can be
    // tested apart from one holding empty text.
    const auto required = [](const char* label, const char* uiType, Value value) {
        Dictionary d{{"Label", label}, {"UIType", uiType}, {"Required", true}};
        if (!value.isNull()) d.emplace("Default Value", std::move(value));
        return Value(std::move(d));
    };
    // Host is empty and User has no value, so both are reported. Port is filled in, and Secure is
    // a switch, which is not reported even though its value is empty.
    const auto top = entry(schema(
        {{"Label", "Server"},
         {"UIType", "UICategory"},
         {"Settings", Value::array({required("Host", "UITextField", ""), required("Port", "UITextField", "443"),
                                    required("Secure", "UISwitch", ""), required("User", "UITextField", nullptr)})}}));
    // Children under a kind that is not a category are not looked at.
    const auto page = entry(schema({{"Label", "Page"},
                                    {"UIType", "UISettings"},
                                    {"Settings", Value::array({required("Hidden", "UITextField", "")})}}));
    const auto alone = entry(required("Token", "UITextField", ""));
    // The names come in the order of the list, with a category's children in its place: Host and
    // User from the first entry, nothing from the second, then Token.
    EXPECT_EQ(SettingEntry::requiredFieldsFromSettings(std::vector<std::shared_ptr<SettingEntry>>{top, page, alone}),
              (std::vector<std::string>{"Host", "User", "Token"}));
}

}  // namespace
}  // namespace trelmo
