/*
 * Checks that the object model, the managed object contexts and the SQLite store agree on values,
 * relationships, deletions and identifiers. The two model tests work on parsed JSON alone; the
 * others build on StoreTest, whose SetUp opens a store file and one context. Their usual path is
 * to change objects in one context, save, and read again through a context from newContext(), so
 * that the answer comes from saved state and not from the objects still held in memory. Object IDs
 * link the two sides: an ID taken in one context finds the same record in another.
 */
#include <functional>

#include "tests/platform/persistence/PersistenceFixture.h"

namespace persistencetest {
namespace {

TEST(ObjectModelTest, KeepsEntitiesAttributesAndRelationshipsInOrder) {
    auto m = sampleModel();
    ASSERT_EQ(m->entities().size(), 4u);
    EXPECT_EQ(m->entities()[0]->name(), "Node");
    auto node = m->entityNamed("Node");
    // Node declares name, index, flag and score in that order, so position 3 is score only if
    // declaration order is kept.
    EXPECT_EQ(node->attributes()[3].name, "score");
    EXPECT_EQ(node->attributeNamed("when")->type, p::AttributeType::Date);
    auto run = m->entityNamed("Run");
    auto steps = run->relationshipNamed("steps");
    ASSERT_NE(steps, nullptr);
    EXPECT_TRUE(steps->toMany && steps->ordered);
    // Destination and inverse are written as names in the JSON; after parsing they compare equal
    // to what the model's own lookups return.
    EXPECT_EQ(steps->destination, m->entityNamed("Step"));
    EXPECT_EQ(steps->inverse, m->entityNamed("Step")->relationshipNamed("run"));
    // The tags relationship has no "ordered" key, so this covers the default.
    EXPECT_FALSE(node->relationshipNamed("tags")->ordered);
}

TEST(ObjectModelTest, RefusesMalformedModels) {
    // After the text that is no JSON come an unknown attribute type, a destination that no entity
    // has, a name containing a quote, and an inverse pair that does not match: A.b leads to B and
    // names B.a as its inverse, but B.a leads to B again and not back to A.
    const char* bad[] = {
        "not json",
        R"({"entities": [{"name": "A", "attributes": [{"name": "x", "type": "Colour"}]}]})",
        R"({"entities": [{"name": "A", "relationships": [{"name": "b", "destination": "Missing"}]}]})",
        R"({"entities": [{"name": "A", "attributes": [{"name": "x\"; DROP", "type": "String"}]}]})",
        R"({"entities": [{"name": "A", "relationships": [{"name": "b", "destination": "B", "inverse": "a"}]},
                         {"name": "B", "relationships": [{"name": "a", "destination": "B", "inverse": "b"}]}]})",
    };
    for (auto text : bad) EXPECT_FALSE(p::ObjectModel::fromJson(text).ok()) << text;
}

class ObjectGraphTest : public StoreTest {};

TEST_F(ObjectGraphTest, ValuesRoundTripThroughTheStoreByName) {
    auto n = node(context, "alpha", 7);
    n->setValue("flag", true);
    n->setValue("score", 2.5);
    n->setValue("when", platform::foundation::Date{1000.5});
    n->setValue("blob", platform::foundation::Data{0, 1, 2});
    // The ID is taken before the save and used after it, so an ID handed out at insertion has to
    // remain valid once the record is stored.
    auto id = n->objectID();
    ASSERT_TRUE(succeeded(context->save()));

    auto other = newContext();
    auto loaded = other->existingObjectWithID(id);
    ASSERT_TRUE(loaded.ok());
    auto& o = *loaded.value();
    EXPECT_EQ(o.objectID(), id);
    EXPECT_EQ(o.value("name"), Value("alpha"));
    EXPECT_EQ(o.value("index"), Value(7));
    EXPECT_EQ(o.value("flag").boolean(), true);
    EXPECT_EQ(o.value("score"), Value(2.5));
    // 1000.5, like the 2.5 above, has an exact binary form, so comparing doubles for equality is
    // sound here.
    EXPECT_EQ(o.value("when").date()->secondsSince1970, 1000.5);
    EXPECT_EQ(*o.value("blob").data(), (platform::foundation::Data{0, 1, 2}));
    // parentid was not set on this node, and has to come back as null and not as an empty string.
    EXPECT_TRUE(o.value("parentid").isNull());
}

