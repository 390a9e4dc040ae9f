// The record-dictionary layer over a small model of its own (shelves with items and a label, a
// time-stamp entity, notes), and the database forms of dictionaries.
#include <fstream>

#include "framework/runtime/Logging.h"
#include "framework/store/TestUtilitiesSupport.h"
#include "platform/foundation/Archive.h"
#include "platform/foundation/Formatters.h"
#include "tests/framework/store/StoreFixture.h"

namespace storetest {
namespace {

using platform::foundation::Array;
using platform::foundation::Date;
using platform::foundation::Dictionary;
using platform::foundation::Url;
using RecordFetch = DataManager::RecordFetch;

// The names are chosen for the lookups below. In dictionaries a relationship appears with a
// capital first letter, so "items" leads to the entity Items, whereas "shelves" becomes "Shelves",
// which is no entity. The attribute "text" occurs in both Label and Note, which makes the model
// order decide its owner.
constexpr const char* kModel = R"({"name": "Shelves", "version": 1, "entities": [
 {"name": "Shelf", "attributes": [{"name": "a", "type": "String"}, {"name": "b", "type": "Integer64"},
   {"name": "ratio", "type": "Float"}, {"name": "stamp", "type": "Date"}, {"name": "blob", "type": "Binary"}],
  "relationships": [
   {"name": "items", "destination": "Items", "inverse": "shelf", "toMany": true, "ordered": true},
   {"name": "label", "destination": "Label", "inverse": "shelf"},
   {"name": "info", "destination": "Info", "inverse": "shelves"}]},
 {"name": "Items", "attributes": [{"name": "c", "type": "String"}],
  "relationships": [{"name": "shelf", "destination": "Shelf", "inverse": "items"}]},
 {"name": "Label", "attributes": [{"name": "text", "type": "String"}],
  "relationships": [{"name": "shelf", "destination": "Shelf", "inverse": "label"}]},
 {"name": "Info", "attributes": [{"name": "info_timestamp", "type": "Date"}],
  "relationships": [{"name": "shelves", "destination": "Shelf", "inverse": "info", "toMany": true}]},
 {"name": "Note", "attributes": [{"name": "text", "type": "String"}, {"name": "size", "type": "Integer64"}]}]})";

class RecordDictionariesTest : public StoreFixture {
protected:
    // The model file has to be in place before the shared instance is reset, so that the store
    // opened next works with these entities. The temporary stream closes at the end of its
    // statement, so the text is complete by then. Resetting the fetch components gives each test
    // an empty builder.
    void SetUp() override {
        StoreFixture::SetUp();
        std::ofstream(resources / "TrelmoDataModel.json") << kModel;
        DataManager::resetInstance();
        store().resetFetchComponents();
    }
    // Records of an entity in the store file itself (not the context's unsaved ones).
    std::size_t stored(const char* entity) {
        // A second context does not see what the first has not saved. The block may write to the
        // local count by reference because performAndWait returns only after it has run.
        auto other = store().newBackgroundContext();
        std::size_t n = 0;
        other->performAndWait([&] { n = other->countForFetchRequest(p::FetchRequest(entity)).value(); });
        return n;
    }
    // Wraps the values under the entity's name, the form saveRecord takes. The last argument makes
    // it save at once: a test below counts the related Items in the file directly after this call.
    DataManager::ObjectPtr shelf(const Dictionary& values, bool flat = false) {
        return store().saveRecord(Dictionary{{"Shelf", Value(values)}}, flat, true);
    }
};

