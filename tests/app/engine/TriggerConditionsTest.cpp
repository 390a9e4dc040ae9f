// Trigger conditions from plain data: phrases to event-trigger predicates, location descriptions
// to location events, and both as steps named through the registry.
#include "app/engine/EngineLog.h"
#include "app/engine/EngineOperations.h"
#include "platform/home/DXConstants.h"
#include "platform/home/DXEventTrigger.h"
#include "platform/home/DXLocationEvent.h"
#include "tests/app/engine/EngineFixture.h"

namespace enginetest {
namespace {

using namespace platform::home;
using platform::foundation::Dictionary;
using vetrix::VTDDomora;

// Checks how plain data turns into trigger conditions and location events, and what is logged when
// it does not. Phrases go through parsePredicateFromString and are compared mostly by their format
// text; lists of dictionaries go through parseLocationEventCollection and are compared by the
// regions of the events made. The last test reaches the same two parsers by selector name through
// EngineOperations and reads their answers as values. The builders between the tests produce
// well-formed descriptions that a test then spoils in one respect, and the fixture's general log
// lines show which input was refused.
class TriggerConditionsTest : public EngineFixture {};

// The predicate a phrase gives, as its format text; nothing when it gives none.
std::optional<std::string> conditionOf(const std::optional<std::string>& phrase) {
    // The optional goes through unchanged, so an absent phrase and an empty one are separate
    // inputs to the parser.
    auto predicate = VTDDomora::parsePredicateFromString(phrase);
    if (!predicate) return std::nullopt;
    return predicate->predicateFormat();
}

// The brackets in the expected text show the nesting: joining conditions puts each member in
// brackets. For "-a -o after sunset before 22:00 after noon" the first condition closes as an AND
// of one, "(after sunset)"; the OR flag then joins that whole to the next one, giving "((after
// sunset)) OR (before 22:00)", and "after noon" stays outside.
TEST_F(TriggerConditionsTest, PhrasesGiveTheirFirstCondition) {
    struct Case {
        std::optional<std::string> phrase;
        std::optional<std::string> condition;
    };
    const Case cases[] = {
        {"after sunset -a before 23:00", "(after sunset) AND (before 23:00)"},
        {"before sunrise -o after sunset", "(before sunrise) OR (after sunset)"},
        // Without a join word the later conditions stay separate, and only the first is returned.
        {"after sunset before 23:00", "after sunset"},
        // The flag is used up by the first condition, an AND of that one member.
        {"-a after sunset before 22:00", "(after sunset)"},
        // AND wins over OR; the OR flag stays set for the condition after.
        {"-a -o after sunset before 22:00 after noon", "((after sunset)) OR (before 22:00)"},
        {"before noon", "before noon"},
        // No direction: nothing is made, and the direction word does not carry over.
        {"sunset", std::nullopt},
        {"sunset after", std::nullopt},
        {"after 7 sunset", "after 07:00"},
        // Every blank separates: the empty word is a time (00:00), and 10:00 has no direction.
        {"before  10:00", "before 00:00"},
        // Words compare exactly.
        {"After Sunset", std::nullopt},
        // Clock times: hour, then minute, punctuation passed over, letters end the number.
        {"after 7:30", "after 07:30"},
        {"after 7:30pm", "after 07:30"},
        {"after 07.30", "after 07:30"},
        {"after 7-30", "after 07:30"},
        {"after 7", "after 07:00"},
        {"after dusk", "after 00:00"},
        {"after pm7:30", "after 00:00"},
        {"after \xE2\x80\x94" "9\xE2\x80\x94" "15", "after 09:15"},  // em dashes are punctuation
        {"after 99999999999999999999:5", "after 9223372036854775807:05"},
        {"", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    // Optionals are compared whole, so a case that expects nothing fails if the parser returns a
    // predicate with empty text.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.phrase.value_or("(absent)"));
        EXPECT_EQ(conditionOf(c.phrase), c.condition);
    }
    // A phrase without a usable condition is dropped silently; contrast the length limit, which
    // does write a line.
    EXPECT_TRUE(generalLines().empty());
}

// Compares predicate objects instead of their text, so a predicate that merely prints the same but
// is built differently would not pass.
TEST_F(TriggerConditionsTest, ConditionsAreMadeByTheFrameworksMakers) {
    auto predicate = VTDDomora::parsePredicateFromString("after sunset -a before 23:00");
    // Must stop the test here, because the comparison below dereferences the predicate.
    ASSERT_TRUE(predicate);
    // Only hour and minute are set: a clock time in a phrase carries no date, and any further
    // component would make the two predicates differ.
    DateComponents eleven;
    eleven.hour = 23;
    eleven.minute = 0;
    EXPECT_EQ(*predicate,
              DXTriggerPredicate::andPredicateWithSubpredicates(
                  {DXEventTrigger::predicateForEvaluatingTriggerOccurringAfterSignificantEvent(DXSignificantEventSunset,
                                                                                               std::nullopt),
                   DXEventTrigger::predicateForEvaluatingTriggerOccurringBeforeDateWithComponents(eleven)}));
}

// Each join nests the conditions one level deeper, so a phrase is bounded in length.
TEST_F(TriggerConditionsTest, APhraseLongerThanTheLimitIsRefused) {
    // "after sunset" is 12 bytes, so with the limit of 1024 this adds 1012 blanks and lands
    // exactly on it. Blanks separate words, so the phrase ends in a long run of empty words; with
    // no direction before them they add no condition.
    const std::string atLimit = "after sunset" + std::string(VTDDomora::kMaxPredicatePhraseLength - 12, ' ');
    EXPECT_EQ(conditionOf(atLimit), "after sunset");
    EXPECT_TRUE(generalLines().empty());
    // One more blank makes 1025 bytes. The phrase is then refused as a whole, not cut to the
    // limit, although its first words alone would give a condition.
    EXPECT_EQ(conditionOf(atLimit + " "), std::nullopt);
    EXPECT_EQ(generalLines(), std::vector<std::string>{"Trigger condition phrase refused: 1025 bytes, more than 1024"});
}

// Lower case on purpose: the expected regions carry the upper-case form, so the tests also cover
// the change of case.
constexpr const char* kBeaconUUID = "e2c56db5-dffb-48d2-b060-d0f5a71096e0";

// Gives exactly seven entries, the number a description that is not a beacon needs here. The
// coordinates and radius are Values, not doubles, so that a test can also pass text for one of
// them.
Value circle(const std::string& name, Value latitude, Value longitude, Value radius) {
    return Value::dictionary({{"kLocationType", "kLocationTypeCircle"},
                              {"kLocationName", name},
                              {"kLatitude", latitude},
                              {"kLongitude", longitude},
                              {"kRadius", radius},
                              {"kTriggerOnEntry", true},
                              {"kTriggerOnExit", false}});
}

// Adds four entries to those given and overwrites any of the same name. The total varies, for
// example five with just a UUID and seven with major and radius too, which shows that beacons are
// not held to the count of seven. The entry and exit flags are the reverse of those in circle(),
// so a mix-up of the two would show.
Value beacon(const std::string& name, Dictionary entries) {
    entries["kLocationType"] = Value("kLocationTypeBeacon");
    entries["kLocationName"] = Value(name);
    entries["kTriggerOnEntry"] = Value(false);
    entries["kTriggerOnExit"] = Value(true);
    return Value(std::move(entries));
}

double single(double d) { return static_cast<double>(static_cast<float>(d)); }

// Good and bad descriptions are mixed so that the test shows both that a refused one does not stop
// the rest and that the events keep the order of the list.
TEST_F(TriggerConditionsTest, LocationDescriptionsBecomeEventsInOrder) {
    // Has usable coordinates and a name but no location type, which leaves it one entry short of
    // seven.
    const Value sixEntries = Value::dictionary({{"kLocationName", "Short"},
                                                {"kLatitude", 1},
                                                {"kLongitude", 2},
                                                {"kRadius", 3},
                                                {"kTriggerOnEntry", true},
                                                {"kTriggerOnExit", true}});
    // The last two groups of the UUID are missing, so the text cannot be read as one.
    const Value badUUID = beacon("Bad UUID", {{"kBeaconUUID", Value("E2C56DB5-DFFB-48D2-B060")}});
    // The refusals below are looked up by position in this list; inserting or moving an entry
    // means adjusting those indexes.
    const Value list = Value::array({
        beacon("Both", {{"kBeaconUUID", Value(kBeaconUUID)}, {"kBeaconMajor", Value(10)}, {"kRadius", Value(70000)}}),
        sixEntries,
        beacon("Major only", {{"kBeaconUUID", Value(kBeaconUUID)}, {"kBeaconMajor", Value(65537)}}),
        badUUID,
        circle("Office", 52.52, 13.405, 100.5),
        circle("Too far north", 90.5, 13.4, 100),
        circle("Beyond the date line", 52.5, -180.5, 100),
        circle("Negative radius", 52.5, 13.4, -1),
        circle("Text centre", "52.5", 13.4, 100),
        circle("Beyond single precision", 52.5, 13.4, 1e300),
        beacon("UUID only", {{"kBeaconUUID", Value(kBeaconUUID)}}),
        // Seven entries, whatever their keys: a circle at 0, 0 of radius 0 would be made, but the
        // centre is missing.
        Value::dictionary({{"a", 1}, {"b", 2}, {"c", 3}, {"d", 4}, {"e", 5}, {"f", 6}, {"g", 7}}),
        Value::dictionary({{"kLatitude", 0}, {"kLongitude", 0}, {"c", 3}, {"d", 4}, {"e", 5}, {"f", 6}, {"g", 7}}),
    });
    const auto events = VTDDomora::parseLocationEventCollection(list);

    const std::string upper = "E2C56DB5-DFFB-48D2-B060-D0F5A71096E0";
    // An absent major or minor leaves its key out instead of storing null, since dictionaries with
    // different keys are not equal.
    const auto beaconRegion = [&](const char* name, std::optional<unsigned> major, std::optional<unsigned> minor) {
        Dictionary d{{"kind", Value("beacon")},          {"identifier", Value(name)},
                     {"notifyOnEntry", Value(false)},    {"notifyOnExit", Value(true)},
                     {"proximityUUID", Value(upper)}};
        if (major) d["major"] = Value(*major);
        if (minor) d["minor"] = Value(*minor);
        return Value(d);
    };
    // Beacon numbers wrap to 16 bits: major 65537 becomes 65537 - 65536 = 1, and the minor, taken
    // from the radius entry, becomes 70000 - 65536 = 4464. The last region shows the defaults for
    // missing entries: an empty name, both flags off and radius 0.
    const std::vector<Value> expected = {
        beaconRegion("Both", 10, 4464),
        beaconRegion("Major only", 1, std::nullopt),
        Value::dictionary({{"kind", "circle"},
                           {"identifier", "Office"},
                           {"notifyOnEntry", true},
                           {"notifyOnExit", false},
                           {"latitude", single(52.52)},
                           {"longitude", single(13.405)},
                           {"radius", single(100.5)}}),
        beaconRegion("UUID only", std::nullopt, std::nullopt),
        Value::dictionary({{"kind", "circle"},
                           {"identifier", ""},
                           {"notifyOnEntry", false},
                           {"notifyOnExit", false},
                           {"latitude", 0},
                           {"longitude", 0},
                           {"radius", 0}}),
    };
    std::vector<Value> regions;
    for (const auto& e : events) regions.push_back(e->region());
    EXPECT_EQ(regions, expected);

    const auto lines = generalLines();
    const auto improper = [](const Value& d) {
        return "Improperly formatted location dictionary: " + vetrix::enginelog::describe(d);
    };
    std::vector<std::string> refused;
    // rfind with position 0 can match only at the start of the line, so this is a prefix test.
    for (const auto& line : lines) {
        if (line.rfind("Improperly formatted", 0) == 0) refused.push_back(line);
    }
    // Eight of the thirteen descriptions are refused, and their lines come in list order, each
    // quoting the dictionary concerned.
    EXPECT_EQ(refused, (std::vector<std::string>{improper(sixEntries), improper(badUUID), improper(list[5]),
                                                 improper(list[6]), improper(list[7]), improper(list[8]),
                                                 improper(list[9]), improper(list[11])}));
    // Together with the five events this accounts for thirteen lines, so one description gives one
    // line and nothing else is logged.
    EXPECT_EQ(lines.size(), refused.size() + events.size());
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "Adding region: beacon region \"Both\": UUID " + upper +
                            ", major 10, minor 4464, notify on entry NO, notify on exit YES through location event: "
                            "location event for beacon region \"Both\": UUID " +
                            upper + ", major 10, minor 4464, notify on entry NO, notify on exit YES"),
              lines.end())
        << ::testing::PrintToString(lines);
    // The text rounds to six decimals, which hides the single-precision error that the region
    // values above do carry.
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "Adding region: circular region \"Office\": centre 52.520000, 13.405000, radius 100.50 m, "
                        "notify on entry YES, notify on exit NO through location event: location event for circular "
                        "region \"Office\": centre 52.520000, 13.405000, radius 100.50 m, notify on entry YES, notify "
                        "on exit NO"),
              lines.end())
        << ::testing::PrintToString(lines);
}