TEST_F(ObjectGraphTest, RelationshipsKeepTheirInverseAndOrder) {
    auto n = node(context, "n");
    auto run = context->insertNewObject("Run");
    n->setObject("run", run);
    // Only the node's end was set; the run's end follows through the inverse.
    EXPECT_EQ(run->object("node"), n);

    std::vector<std::shared_ptr<p::ManagedObject>> steps;
    for (int i = 0; i < 3; ++i) {
        steps.push_back(context->insertNewObject("Step"));
        steps.back()->setValue("value", i);
        run->addObject("steps", steps.back());
    }
    auto inserted = context->insertNewObject("Step");
    inserted->setValue("value", 9);
    // Index 1 puts the new step behind the first one: 0, 1, 2 becomes 0, 9, 1, 2, the sequence
    // expected after the reload.
    run->insertObject("steps", inserted, 1);
    steps[2]->setObject("run", run);  // already a member: stays where it is
    EXPECT_EQ(inserted->object("run"), run);
    ASSERT_TRUE(succeeded(context->save()));

    auto other = newContext();
    auto reread = other->existingObjectWithID(run->objectID()).value();
    std::vector<std::int64_t> values;
    // A step that lost its value shows up as -1, which is not in the expected list, so the
    // comparison fails and shows where.
    for (auto& s : reread->objects("steps")) values.push_back(s->value("value").integerOr(-1));
    EXPECT_EQ(values, (std::vector<std::int64_t>{0, 9, 1, 2}));
    EXPECT_EQ(reread->object("node")->value("name"), Value("n"));

    // Moving a step to another run takes it out of the first one, in both contexts' view.
    auto run2 = other->insertNewObject("Run");
    auto firstStep = reread->objects("steps")[0];
    // Setting the to-one end edits both ordered lists: the old run goes from four steps to three,
    // and run2 gets its first.
    firstStep->setObject("run", run2);
    EXPECT_EQ(reread->objects("steps").size(), 3u);
    EXPECT_EQ(run2->objects("steps").size(), 1u);
    // A new run for the node replaces the old one, whose node link is cut.
    auto node2 = reread->object("node");
    auto run3 = other->insertNewObject("Run");
    node2->setObject("run", run3);
    EXPECT_EQ(reread->object("node"), nullptr);
    ASSERT_TRUE(succeeded(other->save()));
    // A third context reads what the second one saved, so the cut node link and the shorter list
    // must have reached the store.
    auto third = newContext();
    EXPECT_EQ(third->existingObjectWithID(run->objectID()).value()->object("node"), nullptr);
    EXPECT_EQ(third->existingObjectWithID(run->objectID()).value()->objects("steps").size(), 3u);
}