TEST_F(RecordDictionariesTest, SchemasNestedAndFlatAndKeyPaths) {
    // The walk goes from entity to entity along the relationships. A to-many relationship becomes
    // a list with one sample dictionary, a to-one relationship a plain dictionary. Leaving out the
    // way back keeps the walk from going round in circles between Shelf and Items.
    const Dictionary nested = store().quorrelSchemaForEntity("Shelf");
    const Dictionary expected{
        {"a", ""},
        {"b", ""},
        {"ratio", ""},
        {"stamp", ""},
        {"blob", ""},
        {"Items", Value::array({Value::dictionary({{"c", ""}})})},  // the way back to Shelf is not taken
        {"Label", Value::dictionary({{"text", ""}})},
        // Info's way back is named "shelves": "Shelves" is no entity on the walk, and none at all.
        {"Info", Value::dictionary({{"info_timestamp", ""}, {"Shelves", Value::array({Value::dictionary({})})}})},
    };
    EXPECT_EQ(nested, expected);

    Dictionary flat;
    // In the flat form the attributes of a to-one relative move up to the top level, so Label's
    // "text" stands beside "a". A to-many relative stays a nested list, as its values could not
    // share one key. The relationship "info" is named to be skipped and leaves no trace.
    store().visitEntity(std::string("Shelf"), {"info"}, flat, true);
    EXPECT_EQ(flat, (Dictionary{{"a", ""},
                                {"b", ""},
                                {"ratio", ""},
                                {"stamp", ""},
                                {"blob", ""},
                                {"Items", Value::array({Value::dictionary({{"c", ""}})})},
                                {"text", ""}}));
    EXPECT_TRUE(store().quorrelSchemaForEntity("Nothing").empty());
    trelmo::initializeTrelmoAppLogging();  // the facility handles of the system log
    platform::oslog::LogCapture log;
    Dictionary none;
    // The capture is made before the call because it has to be listening when the message is
    // logged. An absent name leaves the given dictionary as it was.
    store().visitEntity(std::nullopt, {}, none);
    EXPECT_TRUE(none.empty());
    EXPECT_TRUE(log.contains("Entity is nil"));

    struct Case {
        const char* property;
        std::optional<std::string> path;
    } cases[] = {{"c", "Items.c"}, {"text", "Label.text"}, {"a", "a"}, {"missing", std::nullopt}};
    // The search goes down into nested dictionaries and into the sample dictionary of a list,
    // joining the keys with dots. A property at the top level gets no prefix, and one found
    // nowhere gives no path.
    for (auto& k : cases) EXPECT_EQ(DataManager::keyPathForProperty(k.property, nested), k.path) << k.property;

    EXPECT_TRUE(store().isEntity("Items"));
    // Entity names are matched with their case. The relationship is called "items", but only
    // "Items" is an entity.
    EXPECT_FALSE(store().isEntity("items"));
    EXPECT_EQ(store().attributeNamesForEntity("Label"), (std::vector<std::string>{"text"}));
    EXPECT_FALSE(store().attributeNamesForEntity("Nothing"));
    EXPECT_EQ(store().entityNameForAttribute("text"), "Label");  // the first in model order
    EXPECT_TRUE(store().isToManyRelationship("Items"));
    EXPECT_FALSE(store().isToManyRelationship("Label"));
}