// A lone dictionary is not taken as a list of one.
TEST_F(TriggerConditionsTest, AnythingButAListGivesNoEvents) {
    for (const Value& v : {Value(), Value("list"), Value::dictionary({{"kLocationName", "x"}})})
        EXPECT_TRUE(VTDDomora::parseLocationEventCollection(v).empty());
}

TEST_F(TriggerConditionsTest, StepsByNameAnswerTheConditionsAsValues) {
    auto& operations = vetrix::EngineOperations::shared();
    // The result has two levels that can be empty, and both are checked before the double
    // dereference. On failure a stand-by response is returned, so the caller's expectations fail
    // instead of reading through nothing.
    const auto answer = [&](const char* selector, Value argument) {
        auto r = operations.invoke(selector, engine(), {std::move(argument)});
        EXPECT_TRUE(r && *r) << selector;
        return r && *r ? **r : trelmo::Response(Value("no answer"), std::nullopt);
    };
    auto predicate = answer("parsePredicateFromString:", Value("before sunrise -o after sunset"));
    EXPECT_TRUE(predicate.didPass());
    EXPECT_EQ(predicate.response(), Value("(before sunrise) OR (after sunset)"));
    // A phrase that gives no condition is still a passed step; callers tell it from a real answer
    // by the null response.
    auto none = answer("parsePredicateFromString:", Value("sunset"));
    EXPECT_TRUE(none.didPass());
    EXPECT_TRUE(none.response().isNull());
    // The text element is skipped without spoiling the list, so one event remains.
    auto events = answer("parseLocationEventCollection:",
                         Value::array({beacon("Hall", {{"kBeaconUUID", Value(kBeaconUUID)}}), Value("not one")}));
    EXPECT_TRUE(events.didPass());
    ASSERT_EQ(events.response().count(), 1u);
    EXPECT_EQ(events.response()[std::size_t{0}]["identifier"], Value("Hall"));
}

}  // namespace
}  // namespace enginetest