// An ordered list saved again after each edit reads back as edited: one that only grew keeps its
// stored members and gains the new ones after them; an insertion, a removal or a move rewrites it.
TEST_F(ObjectGraphTest, AnOrderedListSavedAfterEachEditReadsBackAsEdited) {
    auto run = context->insertNewObject("Run");
    std::vector<std::shared_ptr<p::ManagedObject>> made;
    // Keeps each step in creation order, so made[i] is the step created i-th from zero, whatever
    // its place in the run. The removal below uses made[2], the step with value 3, although by
    // then it stands at position 3 behind the inserted 0.
    auto step = [&](std::int64_t value) {
        made.push_back(context->insertNewObject("Step"));
        made.back()->setValue("value", value);
        return made.back();
    };
    // The edits build on each other: expected is the whole list after this edit and all those
    // before it, so reordering or dropping an entry changes what the later ones must expect.
    struct Edit {
        const char* label;
        std::function<void()> apply;
        std::vector<std::int64_t> expected;
    };
    const Edit edits[] = {
        {"first members", [&] { run->addObject("steps", step(1)); run->addObject("steps", step(2)); }, {1, 2}},
        {"one appended", [&] { run->addObject("steps", step(3)); }, {1, 2, 3}},
        {"nothing changed", [] {}, {1, 2, 3}},
        {"two appended", [&] { run->addObject("steps", step(4)); run->addObject("steps", step(5)); }, {1, 2, 3, 4, 5}},
        {"one inserted ahead", [&] { run->insertObject("steps", step(0), 0); }, {0, 1, 2, 3, 4, 5}},
        {"one removed", [&] { made[2]->setObject("run", nullptr); }, {0, 1, 2, 4, 5}},
        {"appended after a removal", [&] { run->addObject("steps", step(6)); }, {0, 1, 2, 4, 5, 6}},
        {"emptied", [&] { for (auto& s : run->objects("steps")) s->setObject("run", nullptr); }, {}},
        {"filled again", [&] { run->addObject("steps", step(7)); }, {7}},
    };
    for (const auto& edit : edits) {
        SCOPED_TRACE(edit.label);
        edit.apply();
        // The same context makes every edit and save, so each save starts from the list stored by
        // the previous one. A failed save ends the test, since the later expectations would mean
        // nothing.
        ASSERT_TRUE(succeeded(context->save()));
        auto other = newContext();
        auto reread = other->existingObjectWithID(run->objectID()).value();
        std::vector<std::int64_t> values;
        for (auto& s : reread->objects("steps")) values.push_back(s->value("value").integerOr(-1));
        EXPECT_EQ(values, edit.expected);
    }
}

TEST_F(ObjectGraphTest, ManyToManyKeepsBothEnds) {
    auto a = node(context, "a");
    auto b = node(context, "b");
    auto tag = context->insertNewObject("Tag");
    // The link is made once from the tag's side and once from the node's side; both have to land
    // in the same list.
    tag->addObject("nodes", a);
    b->addObject("tags", tag);
    EXPECT_EQ(names(tag->objects("nodes")), (std::vector<std::string>{"a", "b"}));
    ASSERT_TRUE(succeeded(context->save()));
    auto other = newContext();
    EXPECT_EQ(other->existingObjectWithID(a->objectID()).value()->objects("tags").size(), 1u);
    // The nodes relationship is not ordered, so after the reload the number of names is compared
    // and not their sequence.
    EXPECT_EQ(names(other->existingObjectWithID(tag->objectID()).value()->objects("nodes")).size(), 2u);
}

TEST_F(ObjectGraphTest, TracksChangesAndRollsBack) {
    auto kept = node(context, "kept");
    ASSERT_TRUE(succeeded(context->save()));
    EXPECT_FALSE(context->hasChanges());

    kept->setValue("name", "changed");
    auto added = node(context, "added");
    EXPECT_TRUE(context->hasChanges());
    // The two sets do not overlap: a new object counts as inserted even though values were set on
    // it afterwards, and a saved one that changed counts as updated.
    EXPECT_EQ(context->insertedObjects(), (std::vector<std::shared_ptr<p::ManagedObject>>{added}));
    EXPECT_EQ(context->updatedObjects(), (std::vector<std::shared_ptr<p::ManagedObject>>{kept}));
    EXPECT_TRUE(kept->isUpdated());

    context->rollback();
    EXPECT_FALSE(context->hasChanges());
    EXPECT_EQ(kept->value("name"), Value("kept"));
    // The test's own pointer keeps the object alive, so its ID can still be asked for after the
    // context has forgotten it.
    EXPECT_EQ(context->objectRegisteredForID(added->objectID()), nullptr);
    EXPECT_EQ(fetchNames(context, "TRUEPREDICATE"), (std::vector<std::string>{"kept"}));
}