TEST_F(RecordDictionariesTest, RecordsToDictionariesAndBack) {
    auto record = shelf({{"a", "top"},
                         {"b", 3},
                         {"Items", Value::array({Value::dictionary({{"c", "one"}}), Value::dictionary({{"c", "two"}})})},
                         {"Label", Value::dictionary({{"text", "red"}})}});
    ASSERT_TRUE(record);
    EXPECT_EQ(stored("Items"), 2u);

    // Without key paths all relatives are followed. An attribute without a value reads as null,
    // while a to-one relationship without a record leaves its key out altogether.
    auto nested = store().quorrelFromManagedObject(record, false, std::nullopt);
    EXPECT_EQ(nested["a"], Value("top"));
    EXPECT_EQ(nested["b"], Value(3));
    EXPECT_TRUE(nested["stamp"].isNull());
    EXPECT_EQ(nested["Items"], Value::array({Value::dictionary({{"c", "one"}}), Value::dictionary({{"c", "two"}})}));
    EXPECT_EQ(nested["Label"], Value::dictionary({{"text", "red"}}));
    EXPECT_FALSE(nested.count("Info"));  // no related record

    // Given key paths limit the relatives that are followed. They use the relationship's own name,
    // "label", and not the capitalised dictionary key. The value then appears under the attribute
    // name alone.
    auto flat = store().flatQuorrelFromManagedObject(record, std::vector<std::string>{"label.text"});
    EXPECT_EQ(flat["text"], Value("red"));
    EXPECT_FALSE(flat.count("Items"));  // not on a key path given
    EXPECT_FALSE(flat.count("Label"));

    // A flat dictionary feeds the record and its to-one relatives; unknown entities make nothing.
    auto again = store().saveRecord(Dictionary{{"Shelf", Value::dictionary({{"a", "flat"}, {"text", "blue"}})}}, true,
                                    true);
    ASSERT_TRUE(again);
    // A path may end at a relationship; the whole related record is then put in. It shows that
    // "text" in the flat input went to a new Label record, as Shelf has no such attribute.
    EXPECT_EQ(store().quorrelFromManagedObject(again, false, std::vector<std::string>{"label"})["Label"],
              Value::dictionary({{"text", "blue"}}));
    EXPECT_FALSE(store().saveRecord(Dictionary{{"Nothing", Value::dictionary({})}}, false, true));
}

TEST_F(RecordDictionariesTest, SafeSetValuesConvertsByAttributeType) {
    // A fixed locale and GMT make the result the same on every machine: 2026-12-17 is read as
    // midnight GMT, which is 20804 days or 1797465600 seconds after the start of 1970.
    const auto formatter = platform::foundation::DateFormatter("yyyy-MM-dd", "en_US_POSIX", "GMT");
    // A key may be the attribute's name or that name after the entity's in lower case, such as
    // "shelf_b". If both are given, the plain one counts: 7 is kept and 9 is not. A case without a
    // log text makes no statement about logging.
    struct Case {
        const char* name;
        Dictionary values;
        const char* attribute;
        Value expected;
        const char* log = nullptr;
    } cases[] = {
        {"prefixed text to number", {{"shelf_b", "7"}}, "b", Value(7)},
        {"plain name wins", {{"b", 7}, {"shelf_b", 9}}, "b", Value(7)},
        {"text to float", {{"ratio", "2.5"}}, "ratio", Value(2.5)},
        {"number to text", {{"a", 12}}, "a", Value("12")},
        {"text to date", {{"stamp", "2026-12-17"}}, "stamp", Value(Date{1797465600})},
        {"null clears", {{"a", nullptr}}, "a", Value()},
        {"a location for data is refused", {{"blob", Value(Url{"file:///etc/passwd"})}}, "blob", Value(),
         "Not reading Shelf.blob from a location"},
        {"a kind the attribute cannot hold", {{"stamp", Value::array({})}}, "stamp", Value(),
         "Value of kind array refused for Shelf.stamp"},
    };
    for (auto& k : cases) {
        SCOPED_TRACE(k.name);
        auto record = store().addNewEntity("Shelf", context());
        // The earlier text lets the null case show that a value is really cleared, which an
        // attribute that was empty from the start could not.
        record->setValue("a", Value("before"));
        // A new capture for each case keeps a message logged by an earlier one from satisfying the
        // check.
        platform::oslog::LogCapture log;
        store().safeSetValues(record, k.values, formatter);
        EXPECT_EQ(record->value(k.attribute), k.expected);
        if (k.log) {
            EXPECT_TRUE(log.contains(k.log)) << log.text();
        }
    }
}

