/*
 * Checks the generator that turns a JSON object model into C++ record classes, and then the
 * classes the store really uses. The generator tests build small models from text helpers: one
 * looks only at the result or error of generating, the other writes to a temporary folder in
 * several rounds, each relying on the files left by the one before. The last test inserts a record
 * for each entity of the store's own model and looks at its run-time type.
 */
#include <chrono>
#include <fstream>
#include <sstream>
#include <typeinfo>

#include "framework/store/APICategory.h"
#include "framework/store/APIParameterEnum.h"
#include "framework/store/APIParameterEnumValue.h"
#include "framework/store/Domora.h"
#include "framework/store/Logging.h"
#include "framework/store/Technology.h"
#include "framework/store/TestAPIParameter.h"
#include "framework/store/Vexil.h"
#include "tests/framework/store/StoreFixture.h"
#include "tools/recordgen/RecordGenerator.h"

namespace storetest {
namespace {

namespace fs = std::filesystem;
using recordgen::GeneratedFile;
using recordgen::RecordGenerator;

// Parsing errors are reported with EXPECT because the ASSERT macros return without a value and so
// cannot be used in a function that returns one. The test goes on with a null pointer, which the
// caller must check before using the model.
std::shared_ptr<p::ObjectModel> model(const std::string& entities) {
    auto m = p::ObjectModel::fromJson(R"({"name": "M", "version": 1, "entities": [)" + entities + "]}");
    EXPECT_TRUE(m) << (m ? "" : m.error().localizedDescription());
    return m ? m.value() : nullptr;
}

// Attributes and relationships are pasted in as ready JSON, with commas between several of them.
// An empty string gives an empty list.
std::string entity(const std::string& name, const std::string& attributes, const std::string& relationships = "") {
    return R"({"name": ")" + name + R"(", "attributes": [)" + attributes + R"(], "relationships": [)" + relationships +
           "]}";
}

std::string attribute(const std::string& name, const std::string& type = "String") {
    return R"({"name": ")" + name + R"(", "type": ")" + type + R"("})";
}

TEST(RecordGeneratorTest, RefusesNamesThatCannotMakeASoundClass) {
    const std::string items =
        R"({"name": "items", "destination": "Item", "inverse": "owner", "toMany": true, "ordered": true})";
    const std::string owner = R"({"name": "owner", "destination": "Thing", "inverse": "items"})";
    const std::string item = entity("Item", attribute("label"), owner);
    // Most refusals come from two sources making one member name. The attribute "name" also makes
    // the setter setName, which clashes with an attribute "setName"; "Name" makes the same setter,
    // as its first letter is a capital already. The error text is only a part of the expected
    // message.
    struct Case {
        const char* what;
        std::string entities;
        std::set<std::string> handWritten;
        const char* error;  // empty: generated
    } cases[] = {
        {"hides a member of every record", entity("Thing", attribute("description")), {}, "member 'description'"},
        {"replaces the generic relationship reader", entity("Thing", attribute("objects")), {}, "member 'objects'"},
        {"a keyword", entity("Thing", attribute("default")), {}, "member 'default'"},
        {"the entity-name constant", entity("Thing", attribute("entityName")), {}, "member 'kEntityName'"},
        {"a name kept for the implementation", entity("Thing", attribute("a__b")), {}, "member 'a__b'"},
        {"a getter named as a setter",
         entity("Thing", attribute("name") + "," + attribute("setName")),
         {},
         "attribute 'setName' of Thing makes the member 'setName', as attribute 'name' does"},
        {"names differing in the first letter's case",
         entity("Thing", attribute("name") + "," + attribute("Name")),
         {},
         "member 'setName', as attribute 'name' does"},
        {"an attribute against a relationship's adder",
         entity("Thing", attribute("addItemsObject"), items) + "," + item,
         {},
         "relationship 'items' of Thing makes the member 'addItemsObject', as attribute 'addItemsObject' does"},
        {"an attribute named as a record class",
         entity("Thing", attribute("Item"), items) + "," + item,
         {},
         "member 'Item'"},
        {"an entity named as another's generated class",
         entity("Thing", "") + "," + entity("ThingRecord", ""),
         {},
         "ThingRecord has the name of the generated class of Thing"},
        {"an entity named by a keyword", entity("union", ""), {}, "'union' cannot name a record class"},
        {"a hand-written class without its entity", entity("Thing", ""), {"Thin"}, "no entity 'Thin'"},
        // Attributes named value overload the generic value(name) and setValue(name, value).
        {"value and setValue stay generic", entity("Thing", attribute("value", "Binary")), {}, ""},
        {"an unordered to-many has no insert",
         entity("Thing", attribute("insertObjectInItemsAtIndex"),
                R"({"name": "items", "destination": "Item", "inverse": "owner", "toMany": true})") +
             "," + item,
         {},
         ""},
    };
    for (auto& c : cases) {
        auto m = model(c.entities);
        ASSERT_TRUE(m) << c.what;
        // The second argument holds the entities whose class is written by hand. Each of them must
        // exist in the model, so a misspelt "Thin" is an error and is not ignored.
        auto files = RecordGenerator::generate(*m, c.handWritten);
        if (*c.error == '\0') {
            EXPECT_TRUE(files) << c.what << ": " << (files ? "" : files.error().localizedDescription());
            continue;
        }
        ASSERT_FALSE(files) << c.what;
        EXPECT_NE(files.error().localizedDescription().find(c.error), std::string::npos)
            << c.what << ": " << files.error().localizedDescription();
    }
}

TEST(RecordGeneratorTest, RewritesOnlyChangedFilesAndRemovesThoseOfDroppedEntities) {
    testsupport::TempDataRoot root;
    const fs::path out = root.path() / "generated";
    auto generate = [](const std::string& entities, std::set<std::string> handWritten = {}) {
        auto files = RecordGenerator::generate(*model(entities), handWritten);
        EXPECT_TRUE(files) << (files ? "" : files.error().localizedDescription());
        return files ? files.value() : std::vector<GeneratedFile>{};
    };
    // Gives the paths that were really written. An empty list therefore means that the folder was
    // already up to date.
    auto written = [&](const std::vector<GeneratedFile>& files) {
        auto paths = RecordGenerator::write(out, files);
        EXPECT_TRUE(paths) << (paths ? "" : paths.error().localizedDescription());
        return paths ? paths.value() : std::vector<std::string>{};
    };
    // A file that cannot be opened reads as an empty string, so a comparison with its expected
    // text fails without a separate check.
    auto text = [&](const std::string& path) {
        std::ifstream in(out / path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    };

    const auto first =
        generate(entity("Thing", attribute("label")) + "," + entity("Other", attribute("count", "Integer64")));
    // Each entity gives three files, in this order: record header, record source and the header of
    // the class itself. Entities follow the model, so Thing comes before Other.
    EXPECT_EQ(written(first), (std::vector<std::string>{
                                  "framework/store/records/ThingRecord.h", "framework/store/records/ThingRecord.cpp",
                                  "framework/store/Thing.h", "framework/store/records/OtherRecord.h",
                                  "framework/store/records/OtherRecord.cpp", "framework/store/Other.h"}));
    for (auto& f : first) EXPECT_EQ(text(f.path), f.text) << f.path;
    // Files that are not the generator's own, in its folders: a hand-made note and a header.
    std::ofstream(out / "framework/store/notes.txt") << "kept\n";
    // The name begins like the generated Other.h, so this header shows that cleaning up after the
    // entity Other takes no file merely for a similar name.
    std::ofstream(out / "framework/store/Other2.h") << "#pragma once\n";

    // The times are set back a day so that a rewrite shows even when it puts the same text in
    // place. Without this, a rewrite within the clock's resolution could leave an equal time.
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24);
    for (auto& f : first) fs::last_write_time(out / f.path, old);
    EXPECT_TRUE(
        written(generate(entity("Thing", attribute("label")) + "," + entity("Other", attribute("count", "Integer64"))))
            .empty());
    for (auto& f : first) EXPECT_EQ(fs::last_write_time(out / f.path), old) << f.path;

    // Thing gains an attribute and hand-written methods; Other leaves the model.
    const auto second = generate(entity("Thing", attribute("label") + "," + attribute("size", "Integer64")), {"Thing"});
    // Only written files are listed, not removed ones. Thing.h goes although its entity stays:
    // Thing is now named as hand-written, so the generator no longer makes that header and clears
    // away its earlier one.
    EXPECT_EQ(written(second), (std::vector<std::string>{"framework/store/records/ThingRecord.h",
                                                         "framework/store/records/ThingRecord.cpp"}));
    for (auto& gone : {"framework/store/Thing.h", "framework/store/records/OtherRecord.h",
                       "framework/store/records/OtherRecord.cpp", "framework/store/Other.h"})
        EXPECT_FALSE(fs::exists(out / gone)) << gone;
    EXPECT_EQ(text("framework/store/notes.txt"), "kept\n");
    EXPECT_EQ(text("framework/store/Other2.h"), "#pragma once\n");
    EXPECT_NE(text("framework/store/records/ThingRecord.h").find("std::optional<std::int64_t> size() const;"),
              std::string::npos);
}

// The store makes every entity's records as their class: an entity of the model without a
// registered class would give plain records that no typed accessor can reach.
class RecordClassesTest : public StoreFixture {
protected:
    template <typename... Record>
    void expectClasses() {
        (expectClass<Record>(), ...);
    }
    // An ASSERT that fails leaves only this function, so the classes after it in the list are
    // still checked. The name is noted last, and a record that could not be made is thus also
    // absent from the set.
    template <typename Record>
    void expectClass() {
        auto record = context()->insertNewObject(Record::kEntityName);
        ASSERT_TRUE(record) << Record::kEntityName;
        EXPECT_TRUE(std::dynamic_pointer_cast<Record>(record)) << Record::kEntityName;
        EXPECT_EQ(record->entity().name(), Record::kEntityName);
        named.insert(Record::kEntityName);
    }
    std::set<std::string> named;
};

TEST_F(RecordClassesTest, EveryEntityOfTheModelIsMadeAsItsRecordClass) {
    expectClasses<trelmo::API, trelmo::APICategory, trelmo::APIParameter, trelmo::APIParameterEnum,
                  trelmo::APIParameterEnumValue, trelmo::Domora, trelmo::Logging, trelmo::Technology, trelmo::Test,
                  trelmo::TestAPIParameter, trelmo::TestHeader, trelmo::TestResult, trelmo::Vexil>();
    // The list above goes from classes to entities; this loop goes the other way. An entity added
    // to the model fails here until it has a registered class and a place in the list.
    for (auto& entity : store().managedObjectModel()->entities()) {
        auto record = context()->insertNewObject(entity->name());
        ASSERT_TRUE(record) << entity->name();
        auto& made = *record;
        // Applied to a reference to a polymorphic object, typeid gives the type of the object made
        // and not the declared one, so a plain ManagedObject is recognised.
        EXPECT_NE(typeid(made), typeid(p::ManagedObject)) << entity->name() << " has no record class";
        EXPECT_TRUE(named.count(entity->name())) << entity->name() << " is missing from this test's list";
    }
}

}  // namespace
}  // namespace storetest