TEST_F(ObjectGraphTest, DeleteCutsRelationshipsAndSaves) {
    auto n = node(context, "n");
    auto run = context->insertNewObject("Run");
    n->setObject("run", run);
    ASSERT_TRUE(succeeded(context->save()));

    context->deleteObject(run);
    EXPECT_TRUE(run->isDeleted());
    // The node's link is gone as soon as the run is deleted, before any save.
    EXPECT_EQ(n->object("run"), nullptr);
    EXPECT_EQ(context->deletedObjects().size(), 1u);
    ASSERT_TRUE(succeeded(context->save()));

    auto other = newContext();
    EXPECT_FALSE(other->existingObjectWithID(run->objectID()).ok());
    EXPECT_EQ(other->existingObjectWithID(n->objectID()).value()->object("run"), nullptr);
}

TEST_F(ObjectGraphTest, RefreshDropsUnsavedChangesAndResetForgetsRecords) {
    auto n = node(context, "n");
    ASSERT_TRUE(succeeded(context->save()));
    n->setValue("name", "unsaved");
    // With false the unsaved name is dropped, not merged. The fault check comes before the name is
    // read, because reading a fault loads its record again.
    context->refreshObject(n, false);
    EXPECT_TRUE(n->isFault());
    EXPECT_FALSE(context->hasChanges());
    EXPECT_EQ(n->value("name"), Value("n"));

    context->reset();
    EXPECT_TRUE(context->registeredObjects().empty());
    // After the reset the old object serves only for its ID; the name is read through the object
    // the context now returns for it.
    EXPECT_EQ(context->objectWithID(n->objectID())->value("name"), Value("n"));
}

TEST_F(ObjectGraphTest, ChildContextSavesIntoItsParent) {
    auto child = p::ManagedObjectContext::make(p::ConcurrencyType::PrivateQueue);
    child->setParentContext(context);
    auto n = node(child, "from child");
    ASSERT_TRUE(succeeded(child->save()));
    // The child's save goes one level up: the parent now holds the node as an unsaved change, and
    // its own save is what carries it to the store.
    EXPECT_TRUE(context->hasChanges());
    EXPECT_EQ(context->objectRegisteredForID(n->objectID())->value("name"), Value("from child"));
    ASSERT_TRUE(succeeded(context->save()));
    EXPECT_EQ(fetchNames(newContext(), "TRUEPREDICATE"), (std::vector<std::string>{"from child"}));
}

TEST_F(ObjectGraphTest, ObjectIdentifiersAreStableAndTravelAsText) {
    auto n = node(context, "n");
    auto id = n->objectID();
    ASSERT_TRUE(succeeded(context->save()));
    EXPECT_EQ(n->objectID(), id);
    auto uri = coordinator->uriForObjectID(id);
    EXPECT_EQ(coordinator->objectIDForURI(uri), id);
    EXPECT_FALSE(coordinator->objectIDForURI("trelmo-store://other/Node/1"));
    EXPECT_FALSE(coordinator->objectIDForURI(uri + "x"));
    // Keeps everything up to and including the last slash, so that only the key part varies below:
    // empty, signed, and a number too large for 64 bits.
    auto prefix = uri.substr(0, uri.rfind('/') + 1);
    for (const char* key : {"", "-1", "+1", "99999999999999999999999"})
        EXPECT_FALSE(coordinator->objectIDForURI(prefix + key)) << key;
    // Identifiers are not reused after a reopen.
    auto reopened = std::make_shared<p::PersistentStoreCoordinator>(model);
    // The fixture's coordinator and context are let go before the second coordinator opens the
    // same file. The new one was built from the model alone and has no store until addStore.
    coordinator.reset();
    context.reset();
    ASSERT_TRUE(succeeded(reopened->addStore(p::StoreType::SQLite, path)));
    EXPECT_GT(reopened->newObjectID(*model->entityNamed("Node")).pk, id.pk);
}

}  // namespace
}  // namespace persistencetest