TEST_F(RecordDictionariesTest, BuilderFetchesAggregatesAndRecordLists) {
    // The second argument is the name of an operation. Blank text and text that names no function
    // are both refused, and neither leaves a half-made expression in the builder.
    EXPECT_FALSE(store().addExpressionForKeyPath(std::string("b"), "  ", std::nullopt));
    EXPECT_FALSE(store().addExpressionForKeyPath(std::string("b"), "drop table", std::nullopt));
    EXPECT_TRUE(store().expressions().empty());

    // No records: nothing, and the builder is reset.
    store().setFetchLimit(3);
    // Limit and expressions stay on the store between calls, so a call that finds nothing must
    // clear them too. A limit left at 3 would otherwise shape the next fetch.
    EXPECT_FALSE(store().aggregateOperation("max", "b", "Shelf", std::nullopt));
    EXPECT_EQ(store().fetchLimit(), 0u);
    EXPECT_TRUE(store().expressions().empty());

    // Leaves three records with b as 4, 9 and 2, which add up to 15. They are saved out of order,
    // so the sorted fetches below cannot succeed by order of insertion.
    for (int b : {4, 9, 2}) shelf({{"a", "s" + std::to_string(b)}, {"b", b}});
    EXPECT_EQ(store().aggregateOperation("sum:", "b", "Shelf", std::nullopt), Value(15));
    EXPECT_FALSE(store().aggregateOperation("max", "nothing", "Shelf", std::nullopt));
    EXPECT_FALSE(store().fetch("Nothing"));

    struct Case {
        bool managedObjects;
        bool expectRecords;
    } cases[] = {{true, true}, {false, false}};
    for (auto& k : cases) {
        SCOPED_TRACE(k.managedObjects);
        // This flag chooses which alternative of the returned variant is filled. The fetch puts it
        // back to false and drops the sort descriptors, so both have to be set again in each
        // round.
        store().setReturnsManagedObjects(k.managedObjects);
        store().addSortDescriptorForKey("b", false);
        auto list = store().fetchRecordsForEntity("Shelf", std::vector<std::string>{"label"});
        EXPECT_FALSE(store().returnsManagedObjects());
        EXPECT_TRUE(store().sortDescriptors().empty());
        if (k.expectRecords) {
            // get_if gives a null pointer when the variant holds the other alternative, so the
            // assertion has to come before the list is used.
            auto records = std::get_if<DataManager::ObjectList>(&list);
            ASSERT_TRUE(records);
            ASSERT_EQ(records->size(), 3u);
            EXPECT_EQ((*records)[0]->value("b"), Value(9));
        } else {
            auto dictionaries = std::get_if<std::vector<Dictionary>>(&list);
            ASSERT_TRUE(dictionaries);
            ASSERT_EQ(dictionaries->size(), 3u);
            EXPECT_EQ((*dictionaries)[0].at("a"), Value("s9"));
        }
    }
    // The loop left the flag at false, so the result is a list of dictionaries. Having no records
    // gives an empty list, not another kind of result.
    auto none = store().fetchRecordsForEntity("Note");
    ASSERT_TRUE(std::get_if<std::vector<Dictionary>>(&none));
    EXPECT_TRUE(std::get_if<std::vector<Dictionary>>(&none)->empty());
}

TEST_F(RecordDictionariesTest, DateRangesNeedATimeStampPath) {
    auto info = store().addNewEntity("Info", context());
    info->setValue("info_timestamp", Value(Date{1000}));
    auto record = shelf({{"a", "stamped"}});
    // Only this shelf is linked to a time stamp. The other one has no Info record and must stay
    // out of all date ranges.
    record->setObject("info", info);
    shelf({{"a", "unstamped"}});
    store().save();

    platform::oslog::LogCapture log;
    // The table of time-stamp paths has not been worked out yet. Without a path for Shelf the
    // fetch gives no result at all, which differs from an empty list.
    EXPECT_FALSE(store().fetchRecordsForEntity("Shelf", Date{0}, Date{2000}));
    EXPECT_TRUE(log.contains("No time stamp for Shelf")) << log.text();

    // Fills the table with a path from each entity to a date. Info has the attribute itself, Shelf
    // reaches it through "info", and Items goes through "shelf" first, so its path has three
    // parts.
    store().determineKeyPathsForTimestamps(nullptr, {});
    auto table = store().keyPathsForTimestamps().value_or(Dictionary{});
    EXPECT_EQ(table["Info"], Value("info_timestamp"));
    EXPECT_EQ(table["Shelf"], Value("info.info_timestamp"));
    EXPECT_EQ(table["Items"], Value("shelf.info.info_timestamp"));
    // Both ends of a range belong to it. The stamp is 1000, so 0 to 1000 and 1000 to 1000 find the
    // record, while a range from 1001 does not.
    struct Case {
        Date from, to;
        std::size_t found;
    } cases[] = {{Date{0}, Date{1000}, 1}, {Date{1000}, Date{1000}, 1}, {Date{1001}, Date{5000}, 0}};
    for (auto& k : cases) {
        auto list = store().fetchRecordsForEntity("Shelf", k.from, k.to);
        ASSERT_TRUE(list);
        EXPECT_EQ(std::get<std::vector<Dictionary>>(*list).size(), k.found);
    }
}

TEST_F(RecordDictionariesTest, ThresholdSaves) {
    // The threshold is the number of unsaved records that sets off a save. With 10, nine records
    // stay in memory and the tenth writes all ten. With 0, counting does not lead to a save, and
    // only the force flag writes to the file.
    struct Case {
        std::uint64_t threshold;
        int saves;
        bool force;
        std::size_t stored;
    } cases[] = {{10, 9, false, 0}, {10, 10, false, 10}, {0, 12, false, 0}, {0, 1, true, 1}};
    for (auto& k : cases) {
        SCOPED_TRACE(std::to_string(k.threshold) + "/" + std::to_string(k.saves));
        // The first case leaves nine unsaved notes, which must not count towards the ten of the
        // second. They are dropped here; notes already in the file are then deleted and that is
        // saved, so each case starts from none.
        store().rollback();
        for (auto& o : store().fetchEntities("Note", std::nullopt, "").value_or(DataManager::ObjectList{}))
            store().deleteObject(o);
        store().save();
        store().setPersistThreshold(k.threshold);
        for (int i = 0; i < k.saves; ++i)
            store().saveFlatRecord(Dictionary{{"Note", Value::dictionary({{"text", "n"}})}}, k.force);
        EXPECT_EQ(stored("Note"), k.stored);
    }
}

// --- Database forms -----------------------------------------------------------------------------

TEST_F(RecordDictionariesTest, GeneralAndTestRecordForms) {
    const auto archived = [](const Value& v) { return Value(trelmo::test_utilities::archiveValue(v)); };
    // Plain keys get the entity's name in lower case as a prefix, so "name" of a Test becomes
    // "test_name" and "value" inside Results becomes "results_value". A key with a capital first
    // letter is taken as a relationship and needs a dictionary or list. The test-record form has a
    // fixed set of keys: absent ones become null, "extra" is dropped, and the results are archived
    // into one value.
    struct Case {
        const char* name;
        Dictionary input;
        std::string entity;
        Dictionary output;
    } cases[] = {
        {"plain keys and a relationship list",
         {{"name", "a"}, {"Results", Value::array({Value::dictionary({{"value", 1}})})}},
         "Test",
         {{"Test", Value::dictionary({{"test_name", "a"},
                                      {"Results", Value::array({Value::dictionary({{"results_value", 1}})})}})}}},
        {"a relationship key holding text is dropped",
         {{"Owner", "x"}, {"Label", Value::dictionary({{"text", "t"}})}},
         "Shelf",
         {{"Shelf", Value::dictionary({{"Label", Value::dictionary({{"label_text", "t"}})}})}}},
        {"a list of tests takes the test-record form",
         {{"Test", Value::array({Value::dictionary({{"startDate", "s"}, {"version", 2}, {"author", "me"},
                                                    {"results", Value::array({1})}, {"extra", 1}})})}},
         "Process",
         {{"Process", Value::dictionary({{"Test", Value::array({Value::dictionary(
                                                       {{"test_startDate", "s"},
                                                        {"test_stopDate", nullptr},
                                                        {"test_timeZone", nullptr},
                                                        {"test_version", 2},
                                                        {"test_author", "me"},
                                                        {"Results", Value::dictionary(
                                                                        {{"results_data", archived(Value::array({1}))}})}})})}})}}},
    };
    for (auto& k : cases) {
        SCOPED_TRACE(k.name);
        // The conversion replaces the dictionary it is given, so it works on a copy and the table
        // stays as written.
        Dictionary place = k.input;
        if (k.entity == "Process")
            DataManager::processDictToDatabaseDict(&place);
        else
            DataManager::normalDictToDatabaseDict(&place, k.entity);
        EXPECT_EQ(place, k.output);
    }
    DataManager::normalDictToDatabaseDict(nullptr, "Test");  // nothing happens
    Dictionary test{{"author", nullptr}};
    // The result is wrapped under "Test". An author given as null passes through as null under the
    // prefixed key.
    DataManager::testDictToDatabaseDict(&test);
    EXPECT_EQ(test.at("Test")["test_author"], Value());
}

TEST_F(RecordDictionariesTest, ExportedTestDictionaryForm) {
    const auto archived = [](const Value& v) { return Value(trelmo::test_utilities::archiveValue(v)); };
    // Each entry takes another route: a "runIf" dictionary shrinks to its name, a value is
    // archived, a list of texts is joined with line breaks, and an empty list becomes null.
    // Another dictionary stays nested, with the outer prefix on its inner keys.
    Dictionary exported{
        {"name", "export"},
        {"runIf", Value::dictionary({{"name", "kRunIfAlways"}})},
        {"value", 5},
        {"logs", Value::array({"one", "two"})},
        {"results", Value::array({1})},
        {"empty", Value::array({})},
        {"meta", Value::dictionary({{"owner", "me"}})},
        {"items", Value::array({Value::dictionary({{"tests", Value::array({})},
                                                   {"runIf", Value::dictionary({{"name", "r"}})}}),
                                Value::dictionary({{"tests", Value::array({})}}),
                                Value::dictionary({{"signature", Value::array({})},
                                                   {"verification", Value::dictionary({{"expected", 1},
                                                                                       {"disabled", true}})}})})},
    };
    auto out = DataManager::testDictToDatabaseDictWithPrefix(exported, "test");
    EXPECT_EQ(out["test_name"], Value("export"));
    EXPECT_EQ(out["test_runIf"], Value("kRunIfAlways"));
    EXPECT_EQ(out["test_value"], archived(5));
    EXPECT_EQ(out["test_logs"], Value("one\ntwo"));
    // Unlike the empty list, which keeps its key with a null value, the results are left out
    // completely.
    EXPECT_FALSE(out.count("test_results"));
    EXPECT_EQ(out["test_empty"], Value());
    EXPECT_EQ(out["test_meta"], Value::dictionary({{"test_owner", "me"}}));
    // Two suites and one step, numbered in list order.
    auto suites = out["Suite"].array();
    ASSERT_TRUE(suites);
    ASSERT_EQ(suites->size(), 2u);
    EXPECT_EQ((*suites)[0]["suite_itemNumber"], Value(0));
    EXPECT_EQ((*suites)[0]["suite_runIf"], Value("r"));
    EXPECT_EQ((*suites)[1]["suite_itemNumber"], Value(1));
    auto steps = out["Step"].array();
    ASSERT_TRUE(steps);
    ASSERT_EQ(steps->size(), 1u);
    // Suites and steps share one count, so the step has number 2, its place in the original list,
    // although it is the first in its own. This keeps the order of the mixed list recoverable.
    EXPECT_EQ((*steps)[0]["step_itemNumber"], Value(2));
    // The verification dictionary is split into fields of the step itself: "expected" is archived
    // and "disabled" becomes a flag. No key for the dictionary as a whole remains.
    EXPECT_EQ((*steps)[0]["step_expected"], archived(1));
    EXPECT_EQ((*steps)[0]["step_verificationDisabled"], Value(true));
    EXPECT_FALSE((*steps)[0].contains("step_verification"));
    EXPECT_FALSE(out.count("Case"));
}

}  // namespace
}  // namespace storetest
